// Owns the reading of a zip's central directory (directory_readers.h): its
// stored members, with Zip64 records and an archive behind other bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/directory_readers.h"
#include "archive/directory_window.h"
#include "archive/member_names.h"
#include "formats/byte_order.h"

namespace {

constexpr uint32_t ZipEndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t ZipCentralSignature = 0x02014B50;
constexpr uint32_t ZipLocalSignature = 0x04034B50;
constexpr size_t ZipEndBytes = 22;
constexpr size_t ZipCommentMost = 65535;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t Zip64EndBytes = 56;
constexpr size_t ZipCentralBytes = 46;
constexpr size_t ZipLocalBytes = 30;

// Where the central directory stands, as the end records tell it.
struct ZipEnd {
  uint64_t entries = 0;
  uint64_t centralSize = 0;
  uint64_t centralOffset = 0;
  uint64_t centralEnd = 0;  // where the end records begin: the directory ends there
};

// The Zip64 end record that the locator just before the end record at
// endAt points to, if there is one; it may stand where the locator says or,
// in an archive behind other bytes, right before the locator.
bool ReadZip64End(DirectoryReader& reader, uint64_t endAt, ZipEnd& end) {
  if (endAt < Zip64LocatorBytes + Zip64EndBytes) return false;
  const uint64_t locatorAt = endAt - Zip64LocatorBytes;
  const uint8_t* locator = Fetch(reader, locatorAt, Zip64LocatorBytes);
  if (locator == nullptr || Le32(locator) != Zip64LocatorSignature || Le32(locator + 4) != 0) {
    return false;
  }
  const uint64_t stated = Le64(locator + 8);
  for (const uint64_t recordAt : {stated, locatorAt - Zip64EndBytes}) {
    if (recordAt > locatorAt - Zip64EndBytes) continue;
    const uint8_t* record = Fetch(reader, recordAt, Zip64EndBytes);
    if (record == nullptr || Le32(record) != Zip64EndSignature) continue;
    if (Le32(record + 16) != 0 || Le32(record + 20) != 0) return false;
    end.entries = Le64(record + 32);
    end.centralSize = Le64(record + 40);
    end.centralOffset = Le64(record + 48);
    end.centralEnd = recordAt;
    return true;
  }
  return false;
}

// A stored member of the central directory, before its local header is read.
struct ZipStored {
  uint64_t localAt = 0;
  uint64_t length = 0;
  std::string rawName;
};

// The sizes and offset that the central entry's Zip64 extra field holds in
// place of those of its fixed part that are all ones.
void ApplyZip64Extra(const uint8_t* extra, size_t extraSize, uint64_t& uncompressed,
                     uint64_t& compressed, uint64_t& localAt, uint32_t& disk) {
  size_t at = 0;
  while (extraSize - at >= 4) {
    const uint16_t id = Le16(extra + at);
    const size_t size = Le16(extra + at + 2);
    at += 4;
    if (size > extraSize - at) return;
    if (id == 0x0001) {
      const uint8_t* field = extra + at;
      size_t left = size;
      for (uint64_t* value : {&uncompressed, &compressed, &localAt}) {
        if (*value != 0xFFFFFFFF) continue;
        if (left < 8) return;
        *value = Le64(field);
        field += 8;
        left -= 8;
      }
      if (disk == 0xFFFF && left >= 4) disk = Le32(field);
      return;
    }
    at += size;
  }
}

// Reads the central directory that begins at start; false when no central
// entry begins there. Entries are read until the count or the directory's
// size runs out, or a damaged one; each stored member's local header is
// read after them, so that the directory is read in order.
bool ReadZipCentral(DirectoryReader& reader, const ZipEnd& end, uint64_t start, uint64_t shift,
                    ArchiveDirectory& directory) {
  const uint64_t stop = start + end.centralSize;
  std::vector<ZipStored> stored;
  size_t packed = 0;
  uint64_t at = start;
  uint64_t i = 0;
  for (; i < end.entries && i < MaxArchiveMembers; ++i) {
    if (stop - at < ZipCentralBytes) break;
    const uint8_t* entry = Fetch(reader, at, ZipCentralBytes, 64 << 10);
    if (entry == nullptr || Le32(entry) != ZipCentralSignature) break;
    const size_t nameSize = Le16(entry + 28);
    const size_t extraSize = Le16(entry + 30);
    const uint64_t entrySize = ZipCentralBytes + nameSize + extraSize + Le16(entry + 32);
    if (entrySize > stop - at) break;
    const uint16_t flags = Le16(entry + 8);
    const uint16_t method = Le16(entry + 10);
    uint64_t compressed = Le32(entry + 20);
    uint64_t uncompressed = Le32(entry + 24);
    uint32_t disk = Le16(entry + 34);
    uint64_t localAt = Le32(entry + 42);
    entry = Fetch(reader, at, ZipCentralBytes + nameSize + extraSize, 64 << 10);
    if (entry == nullptr) break;
    // Encrypted bytes hold no music as they stand.
    if (method == 0 && (flags & 1) == 0) {
      ApplyZip64Extra(entry + ZipCentralBytes + nameSize, extraSize, uncompressed, compressed,
                      localAt, disk);
      // An entry for the same bytes as the one before it names nothing the
      // first does not: the first of a place is the name it goes by. A
      // directory of a million entries for one member keeps one.
      const bool again = !stored.empty() && stored.back().localAt == localAt + shift &&
                         stored.back().length == compressed;
      if (disk == 0 && compressed > 0 && localAt <= reader.inputSize - shift && !again) {
        const char* name = reinterpret_cast<const char*>(entry + ZipCentralBytes);
        stored.push_back({localAt + shift, compressed, std::string(name, nameSize)});
      }
    } else if (uncompressed > 0) {
      ++packed;
    }
    at += entrySize;
  }
  if (at == start && end.entries > 0) return false;
  directory.kind = "zip";
  directory.packedMembers = packed;
  if (i < end.entries && (i == MaxArchiveMembers || reader.outOfBudget)) {
    directory.notRead = i == MaxArchiveMembers ? "the directory is read for 1000000 members at most"
                                               : "the directory is read for 128 MiB at most";
    directory.entriesNotRead = end.entries - i;
  }
  for (const ZipStored& member : stored) {
    const uint8_t* local = Fetch(reader, member.localAt, ZipLocalBytes);
    if (local == nullptr || Le32(local) != ZipLocalSignature) continue;
    const uint64_t dataAt = member.localAt + ZipLocalBytes + Le16(local + 26) + Le16(local + 28);
    if (dataAt > reader.inputSize || member.length > reader.inputSize - dataAt) continue;
    AddMember(directory, dataAt, member.length, member.rawName);
  }
  return true;
}

// The end record at endAt (whose signature the caller has seen) and the
// directory it points to. An archive behind other bytes (a self-extracting
// program) keeps offsets that count from its own start: the directory is
// looked for where the offsets say, then that many bytes further on.
bool ReadZipFrom(DirectoryReader& reader, uint64_t endAt, ArchiveDirectory& directory) {
  const uint8_t* record = Fetch(reader, endAt, ZipEndBytes);
  if (record == nullptr || Le16(record + 20) > reader.inputSize - endAt - ZipEndBytes) return false;
  ZipEnd end;
  const uint16_t disk = Le16(record + 4);
  const uint16_t centralDisk = Le16(record + 6);
  end.entries = Le16(record + 10);
  end.centralSize = Le32(record + 12);
  end.centralOffset = Le32(record + 16);
  end.centralEnd = endAt;
  // Without Zip64 records, fields of all ones are taken as they stand: a
  // zip of exactly 65,535 members says so with them.
  if (!ReadZip64End(reader, endAt, end) && (disk != 0 || centralDisk != 0)) return false;
  if (end.centralOffset > end.centralEnd || end.centralSize > end.centralEnd - end.centralOffset) {
    return false;
  }
  const uint64_t shift = end.centralEnd - end.centralSize - end.centralOffset;
  if (ReadZipCentral(reader, end, end.centralOffset, 0, directory)) return true;
  return shift != 0 && ReadZipCentral(reader, end, end.centralOffset + shift, shift, directory);
}

}  // namespace

// The end record is looked for from the end back, over the longest comment
// it can have; a candidate that points to no directory (a comment or a
// member may hold the same four bytes) is passed over for the next.
bool ReadZip(DirectoryReader& reader, ArchiveDirectory& directory) {
  if (reader.inputSize < ZipEndBytes) return false;
  const uint64_t tailAt =
      reader.inputSize - std::min<uint64_t>(reader.inputSize, ZipEndBytes + ZipCommentMost);
  const size_t tailSize = static_cast<size_t>(reader.inputSize - tailAt);
  const uint8_t* bytes = Fetch(reader, tailAt, tailSize);
  if (bytes == nullptr) return false;
  const std::vector<uint8_t> tail(bytes, bytes + tailSize);
  for (size_t at = tailSize - ZipEndBytes + 1; at-- > 0;) {
    if (tail[at] != 'P' || Le32(tail.data() + at) != ZipEndSignature) continue;
    if (ReadZipFrom(reader, tailAt + at, directory)) return true;
    directory = {};
  }
  return false;
}
