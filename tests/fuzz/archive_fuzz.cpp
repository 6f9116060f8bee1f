// Fuzz target of the archive directory reader: the input is the whole file.
//
// The reader must never ask for a byte outside the file nor read more than
// its budget; every member it gives lies inside the file, is not empty, has
// a name that is valid UTF-8 without control characters or line separators,
// and the members come sorted by offset. The look-up must name, at the
// edges and middle of members, what the rule names when every member is
// looked at.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "archive/archive_members.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "archive_fuzz: %s\n", what);
  std::abort();
}

// The name is valid UTF-8 and holds no C0, DEL, C1, U+2028 or U+2029.
bool NameFitsTheReport(std::string_view name) {
  size_t at = 0;
  while (at < name.size()) {
    const auto lead = static_cast<uint8_t>(name[at]);
    uint32_t point = 0;
    size_t length = 1;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (name.size() - at < length) return false;
    for (size_t i = 1; i < length; ++i) {
      const auto next = static_cast<uint8_t>(name[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3Fu);
    }
    static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) {
      return false;
    }
    if (point < 0x20 || (point >= 0x7F && point < 0xA0) || point == 0x2028 || point == 0x2029) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string_view HoldingByHand(const ArchiveDirectory& directory, uint64_t offset) {
  const ArchiveMember* best = nullptr;
  for (const ArchiveMember& m : directory.members) {
    if (offset < m.offset || offset - m.offset >= m.length) continue;
    if (best == nullptr || m.length < best->length ||
        (m.length == best->length && m.offset > best->offset)) {
      best = &m;
    }
  }
  return best ? std::string_view(best->name) : std::string_view();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t bytesRead = 0;
  const ReadInputAt read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
    if (offset >= size || count > size - offset) Fail("read outside the input");
    bytesRead += count;
    std::memcpy(buffer, data + offset, count);
    return count;
  };
  const ArchiveDirectory directory = ReadArchiveDirectory(read, size);
  if (bytesRead > MaxDirectoryBytes) Fail("read past the budget");
  const std::string_view kind = directory.kind;
  if (kind != "" && kind != "wad" && kind != "tar" && kind != "zip") Fail("unknown kind");
  if (kind.empty() && !directory.members.empty()) Fail("members of no archive");
  if (directory.members.size() > MaxArchiveMembers) Fail("too many members");
  uint64_t previous = 0;
  for (const ArchiveMember& member : directory.members) {
    if (member.length == 0 || member.offset > size || member.length > size - member.offset) {
      Fail("member outside the input");
    }
    if (member.offset < previous) Fail("members not sorted");
    previous = member.offset;
    if (member.name.empty() || member.name.size() > MaxMemberNameBytes) Fail("name size");
    if (!NameFitsTheReport(member.name)) Fail("name unfit for the report");
  }
  // The edges and the middle of the first members, and a few offsets
  // anywhere.
  size_t looked = 0;
  for (const ArchiveMember& member : directory.members) {
    if (++looked > 64) break;
    for (const uint64_t offset :
         {member.offset, member.offset + member.length - 1, member.offset + member.length / 2,
          member.offset + member.length, member.offset - 1}) {
      if (MemberHolding(directory, offset) != HoldingByHand(directory, offset)) {
        Fail("look-up differs from the rule");
      }
    }
  }
  for (uint64_t offset = 0; offset < size; offset += 257) {
    if (MemberHolding(directory, offset) != HoldingByHand(directory, offset)) {
      Fail("look-up differs from the rule");
    }
  }
  return 0;
}
