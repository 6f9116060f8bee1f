// Owns the DOS name rules, as pure functions of strings: the characters a
// DOS name may hold, capitals, the 8.3 test, BASE~N.EXT aliases, the
// eleven-place form of names and wildcard patterns that a directory search
// matches, the splitting of DOS and host paths, and drive prefixes. No
// file system is touched here, so every rule can be tried on strings alone.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace DosNames {

// Letters, digits and !#$%&'()-@^_`{}~.
bool IsDosChar(unsigned char ch);
// ASCII letters only; every other byte stays as it is.
char UpperChar(char ch);
std::string Upper(std::string_view text);

// A name DOS could store as it stands: 1-8 characters, optionally a dot and
// 1-3 more, all of them valid.
bool IsValid83(std::string_view name);
// The valid characters of text in capitals, at most limit of them.
std::string ValidCapitals(std::string_view text, size_t limit);
// BASE~N.EXT for a host name. Leading dots are dropped; the last dot left
// separates the extension. The base shrinks as N grows so that it stays
// within eight characters.
std::string MakeAlias(std::string_view hostName, int number);

bool IsDotName(std::string_view name);  // "." or ".."
// A drive letter and colon at the front of a DOS path: the drive's index
// (0 A, 1 B, ...), or -1 when the path has none.
int DrivePrefix(std::string_view path);

// The non-empty components of a DOS path, between backslashes or slashes.
std::vector<std::string> SplitComponents(std::string_view path);
// The non-empty components of a host path relative to a drive's root.
std::vector<std::string> SplitHost(const std::string& relative);
// A host directory and an entry name in it ("/" has no second slash).
std::string JoinHost(const std::string& dir, const std::string& name);

// A name or pattern spread over the eleven places of a directory entry:
// eight of the base and three of the extension, padded with blanks. A "*"
// fills the rest of its field with "?", which matches any character, the
// padding blank included; so "*" matches only names without an extension,
// "*.*" every name.
using FcbName = std::array<char, 11>;
FcbName ExpandFcb(std::string_view text);
bool FcbMatches(const FcbName& pattern, const FcbName& name);

}  // namespace DosNames
