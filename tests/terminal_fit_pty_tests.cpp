// How the real program meets the user's terminal, in a pseudo-terminal read
// back through libvterm: the panel on 80 x 24 and 80 x 25, the picker's
// message row on 24 rows, shrinking and growing during a run, keys from the
// controlling terminal under a loop that feeds standard input, the cursor
// below what is drawn on every way out in the terminal's own colours, and
// plain terminals (TERM=dumb or unset, a non-UTF-8 locale, NO_COLOR).
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "console/host_terminal.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

// 600 bytes, one MIDI file, 700 bytes.
Bytes SmallInput() {
  Bytes input(600, 'x');
  Append(input, Song(0, 1, 20, 7));
  input.insert(input.end(), 700, 'x');
  return input;
}

// A MIDI file that begins and never ends, then sparse zeros: the run lasts
// until it is ended.
void WriteEndlessSong(const TempDir& dir, const std::string& name, int64_t size) {
  Bytes start = Song(0, 1, 40, 9);
  start.resize(start.size() - 3);  // no end-of-track event
  const fs::path path = dir.Write(name, start);
  fs::resize_file(path, static_cast<uintmax_t>(size));
}

// Every SGR parameter the program sent.
std::vector<int> SgrParameters(const std::string& raw) {
  std::vector<int> found;
  for (size_t at = raw.find("\x1b["); at != std::string::npos; at = raw.find("\x1b[", at + 2)) {
    size_t end = at + 2;
    while (end < raw.size() &&
           (std::isdigit(static_cast<unsigned char>(raw[end])) != 0 || raw[end] == ';')) {
      ++end;
    }
    if (end >= raw.size() || raw[end] != 'm') continue;
    int value = 0;
    for (size_t k = at + 2; k <= end; ++k) {
      if (raw[k] == ';' || raw[k] == 'm') {
        found.push_back(value);
        value = 0;
      } else {
        value = value * 10 + (raw[k] - '0');
      }
    }
  }
  return found;
}

// The row the prompt lands on is blank in the terminal's own colours, and
// the cursor stands at its start.
void ExpectCleanPromptRow(const PtyRun& run, int row) {
  EXPECT_EQ(run.Cursor().row, row) << run.Screen();
  EXPECT_EQ(run.Cursor().column, 1);
  EXPECT_EQ(run.Row(row), "") << run.Screen();
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(run.Cell(column, row).bg, -1) << "(" << column << ", " << row << ")";
  }
}

// ---------------------------------------------------------------------------
// The run's panel on 24 and 25 rows.

struct SizeCase {
  const char* name;
  int rows;
};

class TerminalFitRun : public testing::TestWithParam<SizeCase> {};

TEST_P(TerminalFitRun, PanelIsLiveAndThePromptLandsOnACleanRowBelowIt) {
  TempDir dir;
  dir.Write("in.dat", SmallInput());
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .rows = GetParam().rows});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Row(1).rfind("Ferrolan. v3.00", 0), 0u) << run.Screen();
  EXPECT_NE(run.Row(3).find("Data file      : in.dat"), std::string::npos) << run.Screen();
  EXPECT_EQ(run.Row(10), ClosingLine);
  EXPECT_EQ(run.Raw().find(SmallTerminalNotice), std::string::npos);
  // The panel keeps its colours: green frame, light grey on black labels.
  EXPECT_EQ(run.Cell(1, 3).fg, 2);
  EXPECT_EQ(run.Cell(3, 3).bg, 0);
  // The blanks after the closing line and the prompt's row are the terminal's.
  EXPECT_EQ(run.Cell(70, 10).bg, -1);
  ExpectCleanPromptRow(run, 12);
  ExpectTerminalHandedBack(run);
}

TEST_P(TerminalFitRun, SmallerThan80x24GetsTheTextAtTheEndAndSaysSoOnce) {
  TempDir dir;
  dir.Write("in.dat", SmallInput());
  PtyRun run(
      FERROLAN_BINARY,
      {.args = {"in.dat"}, .workDir = dir.path(), .columns = 80, .rows = GetParam().rows - 2});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  const std::string& raw = run.Raw();
  EXPECT_EQ(raw.rfind(std::string(SmallTerminalNotice) + "\r\n", 0), 0u) << raw;
  EXPECT_EQ(raw.find(SmallTerminalNotice, 1), std::string::npos) << "said once";
  EXPECT_EQ(raw.find("\x1b["), std::string::npos) << "no escape sequence";
  EXPECT_NE(raw.find(ClosingLine), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Each, TerminalFitRun,
                         testing::Values(SizeCase{"Rows24", 24}, SizeCase{"Rows25", 25}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The picker on 24 rows: screen rows 2 to 25, so its path row is seen.

TEST(TerminalFitPicker, On24RowsShowsScreenRows2To25AndLeavesBelowItsWindows) {
  TempDir dir;
  dir.Write("tune.dat", SmallInput());
  PtyRun run(FERROLAN_BINARY, {.args = {"/F"}, .workDir = dir.path(), .rows = 24});
  ASSERT_TRUE(run.WaitForText("Select input drive:")) << run.Screen();
  // The selector's frame (screen rows 10 to 14) one row up.
  EXPECT_NE(run.Row(9).find("Select input drive:"), std::string::npos) << run.Screen();
  EXPECT_NE(run.Row(11).find(" C "), std::string::npos) << run.Screen();
  run.Type("\r");
  ASSERT_TRUE(run.WaitForText("> [0/1]")) << run.Screen();
  // The browser's frame top (screen row 2) is the terminal's first row and
  // the path line (screen row 25) its last.
  EXPECT_NE(run.Row(1).find("Select input file: *.*"), std::string::npos) << run.Screen();
  EXPECT_NE(run.Row(2).find("UP--DIR"), std::string::npos) << run.Screen();
  EXPECT_NE(run.Row(3).find("tune     dat"), std::string::npos) << run.Screen();
  EXPECT_EQ(run.Row(24).rfind("C:\\", 0), 0u) << run.Screen();
  EXPECT_NE(run.Row(24).find("> [0/1]"), std::string::npos);
  EXPECT_EQ(run.Cell(1, 24).fg, 15) << "the path in white";

  // Ctrl-C: "^C" where the cursor stands, then the prompt below the windows,
  // which reach the last row: the terminal scrolls one row.
  run.Type("\x03");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_NE(run.Row(23).find("> [0/1]"), std::string::npos) << run.Screen();
  EXPECT_NE(run.Screen().find("^C"), std::string::npos) << run.Screen();
  ExpectCleanPromptRow(run, 24);
  ExpectTerminalHandedBack(run);
}

// ---------------------------------------------------------------------------
// Every way out of the picker, on 24 and 25 rows: what the program wrote last
// is in sight when the prompt comes, and the prompt's row holds nothing of
// the windows. The working directory holds one subdirectory, GONE.

enum class PickerWay {
  CancelThenInputMissing,  // "nothere.dat /F": Enter, Esc, and parameter 1 is not found
  CtrlCInTheSelector,
  CtrlCInTheBrowser,
  RunTimeErrorInTheBrowser,  // Enter on a directory removed meanwhile
  TerminateInTheBrowser,
};

struct PickerExitCase {
  const char* name;
  int rows;
  PickerWay way;
  int code;
  std::vector<std::pair<int, std::string>> words;  // a row and a text it holds
  int promptRow;
  bool aloneOnTheScreen;  // nothing else is left of the windows
  // The entry the line of our own on standard error names ("ferrolan:
  // PATH: REASON", written after the terminal is handed back), if any; it
  // takes as many rows as its length needs, below the last words: the
  // prompt comes that much lower, or, at the last row, the screen scrolls.
  const char* reasonLeaf = nullptr;
  bool reasonScrolls = false;
};

class TerminalFitPickerExit : public testing::TestWithParam<PickerExitCase> {
 protected:
  static void TakeTheWayOut(PtyRun& run, const TempDir& dir, PickerWay way) {
    ASSERT_TRUE(run.WaitForText("Select input drive:")) << run.Screen();
    if (way == PickerWay::CtrlCInTheSelector) {
      run.Type("\x03");
      return;
    }
    run.Type("\r");
    ASSERT_TRUE(run.WaitForText("SUB-DIR")) << run.Screen();
    switch (way) {
      case PickerWay::CancelThenInputMissing:
        run.Type("\x1b");
        break;
      case PickerWay::CtrlCInTheBrowser:
        run.Type("\x03");
        break;
      case PickerWay::RunTimeErrorInTheBrowser:
        fs::remove(dir / "gone");
        run.Type("\x1b[B\r");  // Down to GONE, Enter
        break;
      default:
        run.Signal(SIGTERM);
        break;
    }
  }
};

TEST_P(TerminalFitPickerExit, LastWordsStayInSightAboveACleanPromptRow) {
  const PickerExitCase& k = GetParam();
  TempDir dir;
  dir.MakeDir("gone");
  std::vector<std::string> args = {"/F"};
  if (k.way == PickerWay::CancelThenInputMissing) args.insert(args.begin(), "nothere.dat");
  PtyRun run(FERROLAN_BINARY, {.args = args, .workDir = dir.path(), .rows = k.rows});
  TakeTheWayOut(run, dir, k.way);
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), k.code) << run.Screen();
  EXPECT_EQ(run.TermSignal(), 0);
  int reasonRows = 0;
  if (k.reasonLeaf != nullptr) {
    const std::string reason =
        "ferrolan: " + (dir / k.reasonLeaf).string() + ": No such file or directory";
    reasonRows = static_cast<int>((reason.size() + 79) / 80);
    const int first = k.promptRow + (k.reasonScrolls ? 0 : reasonRows) - reasonRows;
    EXPECT_EQ(run.Row(first), reason.substr(0, 80)) << run.Screen();
  }
  const int scrolled = k.reasonScrolls ? reasonRows : 0;
  for (const auto& [row, text] : k.words) {
    EXPECT_NE(run.Row(row - scrolled).find(text), std::string::npos)
        << row - scrolled << ": " << text << " in\n"
        << run.Screen();
  }
  const int promptRow = k.promptRow + (k.reasonScrolls ? 0 : reasonRows);
  ExpectCleanPromptRow(run, promptRow);
  if (k.aloneOnTheScreen) {
    for (int row = promptRow; row <= k.rows; ++row) {
      EXPECT_EQ(run.Row(row), "") << "row " << row << " in\n" << run.Screen();
    }
    EXPECT_EQ(run.Row(static_cast<int>(k.words.size()) + 1), "") << run.Screen();
  }
  ExpectTerminalHandedBack(run);
}

const std::pair<int, std::string> NotFoundLine{1, "I/O error: input file not found!"};
const std::pair<int, std::string> HintLine{2, "Type /h or /? to get the help."};

// The windows reach the terminal's last row (screen row 25, or on 24 rows
// the view of screen rows 2 to 25): a prompt below them scrolls one row,
// which takes away only a row above the last words.
INSTANTIATE_TEST_SUITE_P(
    Each, TerminalFitPickerExit,
    testing::Values(PickerExitCase{"InputMissingAfterCancel25",
                                   25,
                                   PickerWay::CancelThenInputMissing,
                                   8,
                                   {NotFoundLine, HintLine},
                                   4,
                                   true,
                                   "nothere.dat"},
                    PickerExitCase{"InputMissingAfterCancel24",
                                   24,
                                   PickerWay::CancelThenInputMissing,
                                   8,
                                   {NotFoundLine, HintLine},
                                   4,
                                   true,
                                   "nothere.dat"},
                    // The selector's windows end above the last row: nothing scrolls.
                    PickerExitCase{"CtrlCInTheSelector25",
                                   25,
                                   PickerWay::CtrlCInTheSelector,
                                   255,
                                   {{11, "^C"}},
                                   15,
                                   false},
                    PickerExitCase{"CtrlCInTheSelector24",
                                   24,
                                   PickerWay::CtrlCInTheSelector,
                                   255,
                                   {{10, "^C"}},
                                   14,
                                   false},
                    PickerExitCase{"CtrlCInTheBrowser25",
                                   25,
                                   PickerWay::CtrlCInTheBrowser,
                                   255,
                                   {{2, "UP--DIR\u25ba^C"}},
                                   25,
                                   false},
                    PickerExitCase{"CtrlCInTheBrowser24",
                                   24,
                                   PickerWay::CtrlCInTheBrowser,
                                   255,
                                   {{1, "UP--DIR\u25ba^C"}},
                                   24,
                                   false},
                    PickerExitCase{"RunTimeErrorInTheBrowser25",
                                   25,
                                   PickerWay::RunTimeErrorInTheBrowser,
                                   3,
                                   {{3, "Runtime error 3 at BrowseFile."}},
                                   25,
                                   false,
                                   "GONE",
                                   true},
                    PickerExitCase{"RunTimeErrorInTheBrowser24",
                                   24,
                                   PickerWay::RunTimeErrorInTheBrowser,
                                   3,
                                   {{2, "Runtime error 3 at BrowseFile."}},
                                   24,
                                   false,
                                   "GONE",
                                   true},
                    PickerExitCase{"TerminateInTheBrowser25",
                                   25,
                                   PickerWay::TerminateInTheBrowser,
                                   128 + SIGTERM,
                                   {{24, "> [1/0]"}},
                                   25,
                                   false},
                    PickerExitCase{"TerminateInTheBrowser24",
                                   24,
                                   PickerWay::TerminateInTheBrowser,
                                   128 + SIGTERM,
                                   {{23, "> [1/0]"}},
                                   24,
                                   false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Every way out of a run leaves the prompt at the start of the row below
// the panel (ESC: below the closing line and its blank line).

struct WayOutCase {
  const char* name;
  int signal;        // sent to the program; 0: the key typed
  const char* keys;  // typed when signal is 0
  int code;
  int promptRow;
};

class TerminalFitWayOut : public testing::TestWithParam<WayOutCase> {};

TEST_P(TerminalFitWayOut, PromptLandsBelowThePanelInTheTerminalsColours) {
  const WayOutCase& k = GetParam();
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 36);
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .rows = 24});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  // While the panel is up the terminal echoes nothing, control characters
  // included, and a signal key flushes none of the frame on its way.
  const termios up = run.Modes();
  EXPECT_EQ(up.c_lflag & (ECHO | ECHOCTL), 0u);
  EXPECT_NE(up.c_lflag & NOFLSH, 0u);
  if (k.signal != 0) {
    run.Signal(k.signal);
  } else {
    run.Type(k.keys);
  }
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), k.code);
  EXPECT_NE(run.Row(9).find("\u2550\u2550\u2550"), std::string::npos) << run.Screen();
  // Ctrl-C's ^C is the program's own last words, written once; the
  // terminal adds none.
  const std::string& raw = run.Raw();
  const size_t echo = raw.find("^C");
  EXPECT_EQ(echo != std::string::npos, k.keys == std::string("\x03")) << raw;
  if (echo != std::string::npos) {
    EXPECT_EQ(raw.find("^C", echo + 1), std::string::npos) << raw;
  }
  ExpectCleanPromptRow(run, k.promptRow);
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(Each, TerminalFitWayOut,
                         testing::Values(WayOutCase{"Escape", 0, "\x1b", 0, 12},
                                         WayOutCase{"CtrlC", 0, "\x03", 255, 10},
                                         WayOutCase{"Terminate", SIGTERM, "", 128 + SIGTERM, 10},
                                         WayOutCase{"HangUp", SIGHUP, "", 128 + SIGHUP, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Resizing during a run.

// A shrink below 80 x 24 and the growth back, from 25 rows and from 24.
struct ResizeCase {
  const char* name;
  int rows;                     // at the start, 80 columns
  int smallColumns, smallRows;  // too small
  int backColumns, backRows;    // big enough again
};

// The progress line on the terminal, as a person reads it.
bool ShowsProgressLine(const PtyRun& run) {
  const std::string screen = run.Screen();
  return screen.find(" found, ") != std::string::npos &&
         screen.find(" elapsed, ") != std::string::npos;
}

class TerminalFitResize : public testing::TestWithParam<ResizeCase> {
 protected:
  TempDir dir;
  void SetUp() override { WriteEndlessSong(dir, "in.dat", int64_t{1} << 36); }

  // Shrinks while a frame is being written: the program stops at its next
  // frame (the terminal takes no output), the size changes under it, and
  // then output flows again.
  static void ShrinkMidFrame(PtyRun& run, int columns, int rows) {
    ASSERT_EQ(tcflow(run.TerminalFd(), TCOOFF), 0);
    run.Resize(columns, rows);
    ASSERT_EQ(tcflow(run.TerminalFd(), TCOON), 0);
    ASSERT_TRUE(run.WaitForText(std::string(SmallTerminalNotice).substr(0, 60))) << run.Screen();
  }

  // Nothing of the panel is left: no frame, digits or bar cells.
  static void ExpectNoPanel(const PtyRun& run) {
    const std::string screen = run.Screen();
    for (const char* piece : {"\u2502", "\u2588", "\u2580", "Position", "Status"}) {
      EXPECT_EQ(screen.find(piece), std::string::npos) << piece << " in\n" << screen;
    }
  }
};

TEST_P(TerminalFitResize, TheProgressLineStandsInWhileTooSmallAndTheGrowthBackRedrawsAll) {
  const ResizeCase& k = GetParam();
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .rows = k.rows});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  EXPECT_FALSE(ShowsProgressLine(run)) << "not over the panel";
  ShrinkMidFrame(run, k.smallColumns, k.smallRows);
  EXPECT_EQ(run.Row(1).rfind("ferrolan: the terminal is smaller", 0), 0u) << run.Screen();
  const size_t shrunk = run.Raw().rfind(SmallTerminalNotice);

  // While it is too small, the progress line below the notice moves with
  // the run, and no frame is drawn.
  ASSERT_TRUE(run.WaitUntil([&] { return ShowsProgressLine(run); })) << run.Screen();
  ExpectNoPanel(run);
  const std::string first = run.Screen();
  ASSERT_TRUE(run.WaitUntil([&] { return ShowsProgressLine(run) && run.Screen() != first; }))
      << run.Screen();
  // What followed the notice's line.
  const std::string meanwhile = run.Raw().substr(run.Raw().find('\n', shrunk) + 1);
  EXPECT_EQ(meanwhile.find("\x1b["), std::string::npos) << "no escape sequence: " << meanwhile;
  EXPECT_EQ(meanwhile.rfind('\r', 0), 0u) << meanwhile;
  EXPECT_EQ(meanwhile.find('\n'), std::string::npos) << "rewritten in place: " << meanwhile;

  run.Resize(k.backColumns, k.backRows);
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  EXPECT_EQ(run.Row(1).rfind("Ferrolan. v3.00", 0), 0u) << run.Screen();
  EXPECT_NE(run.Row(3).find("Data file      : in.dat"), std::string::npos) << run.Screen();
  EXPECT_EQ(run.Screen().find("smaller than"), std::string::npos) << run.Screen();
  EXPECT_FALSE(ShowsProgressLine(run)) << run.Screen();
  // Over the panel again, the line is written no more, through frames that
  // span more than the line's own interval.
  const size_t back = run.Raw().size();
  for (int frame = 0; frame < 12; ++frame) {
    const std::string position = run.Row(6);
    ASSERT_TRUE(run.WaitUntil([&] { return run.Row(6) != position; })) << run.Screen();
  }
  EXPECT_EQ(run.Raw().find(" elapsed, ", back), std::string::npos);
  EXPECT_FALSE(ShowsProgressLine(run)) << run.Screen();
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Row(10), ClosingLine);
  ExpectCleanPromptRow(run, 12);
  ExpectTerminalHandedBack(run);
}

TEST_P(TerminalFitResize, StillTooSmallAtTheEndShowsTheFinalScreenOnceAsText) {
  const ResizeCase& k = GetParam();
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .rows = k.rows});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  ShrinkMidFrame(run, k.smallColumns, k.smallRows);
  const size_t shrunk = run.Raw().rfind(SmallTerminalNotice);
  ASSERT_TRUE(run.WaitUntil([&] { return ShowsProgressLine(run); })) << run.Screen();
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  const std::string after = run.Raw().substr(shrunk);
  // Text only: the line ends and the hand-back, no move and no colour.
  EXPECT_EQ(after.find("H"), std::string::npos) << after;
  EXPECT_EQ(after.find("\x1b[0;"), std::string::npos) << after;
  size_t closings = 0;
  for (size_t at = after.find(ClosingLine); at != std::string::npos;
       at = after.find(ClosingLine, at + 1)) {
    ++closings;
  }
  EXPECT_EQ(closings, 1u) << after;
  EXPECT_NE(after.find("Data file      : in.dat"), std::string::npos) << after;
  // The progress line was blanked out; the text stands where it stood.
  EXPECT_FALSE(ShowsProgressLine(run)) << run.Screen();
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(
    Each, TerminalFitResize,
    testing::Values(ResizeCase{"From80x25To80x23AndBackTo80x24", 25, 80, 23, 80, 24},
                    ResizeCase{"From80x24To79x24AndBackTo80x25", 24, 79, 24, 80, 25},
                    ResizeCase{"From80x25To70x20AndBack", 25, 70, 20, 80, 25}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Keys from the controlling terminal: a loop that feeds standard input.

TEST(TerminalFitKeys, ALoopOverThreeInputsWithThePanelProcessesThemAll) {
  TempDir dir;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) dir.Write(name, SmallInput());
  PtyRun run("/bin/sh",
             {.args = {"-c",
                       "printf 'a.dat\\nb.dat\\nc.dat\\n' | while read f; do \"$0\" \"$f\" "
                       "\"${f%.dat}\" || exit 9; done",
                       FERROLAN_BINARY},
              .workDir = dir.path(),
              .rows = 24});
  ASSERT_TRUE(run.WaitForExit(30'000)) << run.Screen();
  EXPECT_EQ(run.ExitCode(), 0) << run.Screen();
  for (const char* name : {"A0000001.MID", "B0000001.MID", "C0000001.MID"}) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      std::string listed = entry.path().filename().string();
      for (char& ch : listed) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      found = found || listed == name;
    }
    EXPECT_TRUE(found) << name;
  }
  EXPECT_NE(run.Row(3).find("Data file      : c.dat"), std::string::npos) << run.Screen();
}

// ---------------------------------------------------------------------------
// Plain terminals.

struct PlainCase {
  const char* name;
  std::vector<std::string> env;
};

class TerminalFitNoTerminal : public testing::TestWithParam<PlainCase> {};

TEST_P(TerminalFitNoTerminal, GetsTheFinalScreenAsTextWithoutEscapes) {
  TempDir dir;
  dir.Write("in.dat", SmallInput());
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .env = GetParam().env});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Raw().find('\x1b'), std::string::npos) << run.Raw();
  EXPECT_EQ(run.Raw().find(SmallTerminalNotice), std::string::npos);
  EXPECT_NE(run.Raw().find("Data file      : in.dat"), std::string::npos);
  EXPECT_NE(run.Raw().find(ClosingLine), std::string::npos);
  EXPECT_NE(run.Raw().find("\u2580\u2580\u2580"), std::string::npos) << "UTF-8 glyphs";
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(Each, TerminalFitNoTerminal,
                         testing::Values(PlainCase{"Dumb", {"TERM=dumb"}},
                                         PlainCase{"Unset", {"TERM"}},
                                         PlainCase{"Empty", {"TERM="}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A crash hands a plain terminal back without sending it escapes either.
TEST(TerminalFitNoTerminal, CrashSendsNoEscapes) {
  TempDir dir;
  PtyRun run(FERROLAN_BINARY, {.args = {"/F"}, .workDir = dir.path(), .env = {"TERM=dumb"}});
  ASSERT_TRUE(run.WaitUntil([&] { return (run.Modes().c_lflag & ICANON) == 0; }));
  // SIGABRT: AddressSanitizer takes SIGSEGV for its own report.
  run.Signal(SIGABRT);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.TermSignal(), SIGABRT);
  EXPECT_EQ(run.Raw().find('\x1b'), std::string::npos) << run.Raw();
  ExpectTerminalHandedBack(run);
}

// Outside UTF-8 every glyph beyond ASCII has its stand-in, live on the
// terminal and in the text; a locale given by name alone is enough, and so
// is no locale at all.
struct LocaleCase {
  const char* name;
  std::vector<std::string> env;
  bool live;
};

class TerminalFitAscii : public testing::TestWithParam<LocaleCase> {};

TEST_P(TerminalFitAscii, BoxLinesBlocksAndSymbolsBecomeAsciiStandIns) {
  const LocaleCase& k = GetParam();
  TempDir dir;
  dir.Write("in.dat", SmallInput());
  PtyRun run(FERROLAN_BINARY,
             {.args = {"in.dat"}, .workDir = dir.path(), .env = k.env, .outputToPipe = !k.live});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  const std::string& sent = k.live ? run.Raw() : run.PipedOutput();
  for (const char ch : sent) {
    ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "a byte beyond ASCII in\n" << sent;
  }
  const std::string out = k.live ? run.Screen() : sent;
  const std::string rule(80, '#');
  const std::string frame = "|--------";
  const std::string box = "| Data file      : in.dat";
  const std::string bottom = " ==========";
  const std::string status = "Status: * Finish found";
  for (const std::string* piece : {&rule, &frame, &box, &bottom, &status}) {
    EXPECT_NE(out.find(*piece), std::string::npos) << *piece << " in\n" << out;
  }
  if (k.live) {
    EXPECT_EQ(run.Row(2), rule);
    EXPECT_EQ(run.Row(3).substr(0, box.size()), box);
    EXPECT_EQ(run.Cell(1, 3).fg, 2) << "colours stay";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, TerminalFitAscii,
    testing::Values(LocaleCase{"CLocaleLive", {"LC_ALL=C"}, true},
                    LocaleCase{"CLocaleText", {"LC_ALL=C"}, false},
                    LocaleCase{"NoLocaleAtAllText", {"LC_ALL", "LC_CTYPE", "LANG"}, false},
                    LocaleCase{"NoLocaleAtAllLive", {"LC_ALL", "LC_CTYPE", "LANG"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalFitColour, NoColorSendsNoColourButShowsHighlightsInReverse) {
  TempDir dir;
  dir.Write("in.dat", SmallInput());
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path(), .env = {"NO_COLOR=1"}});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  bool reverse = false;
  for (const int parameter : SgrParameters(run.Raw())) {
    EXPECT_TRUE(parameter == 0 || parameter == 5 || parameter == 7) << parameter;
    reverse = reverse || parameter == 7;
  }
  EXPECT_TRUE(reverse) << "the banner's dark-on-green notice";
  EXPECT_EQ(run.Row(10), ClosingLine);
  EXPECT_EQ(run.Cell(1, 3).fg, -1);
  ExpectTerminalHandedBack(run);

  // An empty NO_COLOR is no request.
  PtyRun coloured(FERROLAN_BINARY,
                  {.args = {"in.dat"}, .workDir = dir.path(), .env = {"NO_COLOR="}});
  ASSERT_TRUE(coloured.WaitForExit());
  EXPECT_EQ(coloured.Cell(1, 3).fg, 2);
}

}  // namespace
