// The progress panel as a person sees it: whole runs of the real program in
// a pseudo-terminal, the final screen read back with its colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tests/support/pty_harness.h"

namespace {

// The terminal's palette index of a DOS colour: DOS counts blue 1 and red 4,
// ANSI red 1 and blue 4; the light colours are the same eight plus 8.
int Ansi(int dos) {
  constexpr int ansiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansiOfDos[dos % 8] + (dos >= 8 ? 8 : 0);
}

const std::string V = "\u2502";  // single vertical line

// A row as the terminal shows it: 80 cells, each piece's characters placed
// one a cell from its column, trailing blanks removed.
struct Piece {
  int column;
  std::vector<std::string> glyphs;
};
Piece Text(int column, const std::string& utf8) {
  Piece p{column, {}};
  for (char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) {
      p.glyphs.back() += ch;
    } else {
      p.glyphs.emplace_back(1, ch);
    }
  }
  return p;
}
Piece Repeat(int column, const std::string& glyph, int count) {
  return Piece{column, std::vector<std::string>(static_cast<size_t>(count), glyph)};
}
std::string RowOf(const std::vector<Piece>& pieces) {
  std::vector<std::string> cells(80, " ");
  for (const auto& p : pieces) {
    for (size_t k = 0; k < p.glyphs.size(); ++k)
      cells.at(static_cast<size_t>(p.column - 1) + k) = p.glyphs[k];
  }
  std::string row;
  for (const auto& cell : cells) row += cell;
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// 600 bytes, one MIDI file, 700 bytes: the filler holds no 4D or FF, so no
// block is cut and the last block read is the last 188 bytes.
Bytes PanelInput() {
  Bytes input(600, 'x');
  Append(input, Song(0, 1, 20, 7));
  input.insert(input.end(), 700, 'x');
  return input;
}

class ScreenPty : public ::testing::Test {
 protected:
  TempDir dir;
  Bytes input = PanelInput();
  std::string size = std::to_string(input.size());

  void SetUp() override { dir.Write("in.dat", input); }

  void ExpectPanel(const PtyRun& run) const {
    const int sizeColumn = 73 - static_cast<int>(size.size());
    EXPECT_EQ(run.Row(1).rfind("Ferrolan. v3.00", 0), 0u) << run.Row(1);
    EXPECT_EQ(run.Row(2), RowOf({Repeat(1, "\u2580", 80)}));
    EXPECT_EQ(run.Row(3),
              RowOf({Text(1, V), Text(3, "Data file      : in.dat"), Text(54, V), Text(55, V),
                     Text(57, "Size :"), Text(sizeColumn, size), Text(74, "bytes"), Text(80, V)}));
    EXPECT_EQ(run.Row(4),
              RowOf({Text(1, V), Text(3, "Result filemask: .MID"), Text(54, V), Text(55, V),
                     Text(57, "Found:"), Text(72, "1"), Text(74, "MIDIs"), Text(80, V)}));
    EXPECT_EQ(run.Row(5), RowOf({Text(1, V), Repeat(2, "\u2500", 52), Text(54, V), Text(55, V),
                                 Repeat(56, "\u2500", 24), Text(80, V)}));
    EXPECT_EQ(run.Row(6), RowOf({Text(1, V), Text(7, "Position: " + size), Text(54, V), Text(55, V),
                                 Text(57, "Status: "), Repeat(65, "\u2666", 1),
                                 Text(66, " Finish found"), Text(80, V)}));
    const std::string elapsed = run.Row(7).substr(run.Row(7).size() - 12, 8);
    EXPECT_TRUE(std::regex_match(elapsed, std::regex("[0-9]{2}:[0-5][0-9]:[0-5][0-9]"))) << elapsed;
    EXPECT_EQ(run.Row(7), RowOf({Text(1, V), Repeat(3, "\u2588", 50), Text(54, V), Text(55, V),
                                 Text(57, "Elapsed time: " + elapsed), Text(80, V)}));
    EXPECT_EQ(run.Row(8),
              RowOf({Text(1, V), Text(3, "0"), Text(27, "50"), Text(50, "100"), Text(54, V),
                     Text(55, V), Text(57, "Estimated   : " + elapsed), Text(80, V)}));
    EXPECT_EQ(run.Row(9), RowOf({Repeat(2, "\u2550", 78)}));

    const struct {
      int column, row, fg, bg;
      bool blink;
    } colours[] = {
        {1, 1, 15, 2, false},                                 // banner title
        {80, 1, 0, 2, false},                                 // banner notice
        {1, 2, 10, 0, false},                                 // rule
        {1, 3, 2, 0, false},                                  // left box
        {54, 8, 2, 0, false},         {55, 3, 10, 0, false},  // right box
        {80, 8, 10, 0, false},        {2, 5, 2, 0, false},    // rules
        {79, 9, 2, 0, false},         {3, 3, 7, 0, false},    // labels and values
        {sizeColumn, 3, 7, 0, false}, {72, 4, 7, 0, false},  {17, 6, 7, 0, false},
        {29, 6, 15, 0, false},  // the hint blanked in white at the end
        {48, 6, 15, 0, false},        {65, 6, 10, 0, false},  // status mark
        {67, 6, 7, 0, false},         {3, 7, 14, 1, false},   // bar
        {52, 7, 14, 1, false},        {3, 8, 11, 0, false},   // scale
        {52, 8, 11, 0, false},        {71, 7, 15, 0, false},  // final times
        {78, 8, 15, 0, false},
    };
    for (const auto& want : colours) {
      const PtyCell cell = run.Cell(want.column, want.row);
      EXPECT_EQ(cell.fg, Ansi(want.fg)) << "(" << want.column << ", " << want.row << ")";
      EXPECT_EQ(cell.bg, Ansi(want.bg)) << "(" << want.column << ", " << want.row << ")";
      EXPECT_EQ(cell.blink, want.blink) << "(" << want.column << ", " << want.row << ")";
    }
  }
};

TEST_F(ScreenPty, FinalScreenOfARun) {
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  ExpectPanel(run);
  EXPECT_EQ(run.Row(10), ClosingLine);
  for (int row = 11; row <= 25; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
  EXPECT_TRUE(run.Cursor().visible);
}

TEST_F(ScreenPty, FinalScreenOfARunWithTheDump) {
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat", "/V"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  ExpectPanel(run);

  // The last block: 188 letters x, the rest of the area blank.
  const std::string group(8, 'x');
  const std::string half = group + " " + group + " " + group + " " + group;
  const std::string letters = "FILEDUMP";
  for (int row = 10; row <= 17; ++row) {
    const std::string letter(1, letters[static_cast<size_t>(row - 10)]);
    std::vector<Piece> pieces = {Text(1, letter), Text(80, letter)};
    if (row != 10 && row != 17) {
      pieces.push_back(Text(2, V));
      pieces.push_back(Text(79, V));
    }
    if (row <= 11) pieces.push_back(Text(5, half + "  " + half));
    if (row == 12)
      pieces.push_back(Text(5, half + "  " + group + " " + group + " " + group + " xxxx"));
    EXPECT_EQ(run.Row(row), RowOf(pieces)) << "row " << row;
    EXPECT_EQ(run.Cell(1, row).fg, Ansi(11));
  }
  EXPECT_EQ(run.Cell(2, 11).fg, Ansi(2));
  EXPECT_EQ(run.Cell(79, 11).fg, Ansi(10));
  EXPECT_EQ(run.Cell(5, 10).fg, Ansi(7));
  EXPECT_EQ(run.Row(18), RowOf({Repeat(2, "\u2550", 78)}));
  EXPECT_EQ(run.Row(19), ClosingLine);
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
}

// A disk image's size has eleven digits: it is shown in whole units, and the
// labels and the frame stay as they are.
TEST(ScreenPtyWide, FortyGibibyteSparseInputKeepsTheLabels) {
  TempDir dir;
  const auto image = dir / "disk.img";
  std::ofstream(image).close();
  std::filesystem::resize_file(image, int64_t{40} << 30);
  // The holes are passed over: the run is over at once, with its end display.
  PtyRun run(FERROLAN_BINARY,
             {.args = {"disk.img"}, .workDir = dir.path(), .env = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Row(3), RowOf({Text(1, V), Text(3, "Data file      : disk.img"), Text(54, V),
                               Text(55, V), Text(57, "Size :     40960 MB"), Text(80, V)}));
  EXPECT_EQ(run.Row(4), RowOf({Text(1, V), Text(3, "Result filemask: .MID"), Text(54, V),
                               Text(55, V), Text(57, "Found:         0 MIDIs"), Text(80, V)}));
  // The position has eleven digits and a blank before the message's place.
  EXPECT_TRUE(run.Row(6).starts_with(RowOf({Text(1, V), Text(7, "Position: 42949672960")}) + " "))
      << run.Row(6);
}

}  // namespace
