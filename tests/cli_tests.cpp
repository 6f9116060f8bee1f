// Tests of the program's front door: the parameter scan with every message
// and exit code, path splitting and the output-location test over real
// temporary drives, the banner and the help screen as cells, the cursor, and
// the two speaker signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/host_words.h"
#include "console/speaker_signals.h"
#include "tests/support/test_support.h"

namespace {

// The console is given this attribute before a scan, so a test that finds it again after a stop
// knows the colours were put back. The running colours are 0x07, so the two can't be confused.
constexpr uint8_t StartAttr = 0x1E;  // yellow on blue, so a restore is visible
// ErrorRows reads this while CommandLines is being built. Objects at namespace scope in one file
// are initialised in the order of their definitions, so the hint has to stay above that table.
const std::string Hint = "Type /h or /? to get the help.";

// The help screen as a person reads it, row by row.
const std::vector<std::string> HelpRows = {
    "Ferrolan. v3.00     Copies the Standard MIDI Files inside a data file, unchanged",
    "▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
    "Syntax:",
    " FERROLAN.EXE <PATH1>infile.ext <PATH2><outfile<.ext>> /Sn /V /?",
    "",
    "Options:",
    " PATH1         - path to file and",
    " infile.ext    - filename w/extension to extract MIDI's from;",
    "",
    " PATH2         - path and",
    " outfile<.ext> - filemask of extracted MIDI's;",
    "                 note: 1. if maskname is more than  6 symbols  then default mask",
    "",
    "                          will be used;",
    "                       2. if extension is absent then default .MID will be used;",
    "",
    " /Sn           - where n is position to start searching from;",
    "                 note:    if n is wrong then parameter will be ignored;",
    " /V            - enables visual dumping (slows down process by 20÷50 times);",
    " /h or /?      - this help screen.",
};

// Drive D: with \GAMES current, drive E: at its root, as the worked examples
// assume. The console starts as the main routine leaves it before the scan:
// cursor hidden, light grey on black, over a start attribute of its own.
// In the words, {D} and {E} stand for the host directories of D: and E:, so
// that host absolute paths can be typed.
class CliRig {
 public:
  // Both arguments use dir, which exists by then because it is declared before rig. The two calls
  // may run in either order: HostWords needs only the path of dir, not the files that Drives
  // writes.
  explicit CliRig(std::vector<std::string> words = {}, const std::string& eCurrent = "")
      : rig(Drives(eCurrent), HostWords(std::move(words))) {
    // RestoreStartColours takes up the start attribute, and the calls after it hide the cursor and
    // set colour 7 on 0. A stop of the program must undo exactly these last changes, which is what
    // the tests look for.
    rig.screen.SetStartAttr(StartAttr);
    rig.screen.SetAttr(StartAttr);
    rig.screen.RestoreStartColours();
    SetCursorVisible(rig.p().screen, false);
    rig.screen.SetTextColour(7);
    rig.screen.SetBackColour(0);
  }

  // Fills the temporary directory and describes it as drives. in.dat exists both in games and at
  // the root of D:, so "in.dat" and "\in.dat" each find a file. The directory song shares its name
  // with a mask used in the tests, which shows that a mask is not taken for a directory.
  DriveTable Drives(const std::string& eCurrent) {
    dir.Write("d/games/in.dat", "data");
    dir.Write("d/games/song.dat", "data");
    dir.MakeDir("d/games/sub");
    dir.MakeDir("d/games/out");
    dir.MakeDir("d/games/song");
    dir.Write("d/in.dat", "data");
    dir.Write("e/x.dat", "data");
    dir.MakeDir("e/out");
    dir.MakeDir("e/sub");
    // The part after the bar is the drive's current directory. An empty eCurrent leaves the bar
    // out and E: starts at its root, while "out" makes it start in E:\OUT.
    const std::string e = (dir / "e").string() + (eCurrent.empty() ? "" : "|" + eCurrent);
    return MakeDrives({{'D', (dir / "d").string() + "|games"}, {'E', e}});
  }

  // Turns "{D}/games/in.dat" into the host path of the directory d followed by "/games/in.dat".
  // Words without a mark pass through unchanged.
  std::vector<std::string> HostWords(std::vector<std::string> words) const {
    for (std::string& word : words) {
      for (const char* drive : {"D", "E"}) {
        const std::string mark = std::string("{") + drive + "}";
        const std::string root = (dir / (drive[0] == 'D' ? "d" : "e")).string();
        // The 3 is the length of a mark such as "{D}". The search starts again from the front
        // after each replacement, so the loop ends because the host path put in does not itself
        // hold the mark.
        for (size_t at; (at = word.find(mark)) != std::string::npos;) word.replace(at, 3, root);
      }
    }
    return words;
  }

  // The rows the run wrote, up to the last one that is not empty.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    // Empty rows between written ones are kept, and only those at the end are dropped. An
    // untouched screen therefore gives an empty vector, which is what the table expects of a scan
    // that goes on to the run.
    for (int row = 1; row <= TextScreen::Rows; ++row) rows.push_back(rig.Row(row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // The result is the exit code when ParseParameters stops the program, and -1 when it returns
  // normally.
  int Scan() {
    return rig.Run([](Program& c) { ParseParameters(c.StartUpParts()); });
  }

  // Every drive's current directory, and the current drive, as at the start.
  void ExpectDirectoriesAsAtStart(const std::string& eStart = "E:\\") {
    // Drives are numbered as in DOS: 0 is the current drive, 1 is A:, so 4 is D: and 5 is E:.
    // Asking for both 0 and 4 shows that D: is still the current drive as well as that its
    // directory is unchanged.
    EXPECT_EQ(rig.dos->CurrentDir(0), "D:\\GAMES");
    EXPECT_EQ(rig.dos->CurrentDir(4), "D:\\GAMES");
    EXPECT_EQ(rig.dos->CurrentDir(5), eStart);
  }

  // Exactly one tone and its end. A second beep or a trill would add events and make this false,
  // as would a tone left sounding.
  bool Beeped() const {
    const auto& events = rig.speaker.events;
    return events.size() == 2 && events[0].hz == 880 && events[1].hz == 0;
  }

  // Must stay declared before rig: the constructor of rig is handed drives and words made from
  // this directory, and members are built in the order of declaration.
  TempDir dir;
  TestRig rig;
};

// The two rows that an error leaves on a screen that was empty before it.
std::vector<std::string> ErrorRows(const std::string& firstLine) {
  return {firstLine, Hint};
}

// --- The command line ---

struct CommandLineCase {
  // Used as the suffix of the test's name and as the key by which CommandLinesEndToEnd finds its
  // cases, so it must be unique and made of letters, digits and underscores.
  const char* name;
  // May hold the marks {D} and {E}, which CliRig replaces. RunProgram does not, so a case shared
  // with the end-to-end test has to do without them.
  std::vector<std::string> words;
  int code;  // -1: the scan returned to start the run
  // The table fills the fields by position, so their order here can't change without changing
  // every row. A row may stop early, and the fields it leaves out take the defaults given below.
  std::vector<std::string> rows;
  // What the scan leaves for the run, when it returns.
  std::string inputPath = "", inputName = "", outputDrive = "", outputDir = "", outputMask = "",
              outputExt = "";
  // Signed 32 bits. "$64" is 6 * 16 + 4 = 100 and "$FFFFFFFF" is -1, since hexadecimal digits give
  // the bit pattern. Decimal 2147483648 is one above the maximum and is refused, while -2147483648
  // is accepted.
  int32_t startOffset = 0;
  bool visualDump = false;
};

// Several rows fix an order of precedence. Of a bad option and a help option the later word
// decides the ending, yet of two /S options the leftmost value stands. A missing output directory
// is reported before a missing input. The fields for the run are compared only where the code is
// -1, so the rows that stop leave them out.
const std::vector<CommandLineCase> CommandLines = {
    {"NoParameters", {}, 1, ErrorRows("Parameter error: parameters not specified!")},
    {"HelpLower", {"/h"}, 2, HelpRows},
    {"HelpUpper", {"/H"}, 2, HelpRows},
    {"HelpQuestionMark", {"/?"}, 2, HelpRows},
    {"HelpWord", {"/help"}, 2, HelpRows},
    {"HelpAsThirdParameter", {"in.dat", "out", "/?"}, 2, HelpRows},
    {"LaterHelpBeforeEarlierBadOption", {"in.dat", "/X", "/h"}, 2, HelpRows},
    {"LaterBadOptionBeforeEarlierHelp",
     {"in.dat", "/h", "/X"},
     4,
     ErrorRows("Parameter error: '/X' parameter bad!")},
    {"LoneSlash", {"in.dat", "/"}, 4, ErrorRows("Parameter error: '/' parameter bad!")},
    {"FirstParameterIsAnOption",
     {"/data.bin"},
     4,
     ErrorRows("Parameter error: '/data.bin' parameter bad!")},
    {"ExtraParameter",
     {"in.dat", "out", "extra"},
     4,
     ErrorRows("Parameter error: 'extra' parameter bad!")},
    {"StartAloneIsBad", {"in.dat", "/S"}, 4, ErrorRows("Parameter error: /S parameter bad!")},
    {"StartWithUnit", {"in.dat", "/S1k"}, 4, ErrorRows("Parameter error: /S parameter bad!")},
    {"StartBeyond32Bits",
     {"in.dat", "/S99999999999"},
     4,
     ErrorRows("Parameter error: /S parameter bad!")},
    {"StartJustAboveMaximum",
     {"in.dat", "/S2147483648"},
     4,
     ErrorRows("Parameter error: /S parameter bad!")},
    {"StartSignAlone", {"in.dat", "/S-"}, 4, ErrorRows("Parameter error: /S parameter bad!")},
    {"StartDollarAlone", {"in.dat", "/S$"}, 4, ErrorRows("Parameter error: /S parameter bad!")},
    {"StartNineHexDigits",
     {"in.dat", "/S$100000000"},
     4,
     ErrorRows("Parameter error: /S parameter bad!")},
    {"StartBadHexDigit", {"in.dat", "/S$1G"}, 4, ErrorRows("Parameter error: /S parameter bad!")},
    {"MissingInput", {"missing.dat"}, 8, ErrorRows("I/O error: input file not found!")},
    {"DirectoryAsInput", {"sub"}, 8, ErrorRows("I/O error: input file not found!")},
    {"OptionsOnly", {"/V", "/S5"}, 8, ErrorRows("I/O error: input file not found!")},
    {"MissingOutputDirBeforeMissingInput",
     {"missing.dat", "e:\\nope\\"},
     32,
     ErrorRows("I/O error: output path not found!")},
    {"MissingOutputDrive", {"in.dat", "Q:"}, 32, ErrorRows("I/O error: output path not found!")},
    {"ColonInInput", {"AB:X.DAT"}, 16, ErrorRows("Parameter error: output path is wrong!")},
    {"ColonInOutput", {"in.dat", "out:x"}, 16, ErrorRows("Parameter error: output path is wrong!")},
    {"LoneInput", {"in.dat"}, -1, {}, "D:\\GAMES\\in.dat", "in.dat", "D:", "\\GAMES", "", ".MID"},
    {"InputAndMask",
     {"in.dat", "song"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "song",
     ".MID"},
    {"InputAtRootOfOtherDrive",
     {"E:x.dat", "E:\\OUT\\"},
     -1,
     {},
     "E:\\x.dat",
     "x.dat",
     "E:",
     "\\OUT",
     "",
     ".MID"},
    {"AbsoluteInputAtRoot",
     {"\\in.dat", "\\"},
     -1,
     {},
     "D:\\in.dat",
     "in.dat",
     "D:",
     "",
     "",
     ".MID"},
    {"OptionAsSecondGivesDefaultOutput",
     {"in.dat", "/v"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     0,
     true},
    {"StartDecimal",
     {"in.dat", "out", "/s100", "/V"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "out",
     ".MID",
     100,
     true},
    {"StartHex",
     {"in.dat", "/S$64"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     100},
    {"StartNegativeAccepted",
     {"in.dat", "/S-5"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     -5},
    {"StartHexAllOnesIsMinusOne",
     {"in.dat", "/S$FFFFFFFF"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     -1},
    {"StartHexLeadingZerosNotCounted",
     {"in.dat", "/S+$0000000ff"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     255},
    {"StartMinimum",
     {"in.dat", "/S-2147483648"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "",
     ".MID",
     INT32_MIN},
    // Host absolute paths: a word that begins with "/" and holds another "/"
    // is on the drive whose host directory holds it; with every host
    // directory on C:, the host root, that is C: + the word.
    {"HostAbsoluteInputAndOutput",
     {"{D}/games/in.dat", "{D}/games/out/"},
     -1,
     {},
     "D:\\games\\in.dat",
     "in.dat",
     "D:",
     "\\games\\out",
     "",
     ".MID"},
    {"HostAbsoluteOnOtherDriveWithMask",
     {"{E}/x.dat", "{E}/out/song.xmi", "/v"},
     -1,
     {},
     "E:\\x.dat",
     "x.dat",
     "E:",
     "\\out",
     "song",
     ".xmi",
     0,
     true},
    {"HostAbsoluteRootOfDrive",
     {"{D}/in.dat", "{E}/"},
     -1,
     {},
     "D:\\in.dat",
     "in.dat",
     "E:",
     "",
     "",
     ".MID"},
    {"HostAbsoluteMissingOutputDir",
     {"{D}/games/in.dat", "{D}/games/nope/"},
     32,
     ErrorRows("I/O error: output path not found!")},
    {"HostAbsoluteMissingInput",
     {"{D}/games/none.dat"},
     8,
     ErrorRows("I/O error: input file not found!")},
    // Outside every drive's directory: C:, which this table does not have.
    {"HostAbsoluteOutsideEveryDrive",
     {"/nowhere/x.dat", "out\\"},
     8,
     ErrorRows("I/O error: input file not found!")},
    {"HostAbsoluteAsThirdParameter",
     {"in.dat", "out", "{E}/sub/x"},
     4,
     ErrorRows("Parameter error: 'E:\\sub\\x' parameter bad!")},
    {"OneComponentStaysAnOption",
     {"in.dat", "/out"},
     4,
     ErrorRows("Parameter error: '/out' parameter bad!")},
    {"LeftmostStartWins",
     {"in.dat", "out", "/S10", "/S20"},
     -1,
     {},
     "D:\\GAMES\\in.dat",
     "in.dat",
     "D:",
     "\\GAMES",
     "out",
     ".MID",
     10},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const CommandLineCase& line, std::ostream* out) {
  *out << line.name;
}

// Holds no state of its own: each case builds a fresh CliRig, so no screen text, sound or
// directory carries over from one to the next.
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, WritesItsLinesAndEndsWithItsCode) {
  const CommandLineCase& expected = GetParam();
  CliRig cli(expected.words);
  const int code = cli.Scan();
  EXPECT_EQ(code, expected.code);
  EXPECT_EQ(cli.Rows(), expected.rows);
  // Checked for a stop as well as for a return, since testing the output location may change
  // directories on the way and has to change back in both cases.
  cli.ExpectDirectoriesAsAtStart();

  const TextScreen& screen = cli.rig.screen;
  // Only a scan that returned has settings worth comparing. After a stop the console is examined
  // instead, further down.
  if (code == -1) {
    const RunSettings& run = cli.rig.p().settings;
    EXPECT_EQ(run.inputPath, expected.inputPath);
    EXPECT_EQ(run.inputName, expected.inputName);
    EXPECT_EQ(run.outputDrive, expected.outputDrive);
    EXPECT_EQ(run.outputDir, expected.outputDir);
    EXPECT_EQ(run.outputMask, expected.outputMask);
    EXPECT_EQ(run.outputExt, expected.outputExt);
    EXPECT_EQ(run.startOffset, expected.startOffset);
    EXPECT_EQ(run.visualDump, expected.visualDump);
    // The run goes on with the cursor hidden and nothing sounded.
    EXPECT_FALSE(screen.CursorVisible());
    EXPECT_TRUE(cli.rig.speaker.events.empty());
    return;
  }
  EXPECT_TRUE(screen.CursorVisible());
  // Every ending of the scan passes through the restoring of cursor and colours, help included.
  EXPECT_EQ(screen.Attr(), StartAttr);
  if (code == 2) {
    EXPECT_TRUE(cli.rig.speaker.events.empty()) << "the help does not beep";
    // The help text fills rows 1 to 20 and row 21 stays empty, so what the shell writes next
    // begins on row 22.
    EXPECT_EQ(screen.WhereY(), 22);
  } else {
    // Errors sound the beep once. Together with the check in the help branch this fixes which
    // endings are heard.
    EXPECT_TRUE(cli.Beeped());
    // Written in the colours in force, light grey on black; an empty row
    // follows the hint.
    EXPECT_EQ(screen.CellAt(1, 1).attr, 0x07);
    EXPECT_EQ(screen.WhereX(), 1);
    EXPECT_EQ(screen.WhereY(), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(CliScan, CommandLine, testing::ValuesIn(CommandLines),
                         [](const testing::TestParamInfo<CommandLineCase>& param) {
                           // The case's name replaces the index that the test library would
                           // append, so a failure can be found in the table by its name.
                           return std::string(param.param.name);
                         });

// An error goes below the text already on the screen and clears nothing. The help does the
// opposite, which HelpScreenRowsColumnsAndColours checks.
TEST(CliScan, ErrorIsWrittenBelowWhatTheScreenAlreadyHeld) {
  CliRig cli({"missing.dat"});
  cli.rig.screen.WriteText("C:\\>ferrolan missing.dat");
  cli.rig.screen.WriteLineEnd();
  EXPECT_EQ(cli.Scan(), 8);
  EXPECT_EQ(cli.Rows(), (std::vector<std::string>{"C:\\>ferrolan missing.dat",
                                                  "I/O error: input file not found!", Hint}));
}

TEST(CliScan, ScanStartsFromCleanOptionValues) {
  CliRig cli({"in.dat"});
  // Values as an earlier scan might leave them. The only word is the input file, so nothing on the
  // command line sets these fields, and they come right only if the scan resets them itself.
  cli.rig.p().settings.visualDump = true;
  cli.rig.p().settings.startOffset = 77;
  cli.rig.p().settings.outputExt = ".XMI";
  EXPECT_EQ(cli.Scan(), -1);
  EXPECT_FALSE(cli.rig.p().settings.visualDump);
  EXPECT_EQ(cli.rig.p().settings.startOffset, 0);
  EXPECT_EQ(cli.rig.p().settings.outputExt, ".MID");
}

TEST(CliScan, CanOpenFileRefusesEmptyNamesMissingFilesAndDirectories) {
  CliRig cli;
  Program& c = cli.rig.p();
  // The host file is in.dat in lower case, so this also shows that a name is found whatever its
  // case. The next check gives no drive or directory and relies on D:\GAMES being current.
  EXPECT_TRUE(CanOpenFile(c.dos, "D:\\GAMES\\IN.DAT"));
  EXPECT_TRUE(CanOpenFile(c.dos, "in.dat"));
  EXPECT_FALSE(CanOpenFile(c.dos, ""));
  EXPECT_FALSE(CanOpenFile(c.dos, "D:\\GAMES\\NONE.DAT"));
  EXPECT_FALSE(CanOpenFile(c.dos, "D:\\GAMES\\SUB"));
  EXPECT_FALSE(CanOpenFile(c.dos, "D:\\GAMES"));
}

// The real program, run with standard output a pipe: the final screen comes
// out as text when it ends.
struct ProgramRun {
  // Stays -1 when the pipe, the fork or the wait fails and when the child is ended by a signal, so
  // none of these can pass for an exit code of the program.
  int code = -1;
  std::string output;
};

ProgramRun RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& words) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // With the null device as standard input the child finds an end of file at once and can't take
    // keys from the terminal the tests run in.
    const int null = open("/dev/null", O_RDONLY);
    // _exit leaves without running the exit handlers or flushing the buffers copied from the test
    // process, which would otherwise write its pending output twice. 127 is no code that a test
    // here expects.
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    // Both outputs share one pipe, so the reasons written after the screen text arrive in the same
    // string and can be compared with it in one piece.
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    // The screens compared hold glyphs beyond ASCII.
    setenv("LC_ALL", "C.UTF-8", 1);
    ExecProgram(FERROLAN_BINARY, words);
  }
  // The parent has to give up its own writing end before it reads. While it held one, the pipe
  // would have a writer left and ReadAll would wait for an end of file that never comes.
  close(pipeFds[1]);
  ProgramRun run;
  // Reading comes before waiting: a child whose output is larger than the pipe's buffer blocks
  // until someone reads, and would not end if it were waited for first.
  run.output = ReadAll(pipeFds[0]);
  close(pipeFds[0]);
  int status = 0;
  // After a failed fork child is -1, and waitpid(-1) would mean any child of this process, hence
  // the test for a positive number first.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  return run;
}

// Empty rows become bare newlines, so blank lines count in the comparison too.
std::string AsText(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

TEST(CliProgram, CommandLinesEndToEnd) {
  TempDir dir;
  dir.Write("in.dat", "data");
  dir.MakeDir("sub");
  // After the program's text, a file that could not be had is said why of,
  // on a line of its own; options alone name none.
  const std::string at = "ferrolan: " + std::filesystem::canonical(dir.path()).string();
  // Each name refers to a row of CommandLines, which supplies the words, code and screen. The
  // second part is what must follow that screen. The paths are built on the canonical directory,
  // so links on the way to the temporary directory are already resolved in the expected text.
  const std::pair<const char*, std::string> lines[] = {
      {"NoParameters", ""},
      {"HelpLower", ""},
      {"LaterBadOptionBeforeEarlierHelp", ""},
      {"StartWithUnit", ""},
      {"FirstParameterIsAnOption", ""},
      {"ExtraParameter", ""},
      {"MissingInput", at + "/missing.dat: " + std::strerror(ENOENT) + "\n"},
      {"DirectoryAsInput", at + "/sub: a directory\n"},
      {"OptionsOnly", ""},
      {"ColonInInput", ""},
  };
  for (const auto& [name, why] : lines) {
    SCOPED_TRACE(name);
    // The name is compared as a std::string because comparing two const char pointers would
    // compare addresses, not letters.
    const auto line =
        std::find_if(CommandLines.begin(), CommandLines.end(),
                     [name](const CommandLineCase& c) { return c.name == std::string(name); });
    // Stops here if a row of the table was renamed, before the iterator is used.
    ASSERT_NE(line, CommandLines.end());
    const ProgramRun run = RunProgram(dir.path(), line->words);
    EXPECT_EQ(run.code, line->code);
    // The whole output has to match, so a stray escape sequence or an extra line would fail as
    // well as a wrong message.
    EXPECT_EQ(run.output, AsText(line->rows) + why);
  }
  // The usual help words of the host ask for the help too; --help adds
  // what it says of the host below it and ends as GNU tools do.
  for (const char* word : {"-h", "-?"}) {
    SCOPED_TRACE(word);
    const ProgramRun run = RunProgram(dir.path(), {word});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.output, AsText(HelpRows));
  }
  // The same help as /h, but with code 0 where /h ends with 2, and it is found after an input name
  // too.
  const ProgramRun help = RunProgram(dir.path(), {"in.dat", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.output, AsText(HelpRows) + HostHelpSection());
  for (const char* word :
       {"--list", "--convert", "--repair", "--start=N", "--version", "/F", "man ferrolan"}) {
    EXPECT_NE(HostHelpSection().find(word), std::string::npos) << word;
  }
  // Slashes in a path are the host's separators.
  const ProgramRun missing = RunProgram(dir.path(), {"in.dat", "sub/nope/"});
  // The output directory is named in the reason without its closing slash, while the text on the
  // screen is the same as for a DOS path.
  EXPECT_EQ(missing.code, 32);
  EXPECT_EQ(missing.output, AsText(ErrorRows("I/O error: output path not found!")) + at +
                                "/sub/nope: " + std::strerror(ENOENT) + "\n");
  // An option as parameter 2: the output gets the default mask and extension.
  const ProgramRun run = RunProgram(dir.path(), {"in.dat", "/S2"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.output.find("Result filemask: .MID "), std::string::npos) << run.output;
  // The four bytes of in.dat hold no MIDI header, so the run ends with code 0 and leaves the
  // directory with only what the test put there.
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"in.dat", "sub"}));
}

// --- Paths ---

struct SplitCase {
  const char* text;
  std::string drive;
  uint8_t driveNumber;
  std::string dir, name;
};

TEST(CliPaths, SplitPathMakesDriveDirectoryAndNameAbsolute) {
  // The root is written in two ways: a path from the root gives "\", while a drive whose current
  // directory is its root gives an empty directory. ".." is kept, not resolved. A name is cut to
  // 12 characters, the length of an 8.3 name, so "ABCDEFGHIJKLMN.MID" loses its extension. In
  // "E:A:B" the first colon is in second place and marks the drive, so the later one stays in the
  // name.
  const std::vector<SplitCase> cases = {
      {"SONG.DAT", "D:", 4, "\\GAMES", "SONG.DAT"},
      {"SUB\\SONG.DAT", "D:", 4, "\\GAMES\\SUB", "SONG.DAT"},
      {"\\SONG.DAT", "D:", 4, "\\", "SONG.DAT"},
      {"\\A\\B\\SONG.DAT", "D:", 4, "\\A\\B", "SONG.DAT"},
      {"E:X.DAT", "E:", 5, "", "X.DAT"},
      {"e:\\OUT\\", "E:", 5, "\\OUT", ""},
      {"..\\X", "D:", 4, "\\GAMES\\..", "X"},
      // Components keep the case they were typed in; only the drive letter is raised.
      {"d:sub\\Song.dat", "D:", 4, "\\GAMES\\sub", "Song.dat"},
      {"E:SUB\\X", "E:", 5, "\\SUB", "X"},
      {"", "D:", 4, "\\GAMES", ""},
      {"E:", "E:", 5, "", ""},
      {"E:A:B", "E:", 5, "", "A:B"},
      {"ABCDEFGHIJKLMN.MID", "D:", 4, "\\GAMES", "ABCDEFGHIJKL"},
      // A drive that does not exist has its root as current directory.
      {"Q:X", "Q:", 17, "", "X"},
  };
  // One rig serves all the cases. Had one of them changed a current directory, the relative paths
  // after it would come out wrong, and the check after the loop would fail.
  CliRig cli;
  for (const SplitCase& expected : cases) {
    SCOPED_TRACE(expected.text);
    const PathParts parts = SplitPathOrStop(cli.rig.p().StartUpParts(), expected.text);
    EXPECT_EQ(parts.drive, expected.drive);
    EXPECT_EQ(parts.driveNumber, expected.driveNumber);
    EXPECT_EQ(parts.dir, expected.dir);
    EXPECT_EQ(parts.name, expected.name);
  }
  cli.ExpectDirectoriesAsAtStart();
}

TEST(CliPaths, SplitPathRefusesAColonElsewhereWithCode16) {
  // In each of these the first colon is not the second character: it comes third, first and sixth.
  for (const char* text : {"AB:X.DAT", ":X", "SUB\\E:X"}) {
    SCOPED_TRACE(text);
    // A stop writes on the screen, beeps and restores the console, so each text needs a rig of its
    // own.
    CliRig cli;
    EXPECT_EQ(cli.rig.Run([text](Program& c) { SplitPathOrStop(c.StartUpParts(), text); }), 16);
    EXPECT_EQ(cli.Rows(), ErrorRows("Parameter error: output path is wrong!"));
    EXPECT_TRUE(cli.Beeped());
    EXPECT_TRUE(cli.rig.screen.CursorVisible());
    EXPECT_EQ(cli.rig.screen.Attr(), StartAttr);
  }
}

struct OutputCase {
  const char* text;
  std::string drive, dir, mask, ext;
};

TEST(CliPaths, SetOutputLocationDerivesDriveDirectoryMaskAndExtension) {
  // The name is parted at its first dot, so "X.Y.Z" gives the mask X and the extension ".Y.Z".
  // Eight letters are kept as a mask, while the nine of MUSICFILE give an empty one.
  // "ABCDEFGHIJKLMN.MID" is first cut to 12 letters, which leaves no dot: the mask is too long and
  // the extension becomes the default. Unlike SplitPathOrStop, the root comes out as an empty
  // directory here.
  const std::vector<OutputCase> cases = {
      {".MID", "D:", "\\GAMES", "", ".MID"},
      {"SONG", "D:", "\\GAMES", "SONG", ".MID"},
      {"SONGS.XMI", "D:", "\\GAMES", "SONGS", ".XMI"},
      {"MUSICFILE", "D:", "\\GAMES", "", ".MID"},
      {"LONGMASK.MID", "D:", "\\GAMES", "LONGMASK", ".MID"},
      {"X.Y.Z", "D:", "\\GAMES", "X", ".Y.Z"},
      {"E:\\OUT\\", "E:", "\\OUT", "", ".MID"},
      {"\\", "D:", "", "", ".MID"},
      // Without a trailing backslash a directory's name is still a mask.
      {"song", "D:", "\\GAMES", "song", ".MID"},
      {"OUT\\", "D:", "\\GAMES\\OUT", "", ".MID"},
      {"E:", "E:", "", "", ".MID"},
      {"ABCDEFGHIJKLMN.MID", "D:", "\\GAMES", "", ".MID"},
      {"SIXSIX", "D:", "\\GAMES", "SIXSIX", ".MID"},
      {"..\\", "D:", "\\GAMES\\..", "", ".MID"},
  };
  CliRig cli;
  for (const OutputCase& expected : cases) {
    SCOPED_TRACE(expected.text);
    SetOutputLocation(cli.rig.p().StartUpParts(), expected.text);
    const RunSettings& run = cli.rig.p().settings;
    EXPECT_EQ(run.outputDrive, expected.drive);
    EXPECT_EQ(run.outputDir, expected.dir);
    EXPECT_EQ(run.outputMask, expected.mask);
    EXPECT_EQ(run.outputExt, expected.ext);
    // Checked after each case, since the next one resolves its relative path against the
    // directories this one left.
    cli.ExpectDirectoriesAsAtStart();
  }
  // A location that is accepted writes nothing.
  EXPECT_EQ(cli.Rows(), std::vector<std::string>{});
}

TEST(CliPaths, OutputTestLeavesTheOutputDrivesDirectoryAsItWas) {
  CliRig cli({}, "out");
  SetOutputLocation(cli.rig.p().StartUpParts(), "E:\\SUB\\");
  EXPECT_EQ(cli.rig.p().settings.outputDir, "\\SUB");
  cli.ExpectDirectoriesAsAtStart("E:\\OUT");
  // A path relative to E:, so it shows where that drive's current directory really is. Had the
  // call before left E: in \SUB, this would give \SUB, not \OUT.
  SetOutputLocation(cli.rig.p().StartUpParts(), "E:X");
  EXPECT_EQ(cli.rig.p().settings.outputDir, "\\OUT");
  cli.ExpectDirectoriesAsAtStart("E:\\OUT");
}

TEST(CliPaths, OutputThatCannotBeEnteredEndsWithCode32AndChangesBack) {
  for (const char* text :
       {"E:\\NOPE\\", "Q:\\", "Q:", "NOPE\\X", "in.dat\\", "\\GAMES\\SUB\\NO\\"}) {
    SCOPED_TRACE(text);
    // E: starts in \OUT, not at its root, so that a change back to the root would not be mistaken
    // for a change back to where it was.
    CliRig cli({}, "out");
    EXPECT_EQ(cli.rig.Run([text](Program& c) { SetOutputLocation(c.StartUpParts(), text); }), 32);
    EXPECT_EQ(cli.Rows(), ErrorRows("I/O error: output path not found!"));
    EXPECT_TRUE(cli.Beeped());
    EXPECT_TRUE(cli.rig.screen.CursorVisible());
    EXPECT_EQ(cli.rig.screen.Attr(), StartAttr);
    cli.ExpectDirectoriesAsAtStart("E:\\OUT");
    // Still empty, because the stop comes before an extension is stored.
    EXPECT_EQ(cli.rig.p().settings.outputExt, "");
  }
}

// --- Banner, help, cursor ---

TEST(CliBanner, TwoDigitsPadsWithALeadingZero) {
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(9), "09");
  EXPECT_EQ(TwoDigits(10), "10");
  EXPECT_EQ(TwoDigits(42), "42");
  EXPECT_EQ(TwoDigits(99), "99");
}

TEST(CliBanner, FillsTheTitleRowGreenAndTheRuleRowAndLeavesTheCursorOnRow3) {
  CliRig cli;
  TextScreen& screen = cli.rig.screen;
  // The banner draws only its two rows. The screen is cleared first so that the check of row 3
  // below tests the banner alone.
  screen.ClearWindow();
  DrawBanner(cli.rig.p().screen);
  EXPECT_EQ(cli.rig.Row(1), HelpRows[0]);
  for (int column = 1; column <= 80; ++column) {
    SCOPED_TRACE(column);
    // White title and its blanks to column 20, then the black notice; all on green.
    EXPECT_EQ(screen.CellAt(column, 1).attr, column <= 20 ? 0x2F : 0x20);
    // 0xDF is the upper half block of the DOS character set, shown as ▀ in HelpRows, and 0x0A is
    // light green on black.
    EXPECT_EQ(screen.CellAt(column, 2), (Cell{0xDF, 0x0A}));
  }
  EXPECT_NE(screen.CellAt(80, 1).ch, ' ') << "the notice reaches column 80";
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 3);
  // The rule's colour is still in force when DrawBanner returns, so text that follows has to set
  // its own. The help does so: its rows from 3 on are 0x07.
  EXPECT_EQ(screen.Attr(), 0x0A);
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(screen.CellAt(column, 3).ch, ' ');
}

TEST(CliBanner, HelpScreenRowsColumnsAndColours) {
  CliRig cli({"/h"});
  // Something on the screen before: the help clears it.
  cli.rig.screen.WriteText("C:\\>ferrolan /h");
  EXPECT_EQ(cli.Scan(), 2);
  const TextScreen& screen = cli.rig.screen;
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(cli.rig.Row(row));
  std::vector<std::string> expected = HelpRows;
  // Pads the 20 rows of text with empty ones to the 25 of the screen, so the comparison also shows
  // that the text which stood there before is gone.
  expected.resize(25);
  EXPECT_EQ(rows, expected);
  for (int row : {5, 9, 13, 16, 21}) EXPECT_EQ(rows[static_cast<size_t>(row - 1)], "") << row;
  // The explanations line up at column 16, the notes at 18.
  for (int row : {7, 8, 10, 11, 17, 19, 20}) EXPECT_EQ(screen.CellAt(16, row).ch, '-') << row;
  for (int row : {12, 18}) EXPECT_EQ(screen.CellAt(18, row).ch, 'n') << row;
  EXPECT_EQ(screen.CellAt(27, 14).ch, 'w');
  EXPECT_EQ(screen.CellAt(24, 15).ch, '2');
  // Rows 12 and 15 reach the last column, and each has an empty row after it, 13 and 16.
  EXPECT_EQ(screen.CellAt(80, 12).ch, 'k');
  EXPECT_EQ(screen.CellAt(80, 15).ch, ';');
  // 0xF6 is the division sign of the DOS character set, the ÷ in "20÷50".
  EXPECT_EQ(screen.CellAt(66, 19).ch, 0xF6);
  for (int row = 3; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // Rows 1 and 2 carry the banner's colours and are left out. ASSERT stops at the first wrong
      // cell, where EXPECT could report up to 23 * 80 = 1840 of them.
      ASSERT_EQ(screen.CellAt(column, row).attr, 0x07) << column << "," << row;
    }
  }
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 22);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.Attr(), StartAttr);
}

TEST(CliBanner, RestoreCursorAndColoursUndoesWhateverWasSet) {
  CliRig cli;
  TextScreen& screen = cli.rig.screen;
  screen.SetStartAttr(0x9E);  // found blinking: the blink is not taken back
  SetCursorVisible(cli.rig.p().screen, false);
  EXPECT_FALSE(screen.CursorVisible());
  screen.SetTextColour(28);
  screen.SetBackColour(5);
  RestoreCursorAndColours(cli.rig.p().screen);
  EXPECT_TRUE(screen.CursorVisible());
  // The top bit of an attribute is the blink: 0x9E less 0x80 is 0x1E.
  EXPECT_EQ(screen.Attr(), 0x1E);
}

// --- Speaker signals ---

using Events = std::vector<std::pair<unsigned, uint64_t>>;

// Pairs can be compared and printed as a whole list, so one expectation covers each tone, its time
// and the number of events.
Events Recorded(const RecordingSpeaker& speaker) {
  Events events;
  for (const auto& event : speaker.events) events.emplace_back(event.hz, event.atMs);
  return events;
}

TEST(CliSignals, BeepReturnsOnlyAfterItsSilenceSoTwoBeepsAreTwo) {
  CliRig cli;
  Beep(cli.rig.p().screen);
  EXPECT_EQ(cli.rig.clock.nowMs, 600u);
  Beep(cli.rig.p().screen);
  // A beep is 500 ms of tone and 100 ms of silence. The first sounds from 0 to 500 and returns at
  // 600, where the second starts. Without the silence the second tone would begin at the moment
  // the first ends, and the two would be heard as one.
  EXPECT_EQ(Recorded(cli.rig.speaker), (Events{{880, 0}, {0, 500}, {880, 600}, {0, 1100}}));
  EXPECT_EQ(cli.rig.clock.nowMs, 1200u);
  EXPECT_EQ(cli.rig.screen.ToneHz(), 0u);
}

TEST(CliSignals, TrillAlternatesWithoutABreakAndEndsSilent) {
  CliRig cli;
  Trill(cli.rig.p().screen);
  Events expected;
  // Each round takes 75 ms: 880 Hz for 25 and 990 Hz for the other 50. The last starts at 300,
  // changes tone at 325 and is silenced at 375. There is no 0 between rounds, as each tone
  // replaces the one before.
  for (uint64_t round = 0; round < 5; ++round) {
    expected.emplace_back(880, round * 75);
    expected.emplace_back(990, round * 75 + 25);
  }
  expected.emplace_back(0, 375);
  EXPECT_EQ(Recorded(cli.rig.speaker), expected);
  // The trill returns as soon as it is silent, with no pause after it such as Beep has.
  EXPECT_EQ(cli.rig.clock.nowMs, 375u);
  EXPECT_EQ(cli.rig.screen.ToneHz(), 0u);
}

}  // namespace
