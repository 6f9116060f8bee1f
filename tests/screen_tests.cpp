// Tests of the progress screen as cells: the frame, the labels and values,
// the found count, the position bar, the clock fields and the visual dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Text-mode attribute bytes: the low four bits give the foreground, bits 4 to 6 the background and
// bit 7 the blinking. BarCell 0x1E is thus yellow (0xE) on blue (1), and BlinkingRed 0x8C is 0x80
// + 0x0C.
constexpr uint8_t Grey = 0x07;
constexpr uint8_t Green = 0x02;
constexpr uint8_t LightGreen = 0x0A;
constexpr uint8_t LightCyan = 0x0B;
constexpr uint8_t White = 0x0F;
constexpr uint8_t Track = 0x17;        // blanks on blue
constexpr uint8_t BarCell = 0x1E;      // yellow on blue
constexpr uint8_t BlinkingRed = 0x8C;  // light red, blinking

// Columns count from 1, as on the screen. One byte fills one cell, so a piece covers bytes.size()
// columns from its start: V + V at 54 fills 54 and 55.
struct Piece {
  int column;
  std::string bytes;  // code page 437
};
// Both ends are inclusive, so {29, 48} colours twenty cells.
struct Span {
  int from, to;
  uint8_t attr;
};

// An 80-cell row of blanks with the pieces placed at their columns.
std::string RowOf(const std::vector<Piece>& pieces) {
  // The pieces are laid in list order and a later one overwrites an earlier one. Each must end by
  // column 80: replace() would lengthen the string beyond the row, and the comparison with an
  // 80-cell row would then fail.
  std::string row(80, ' ');
  for (const auto& p : pieces)
    row.replace(static_cast<size_t>(p.column - 1), p.bytes.size(), p.bytes);
  return row;
}

// Cells outside the spans get the rest colour, and where spans overlap the later one wins. The
// columns index the vector unchecked, so they must stay within 1 to 80.
std::vector<uint8_t> AttrsOf(const std::vector<Span>& spans, uint8_t rest = Grey) {
  std::vector<uint8_t> attrs(80, rest);
  for (const auto& s : spans) {
    for (int col = s.from; col <= s.to; ++col) attrs[static_cast<size_t>(col - 1)] = s.attr;
  }
  return attrs;
}

class ScreenTest : public ::testing::Test {
 protected:
  // The order of these three members matters. The rig is built over the directory's path and c
  // refers into the rig, so dir comes first; on destruction the rig goes before its directory
  // does.
  TempDir dir;
  TestRig rig{MakeDrives({{'C', dir.path().string()}})};
  Program& c = rig.p();

  const Cell& At(int column, int row) const { return rig.screen.CellAt(column, row); }
  // Returns the stored characters from column from to column to, both included, so Bytes(7, 71,
  // 78) is the eight cells of one clock field. Colours are compared separately through Attrs.
  std::string Bytes(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int col = from; col <= to; ++col) text += static_cast<char>(At(col, row).ch);
    return text;
  }
  std::vector<uint8_t> Attrs(int row) const {
    std::vector<uint8_t> attrs;
    for (int col = 1; col <= 80; ++col) attrs.push_back(At(col, row).attr);
    return attrs;
  }
  void Fill(int fromRow, int toRow, uint8_t ch) {
    for (int row = fromRow; row <= toRow; ++row) {
      for (int col = 1; col <= 80; ++col) rig.screen.PutCell(col, row, Cell{ch, 0x07});
    }
  }
  // The panel as the run driver draws it around OpenInput.
  void DrawPanel(bool dump, int64_t size, int64_t position = 0) {
    // The setting comes before RunStarting, which draws the dump box or leaves it out accordingly.
    // Size and position come before InputOpened, which shows the size and draws the first position
    // and bar from them.
    c.settings.visualDump = dump;
    c.panel.RunStarting();
    c.run.extract.inputSize = size;
    c.run.extract.position = position;
    c.panel.InputOpened(c.run.extract);
  }
};

// ---------------------------------------------------------------- the frame

const std::string V = "\xB3";

// The expected characters of the bare frame, worked out apart from the panel's own code. The
// horizontal lines run from column 2 to 79 and the verticals are plain bars, so no corner or
// junction characters appear.
std::string FrameRow(int row, bool dump) {
  const std::string single(78, '\xC4'), dbl(78, '\xCD');
  // The line goes in first so that the bars at 54 and 55 replace two of its cells. With the pieces
  // the other way round the line would cover them.
  if (row == 5) return RowOf({{2, single}, {1, V}, {54, V + V}, {80, V}});
  if (row >= 3 && row <= 8) return RowOf({{1, V}, {54, V + V}, {80, V}});
  if (row == 9) return RowOf({{2, dbl}});
  if (!dump) return RowOf({});
  // Row 10 takes 'F', row 11 'I' and so on to 'P' in row 17. The range test keeps the index inside
  // the literal for rows 18 to 25, which don't use the letter.
  const std::string letter(1, "FILEDUMP"[row >= 10 && row <= 17 ? row - 10 : 0]);
  if (row == 10 || row == 17) return RowOf({{1, letter}, {80, letter}});
  if (row >= 11 && row <= 16) return RowOf({{1, letter + V}, {79, V + letter}});
  if (row == 18) return RowOf({{2, dbl}});
  return RowOf({});
}

// The colours that go with FrameRow, row for row: a change to one usually needs the other. The
// left box is green, and the right box has its verticals at 55 and 80 in light green.
std::vector<uint8_t> FrameAttrs(int row, bool dump) {
  if (row == 5) {
    // The wide green span stands first, so the later span for column 55 can turn that cell light
    // green.
    return AttrsOf({{2, 79, Green},
                    {1, 1, Green},
                    {54, 54, Green},
                    {55, 55, LightGreen},
                    {80, 80, LightGreen}});
  }
  if (row >= 3 && row <= 8) {
    return AttrsOf({{1, 1, Green}, {54, 54, Green}, {55, 55, LightGreen}, {80, 80, LightGreen}});
  }
  if (row == 9 || (dump && row == 18)) return AttrsOf({{2, 79, Green}});
  if (dump && (row == 10 || row == 17)) return AttrsOf({{1, 1, LightCyan}, {80, 80, LightCyan}});
  if (dump && row >= 11 && row <= 16) {
    return AttrsOf({{1, 1, LightCyan}, {2, 2, Green}, {79, 79, LightGreen}, {80, 80, LightCyan}});
  }
  return AttrsOf({});
}

// The bool parameter is the visual dump setting, so the same checks run over both forms of the
// frame.
class ScreenPanelFrame : public ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ScreenPanelFrame, DrawsLinesLettersAndColoursWithoutJunctions) {
  const bool dump = GetParam();
  Fill(3, 25, 'x');  // whatever stood there before is cleared
  c.settings.visualDump = dump;
  c.panel.RunStarting();
  for (int row = 3; row <= 25; ++row) {
    EXPECT_EQ(Bytes(row), FrameRow(row, dump)) << "row " << row;
    EXPECT_EQ(Attrs(row), FrameAttrs(row, dump)) << "row " << row;
  }
  // Drawing must hand back the screen's current colour as grey; otherwise the next text written
  // without choosing a colour would take over the last one used for the panel.
  EXPECT_EQ(rig.screen.Attr(), Grey);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDump, ScreenPanelFrame, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Dump" : "NoDump"; });

// ------------------------------------------------- the labels and values

TEST_F(ScreenTest, PanelText_LongestNamesAndTenDigitSize) {
  // The name, mask and extension are twelve characters each. The mask line is then 17 + 24 = 41
  // characters from column 3, ending in column 43, well short of the divider at 54.
  c.settings.inputName = "ABCDEFGH.XYZ";
  c.settings.outputMask = "MASK67890123";
  c.settings.outputExt = ".EXT56789012";
  DrawPanel(false, 1234567890);

  const std::string track(50, ' ');
  EXPECT_EQ(Bytes(3), RowOf({{1, V},
                             {3, "Data file      : ABCDEFGH.XYZ"},
                             {54, V + V},
                             {57, "Size :1234567890 bytes"},
                             {80, V}}));
  EXPECT_EQ(Bytes(4), RowOf({{1, V},
                             {3, "Result filemask: MASK67890123.EXT56789012"},
                             {54, V + V},
                             {57, "Found:" + std::string(9, ' ') + "0 MIDIs"},
                             {80, V}}));
  EXPECT_EQ(Bytes(6), RowOf({{1, V},
                             {7, "Position: 0"},
                             {29, "Press 'ESC' to abort"},
                             {54, V + V},
                             {57, "Status:"},
                             {80, V}}));
  EXPECT_EQ(Bytes(7), RowOf({{1, V}, {54, V + V}, {57, "Elapsed time:"}, {80, V}}));
  EXPECT_EQ(Bytes(8), RowOf({{1, V},
                             {3, "0                       50                     100"},
                             {54, V + V},
                             {57, "Estimated   :"},
                             {80, V}}));
  EXPECT_EQ(Bytes(5), FrameRow(5, false));
  EXPECT_EQ(Bytes(9), FrameRow(9, false));
  for (int row = 10; row <= 25; ++row) EXPECT_EQ(Bytes(row), RowOf({})) << "row " << row;

  const std::vector<Span> lines = {
      {1, 1, Green}, {54, 54, Green}, {55, 55, LightGreen}, {80, 80, LightGreen}};
  // Puts the frame's spans before the row's own, so that the row's own win where they overlap. The
  // list is taken by value, and the insertion leaves the caller's untouched.
  auto with = [&](std::vector<Span> extra) {
    extra.insert(extra.begin(), lines.begin(), lines.end());
    return AttrsOf(extra);
  };
  EXPECT_EQ(Attrs(3), with({}));
  EXPECT_EQ(Attrs(4), with({}));
  EXPECT_EQ(Attrs(6), with({{29, 48, BlinkingRed}}));
  // At position 0 the bar's cells are all blanks, so the track shows up in the colours alone; the
  // character check of row 7 can't see it.
  EXPECT_EQ(Attrs(7), with({{3, 52, Track}}));
  EXPECT_EQ(Attrs(8), with({{3, 52, LightCyan}}));
  EXPECT_EQ(rig.screen.Attr(), Grey);
}

TEST_F(ScreenTest, PanelText_WithDumpKeepsTheDumpBoxAndEmptyMask) {
  c.settings.inputName = "A";
  c.settings.outputMask = "";
  c.settings.outputExt = "";
  DrawPanel(true, 0);
  // Nineteen cells: the 17 of the label, the name and a blank after it. The empty mask and
  // extension below must leave blanks there, not remains of something else.
  EXPECT_EQ(Bytes(3, 3, 21), "Data file      : A ");
  EXPECT_EQ(Bytes(4, 3, 21), "Result filemask:   ");
  EXPECT_EQ(Bytes(3, 57, 78), "Size :" + std::string(9, ' ') + "0 bytes");
  // From row 9 down the screen must equal the bare frame with the dump box, so writing the labels
  // and values has not touched it.
  for (int row = 9; row <= 25; ++row) {
    EXPECT_EQ(Bytes(row), FrameRow(row, true)) << "row " << row;
    EXPECT_EQ(Attrs(row), FrameAttrs(row, true)) << "row " << row;
  }
}

// Ten digits are the most the field holds in bytes. Beyond that the value is divided by a power of
// 1024 and rounded down: 10000000000 / 1048576 = 9536.7 shows as 9536 MB. The unit is padded to
// the width of "bytes", so the digits still end in the same column.
TEST_F(ScreenTest, PanelText_SizeBeyondTenDigitsInWholeUnitsRightAligned) {
  for (const auto& [size, shown] : std::vector<std::pair<int64_t, std::string>>{
           {9999999999LL, "Size :9999999999 bytes"},
           {10000000000LL, "Size :      9536 MB   "},
           {42949672960LL, "Size :     40960 MB   "},  // 40 GiB
           {123456789012345LL, "Size :    114978 GB   "},
           {INT64_MAX, "Size :      8191 PB   "}}) {
    SCOPED_TRACE(size);
    DrawPanel(false, size);
    EXPECT_EQ(Bytes(3, 54, 80), V + V + " " + shown + " " + V);
  }
}

TEST_F(ScreenTest, PanelText_FortyGibibyteSparseInput) {
  const auto path = dir / "disk.img";
  { std::ofstream(path).close(); }
  // Growing an empty file gives it the length without writing 40 GiB of data. The braces make the
  // shift 64-bit: 40 << 30 doesn't fit in 32 bits.
  std::filesystem::resize_file(path, int64_t{40} << 30);
  c.settings.inputPath = "C:\\DISK.IMG";
  c.settings.inputName = "DISK.IMG";
  c.settings.outputMask = "";
  c.settings.outputExt = ".MID";
  // The same order as DrawPanel, but with the real OpenInput between the two panel calls, so the
  // size on the screen is the one read from the file.
  c.panel.RunStarting();
  OpenInput(c.run);
  c.panel.InputOpened(c.run.extract);
  EXPECT_EQ(c.run.extract.inputSize, int64_t{40} << 30);
  EXPECT_EQ(Bytes(3), RowOf({{1, V},
                             {3, "Data file      : DISK.IMG"},
                             {54, V + V},
                             {57, "Size :     40960 MB"},
                             {80, V}}));
  EXPECT_EQ(Bytes(4, 54, 80), V + V + " Found:         0 MIDIs " + V);
  EXPECT_EQ(Attrs(3),
            AttrsOf({{1, 1, Green}, {54, 54, Green}, {55, 55, LightGreen}, {80, 80, LightGreen}}));
}

TEST_F(ScreenTest, FoundCount_LastDigitInColumn72) {
  DrawPanel(false, 1000);
  // The label starts in column 57 and takes six cells, the count the next ten, 63 to 72. Nine
  // blanks therefore put a single digit in column 72.
  const std::string found = "Found:" + std::string(9, ' ');
  EXPECT_EQ(Bytes(4, 57, 78), found + "0 MIDIs");
  // Counts are shortened in steps of 1000, not 1024 as sizes are: 12345678901 / 1000000 rounds
  // down to 12345M. The unit letter takes column 72, and the five digits stand to its left.
  for (const auto& [count, shown] :
       std::vector<std::pair<uint64_t, std::string>>{{7, found + "7 MIDIs"},
                                                     {12345, "Found:     12345 MIDIs"},
                                                     {9999999999ULL, "Found:9999999999 MIDIs"},
                                                     // Wider: whole units, the field rewritten.
                                                     {10000000000ULL, "Found:    10000M MIDIs"},
                                                     {12345678901ULL, "Found:    12345M MIDIs"},
                                                     {UINT64_MAX, "Found:    18446P MIDIs"}}) {
    c.run.extract.foundCount = count;
    c.panel.OutputOpened(c.run.extract);
    EXPECT_EQ(Bytes(4, 57, 78), shown);
    EXPECT_EQ(rig.screen.Attr(), Grey);
  }
}

// ------------------------------------------------------------ the bar

struct BarCase {
  // The bar has 50 cells for 100 percent, two percent to a cell. The full cells are barPercent /
  // 2, and an odd percent adds a half cell: 29 gives 14 full cells and one half.
  int64_t position, size;
  int barPercent;
  int fullCells;
  bool halfCell;
};

class ScreenPositionBar : public ScreenTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ScreenPositionBar, DrawsWholeAndHalfCellsForThePercentRoundedDown) {
  const BarCase& b = GetParam();
  DrawPanel(false, b.size, b.position);  // the first call already draws the start offset's bar
  EXPECT_EQ(c.panel.progress.barPercent, b.barPercent);
  const std::string digits = std::to_string(b.position);
  // The position is left-aligned from column 17, so the last column to read depends on its digit
  // count: 3000000000 has ten digits and ends in column 26.
  EXPECT_EQ(Bytes(6, 17, 16 + static_cast<int>(digits.size())), digits);
  // 0xDB is the full block of code page 437 and 0xDD its left half block.
  std::string track(static_cast<size_t>(b.fullCells), '\xDB');
  if (b.halfCell) track += '\xDD';
  // Must be taken before the resize, which pads the string to the whole 50 cells and would lose
  // the number drawn.
  const int drawn = static_cast<int>(track.size());
  track.resize(50, ' ');
  EXPECT_EQ(Bytes(7, 3, 52), track);
  for (int col = 3; col <= 52; ++col) {
    // The half cell counts as drawn and has the bar's colour as well; its right half shows the
    // blue background. At 29 percent columns 3 to 17 are BarCell and the rest Track.
    EXPECT_EQ(At(col, 7).attr, col < 3 + drawn ? BarCell : Track) << "column " << col;
  }
  EXPECT_EQ(rig.screen.Attr(), Grey);
}

// The 29 of 100 case catches floating-point shares: 0.29 * 100 in double comes out just under 29
// and would round down to 28. The last case has values whose product with 100 needs more than 32
// bits.
INSTANTIATE_TEST_SUITE_P(Percents, ScreenPositionBar,
                         ::testing::Values(BarCase{0, 1000, 0, 0, false},     // nothing yet
                                           BarCase{9, 1000, 0, 0, false},     // under 1 percent
                                           BarCase{10, 1000, 1, 0, true},     // 1: half cell
                                           BarCase{20, 1000, 2, 1, false},    // 2: one cell
                                           BarCase{29, 100, 29, 14, true},    // exact share
                                           BarCase{519, 1000, 51, 25, true},  // 51
                                           BarCase{1000, 1000, 100, 50, false},
                                           BarCase{0, 0, 0, 0, false},  // empty input
                                           BarCase{3000000000LL, 4000000000LL, 75, 37, true}));

TEST_F(ScreenTest, PositionBar_StepFrom10To14DrawsOnceAndNeverShrinks) {
  DrawPanel(false, 1000, 100);
  ASSERT_EQ(c.panel.progress.barPercent, 10);
  c.run.extract.position = 140;
  // The count is read after DrawPanel, so the difference covers the single ShowPosition call. All
  // three digits of 140 count, though two are the same as in the 100 before.
  const uint64_t before = rig.screen.ChangeCount();
  ShowPosition(c.screen, c.panel.progress, c.run.extract);
  // Three digits of the position and seven full cells: one draw, from the left end.
  EXPECT_EQ(rig.screen.ChangeCount() - before, 3u + 7u);
  EXPECT_EQ(Bytes(7, 3, 10), std::string(7, '\xDB') + " ");

  // The same percent again leaves the bar alone.
  rig.screen.PutCell(3, 7, Cell{'x', rig.screen.CellAt(3, 7).attr});
  // 149 of 1000 is still 14 percent. The 'x' planted in the bar's first cell would be overwritten
  // by any redraw, so its survival proves there was none, while the digits do move on.
  c.run.extract.position = 149;
  ShowPosition(c.screen, c.panel.progress, c.run.extract);
  EXPECT_EQ(At(3, 7).ch, 'x');
  EXPECT_EQ(Bytes(6, 17, 19), "149");
}

// Eleven digits at most stand in columns 17 to 27; column 28 stays blank
// before the message, and a wider position is shown in the size's units
// over the whole field. The run's position only grows: one panel takes the
// cases in turn.
TEST_F(ScreenTest, Position_AtLeastOneBlankBeforeTheMessageAtEveryWidth) {
  struct PositionCase {
    int64_t position;
    const char* field;  // columns 17 to 28
  };
  // Unlike the size, the position is left-aligned with its unit right behind it. MB runs up to
  // 1023999, since 1073741823999 / 1048576 is just under 1024000; one byte more makes exactly 1000
  // GB and changes the unit.
  const std::vector<PositionCase> cases = {
      {9999999999LL, "9999999999  "},      // ten digits
      {99999999999LL, "99999999999 "},     // eleven: the widest exact one
      {100000000000LL, "95367 MB    "},    // twelve: in units from the first
      {356482285568LL, "339968 MB   "},    // 332 GB
      {999999999999LL, "953674 MB   "},    // the widest of twelve digits
      {1000000000000LL, "953674 MB   "},   // thirteen
      {1073741823999LL, "1023999 MB  "},   // the last before the next unit
      {1073741824000LL, "1000 GB     "},   // 1000 GB exactly
      {12345678901234LL, "11497 GB    "},  // fourteen
      {INT64_MAX, "8191 PB     "},
  };
  // The largest possible size keeps each position in the list within the input, so no case passes
  // the end.
  DrawPanel(false, INT64_MAX, 0);
  for (const PositionCase& k : cases) {
    SCOPED_TRACE(k.position);
    c.run.extract.position = k.position;
    ShowPosition(c.screen, c.panel.progress, c.run.extract);
    rig.screen.CatchUp();
    // Ten cells of label, twelve of field and twenty of message make up columns 7 to 48. Comparing
    // them in one piece also catches digits left over from the wider value before.
    EXPECT_EQ(Bytes(6, 7, 48), std::string("Position: ") + k.field + "Press 'ESC' to abort");
    EXPECT_EQ(At(28, 6).ch, ' ');
    EXPECT_EQ(At(29, 6).attr, BlinkingRed);
    EXPECT_EQ(rig.screen.Attr(), Grey);
  }
  // Position and size are both INT64_MAX here. A plain 64-bit position * 100 would overflow, yet
  // the percent must come out as 100.
  EXPECT_EQ(c.panel.progress.barPercent, 100);
}

// ---------------------------------------------------------- the clock

struct TimeCase {
  // The name becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  ClockTime start, now;
  int64_t scanStart, position, size;
  const char* elapsed;   // row 7
  const char* estimate;  // row 8; blank when not written
};

class ScreenTimes : public ScreenTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(ScreenTimes, ShowsElapsedAndEstimatedTotal) {
  const TimeCase& t = GetParam();
  rig.clock.SetTimeOfDay(t.start.hour, t.start.minute, t.start.second, t.start.hundredths);
  // Records the start time while the fake clock stands at it; the clock moves to the time now only
  // afterwards. The fields set below follow this call so that the case's own values are the ones
  // in force.
  StartClock(c.panel.progress, c.dos.TimeOfDay());
  c.panel.progress.lastSlot = 9;  // no slot is 9: the next call refreshes
  c.panel.progress.scanStart = t.scanStart;
  c.run.extract.position = t.position;
  c.run.extract.inputSize = t.size;
  rig.clock.SetTimeOfDay(t.now.hour, t.now.minute, t.now.second, t.now.hundredths);
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), t.elapsed);
  // No panel is drawn in this test, so an estimate that isn't written leaves the field as eight
  // blanks.
  EXPECT_EQ(Bytes(8, 71, 78), t.estimate);
  EXPECT_EQ(At(71, 7).attr, Grey);
  EXPECT_EQ(rig.screen.Attr(), Grey);
}

// The estimate is the elapsed time times (size - scanStart) / (position - scanStart).
// FromStartOffset: 10 s for 100 of 200 bytes gives 20 s. HalfShareRoundsUp: 60.50 s doubled is 121
// s, so the hundredths count although the elapsed field drops them. With nothing scanned the
// divisor would be 0 and no estimate is shown. One hour for one percent would be 100 hours, and
// the two-digit field stops at 99:59:59.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenTimes,
    ::testing::Values(
        TimeCase{"Midnight", {23, 59, 50, 0}, {0, 0, 10, 0}, 0, 50, 100, "00:00:20", "00:00:40"},
        TimeCase{
            "MinuteBorrow", {10, 0, 50, 0}, {11, 0, 10, 0}, 0, 50, 100, "00:59:20", "01:58:40"},
        TimeCase{
            "HundredthsBorrow", {10, 0, 0, 50}, {11, 0, 0, 20}, 0, 0, 100, "00:59:59", "        "},
        TimeCase{
            "HundredthsDropped", {0, 0, 0, 0}, {1, 2, 3, 99}, 0, 0, 100, "01:02:03", "        "},
        TimeCase{
            "QuarterShare", {12, 0, 0, 0}, {12, 0, 10, 0}, 0, 250, 1000, "00:00:10", "00:00:40"},
        TimeCase{"HalfShareRoundsUp",
                 {12, 0, 0, 0},
                 {12, 1, 0, 50},
                 0,
                 500,
                 1000,
                 "00:01:00",
                 "00:02:01"},
        TimeCase{"FromStartOffset",
                 {12, 0, 0, 0},
                 {12, 0, 10, 0},
                 100,
                 200,
                 300,
                 "00:00:10",
                 "00:00:20"},
        TimeCase{"NothingScannedYet",
                 {12, 0, 0, 0},
                 {12, 0, 10, 0},
                 100,
                 100,
                 300,
                 "00:00:10",
                 "        "},
        TimeCase{"PastSixteenBitSeconds",
                 {0, 0, 0, 0},
                 {20, 0, 0, 0},
                 0,
                 50,
                 100,
                 "20:00:00",
                 "40:00:00"},
        TimeCase{
            "HundredHoursOrMore", {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 1, 100, "01:00:00", "99:59:59"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ScreenNormaliseTime, CarriesUpwardsWithoutLimitingHours) {
  ClockTime t{1, 59, 59, 100};
  NormaliseTime(t);
  EXPECT_EQ((std::vector<unsigned>{t.hour, t.minute, t.second, t.hundredths}),
            (std::vector<unsigned>{2, 0, 0, 0}));
  // 250 hundredths carry 2 seconds, and 65535 + 2 = 65537 s is 18:12:17 with 50 hundredths left. A
  // sum kept in 16 bits would wrap round to 1 second.
  ClockTime big{0, 0, 65535, 250};
  NormaliseTime(big);
  EXPECT_EQ((std::vector<unsigned>{big.hour, big.minute, big.second, big.hundredths}),
            (std::vector<unsigned>{18, 12, 17, 50}));
}

TEST_F(ScreenTest, Times_SeedAt95RefreshesTheFirstBlock) {
  rig.clock.SetTimeOfDay(10, 0, 0, 95);
  DrawPanel(false, 1000);
  // The clock doesn't move between the seeding and ShowTimes, yet the times must appear. The seed
  // 5 therefore has to differ from the slot ShowTimes works out for 95 hundredths.
  EXPECT_EQ(c.panel.progress.lastSlot, 5);
  c.run.extract.position = 512;
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), "00:00:00");
}

TEST_F(ScreenTest, Times_RefreshOnlyWhenTheQuarterSecondChanges) {
  rig.clock.SetTimeOfDay(10, 0, 0, 15);
  DrawPanel(false, 10000);
  EXPECT_EQ(c.panel.progress.lastSlot, 1);
  c.run.extract.position = 512;
  // The slots here fit hundredths / 25 rounded to the nearest: 30 gives 1.2 and stays in slot 1,
  // 40 gives 1.6 and moves to slot 2.
  rig.clock.SetTimeOfDay(10, 0, 0, 30);  // slot 1, as seeded
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), "        ");

  rig.clock.SetTimeOfDay(10, 0, 1, 40);  // slot 2
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), "00:00:01");
  EXPECT_EQ(Bytes(8, 71, 78), "00:00:24");  // 1.25 s over 512 of 10000

  c.run.extract.position = 1024;
  rig.clock.SetTimeOfDay(10, 0, 1, 45);  // two blocks in one slot
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  // The slot comes from the hundredths alone, so a call exactly three seconds later looks
  // unchanged and the old times stay.
  rig.clock.SetTimeOfDay(10, 0, 4, 40);  // whole seconds later, same slot
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), "00:00:01");
  EXPECT_EQ(Bytes(8, 71, 78), "00:00:24");
  EXPECT_TRUE(rig.speaker.events.empty());

  rig.clock.SetTimeOfDay(10, 0, 4, 60);  // slot 2 still, but the end is reached
  // Reaching the size forces a last refresh whatever the slot. From 0.15 to 4.60 is 4.45 s, shown
  // as 4 in both rows, because the total is now known.
  c.run.extract.position = 10000;
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(7, 71, 78), "00:00:04");
  EXPECT_EQ(Bytes(8, 71, 78), "00:00:04");
}

TEST_F(ScreenTest, Times_EndShowsElapsedTwiceInWhiteBlanksTheHintAndTrills) {
  rig.clock.SetTimeOfDay(9, 0, 0, 0);
  DrawPanel(false, 2000);
  c.run.extract.position = 1000;
  rig.clock.SetTimeOfDay(9, 0, 5, 50);
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  // 5.50 s for half of the input gives 11 s in all.
  EXPECT_EQ(Bytes(8, 71, 78), "00:00:11");
  EXPECT_TRUE(rig.speaker.events.empty());

  c.run.extract.position = 2000;
  rig.clock.SetTimeOfDay(9, 0, 7, 99);
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  // The blanks replace the abort hint once the position has reached the size, and the cells change
  // to white, so no blinking attribute stays behind.
  EXPECT_EQ(Bytes(6, 29, 48), std::string(20, ' '));
  for (int row : {7, 8}) {
    EXPECT_EQ(Bytes(row, 71, 78), "00:00:07");
    for (int col = 71; col <= 78; ++col) EXPECT_EQ(At(col, row).attr, White);
  }
  for (int col = 29; col <= 48; ++col) EXPECT_EQ(At(col, 6).attr, White);
  EXPECT_EQ(rig.screen.Attr(), Grey);
  EXPECT_FALSE(rig.speaker.events.empty());  // the trill
  // The trill must end in silence; a tone left on would go on sounding after the run.
  EXPECT_EQ(rig.screen.ToneHz(), 0u);
}

// Position and size are both 0, so the end is reached on the first call. That refreshes at once,
// though the clock hasn't moved, and no share of a zero size is needed.
TEST_F(ScreenTest, Times_EmptyInputEndsAtOnce) {
  rig.clock.SetTimeOfDay(9, 0, 0, 0);
  DrawPanel(false, 0);
  ShowPosition(c.screen, c.panel.progress, c.run.extract);
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(6, 17, 17), "0");
  EXPECT_EQ(Bytes(7, 71, 78), "00:00:00");
  EXPECT_EQ(At(71, 8).attr, White);
}

TEST_F(ScreenTest, Times_UnusedStartOffsetMeasuresFromTheRealStart) {
  // A start offset equal to the size was ignored: the scan began at 0.
  c.settings.startOffset = 300;
  rig.clock.SetTimeOfDay(9, 0, 0, 0);
  // The scan's start is taken from the position passed here, 0, and not from the setting. 10 s for
  // 150 of 300 bytes then gives 20 s; measured from 300, the scanned part would be negative.
  DrawPanel(false, 300, 0);
  c.run.extract.position = 150;
  rig.clock.SetTimeOfDay(9, 0, 10, 0);
  // The clock moves by whole seconds, so the hundredths match those at the seeding; without this
  // the call could find the same slot and write nothing.
  c.panel.progress.lastSlot = 9;
  ShowTimes(c.screen, c.panel.progress, c.run.extract, c.dos.TimeOfDay());
  EXPECT_EQ(Bytes(8, 71, 78), "00:00:20");
}

// ------------------------------------------------------- the visual dump

int DumpColumn(int i) {  // i 1-based
  // Sixty-four bytes to a row, with a blank column after each eight and one more after the first
  // 32. Byte 100 has k = 35 and stands in 5 + 35 + 4 + 1 = 45; the last byte of a row, k = 63,
  // stands in 76.
  const int k = (i - 1) % 64;
  return 5 + k + k / 8 + k / 32;
}
int DumpRow(int i) {
  // Bytes 1 to 64 are in row 10 and byte 512 is in row 17, the last row of the dump box.
  return 10 + (i - 1) / 64;
}

class ScreenDump : public ScreenTest {
 protected:
  void SetUp() override { c.settings.visualDump = true; }
  void Block(const std::string& bytes) {
    c.run.block.data.fill(0xEE);  // stale bytes beyond the fill count
    for (size_t i = 0; i < bytes.size(); ++i) c.run.block.data[i] = static_cast<uint8_t>(bytes[i]);
    // The fill count tells ShowBlockDump how much of the block is valid. The tests pass at most
    // 512 bytes; the copy above doesn't check the length.
    c.run.block.fillCount = static_cast<uint16_t>(bytes.size());
    ShowBlockDump(c.screen, c.panel.progress.dump, c.run.block);
  }
  uint8_t DumpCell(int i) const { return At(DumpColumn(i), DumpRow(i)).ch; }
};

TEST_F(ScreenDump, FullBlockLeavesTheGapsBetweenGroups) {
  // The marker shows which cells the dump writes: the margins, the gaps between groups and the
  // double gap in the middle must still hold '#'.
  Fill(10, 17, '#');
  Block(std::string(512, 'A'));
  const std::string group(8, 'A');
  const std::string row = "####" + group + "#" + group + "#" + group + "#" + group + "##" + group +
                          "#" + group + "#" + group + "#" + group + "####";
  for (int r = 10; r <= 17; ++r) EXPECT_EQ(Bytes(r), row) << "row " << r;
  for (int col = 5; col <= 76; ++col) {
    if (At(col, 10).ch == 'A') {
      EXPECT_EQ(At(col, 10).attr, Grey);
    }
  }
  EXPECT_EQ(rig.screen.Attr(), Grey);
}

TEST_F(ScreenDump, ShortFinalBlockAndEmptyReadBlankWhatFollows) {
  Block(std::string(512, 'B'));
  Block(std::string(100, 'A'));
  for (int i = 1; i <= 512; ++i) {
    // ASSERT stops at the first wrong cell, so one shift of the dump doesn't report hundreds of
    // failures.
    ASSERT_EQ(DumpCell(i), i <= 100 ? 'A' : ' ') << "byte " << i;
  }
  EXPECT_EQ(DumpColumn(100), 45);
  EXPECT_EQ(DumpRow(100), 11);

  // An empty read must still clear the 100 bytes shown before, or the dump would go on showing
  // data that is no longer in the block.
  Block("");
  for (int i = 1; i <= 512; ++i) ASSERT_EQ(DumpCell(i), ' ') << "byte " << i;
}

TEST_F(ScreenDump, BellIsBlankZeroIsShownCursorBytesLeaveTheirCells) {
  Fill(10, 17, 'x');
  std::string bytes(512, 'A');
  bytes[0] = 7;
  bytes[1] = 0;
  bytes[2] = 10;
  bytes[3] = 13;
  bytes[4] = 8;
  bytes[63] = 10;  // at the end of a row: the next row's first byte is still in place
  Block(bytes);
  EXPECT_EQ(DumpCell(1), ' ');
  EXPECT_EQ(DumpCell(2), 0);
  EXPECT_EQ(DumpCell(3), 'x');
  EXPECT_EQ(DumpCell(4), 'x');
  EXPECT_EQ(DumpCell(5), 'x');
  // A skipped byte still uses up its place: byte 6 stands in its own cell and doesn't move left
  // into those of the bytes left out.
  EXPECT_EQ(DumpCell(6), 'A');
  EXPECT_EQ(DumpCell(64), 'x');
  EXPECT_EQ(DumpCell(65), 'A');
  // Nothing strayed outside the dump area's cells.
  EXPECT_EQ(Bytes(11, 1, 4), "xxxx");
  // Fill stopped at row 17, so row 18 was blank beforehand. A line feed carried out as a cursor
  // move or a scroll could have brought characters into it.
  EXPECT_EQ(Bytes(18), std::string(80, ' '));
}

}  // namespace
