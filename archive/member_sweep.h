// Owns the naming of finds after the archive members they lie in, for finds
// that come in input order: one sweep over the directory's members, with
// the members open at the offset reached kept best first, so that a report
// of F finds in a directory of M members costs (F + M) log M, however the
// members overlap (a WAD lump may cover the whole file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive_members.h"

class MemberSweep {
 public:
  explicit MemberSweep(const ArchiveDirectory& directory) : members(directory.members) {}

  // The name MemberHolding gives the byte at offset. An offset below the
  // one asked before starts the sweep again from the first member.
  std::string_view At(uint64_t offset);

 private:
  // True when member a is a worse name for an offset both hold than b.
  bool Worse(size_t a, size_t b) const;

  const std::vector<ArchiveMember>& members;
  size_t next = 0;           // the first member not yet opened
  uint64_t reached = 0;      // the offset asked last
  std::vector<size_t> open;  // a heap, the best on top; members that ended leave it lazily
};
