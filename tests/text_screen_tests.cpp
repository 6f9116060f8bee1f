// Tests of the console's cell model: wrap and scroll at a window's edges, the
// control characters, colours, windows, the cursor, numbers, what a back end
// is handed before and after the first positional operation, and the ends by
// Ctrl-Break, by a termination signal and by the end of the keys.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/console_doubles.h"

namespace {

// Remembers what the console hands a back end.
class RecordingBackend final : public ScreenBackend {
 public:
  // The bytes and attributes go into parallel lists, so index i of streamed belongs to index i of
  // streamedAttrs.
  void StreamChar(uint8_t ch, uint8_t attr) override {
    streamed.push_back(static_cast<char>(ch));
    streamedAttrs.push_back(attr);
  }
  // Counted instead of flagged, so a test can tell a single start of positions from a repeated
  // one.
  void BeginPositional(const TextScreen&) override { ++beginCount; }
  void Bell() override { ++bells; }

  std::string streamed;
  std::vector<uint8_t> streamedAttrs;
  int beginCount = 0;
  int bells = 0;
};

// GoogleTest builds a new fixture object for each test, so the screen, keys and clock start
// afresh. gPendingSignals is global and outlives the fixture, so it is cleared on both sides of a
// test; a bit left set would end some later test at its next write.
class TextScreenTest : public testing::Test {
 protected:
  void SetUp() override { gPendingSignals.store(0); }
  void TearDown() override { gPendingSignals.store(0); }

  // Text of columns from..to of an absolute row.
  std::string Text(int row, int from = 1, int to = TextScreen::Columns) const {
    // Gives the raw cell bytes, with blanks kept, so columns 10 to 14 always yield five
    // characters. RowText, by contrast, yields UTF-8.
    std::string text;
    for (int x = from; x <= to; ++x) text += static_cast<char>(screen.CellAt(x, row).ch);
    return text;
  }
  // Runs fn and returns the exit code it ends the program with (-1: none).
  template <typename Fn>
  int EndCode(Fn&& fn) {
    // Only ProgramEnd is caught; any other exception goes on to GoogleTest and fails the test.
    try {
      fn();
    } catch (const ProgramEnd& end) {
      return end.code;
    }
    return -1;
  }

  // Order matters here: members are initialised as declared, and the speaker needs the clock while
  // the screen needs the four members above it.
  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  RecordingBackend backend;
  TextScreen screen{backend, keys, speaker, clock, true};
};

// --- Wrap and scroll ---

TEST_F(TextScreenTest, TextWrapsFromTheWindowsRightEdgeToItsLeftEdge) {
  // Five columns by three rows. Seven characters fill row 5 and put two on row 6, which leaves the
  // cursor at absolute column 12, or 3 within the window.
  screen.SetWindow(10, 5, 14, 7);
  screen.WriteText("abcdefg");
  EXPECT_EQ(Text(5, 10, 14), "abcde");
  EXPECT_EQ(Text(6, 10, 14), "fg   ");
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST_F(TextScreenTest, WriteIntoTheWindowsLastCellScrollsAtOnce) {
  screen.SetWindow(10, 5, 14, 7);
  screen.SetBackColour(1);
  // Fifteen characters fill the 5 by 3 window exactly. The last C itself causes the scroll,
  // without waiting for a sixteenth character, so the row of A's is already gone.
  screen.WriteText("AAAAABBBBBCCCCC");
  EXPECT_EQ(Text(5, 10, 14), "BBBBB");
  EXPECT_EQ(Text(6, 10, 14), "CCCCC");
  EXPECT_EQ(Text(7, 10, 14), "     ");
  EXPECT_EQ(screen.CellAt(10, 7).attr, 0x17);  // the new row in the current attribute
  // The cursor is at the start of the fresh bottom row: relative (1, 3), absolute (10, 7).
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 3);
  // Nothing outside the window moved.
  EXPECT_EQ(Text(4, 10, 14), "     ");
  EXPECT_EQ(Text(5, 9, 9), " ");
  EXPECT_EQ(Text(5, 15, 15), " ");
}

TEST_F(TextScreenTest, WriteIntoTheScreensLastCellScrollsTheScreen) {
  screen.MoveTo(1, 1);
  screen.WriteText("top");
  // No window has been set, so relative and absolute positions are the same here.
  screen.MoveTo(80, 25);
  screen.WriteChar('z');
  EXPECT_EQ(Text(1, 1, 3), "   ");
  // Written on row 25, then carried up to row 24 by the scroll it caused.
  EXPECT_EQ(screen.CellAt(80, 24).ch, 'z');
  EXPECT_EQ(Text(25), std::string(80, ' '));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 25);
}

TEST_F(TextScreenTest, LineFeedOnTheBottomRowScrollsTheWindow) {
  // In a window one row high the bottom row is also the top one, so the line end scrolls the
  // message away and the cursor stays on row 1.
  screen.SetWindow(1, 25, 80, 25);
  screen.WriteText("message");
  screen.WriteLineEnd();
  EXPECT_EQ(Text(25), std::string(80, ' '));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

// --- Control characters ---

struct ControlCase {
  // Used as the suffix of the generated test's name, so it must be unique in its table and hold
  // only characters GoogleTest accepts in a name.
  const char* name;
  uint8_t ch;
  int column, row;  // cursor afterwards, relative to the window
  int bells;
};

class TextScreenControl : public TextScreenTest, public testing::WithParamInterface<ControlCase> {};

// The window starts at (11, 6), so relative (4, 2) is absolute (14, 7). That is why row 7 is the
// one checked for blanks.
TEST_P(TextScreenControl, MovesTheCursorWithoutWritingACell) {
  screen.SetWindow(11, 6, 20, 10);
  screen.MoveTo(4, 2);
  screen.WriteChar(GetParam().ch);
  EXPECT_EQ(screen.WhereX(), GetParam().column);
  EXPECT_EQ(screen.WhereY(), GetParam().row);
  // The window and the move have already ended streaming, so code 7 reaches the back end through
  // Bell and not through StreamChar.
  EXPECT_EQ(backend.bells, GetParam().bells);
  EXPECT_EQ(Text(7, 11, 20), std::string(10, ' '));
}

// A line feed moves down but keeps column 4, and a carriage return goes to column 1 but keeps row
// 2. Neither does the other's work, so a full line end takes both.
INSTANTIATE_TEST_SUITE_P(Each, TextScreenControl,
                         testing::Values(ControlCase{"Bell", 7, 4, 2, 1},
                                         ControlCase{"Backspace", 8, 3, 2, 0},
                                         ControlCase{"LineFeed", 10, 4, 3, 0},
                                         ControlCase{"CarriageReturn", 13, 1, 2, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Column 1 of the window is absolute column 11, so there are cells to the left that the cursor
// must not enter.
TEST_F(TextScreenTest, BackspaceStopsAtTheWindowsLeftEdge) {
  screen.SetWindow(11, 6, 20, 10);
  screen.WriteChar(8);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(TextScreenTest, OtherControlCodesAreCharactersOfTheirCell) {
  screen.MoveTo(1, 1);
  // Codes 7, 8, 10 and 13 are left out because they act instead of filling a cell. These seven
  // bytes fill seven cells, which puts the cursor in column 8.
  const uint8_t bytes[] = {0, 1, 9, 12, 27, 127, 0x9B};
  for (const uint8_t ch : bytes) screen.WriteChar(ch);
  EXPECT_EQ(screen.CellAt(3, 1).ch, 9);
  EXPECT_EQ(screen.CellAt(5, 1).ch, 27);
  EXPECT_EQ(screen.WhereX(), 8);
  // Code page 437 glyphs in UTF-8, with code 0 shown as a blank. The glyphs take several bytes, so
  // the comparison below cuts by shown.size() in bytes, not by seven columns.
  const std::string shown = " ☺○♀←⌂¢";
  EXPECT_EQ(screen.RowText(1).substr(0, shown.size()), shown);
}

// --- InsertLine and ClearWindow ---

TEST_F(TextScreenTest, InsertLinePushesRowsDownFromTheCursorRow) {
  screen.SetWindow(1, 1, 5, 3);
  screen.ClearWindow();
  // Fourteen characters for fifteen cells: one more would fill the last cell and scroll the window
  // before InsertLine is tried.
  screen.WriteText("11111222223333");
  // Background 4 over the start foreground 7 gives 0x47, which tells the inserted row from those
  // written earlier with 0x07.
  screen.SetBackColour(4);
  screen.MoveTo(2, 2);
  screen.InsertLine();
  EXPECT_EQ(Text(1, 1, 5), "11111");
  EXPECT_EQ(Text(2, 1, 5), "     ");
  EXPECT_EQ(screen.CellAt(3, 2).attr, 0x47);
  EXPECT_EQ(Text(3, 1, 5), "22222");  // the bottom row is lost
  EXPECT_EQ(Text(4, 1, 5), "     ");  // nothing leaves the window
  EXPECT_EQ(screen.WhereX(), 2);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST_F(TextScreenTest, ClearWindowBlanksOnlyTheWindowInTheCurrentAttribute) {
  // Exactly two full rows of 80, so there is text on both sides of the window and no scroll.
  screen.WriteText(std::string(160, 'x'));
  screen.SetWindow(3, 1, 6, 1);
  screen.SetTextColour(14);
  screen.SetBackColour(2);
  screen.ClearWindow();
  EXPECT_EQ(Text(1, 1, 8), "xx    xx");
  // Background 2 in the high digit and colour 14 (E) in the low one. Column 2, just outside the
  // window, keeps the attribute it was written with.
  EXPECT_EQ(screen.CellAt(3, 1).attr, 0x2E);
  EXPECT_EQ(screen.CellAt(2, 1).attr, 0x07);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

// --- Colours ---

struct ColourCase {
  const char* name;
  // The low four bits are the foreground; 16 or 128 on top of them asks for blinking. So 140 is
  // 128 + 12 and 31 is 16 + 15.
  unsigned textColour;
  unsigned backColour;
  uint8_t attr;
};

class TextScreenColour : public TextScreenTest, public testing::WithParamInterface<ColourCase> {};

// Checks both the current attribute and the one stored with a written cell. The background goes
// first, so setting the text colour must also leave it in place.
TEST_P(TextScreenColour, SetsForegroundBlinkAndBackground) {
  screen.SetBackColour(GetParam().backColour);
  screen.SetTextColour(GetParam().textColour);
  EXPECT_EQ(screen.Attr(), GetParam().attr);
  screen.WriteChar('x');
  EXPECT_EQ(screen.CellAt(1, 1).attr, GetParam().attr);
}

// In an attribute, bit 7 is blink, bits 4 to 6 the background and bits 0 to 3 the foreground.
// WhiteBlinkingOnCyan is 0x80 + 0x30 + 0x0F = 0xBF. Background 9 is reduced to 1, and 15 to 7, so
// a background can never switch blinking on.
INSTANTIATE_TEST_SUITE_P(Each, TextScreenColour,
                         testing::Values(ColourCase{"LightRedBlinking", 140, 0, 0x8C},
                                         ColourCase{"WhiteOnGreen", 15, 2, 0x2F},
                                         ColourCase{"BlackBlinking", 16, 0, 0x80},
                                         ColourCase{"WhiteBlinkingOnCyan", 31, 3, 0xBF},
                                         ColourCase{"BackgroundTakenModEight", 7, 9, 0x17},
                                         ColourCase{"BackgroundBlinkBitIgnored", 7, 15, 0x77}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TextScreenTest, SetBackColourKeepsForegroundAndBlink) {
  // Text colour 140 gives 0x8C; background 4 then adds 0x40, making 0xCC.
  screen.SetTextColour(140);
  screen.SetBackColour(4);
  EXPECT_EQ(screen.Attr(), 0xCC);
}

TEST_F(TextScreenTest, SetTextColourKeepsBackground) {
  screen.SetBackColour(5);
  screen.SetTextColour(10);
  EXPECT_EQ(screen.Attr(), 0x5A);
}

TEST_F(TextScreenTest, RestoreStartColoursBringsBackTheStartAttributeWithoutBlink) {
  screen.SetStartAttr(0x9E);  // found blinking yellow on blue
  screen.SetTextColour(4);
  screen.SetBackColour(7);
  // Dropping the blink bit 0x80 from 0x9E leaves 0x1E.
  screen.RestoreStartColours();
  EXPECT_EQ(screen.Attr(), 0x1E);
}

// --- Windows and the cursor ---

struct WindowCase {
  // Absolute screen positions counted from 1, with right and bottom included in the window.
  int left, top, right, bottom;
};

class TextScreenRefusedWindow : public TextScreenTest,
                                public testing::WithParamInterface<WindowCase> {};

TEST_P(TextScreenRefusedWindow, LeavesWindowAndCursorAlone) {
  screen.SetWindow(5, 5, 20, 10);
  // Moved off the window's top left on purpose: a refused window that still reset the cursor would
  // otherwise go unnoticed.
  screen.MoveTo(3, 4);
  const WindowCase w = GetParam();
  screen.SetWindow(w.left, w.top, w.right, w.bottom);
  EXPECT_EQ(screen.WinLeft(), 5);
  EXPECT_EQ(screen.WinTop(), 5);
  EXPECT_EQ(screen.WinRight(), 20);
  EXPECT_EQ(screen.WinBottom(), 10);
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 4);
}

// One step past each edge of the 80 by 25 screen, then right before left, bottom before top, and
// negative corners. The window is refused as a whole and not trimmed to fit, even when the other
// values are valid.
INSTANTIATE_TEST_SUITE_P(OutOfRange, TextScreenRefusedWindow,
                         testing::Values(WindowCase{0, 1, 80, 25}, WindowCase{1, 0, 80, 25},
                                         WindowCase{1, 1, 81, 25}, WindowCase{1, 1, 80, 26},
                                         WindowCase{10, 1, 9, 25}, WindowCase{1, 10, 80, 9},
                                         WindowCase{-5, -5, 3, 3}));

TEST_F(TextScreenTest, AcceptedWindowPutsTheCursorAtItsTopLeft) {
  screen.MoveTo(40, 20);
  // A window of a single cell is accepted. CursorColumn and CursorRow are absolute, while WhereX
  // and WhereY count from the window's corner.
  screen.SetWindow(80, 25, 80, 25);
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

struct MoveCase {
  int column, row;
};

class TextScreenIgnoredMove : public TextScreenTest,
                              public testing::WithParamInterface<MoveCase> {};

// The window is 16 columns by 6 rows, so column 17 and row 7 are the first ones outside. The
// earlier move to (2, 3) must stand, at absolute (5 + 2 - 1, 5 + 3 - 1) = (6, 7).
TEST_P(TextScreenIgnoredMove, OutsideTheWindowLeavesTheCursor) {
  screen.SetWindow(5, 5, 20, 10);
  screen.MoveTo(2, 3);
  screen.MoveTo(GetParam().column, GetParam().row);
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.CursorRow(), 7);
}

INSTANTIATE_TEST_SUITE_P(OutsideTheWindow, TextScreenIgnoredMove,
                         testing::Values(MoveCase{0, 1}, MoveCase{1, 0}, MoveCase{17, 1},
                                         MoveCase{1, 7}, MoveCase{-1, -1}, MoveCase{80, 25}));

TEST_F(TextScreenTest, MoveToIsRelativeToTheWindow) {
  screen.SetWindow(5, 5, 20, 10);
  // The window's last column but not its last row, so the write wraps without scrolling and the q
  // stays at absolute (20, 9).
  screen.MoveTo(16, 5);
  screen.WriteChar('q');
  EXPECT_EQ(screen.CellAt(20, 9).ch, 'q');
}

// The last words: from the row where writing began after the cursor was
// placed, moved up by a scroll, with how far they reach on each row.
struct WordsCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must capture nothing.
  void (*write)(TextScreen& screen);
  // 0 when nothing has been written since the cursor was last placed.
  int from;                // WrittenFromRow
  // Absolute columns, with 0 for a row that was passed without text.
  std::vector<int> reach;  // WrittenToColumn from that row on
};

class TextScreenWords : public TextScreenTest, public testing::WithParamInterface<WordsCase> {};

TEST_P(TextScreenWords, RunFromWhereWritingBeganToTheCursor) {
  const WordsCase& k = GetParam();
  k.write(screen);
  // Stops here on a mismatch, since the rows checked below are counted from k.from.
  ASSERT_EQ(screen.WrittenFromRow(), k.from);
  for (size_t i = 0; i < k.reach.size(); ++i) {
    EXPECT_EQ(screen.WrittenToColumn(k.from + static_cast<int>(i)), k.reach[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, TextScreenWords,
    testing::Values(WordsCase{"NothingSincePlaced",
                              [](TextScreen& s) {
                                s.WriteText("abc");
                                // Placing the cursor drops the earlier "abc" from the last words,
                                // though nothing erases it from the screen.
                                s.MoveTo(1, 5);
                              },
                              0,
                              {}},
                    // A line, then a blank one, as an error and its hint are written.
                    WordsCase{"LinesFromThePlace",
                              [](TextScreen& s) {
                                // Row 4 is written from column 3 to 5 and row 5 to column 2. The
                                // line feed with carriage return and the line end then pass to
                                // rows 6 and 7, hence 5, 2, 0, 0.
                                s.MoveTo(3, 4);
                                s.WriteText("abc");
                                s.WriteLineEnd();
                                s.WriteText("de");
                                s.WriteChar(10);
                                s.WriteChar(13);
                                s.WriteLineEnd();
                              },
                              4,
                              {5, 2, 0, 0}},
                    WordsCase{"ScrolledUpWithTheWindow",
                              [](TextScreen& s) {
                                s.SetWindow(1, 1, 80, 25);
                                // "one" starts on row 24 and "two" on row 25. The second line end
                                // scrolls, so the starting row must follow the text up to 23, with
                                // "two" on 24 and the empty cursor row at 25.
                                s.MoveTo(1, 24);
                                s.WriteText("one");
                                s.WriteLineEnd();
                                s.WriteText("two");
                                s.WriteLineEnd();
                              },
                              23,
                              {3, 3, 0}},
                    WordsCase{"AWrappedLineReachesTheWindowsEdge",
                              [](TextScreen& s) {
                                // Ten digits fill columns 11 to 20 of row 3; "ab" goes on in
                                // columns 11 and 12 of row 4, so the reach is 20 and then 12.
                                s.SetWindow(11, 3, 20, 8);
                                s.WriteText("0123456789ab");
                              },
                              3,
                              {20, 12}},
                    WordsCase{"ASetWindowPlacesTheCursorAfresh",
                              [](TextScreen& s) {
                                s.WriteText("abc");
                                s.SetWindow(1, 1, 80, 25);
                              },
                              0,
                              {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TextScreenTest, ReadScreenCharGivesTheCellUnderTheCursor) {
  screen.MoveTo(10, 3);
  // 0xDB fills column 10, while 7 sounds the bell and takes no cell, so column 11 still reads as a
  // blank.
  screen.WriteText("\xDB\x07");
  screen.MoveTo(10, 3);
  EXPECT_EQ(screen.ReadScreenChar(), 0xDB);
  screen.MoveTo(11, 3);
  EXPECT_EQ(screen.ReadScreenChar(), ' ');
}

// --- Numbers ---

struct NumberCase {
  int64_t n;
  // A minimum: 12345 in width 2 is written whole.
  int width;
  const char* text;
};

class TextScreenNumber : public TextScreenTest, public testing::WithParamInterface<NumberCase> {};

TEST_P(TextScreenNumber, PadsOnTheLeftWithBlanks) {
  screen.WriteNumber(GetParam().n, GetParam().width);
  // Trailing blanks of the row are cut, but the padding in front stays and is part of the
  // comparison.
  std::string text = Text(1);
  text.erase(text.find_last_not_of(' ') + 1);
  EXPECT_EQ(text, GetParam().text);
}

// INT64_MIN is here because its magnitude does not fit in int64_t, so simply negating it to get
// the digits would overflow.
INSTANTIATE_TEST_SUITE_P(Each, TextScreenNumber,
                         testing::Values(NumberCase{42, 5, "   42"}, NumberCase{0, 0, "0"},
                                         NumberCase{7, 1, "7"}, NumberCase{12345, 2, "12345"},
                                         NumberCase{-7, 3, " -7"},
                                         NumberCase{2147483647, 0, "2147483647"},
                                         NumberCase{INT64_MIN, 0, "-9223372036854775808"}));

// --- What the back end sees ---

TEST_F(TextScreenTest, BeforePositionsEveryCharacterIsStreamedWithItsAttribute) {
  // Four bytes in the start attribute 0x07, then four in 0x0C: line feed and carriage return as
  // given, and a line end, which streams as carriage return and line feed.
  screen.WriteText("ab\a\b");
  screen.SetTextColour(12);
  screen.WriteText("\n\r");
  screen.WriteLineEnd();
  EXPECT_EQ(backend.streamed, "ab\a\b\n\r\r\n");
  EXPECT_EQ(backend.streamedAttrs,
            (std::vector<uint8_t>{0x07, 0x07, 0x07, 0x07, 0x0C, 0x0C, 0x0C, 0x0C}));
  EXPECT_EQ(backend.bells, 0);  // a streamed 7 is the back end's to sound
  EXPECT_EQ(backend.beginCount, 0);
}

TEST_F(TextScreenTest, AWrapIsStreamedAsCarriageReturnAndLineFeed) {
  screen.WriteText(std::string(80, 'x') + "y");
  EXPECT_EQ(backend.streamed, std::string(80, 'x') + "\r\ny");
  // The cells are kept up to date while streaming too, so the wrapped y is found on row 2.
  EXPECT_EQ(screen.CellAt(1, 2).ch, 'y');
}

TEST_F(TextScreenTest, FirstPositionalOperationEndsStreamingOnce) {
  screen.SetWindow(1, 1, 80, 25);  // the whole screen needs no positions
  screen.WriteText("a");
  EXPECT_EQ(backend.beginCount, 0);
  // From here on characters change cells and are no longer streamed, so streamed stays at "a". The
  // clear, the move and the write together start positions once.
  screen.ClearWindow();
  screen.MoveTo(3, 3);
  screen.WriteText("b\a");
  EXPECT_EQ(backend.beginCount, 1);
  EXPECT_EQ(backend.streamed, "a");
  EXPECT_EQ(backend.bells, 1);
}

TEST_F(TextScreenTest, WholeScreenWindowAfterStreamedTextStartsPositions) {
  screen.WriteText("error");
  screen.WriteLineEnd();
  // The same call leaves streaming on in the test above, where the cursor was still at the top
  // left. Here it stands on row 2, and a stream cannot take it back up.
  screen.SetWindow(1, 1, 80, 25);  // the cursor jumps back to the top-left
  EXPECT_EQ(backend.beginCount, 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(TextScreenTest, EachOperationThatNeedsPositionsStartsThem) {
  // Streaming ends once per screen, so each operation needs a new screen and back end to be seen
  // causing it.
  for (int op = 0; op < 4; ++op) {
    FakeClock fakeClock;
    ScriptedKeys noKeys;
    RecordingSpeaker quiet{fakeClock};
    RecordingBackend seen;
    TextScreen fresh{seen, noKeys, quiet, fakeClock, false};
    switch (op) {
      case 0:
        fresh.ClearWindow();
        break;
      case 1:
        // Counts even though the cursor is already at (1, 1).
        fresh.MoveTo(1, 1);
        break;
      case 2:
        fresh.InsertLine();
        break;
      default:
        // The cursor does not move here either; it is the narrower right edge that needs
        // positions.
        fresh.SetWindow(1, 1, 40, 25);
        break;
    }
    EXPECT_EQ(seen.beginCount, 1) << "operation " << op;
  }
}

TEST_F(TextScreenTest, EveryCellChangeRaisesTheChangeCount) {
  uint64_t before = screen.ChangeCount();
  screen.WriteChar('x');
  EXPECT_GT(screen.ChangeCount(), before);
  before = screen.ChangeCount();
  // Showing or hiding the cursor counts as a change although no cell differs.
  screen.SetCursorVisible(false);
  EXPECT_GT(screen.ChangeCount(), before);
  before = screen.ChangeCount();
  // Moving the cursor and choosing a colour leave the count alone; a colour matters once something
  // is written in it.
  screen.MoveTo(5, 5);
  screen.SetTextColour(3);
  EXPECT_EQ(screen.ChangeCount(), before);
}

// --- Speaker ---

TEST_F(TextScreenTest, TonesOf18HzAndBelowAreIgnoredAndPausesPassTime) {
  screen.Tone(18);
  screen.Tone(19);
  // Advances the fake clock, so the silence is recorded as 0 Hz at 500 ms without a real wait.
  screen.Pause(500);
  screen.Silence();
  ASSERT_EQ(speaker.events.size(), 2u);
  EXPECT_EQ(speaker.events[0].hz, 19u);
  EXPECT_EQ(speaker.events[1].hz, 0u);
  EXPECT_EQ(speaker.events[1].atMs, 500u);
}

// --- Keys and the ends of the program ---

TEST_F(TextScreenTest, ExtendedKeyComesAsZeroThenScanCode) {
  // The two codes are separate entries, read by two calls. 0 is therefore a real result of GetKey,
  // not a sign that there is no key.
  keys.Add(0);
  keys.Add(72);
  EXPECT_TRUE(screen.KeyWaiting());
  EXPECT_EQ(screen.GetKey(), 0);
  EXPECT_TRUE(screen.KeyWaiting());
  EXPECT_EQ(screen.GetKey(), 72);
  EXPECT_FALSE(screen.KeyWaiting());
}

TEST_F(TextScreenTest, CtrlBreakDiscardsKeysWritesCaretCAndEndsWith255) {
  screen.MoveTo(5, 3);
  keys.AddText("abc");
  keys.AddBreak(2);
  EXPECT_TRUE(screen.KeyWaiting());  // the first poll: keys, no break yet
  // The second poll meets the break, so KeyWaiting itself ends the program without a key being
  // read.
  EXPECT_EQ(EndCode([&] { screen.KeyWaiting(); }), 255);
  // Written where the cursor stood, at (5, 3), and followed by a line end, which puts the cursor
  // at the start of row 4.
  EXPECT_EQ(Text(3, 5, 6), "^C");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 4);
  EXPECT_TRUE(keys.script.empty());
  // The program is ending: writing its last words raises nothing more.
  EXPECT_TRUE(screen.Ending());
  // A ProgramEnd thrown here would be outside EndCode and would fail the test.
  screen.WriteText("bye");
}

TEST_F(TextScreenTest, CtrlBreakDuringAKeyWaitEndsWith255) {
  // No keys are queued, so GetKey has to notice the break by itself while it waits.
  keys.AddBreak(0);
  EXPECT_EQ(EndCode([&] { screen.GetKey(); }), 255);
  EXPECT_EQ(Text(1, 1, 2), "^C");
}

TEST_F(TextScreenTest, EndOfTheKeysEndsAKeyWaitWith255) {
  keys.Add('y');
  EXPECT_EQ(screen.GetKey(), 'y');
  EXPECT_EQ(EndCode([&] { screen.GetKey(); }), 255);
  EXPECT_EQ(Text(1, 1, 2), "  ");  // no ^C: nobody pressed Ctrl-Break
}

struct SignalCase {
  const char* name;
  int signal;
  int code;
  // Exactly two characters, since it is compared with columns 1 and 2; two blanks mean nothing was
  // written.
  const char* written;
};

class TextScreenSignal : public TextScreenTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(TextScreenSignal, TakesEffectAtTheNextWrite) {
  // One bit per signal number, set directly, so the test raises no real signal in its own process.
  gPendingSignals.fetch_or(1u << GetParam().signal);
  EXPECT_EQ(EndCode([&] { screen.WriteText("x"); }), GetParam().code);
  // The x never reaches its cell: the pending signal is handled before the character is written.
  EXPECT_EQ(Text(1, 1, 2), GetParam().written);
  // The bit is taken as it is handled, so the same signal cannot end the program twice.
  EXPECT_EQ(gPendingSignals.load(), 0u);
}

// An interrupt ends like Ctrl-Break, with ^C and 255. The others follow the shell's 128 plus
// signal number: 128 + 15 = 143 for SIGTERM and 128 + 1 = 129 for SIGHUP.
INSTANTIATE_TEST_SUITE_P(Each, TextScreenSignal,
                         testing::Values(SignalCase{"Interrupt", SIGINT, 255, "^C"},
                                         SignalCase{"Terminate", SIGTERM, 143, "  "},
                                         SignalCase{"HangUp", SIGHUP, 129, "  "}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
