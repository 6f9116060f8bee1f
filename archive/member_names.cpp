// Owns the cleaning of member names (member_names.h).
#include "archive/member_names.h"

#include <algorithm>

namespace {

// The length of the valid UTF-8 sequence at text[at] (whose first byte is
// 0x80 or above), or 0 when it is not one: overlong forms, surrogates and
// code points past U+10FFFF are not.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string CleanName(std::string_view raw) {
  std::string name;
  name.reserve(std::min(raw.size(), MaxMemberNameBytes));
  size_t at = 0;
  while (at < raw.size()) {
    const auto lead = static_cast<uint8_t>(raw[at]);
    size_t length = 1;
    bool control = lead < 0x20 || lead == 0x7F;
    if (lead >= 0x80) {
      length = Utf8SequenceLength(raw, at);
      const auto second = length > 1 ? static_cast<uint8_t>(raw[at + 1]) : 0;
      const auto third = length > 2 ? static_cast<uint8_t>(raw[at + 2]) : 0;
      control = length == 0 || (lead == 0xC2 && second <= 0x9F) ||
                (lead == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9));
      if (length == 0) length = 1;
    }
    if (name.size() + (control ? 1 : length) > MaxMemberNameBytes) break;
    if (control) {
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
