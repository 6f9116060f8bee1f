// Owns the sweep over an archive's members (member_sweep.h).
#include "archive/member_sweep.h"

#include <algorithm>

bool MemberSweep::Worse(size_t a, size_t b) const {
  const ArchiveMember& x = members[a];
  const ArchiveMember& y = members[b];
  if (x.length != y.length) return x.length > y.length;
  if (x.offset != y.offset) return x.offset < y.offset;
  return a > b;  // at the same offset the directory's order holds
}

std::string_view MemberSweep::At(uint64_t offset) {
  const auto worse = [this](size_t a, size_t b) { return Worse(a, b); };
  if (offset < reached) {
    next = 0;
    open.clear();
  }
  reached = offset;
  while (next < members.size() && members[next].offset <= offset) {
    open.push_back(next++);
    std::push_heap(open.begin(), open.end(), worse);
  }
  // Offsets only grow, so a member that has ended never holds one again.
  while (!open.empty() && offset - members[open.front()].offset >= members[open.front()].length) {
    std::pop_heap(open.begin(), open.end(), worse);
    open.pop_back();
  }
  return open.empty() ? std::string_view() : std::string_view(members[open.front()].name);
}
