// Owns the unpacking of compressed archives and streams (libarchive): the
// members of a zip, a tar in any compression, a 7z, rar, cab, lha, iso,
// cpio, ar or .deb, and single gzip, bzip2, xz or zstd streams, handed out
// one after the other as streams of bytes, never written anywhere. A
// member that is itself such an archive is opened in turn, its members
// named after it (a zip inside a tar.gz inside a .deb).
//
// The archive is outside bytes like any other, bounded three ways: archives
// inside archives go at most MaxNesting deep (a deeper one is handed out as
// it stands), the run unpacks at most MaxUnpackedBytes, and a member may
// unpack to at most MaxUnpackRatio times the packed bytes read meanwhile
// (plus RatioSlack). A member past a bound, or that cannot be read (damaged,
// encrypted, a format libarchive cannot read), ends with its reason
// (Problem) and the next one follows; a damaged archive ends there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

constexpr int MaxNesting = 8;
constexpr uint64_t MaxUnpackedBytes = uint64_t{1} << 40;
constexpr uint64_t MaxUnpackRatio = 1000;
constexpr uint64_t RatioSlack = uint64_t{64} << 20;

// The bytes an archive may begin with, as far as they tell it: a
// compressed stream or an archive of a format libarchive reads. bytes holds
// count bytes of the start (the more the surer: an iso is told at 32769).
bool LooksPacked(const uint8_t* bytes, size_t count);
// A tar without compression, which a search as it stands reads whole.
bool PlainTar(const uint8_t* bytes, size_t count);

// The packed bytes, from the start: up to count into buffer, how many came
// (0 at the end), or -1 when they cannot be read.
using ReadPacked = std::function<ptrdiff_t(uint8_t* buffer, size_t count)>;

class UnpackedMembers {
 public:
  // name: the input's own name, which a single compressed stream's member
  // is named after (without its last extension).
  UnpackedMembers(ReadPacked read, std::string name);
  ~UnpackedMembers();
  UnpackedMembers(const UnpackedMembers&) = delete;
  UnpackedMembers& operator=(const UnpackedMembers&) = delete;

  // Moves on to the next member that holds bytes, anywhere in the nesting:
  // false when the archive has no more. A problem met on the way (a
  // damaged archive, an encrypted member) is said by Problem() first: true
  // with ProblemOnly() set, and no member to read.
  bool Next();
  bool ProblemOnly() const;
  // The member's path: its names inside each archive from the input down,
  // an archive's members after its name and "!/" (data.tar.xz!/usr/x.wad).
  const std::string& Path() const;
  // Its size as the archive declares it, or -1.
  int64_t Size() const;
  // The member's next bytes: how many (0 at its end), or -1 when it cannot
  // be read further, with Problem() saying why.
  ptrdiff_t Read(uint8_t* buffer, size_t count);
  // The last problem: the path of what it is about (a member, or an
  // archive inside the input; empty for the input itself) and why.
  const std::string& ProblemPath() const;
  const std::string& Problem() const;
  // The packed bytes read so far.
  uint64_t PackedRead() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};
