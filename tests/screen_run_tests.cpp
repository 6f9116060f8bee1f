// Tests of the progress screen over whole runs of the block loop: what the
// panel shows at the end of the input, after ESC, and with the visual dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/engine_fixture.h"
#include "tests/support/observers.h"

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

// Cuts the input short once the first block is done, as another program
// truncating the file during the run does.
class Truncation final : public NullObserver {
 public:
  Truncation(std::filesystem::path path, off_t size) : file(std::move(path)), length(size) {}
  void PositionMoved(const ExtractState&) override {
    if (!done) done = ::truncate(file.c_str(), length) == 0;
  }
  bool done = false;

 private:
  std::filesystem::path file;
  off_t length;
};

// The reads meet the end early: the run ends there as at the end of the
// input, with the end display and the trill, on both walks.
TEST_F(ScreenRun, AnInputCutShortDuringTheRunEndsWithTheEndDisplay) {
  for (const bool fastPath : {false, true}) {
    SCOPED_TRACE(fastPath ? "passing plain blocks" : "block by block");
    EngineRig rig;
    Bytes input = Filler(1 << 20, 9);
    const Bytes song = Song(0, 1, 40, 3);
    std::copy(song.begin(), song.end(), input.begin() + 1000);
    rig.SetInput(input);
    Truncation cut(rig.dir / "IN.DAT", 300000);
    rig.p().observers.Add(cut);
    rig.p().run.options.fastPath = fastPath;
    EXPECT_EQ(rig.Run(), 0);
    ASSERT_TRUE(cut.done);
    rig.ExpectOutputs({song});
    EXPECT_EQ(rig.Cells(7, 6, 16), "Position: 300000");
    EXPECT_EQ(rig.Cells(3, 7, 50), std::string(50, '\xDB'));
    EXPECT_EQ(rig.Cells(29, 6, 20), std::string(20, ' '));
    EXPECT_EQ(rig.rig.screen.CellAt(71, 7).attr, White);
    EXPECT_TRUE(Trilled(rig.rig.speaker));
    EXPECT_EQ(rig.rig.Row(10), ClosingLine);
  }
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
  run.p().settings.visualDump = true;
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
