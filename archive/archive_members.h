// Owns the reading of an input's own archive directory, where one is cheap
// to read: a WAD's lump directory, the member headers of a tar, a zip's
// central directory. It tells where each member's data bytes lie and what
// the member is called, so that a find can be named after the member it
// lies in. Only the input's top level is read; nothing inside a member is.
//
// The directory is outside bytes like any other: every count, offset and
// length is checked against the input's size before it is used, no more
// than MaxArchiveMembers members are kept and no more than
// MaxDirectoryBytes are read. A directory that is missing or damaged gives
// fewer members or none, never an error.
//
// Names are text for a tab-separated report: valid UTF-8 is kept as it is;
// every control character (C0, DEL, C1), the line and paragraph separators
// U+2028 and U+2029, the marks and overrides of the text's direction
// (U+202E and its kind), the characters of no width (U+200B and its kind)
// and every byte of an invalid UTF-8 sequence become '?'.
// A name is at most MaxMemberNameBytes long, cut at a character's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t MaxArchiveMembers = 1'000'000;
constexpr uint64_t MaxDirectoryBytes = uint64_t{128} << 20;
constexpr size_t MaxMemberNameBytes = 4096;

// A member's data bytes as they stand in the input (never empty), and its
// name (never empty).
struct ArchiveMember {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string name;
};

struct ArchiveDirectory {
  const char* kind = "";  // "wad", "tar", "zip", or "" when the input is none of them
  // Sorted by offset; members at the same offset keep the directory's order.
  std::vector<ArchiveMember> members;
  // reach[i]: the furthest end of members[0..i]; it lets a look-up stop
  // early. ReadArchiveDirectory fills it; a directory built by hand may
  // leave it empty, and MemberHolding then looks at every member before the
  // offset.
  std::vector<uint64_t> reach;
  // A zip's members whose bytes are compressed (or encrypted): they hold
  // no music as they stand.
  size_t packedMembers = 0;
  // Why members of the directory were not read, when some were not: the
  // member limit or the budget of bytes ran out first; nullptr when the
  // directory was read to its end. A zip says how many entries were left
  // unread; a tar, where its first header not read stands (how many follow
  // it is not known): a find from there on is in a member not named.
  const char* notRead = nullptr;
  uint64_t entriesNotRead = 0;
  uint64_t notReadFrom = 0;
};

// Reads up to count bytes at offset into buffer; returns how many it read
// (fewer only at the end of the input or on an error). It is never asked
// for a byte at or past the input's size.
using ReadInputAt = std::function<size_t(uint64_t offset, uint8_t* buffer, size_t count)>;

ArchiveDirectory ReadArchiveDirectory(const ReadInputAt& read, uint64_t inputSize);

// The name of the member whose data holds the byte at offset, or "" when
// none does. Where members overlap (WAD lumps may), the shortest one holding
// it; of equally short ones, the one that begins last, and of those the one
// first in the directory.
std::string_view MemberHolding(const ArchiveDirectory& directory, uint64_t offset);
