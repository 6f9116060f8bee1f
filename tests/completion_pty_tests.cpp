// The bash completion (dist/ferrolan.bash-completion) as a person meets it:
// an interactive bash in a pseudo-terminal, with the completion loaded and
// HOME and the current directory in a temporary tree, takes the keys typed
// and TAB, and the line it then shows is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// The completion beside the tests in the source tree.
fs::path CompletionFile() {
  return fs::path(__FILE__).parent_path().parent_path() / "dist" / "ferrolan.bash-completion";
}

struct CompletionCase {
  const char* name;
  std::string typed;  // after "ferrolan "; {ROOT} is the temporary tree
  std::string line;   // after "ferrolan " once the keys are taken
  std::string keys = "\t";
  std::vector<std::string> listed{};  // shown below the line (TAB TAB)
};

const CompletionCase Cases[] = {
    // ~ is the home directory, expanded for the search and written back as
    // typed, never as \~.
    {"HomeAlone", "~/", "~/Games/"},
    {"HomeFile", "~/Games/H", "~/Games/Heretic.wad "},
    {"HomeBlankInName", "~/Games/Do", "~/Games/Doom\\ II/"},
    {"HomeBelowBlank", "~/Games/Doom\\ II/D", "~/Games/Doom\\ II/Doom2.wad "},
    {"HomeListKeepsTilde",
     "~/Games/",
     "~/Games/",
     "\t\t",
     {"~/Games/Heretic.wad", "~/Games/Doom\\ II/"}},
    {"QuotedTildeIsNoHome", "'~/Ga", "'~/Ga"},
    {"UserHome", "~roo", "~root/"},
    // Escaped blanks and quotes: the name is written in the quoting the
    // word is in, and a closed file name closes its quote.
    {"EscapedBlank", "My\\ Music/Do", "My\\ Music/Doom.wad "},
    {"DirectoryWithBlank", "My", "My\\ Music/"},
    {"SingleQuoted", "'My Music/Do", "'My Music/Doom.wad' "},
    {"DoubleQuoted", "\"My Music/Do", "\"My Music/Doom.wad\" "},
    {"SingleQuotedDirectoryStaysOpen", "'My", "'My Music/"},
    {"DoubleQuotedDirectoryStaysOpen", "\"My", "\"My Music/"},
    {"ClosedQuoteGoesOn", "'My Music'/Do", "My\\ Music/Doom.wad "},
    {"QuoteInsideSingleQuotes", "'it", "'it'\\''s.dat' "},
    {"QuoteEscaped", "it", "it\\'s.dat "},
    {"DollarInsideDoubleQuotes", "\"co", "\"cost\\$5.dat\" "},
    {"DollarEscaped", "co", "cost\\$5.dat "},
    // C: is the host root; after it the name goes on as on the host.
    {"DriveFile", "C:de", "C:demo.dat "},
    {"DriveDirectoryWithBlank", "C:My", "C:My\\ Music/"},
    {"DriveQuoted", "C:'My Music/Do", "C:'My Music/Doom.wad' "},
    {"DriveAbsolute", "C:{ROOT}/wo", "C:{ROOT}/work/"},
    // Host names, relative and absolute; a directory takes no blank.
    {"File", "de", "demo.dat "},
    {"SecondWordDirectory", "demo.dat so", "demo.dat songs/"},
    {"HostAbsolute", "{ROOT}/wo", "{ROOT}/work/"},
    {"HostAbsoluteBlank", "{ROOT}/work/My\\ Music/Do", "{ROOT}/work/My\\ Music/Doom.wad "},
    // The options, in the letter case typed; /S takes its number at once.
    {"OptionV", "/V", "/V "},
    {"OptionInTheCaseTyped", "/H", "/H "},
    {"OptionQuestionQuoted", "/?", "/\\? "},
    {"OptionStartTakesNoBlank", "/S", "/S"},
    {"OptionsListed", "/", "/", "\t\t", {"/S", "/V", "/F", "/h", "/\\?"}},
    // The host words.
    {"HostWordVersion", "--v", "--version "},
    {"HostWordList", "--l", "--list "},
    {"HostWordHelp", "--h", "--help "},
    {"HostWordConvert", "--c", "--convert "},
    {"HostWordRepair", "--rep", "--repair "},
    {"HostWordStartTakesNoBlank", "--st", "--start="},
    {"HostWordNames", "--na", "--names "},
    {"HostWordNoClobber", "--no", "--no-clobber "},
    {"HostWordRecursive", "--rec", "--recursive "},
    {"HostWordUnpack", "--u", "--unpack "},
    {"HostWordsListed",
     "--",
     "--",
     "\t\t",
     {"--help", "--version", "--list", "--convert", "--repair", "--start=", "--names",
      "--no-clobber", "--recursive", "--unpack"}},
};

void PrintTo(const CompletionCase& c, std::ostream* out) {
  *out << c.name;
}

std::string WithRoot(std::string text, const std::string& root) {
  const std::string mark = "{ROOT}";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), root);
    at += root.size();
  }
  return text;
}

class BashCompletion : public testing::TestWithParam<CompletionCase> {
 protected:
  // HOME holds one directory, so that ~/ has one name to complete to.
  BashCompletion() {
    tree.Write("home/Games/Heretic.wad", "");
    tree.Write("home/Games/Doom II/Doom2.wad", "");
    tree.Write("work/My Music/Doom.wad", "");
    tree.Write("work/demo.dat", "");
    tree.Write("work/it's.dat", "");
    tree.Write("work/cost$5.dat", "");
    tree.MakeDir("work/songs");
  }

  TempDir tree;
};

TEST_P(BashCompletion, CompletesTheLineAsTheShellTakesIt) {
  const CompletionCase& c = GetParam();
  ASSERT_TRUE(fs::exists(CompletionFile())) << CompletionFile();
  const std::string root = tree.path().string();

  // No start-up files and no inputrc: the shell and readline as they come.
  PtyRun bash("/bin/bash", {.args = {"--norc", "--noprofile", "-i"},
                            .workDir = tree / "work",
                            .env = {"HOME=" + (tree / "home").string(), "INPUTRC=/dev/null",
                                    "HISTFILE=" + (tree / "history").string(), "PS1=setup> ",
                                    "PROMPT_COMMAND", "BASH_ENV", "ENV", "CDPATH", "FIGNORE"},
                            .columns = 200});
  const auto cursorRow = [&] { return bash.Row(bash.Cursor().row); };
  ASSERT_TRUE(bash.WaitForText("setup>")) << bash.Screen();
  // The prompt becomes "$ " once the completion is loaded; typed as \x24 so
  // that the line typed does not show it.
  bash.Type(". '" + CompletionFile().string() + "'; PS1=$'\\x24 '\n");
  ASSERT_TRUE(bash.WaitUntil([&] { return cursorRow() == "$"; })) << bash.Screen();

  // What follows the keys shows where the line ends, blank and all.
  bash.Type("ferrolan " + WithRoot(c.typed, root) + c.keys + "@@");
  ASSERT_TRUE(bash.WaitUntil([&] { return cursorRow().find("@@") != std::string::npos; }))
      << bash.Screen();
  const std::string shown = cursorRow();
  EXPECT_EQ(shown, "$ ferrolan " + WithRoot(c.line, root) + "@@") << bash.Screen();
  // readline lists the words in columns at least two blanks apart.
  const std::string screen = bash.Screen();
  std::string padded;
  for (int row = 1; row < bash.Cursor().row; ++row) padded += "  " + bash.Row(row) + "  \n";
  for (const std::string& word : c.listed) {
    EXPECT_NE(padded.find("  " + word + "  "), std::string::npos) << "no " << word << " listed in\n"
                                                                  << screen;
  }
  EXPECT_EQ(screen.find("\\~"), std::string::npos) << screen;

  bash.Type(
      "\x15"
      "exit\n");  // Ctrl-U, then exit
  ASSERT_TRUE(bash.WaitForExit());
  EXPECT_EQ(bash.ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Completion, BashCompletion, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<CompletionCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
