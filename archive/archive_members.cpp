// Owns the reading of an input's archive directory (archive_members.h): the
// order in which the three readers (directory_readers.h) are tried, the
// members sorted by offset, and the look-up of the member holding an
// offset.
//
// The input is tried as a WAD, then as a tar, then as a zip: the first two
// are known by their first bytes, a zip only by a record near its end, which
// a WAD or a tar can hold inside a member of its own.
#include "archive/archive_members.h"

#include <algorithm>

#include "archive/directory_readers.h"

ArchiveDirectory ReadArchiveDirectory(const ReadInputAt& read, uint64_t inputSize) {
  DirectoryReader reader(read, inputSize);
  ArchiveDirectory directory;
  if (!ReadWad(reader, directory)) {
    directory = {};
    if (!ReadTar(reader, directory)) {
      directory = {};
      if (!ReadZip(reader, directory)) directory = {};
    }
  }
  std::stable_sort(
      directory.members.begin(), directory.members.end(),
      [](const ArchiveMember& a, const ArchiveMember& b) { return a.offset < b.offset; });
  directory.reach.reserve(directory.members.size());
  uint64_t reach = 0;
  for (const ArchiveMember& member : directory.members) {
    reach = std::max(reach, member.offset + member.length);
    directory.reach.push_back(reach);
  }
  return directory;
}

std::string_view MemberHolding(const ArchiveDirectory& directory, uint64_t offset) {
  const std::vector<ArchiveMember>& members = directory.members;
  const bool reachKnown = directory.reach.size() == members.size();
  size_t i = static_cast<size_t>(
      std::upper_bound(members.begin(), members.end(), offset,
                       [](uint64_t at, const ArchiveMember& m) { return at < m.offset; }) -
      members.begin());
  const ArchiveMember* best = nullptr;
  while (i-- > 0) {
    if (reachKnown && directory.reach[i] <= offset) break;
    const ArchiveMember& member = members[i];
    if (offset - member.offset >= member.length) continue;
    if (best == nullptr || member.length < best->length ||
        (member.length == best->length && member.offset == best->offset)) {
      best = &member;
    }
  }
  return best ? std::string_view(best->name) : std::string_view();
}
