// Owns the DOS name rules declared in dos_names.h: pure functions of
// strings, with no state and no host calls.
#include "dos/dos_names.h"

#include <algorithm>

namespace DosNames {

namespace {

// True for an empty text, so IsValid83 tests for empty parts itself.
bool AllDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return IsDosChar(static_cast<unsigned char>(ch)); });
}

// The non-empty pieces of text between any of the separators.
std::vector<std::string> SplitOn(std::string_view text, std::string_view separators) {
  // For "/a//b" the pieces start at 0, 1, 3 and 4; those at 0 and 3 are empty and skipped, leaving
  // "a" and "b".
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool IsDosChar(unsigned char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  // The dot, the blank and the wildcards are not in the list, which is what makes IsValid83 refuse
  // patterns and second dots.
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(ch)) != std::string_view::npos;
}

char UpperChar(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpperChar(ch);
  return out;
}

// Splits at the first dot, so "A.B.C" fails on the dot in its extension, and "NAME." fails on an
// empty one. Small letters pass; callers that need capitals apply Upper.
bool IsValid83(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && AllDosChars(ext);
}

std::string ValidCapitals(std::string_view text, size_t limit) {
  std::string out;
  for (char ch : text) {
    // The limit counts characters kept, not read: "my file+1" with limit 6 gives MYFILE.
    if (out.size() == limit) break;
    if (IsDosChar(static_cast<unsigned char>(ch))) out += UpperChar(ch);
  }
  return out;
}

// "my long name.text" with number 12 becomes MYLON~12.TEX: the tail takes three places and leaves
// five for the base. A name that starts with its only dot, such as ".profile", has no extension
// and becomes PROFIL~1.
std::string MakeAlias(std::string_view hostName, int number) {
  std::string_view rest = hostName;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const size_t dot = rest.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  const std::string ext =
      dot == std::string_view::npos ? std::string() : ValidCapitals(rest.substr(dot + 1), 3);
  const std::string tail = "~" + std::to_string(number);
  // The inner min keeps the unsigned subtraction from wrapping when the tail is longer than eight.
  std::string stem = ValidCapitals(base, std::min<size_t>(6, 8 - std::min<size_t>(8, tail.size())));
  if (stem.empty()) stem = "_";
  std::string alias = stem + tail;
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

int DrivePrefix(std::string_view path) {
  // "1:" also gives -1, so DosPaths::Parse looks at the colon itself to tell a bad drive from
  // none.
  if (path.size() < 2 || path[1] != ':') return -1;
  const char letter = UpperChar(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

std::vector<std::string> SplitComponents(std::string_view path) {
  return SplitOn(path, "\\/");
}

std::vector<std::string> SplitHost(const std::string& relative) {
  return SplitOn(relative, "/");
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

FcbName ExpandFcb(std::string_view text) {
  FcbName out;
  out.fill(' ');
  // Copied as they stand, since the split at the first dot below would lose that dot.
  if (IsDotName(text)) {
    std::copy(text.begin(), text.end(), out.begin());
    return out;
  }
  auto fill = [&](std::string_view field, size_t first, size_t width) {
    for (size_t i = 0; i < width && i < field.size(); ++i) {
      if (field[i] == '*') {
        std::fill(out.begin() + static_cast<ptrdiff_t>(first + i),
                  out.begin() + static_cast<ptrdiff_t>(first + width), '?');
        return;
      }
      out[first + i] = UpperChar(field[i]);
    }
  };
  const size_t dot = text.find('.');
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(text.substr(dot + 1), 8, 3);
  return out;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only the pattern's "?" is a wildcard, and case counts, so both sides should come from
    // ExpandFcb. "A?" matches "A", whose second place is a blank.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace DosNames
