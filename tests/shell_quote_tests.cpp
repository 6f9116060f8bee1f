// Names as a terminal is given them: a table of names, each written as it
// stands or in the shell's $'...' form, which bash, given what was written,
// opens as the name itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/shell_quote.h"
#include "tests/support/files.h"

namespace {

struct QuoteCase {
  const char* what;
  std::string name;
  std::string shown;
};

const QuoteCase Cases[] = {
    {"plain", "out/00000001.MID", "out/00000001.MID"},
    {"blanks, quotes and UTF-8 stay", "My Music/it's caf\xC3\xA9.mid",
     "My Music/it's caf\xC3\xA9.mid"},
    {"a tab and a line end", "a\tb\nc", "$'a\\tb\\nc'"},
    {"the window's title", "t\x1b]0;x\x07", "$'t\\e]0;x\\007'"},
    {"a quote and a backslash with a control", "it's\\\x01", "$'it\\'s\\\\\\001'"},
    {"a C1 control",
     "a\xC2\x9B"
     "b",
     "$'a\\302\\233b'"},
    {"the text's direction turned",
     "evil\xE2\x80\xAE"
     "txt.exe",
     "$'evil\\342\\200\\256txt.exe'"},
    {"a character of no width",
     "a\xE2\x80\x8B"
     "b",
     "$'a\\342\\200\\213b'"},
    {"bytes that are no UTF-8", "a\xFF\xC3", "$'a\\377\\303'"},
};

TEST(ShellQuote, EveryNameIsShownSafelyAndTheShellOpensItAsPrinted) {
  TempDir dir;
  for (const QuoteCase& k : Cases) {
    SCOPED_TRACE(k.what);
    const std::string shown = ShellQuotedName(k.name);
    EXPECT_EQ(shown, k.shown);
    if (shown == k.name) continue;
    dir.Write("print.sh", "printf %s " + shown + " > printed");
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && bash print.sh").c_str()), 0);
    EXPECT_EQ(ReadFileBytes(dir / "printed"), k.name);
  }
}

}  // namespace
