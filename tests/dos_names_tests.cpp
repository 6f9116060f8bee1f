// Tests of the DOS name rules on strings alone, no directory needed: valid
// names, capitals, aliases, wildcard expansion and matching, path splitting
// and drive prefixes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_names.h"

namespace {

using namespace DosNames;

TEST(DosNameRules, Valid83) {
  struct Case {
    std::string_view name;
    bool valid;
  } cases[] = {
      {"A", true},
      {"README.TXT", true},
      {"readme.txt", true},  // capitals are not a question of validity
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},  // nine in the base
      {"ABC.DEFG", false},   // four in the extension
      {"ABC.", false},       // a dot needs an extension
      {".PROFILE", false},   // and a base
      {"A.B.C", false},      // one dot at most
      {"SP ACE", false},
      {"PLUS+", false},
      {"!#$%&'()", true},
      {"-@^_`{}~.~", true},
      {"\xC4"
       "BC",
       false},  // no byte above ASCII
      {"", false},
  };
  for (const Case& k : cases) EXPECT_EQ(IsValid83(k.name), k.valid) << k.name;
}

TEST(DosNameRules, CapitalsTouchOnlyAsciiLetters) {
  EXPECT_EQ(Upper("Mixed.Dat~1"), "MIXED.DAT~1");
  EXPECT_EQ(Upper("\xE4\xC4z"), "\xE4\xC4Z");
  EXPECT_EQ(ValidCapitals("a b+c.d", 10), "ABCD");
  EXPECT_EQ(ValidCapitals("abcdefgh", 3), "ABC");
}

TEST(DosNameRules, Aliases) {
  struct Case {
    std::string_view hostName;
    int number;
    std::string_view alias;
  } cases[] = {
      {"freedoom1.wad", 1, "FREEDO~1.WAD"},
      {"freedoom1.wad", 10, "FREED~10.WAD"},  // the base shrinks as N grows
      {"freedoom1.wad", 123456, "F~123456.WAD"},
      {".profile", 1, "PROFIL~1"},           // leading dots dropped
      {"archive.tar.gz", 1, "ARCHIV~1.GZ"},  // the last dot separates
      {"my song.midi", 2, "MYSONG~2.MID"},   // invalid characters dropped, three kept
      {"+++", 1, "_~1"},                     // nothing left of the base
      {"x.+", 1, "X~1"},                     // nothing left of the extension
      {"Mixed", 3, "MIXED~3"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(MakeAlias(k.hostName, k.number), k.alias) << k.hostName << " " << k.number;
  }
}

TEST(DosNameRules, WildcardsFillTheirFieldAndMatchThePaddingBlank) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "TEST", true},
      {"*", "TEST", true},
      {"*", "TEST.EXE", false},
      {"*.EXE", "TEST.EXE", true},
      {"T*.E*", "TEST.EXE", true},
      {"TE?T", "TEST", true},
      {"TE?T", "TET", false},
      {"TES?", "TES", true},
      {"test.exe", "TEST.EXE", true},
      {"A*B.C", "AXYZ.C", true},  // after a "*" nothing counts
      {"README.TXT", "README.TXX", false},
      {".", ".", true},
      {"..", "..", true},
      {"*.*", ".", true},
      {"?", ".", true},
      {"??", "..", true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(FcbMatches(ExpandFcb(k.pattern), ExpandFcb(k.name)), k.matches)
        << k.pattern << " against " << k.name;
  }
  const FcbName expanded = ExpandFcb("ab*.c?");
  EXPECT_EQ(std::string(expanded.begin(), expanded.end()), "AB??????C? ");
}

TEST(DosNameRules, PathsAndDrivePrefixes) {
  EXPECT_EQ(SplitComponents("C:\\GAMES\\\\SOUND/TUNE.MID"),
            (std::vector<std::string>{"C:", "GAMES", "SOUND", "TUNE.MID"}));
  EXPECT_EQ(SplitComponents("\\"), std::vector<std::string>{});
  EXPECT_EQ(SplitComponents("..\\.\\X"), (std::vector<std::string>{"..", ".", "X"}));
  EXPECT_EQ(SplitHost("home//user/"), (std::vector<std::string>{"home", "user"}));
  EXPECT_EQ(JoinHost("/", "tmp"), "/tmp");
  EXPECT_EQ(JoinHost("/tmp", "x"), "/tmp/x");
  struct Case {
    std::string_view path;
    int drive;
  } cases[] = {{"C:\\X", 2}, {"a:", 0},    {"z:X", 25}, {"1:\\", -1},
               {"C", -1},    {"\\C:", -1}, {"", -1}};
  for (const Case& k : cases) EXPECT_EQ(DrivePrefix(k.path), k.drive) << k.path;
  EXPECT_TRUE(IsDotName("."));
  EXPECT_TRUE(IsDotName(".."));
  EXPECT_FALSE(IsDotName("..."));
}

}  // namespace
