// Tests of the progress screen over whole runs of the block loop: what the
// panel shows at the end of the input, after ESC, and with the visual dump.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine_fixture.h"

namespace {

constexpr uint8_t Grey = 0x07;
constexpr uint8_t White = 0x0F;

// Three full blocks and a short one, no MIDI file in them.
Bytes PlainInput() {
  return Filler(3 * 512 + 100, 5);
}

bool Trilled(const RecordingSpeaker& speaker) {
  return std::any_of(speaker.events.begin(), speaker.events.end(),
                     [](const RecordingSpeaker::Event& e) { return e.hz == 990; });
}

class ScreenRun : public ::testing::Test {
 protected:
  EngineRig run;
  TextScreen& screen = run.rig.screen;

  uint8_t AttrAt(int column, int row) const { return screen.CellAt(column, row).attr; }
};

TEST_F(ScreenRun, EndOfInputShowsFinalFiguresInWhiteAndTrills) {
  run.SetInput(PlainInput());
  run.rig.clock.SetTimeOfDay(8, 0, 0, 0);
  EXPECT_EQ(run.Run(), 0);

  EXPECT_EQ(run.Cells(7, 6, 14), "Position: 1636");
  EXPECT_EQ(run.Cells(3, 7, 50), std::string(50, '\xDB'));
  EXPECT_EQ(run.Cells(29, 6, 20), std::string(20, ' '));
  for (int row : {7, 8}) {
    EXPECT_EQ(run.Cells(71, row, 8), "00:00:00");
    EXPECT_EQ(AttrAt(71, row), White);
  }
  EXPECT_TRUE(Trilled(run.rig.speaker));
  EXPECT_EQ(run.rig.Row(10), ClosingLine);
  for (int row = 11; row <= 25; ++row) EXPECT_EQ(run.rig.Row(row), "") << "row " << row;
  EXPECT_TRUE(screen.CursorVisible());
}

TEST_F(ScreenRun, AfterEscapeNoEndDisplay) {
  run.SetInput(PlainInput());
  // The seed at 95 hundredths makes the first block refresh the fields.
  run.rig.clock.SetTimeOfDay(8, 0, 0, 95);
  run.rig.keys.Add(27, 2);  // typed during the second block
  EXPECT_EQ(run.Run(), 0);

  EXPECT_EQ(run.Cells(7, 6, 14), "Position: 1024");
  EXPECT_EQ(run.Cells(29, 6, 20), "ESC: process aborted");
  EXPECT_EQ(AttrAt(29, 6), 0x0C);
  EXPECT_EQ(run.Cells(71, 7, 8), "00:00:00");
  EXPECT_EQ(AttrAt(71, 7), Grey);
  EXPECT_FALSE(Trilled(run.rig.speaker));
  EXPECT_EQ(run.rig.Row(10), ClosingLine);
}

TEST_F(ScreenRun, VisualDumpShowsTheLastBlockAndClosesOnRow19) {
  Bytes input = PlainInput();
  std::fill(input.end() - 100, input.end(), uint8_t{'A'});
  run.SetInput(input);
  run.c().settings.visualDump = true;
  EXPECT_EQ(run.Run(), 0);

  const std::string group(8, 'A');
  EXPECT_EQ(run.Cells(5, 10, 72), group + " " + group + " " + group + " " + group + "  " + group +
                                      " " + group + " " + group + " " + group);
  EXPECT_EQ(run.Cells(5, 11, 41), group + " " + group + " " + group + " " + group + "  AAAA");
  EXPECT_EQ(run.Cells(46, 11, 31), std::string(31, ' '));
  EXPECT_EQ(run.rig.Row(12), "L\xE2\x94\x82" + std::string(76, ' ') + "\xE2\x94\x82L");
  EXPECT_EQ(run.rig.Row(19), ClosingLine);
  for (int row = 20; row <= 25; ++row) EXPECT_EQ(run.rig.Row(row), "") << "row " << row;
}

}  // namespace
