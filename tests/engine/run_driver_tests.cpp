// The block loop on the engine's layers alone: the real DOS services over a
// temporary drive, a fake clock and an observer that records what the loop
// reports, with no console. What the loop reports, in which order, and what
// an observer that wants to stop gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/observers.h"

namespace {

struct EngineOnly {
  EngineOnly() {
    dir.MakeDir("OUT");
    SetInDatToOut(settings);
  }
  TempDir dir;
  FakeClock clock;
  RunSettings settings;
  DosServices dos{MakeDrives({{'C', dir.path().string()}}), {}, clock};
  RecordingObserver observer;
  // Block by block unless a test opts in to the fast path.
  ExtractRun run{settings, {.fastPath = false}, dos, observer};
};

TEST(EngineRunReports, EachBlockInOrderAndTheOutputWhereItsHeaderIsRead) {
  EngineOnly e;
  const Bytes song = Song(0, 1, 20, 5);
  Bytes input = Filler(700, 1);
  Append(input, song);
  Append(input, Filler(300, 2));
  e.dir.Write("IN.DAT", input);
  e.settings.startOffset = 100;

  EXPECT_EQ(ExtractAll(e.run), RunEnd::Completed);
  const std::vector<std::string>& log = e.observer.log;
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "start");
  EXPECT_EQ(log[1], "input at 100");
  EXPECT_EQ(log.back(), "end");
  // Block by block: each block read is followed by where the position went;
  // the output is opened in the block that holds the header tag, and the
  // position only grows, to the end of the input.
  int64_t last = 100;
  size_t outputs = 0;
  for (size_t k = 2; k + 1 < log.size(); ++k) {
    if (log[k].rfind("block of ", 0) == 0) {
      ASSERT_TRUE(log[k + 1].rfind("at ", 0) == 0 || log[k + 1] == "output 1") << log[k + 1];
    } else if (log[k] == "output 1") {
      ++outputs;
      // The block read from 612 holds the header at input offset 700.
      EXPECT_EQ(log[k - 2], "at 612");
    } else {
      ASSERT_EQ(log[k].rfind("at ", 0), 0u) << log[k];
      const int64_t at = std::stoll(log[k].substr(3));
      EXPECT_GT(at, last);
      last = at;
    }
  }
  EXPECT_EQ(outputs, 1u);
  EXPECT_EQ(last, static_cast<int64_t>(input.size()));
  EXPECT_EQ(ListNames(e.dir / "OUT"), std::vector<std::string>{"00000001.MID"});
  EXPECT_EQ(ReadFileBytes(e.dir / "OUT" / "00000001.MID"), std::string(song.begin(), song.end()));
}

// The status is reported once a block, after both scans: a file that begins
// and ends in one block is one report, not one for each scan.
TEST(EngineRunReports, TheStatusOnceABlock) {
  EngineOnly e;
  Bytes input = Filler(100, 5);
  Append(input, Song(0, 1, 8, 2));
  Append(input, Filler(2000, 6));
  Append(input, Song(1, 2, 300, 3));
  Append(input, Filler(50, 7));
  e.dir.Write("IN.DAT", input);

  EXPECT_EQ(ExtractAll(e.run), RunEnd::Completed);
  const auto blocks = static_cast<size_t>(
      std::count_if(e.observer.log.begin(), e.observer.log.end(),
                    [](const std::string& line) { return line.rfind("block of ", 0) == 0; }));
  EXPECT_GT(blocks, input.size() / BlockSize);
  EXPECT_EQ(e.observer.statusChanges, blocks);
  EXPECT_EQ(ListNames(e.dir / "OUT").size(), 2u);
}

TEST(EngineRunReports, AStopEndsTheRunAndTheOutputBeingWrittenIsDeleted) {
  EngineOnly e;
  const Bytes song = Song(1, 4, 400, 6);
  ASSERT_GT(song.size(), 4096u);
  Bytes input = Filler(100, 3);
  Append(input, song);
  e.dir.Write("IN.DAT", input);
  // The second block is inside the song.
  e.observer.stopAtPoll = 2;

  EXPECT_EQ(ExtractAll(e.run), RunEnd::Aborted);
  EXPECT_EQ(e.observer.log.back(), "end");
  EXPECT_FALSE(e.run.extract.outputOpen);
  EXPECT_EQ(e.run.extract.foundCount, 1u);
  EXPECT_TRUE(ListNames(e.dir / "OUT").empty());
  EXPECT_TRUE(UnnamedOutputs(e.dir / "OUT").empty());
}

TEST(EngineRunReports, PassesOverRunsOfBlocksReportOnceARun) {
  EngineOnly e;
  e.dir.Write("IN.DAT", Filler(1 << 20, 4));
  e.run.options.fastPath = true;

  EXPECT_EQ(ExtractAll(e.run), RunEnd::Completed);
  size_t passed = 0;
  size_t moves = 0;
  for (const std::string& line : e.observer.log) {
    if (line.rfind("passed ", 0) == 0) passed += std::stoul(line.substr(7));
    if (line.rfind("at ", 0) == 0) ++moves;
  }
  // A mebibyte is 2048 blocks; passed over in runs, it is reported a few
  // times, not once a block.
  EXPECT_GT(passed, 2000u);
  EXPECT_LT(moves, 40u);
}

}  // namespace
