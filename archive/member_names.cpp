// Owns the cleaning of member names (member_names.h).
#include "archive/member_names.h"

#include <algorithm>

#include "base/unsafe_text.h"

// Every character that a terminal or a reader of lines acts on, or that
// hides or reorders the text around it (IsUnsafeCharacter), and every byte
// of an invalid sequence, become '?'.
std::string CleanName(std::string_view raw) {
  std::string name;
  name.reserve(std::min(raw.size(), MaxMemberNameBytes));
  size_t at = 0;
  while (at < raw.size()) {
    uint32_t code = 0;
    size_t length = Utf8SequenceAt(raw, at, code);
    const bool unsafe = length == 0 || IsUnsafeCharacter(code);
    if (length == 0) length = 1;
    if (name.size() + (unsafe ? 1 : length) > MaxMemberNameBytes) break;
    if (unsafe) {
      name += '?';
    } else {
      name.append(raw.substr(at, length));
    }
    at += length;
  }
  return name;
}

void AddMember(ArchiveDirectory& directory, uint64_t offset, uint64_t length,
               std::string_view raw) {
  if (length == 0 || raw.empty() || directory.members.size() >= MaxArchiveMembers) return;
  directory.members.push_back({offset, length, CleanName(raw)});
}
