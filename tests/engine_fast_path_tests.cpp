// Tests of the block loop's fast path: full blocks that neither begin nor
// end a file are passed over in runs, while searching and inside a file.
// The same runs with it and without it give the same files, found counts,
// final screens, sounds and positions, over inputs that put signatures and
// 4D bytes at the block edges, start offsets, short final blocks, files back
// to back, inputs where every position is a candidate, and seeded random
// mixes; ESC in a passed-over run acts at its end.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tests/support/engine_fixture.h"

namespace {

struct Outcome {
  int code = 0;
  std::map<std::string, std::string> files;
  uint64_t foundCount = 0;
  int64_t position = 0;
  std::vector<Cell> cells;
  int column = 0;
  int row = 0;
  std::vector<unsigned> tones;
  uint64_t polls = 0;
  // The record of the files written: name, offset, length, ended by input.
  std::vector<std::tuple<std::string, int64_t, uint64_t, bool>> written;
};

struct WalkOptions {
  int32_t startOffset = 0;
  bool visualDump = false;
  uint64_t escAfterPolls = 0;  // 0: no ESC
  ScanPath path = BestScanPath();
};

Outcome RunOnce(const Bytes& input, bool fastPath, const WalkOptions& options) {
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.fastPath = fastPath;
  r.p().run.extract.scanPath = options.path;
  r.p().run.options.keep = true;
  r.p().settings.startOffset = options.startOffset;
  r.p().settings.visualDump = options.visualDump;
  if (options.escAfterPolls != 0) r.rig.keys.Add(27, options.escAfterPolls);
  Outcome out;
  out.code = r.Run();
  for (const std::string& name : ListNames(r.dir / "OUT")) {
    out.files[name] = ReadFileBytes(r.dir / "OUT" / name);
  }
  out.foundCount = r.p().run.extract.foundCount;
  out.position = r.p().run.extract.position;
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    for (int column = 1; column <= TextScreen::Columns; ++column) {
      out.cells.push_back(r.rig.screen.CellAt(column, row));
    }
  }
  out.column = r.rig.screen.CursorColumn();
  out.row = r.rig.screen.CursorRow();
  for (const RecordingSpeaker::Event& e : r.rig.speaker.events) out.tones.push_back(e.hz);
  out.polls = r.rig.keys.polls;
  for (const WrittenFile& f : r.p().run.finds.files) {
    out.written.emplace_back(f.name, f.offset, f.length, f.endedByInput);
  }
  return out;
}

bool SameCells(const std::vector<Cell>& a, const std::vector<Cell>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].ch != b[k].ch || a[k].attr != b[k].attr) return false;
  }
  return true;
}

// Runs the input with the fast path and without; expects the same outcome.
// Returns both, fast first.
std::pair<Outcome, Outcome> ExpectSame(const Bytes& input, const WalkOptions& options = {}) {
  const Outcome fast = RunOnce(input, true, options);
  const Outcome slow = RunOnce(input, false, options);
  EXPECT_EQ(fast.code, slow.code);
  EXPECT_EQ(fast.files.size(), slow.files.size());
  EXPECT_TRUE(fast.files == slow.files);
  EXPECT_EQ(fast.foundCount, slow.foundCount);
  EXPECT_EQ(fast.position, slow.position);
  EXPECT_TRUE(SameCells(fast.cells, slow.cells));
  EXPECT_EQ(fast.column, slow.column);
  EXPECT_EQ(fast.row, slow.row);
  EXPECT_EQ(fast.tones, slow.tones);
  EXPECT_TRUE(fast.written == slow.written);
  return {fast, slow};
}

Bytes Zeros(size_t count) {
  return Bytes(count, 0);
}

void Put(Bytes& input, size_t at, const Bytes& bytes) {
  if (input.size() < at + bytes.size()) input.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

const Bytes HeaderOnly = {0x4D, 0x54, 0x68, 0x64, 0x00};

}  // namespace

// The fast path is taken at all: a long plain input needs far fewer polls.
TEST(EngineFastPath, PlainInputIsPassedOverInRuns) {
  const Bytes input = Zeros(600 * 512 + 17);
  const auto [fast, slow] = ExpectSame(input);
  EXPECT_LT(fast.polls * 20, slow.polls);
  EXPECT_EQ(fast.position, static_cast<int64_t>(input.size()));
}

// A song whose header stands at each position 500..512 of a block, after
// blocks of zeros and of filler, with a decoy 4D or "MT" before it.
TEST(EngineFastPathEdges, HeaderAtEveryPositionNearTheBlockEnd) {
  const Bytes song = Song(0, 1, 30, 5);
  for (size_t blocks : {size_t{0}, size_t{1}, size_t{3}, size_t{300}}) {
    for (size_t p = 500; p <= 512; ++p) {
      SCOPED_TRACE(testing::Message() << "blocks " << blocks << ", position " << p);
      Bytes input = Filler(blocks * 512, blocks + 1);
      input.resize(blocks * 512 + p - 1, 0x20);
      Append(input, song);
      Append(input, Zeros(2000));
      ExpectSame(input);
    }
  }
}

// A lone 4D, "MT" with other bytes, "MTrk", "MThd" without its 00, and a
// whole "MThd" 00 at positions 505..512 of a block in a long zero input.
TEST(EngineFastPathEdges, SignatureBytesAtTheBlockEdges) {
  const std::vector<Bytes> patterns = {
      {0x4D},
      {0x4D, 0x54},
      {0x4D, 0x54, 0x72, 0x6B},
      {0x4D, 0x54, 0x68, 0x64},
      {0x4D, 0x54, 0x68, 0x64, 0x01},
      {0x4D, 0x54, 0x78, 0x78},
      {0x4D, 0x4D, 0x54},
      HeaderOnly,
      {0x54},
  };
  for (const Bytes& pattern : patterns) {
    for (size_t p = 1; p <= 512; p = p < 3 ? p + 1 : (p < 500 ? p + 97 : p + 1)) {
      SCOPED_TRACE(testing::Message() << "pattern of " << pattern.size() << " at " << p);
      Bytes input = Zeros(40 * 512);
      Put(input, 10 * 512 + p - 1, pattern);
      Put(input, 20 * 512 + p - 1, pattern);
      Put(input, 20 * 512 + p + 200, pattern);
      ExpectSame(input);
    }
  }
}

// Start offsets within and outside the input, and final blocks of every
// kind of shortness, a length that is a multiple of 512 among them.
TEST(EngineFastPathEdges, StartOffsetsAndShortFinalBlocks) {
  const Bytes song = Song(1, 3, 50, 9);
  for (size_t tail : {size_t{0}, size_t{1}, size_t{4}, size_t{100}, size_t{508}, size_t{511}}) {
    for (int32_t offset : {0, 1, 4, 300, 511, 512, 513, 5000, 1 << 20, -7}) {
      SCOPED_TRACE(testing::Message() << "tail " << tail << ", offset " << offset);
      Bytes input = Zeros(2 * 512);
      Append(input, song);
      Append(input, Filler(700 * 512 - input.size() + tail, 3));
      WalkOptions options;
      options.startOffset = offset;
      const auto [fast, slow] = ExpectSame(input, options);
      EXPECT_EQ(fast.position, static_cast<int64_t>(input.size()));
    }
  }
  // The whole input is a multiple of 512 long from the start offset.
  for (int32_t offset : {0, 12, 512}) {
    Bytes input = Zeros(static_cast<size_t>(offset) + 300 * 512);
    WalkOptions options;
    options.startOffset = offset;
    const auto [fast, slow] = ExpectSame(input, options);
    EXPECT_EQ(fast.position, static_cast<int64_t>(input.size()));
  }
}

// Files back to back, files separated by long plain runs, and the visual
// dump (with which the fast path is not taken).
TEST(EngineFastPathEdges, FilesBackToBackAndApart) {
  const Bytes a = Song(0, 1, 200, 11);
  const Bytes b = Song(1, 4, 60, 12, true);
  Bytes input;
  for (int k = 0; k < 6; ++k) {
    Append(input, a);
    Append(input, b);
    Append(input, Filler(static_cast<size_t>(k) * 5000, static_cast<uint64_t>(k) + 40));
  }
  Append(input, Zeros(100 * 512));
  const auto [fast, slow] = ExpectSame(input);
  EXPECT_EQ(fast.files.size(), 12u);
  WalkOptions dump;
  dump.visualDump = true;
  ExpectSame(input, dump);
}

// Seeded random inputs: songs composed by the generator's code, filler,
// zero runs and decoys at random places.
TEST(EngineFastPathRandom, SeededInputsGiveTheSameOutcome) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    MidiCompose::Random random(seed * 7919 + 3);
    Bytes input;
    const uint32_t pieces = random.Between(1, 8);
    for (uint32_t k = 0; k < pieces; ++k) {
      switch (random.Below(5)) {
        case 0:
          Append(input, MidiCompose::ComposeSong(MidiCompose::PickShape(random, 20000)));
          break;
        case 1:
          Append(input, Filler(random.Between(0, 40000), random.Next()));
          break;
        case 2:
          Append(input, Zeros(random.Between(0, 3) * 512 + random.Below(512)));
          break;
        case 3: {
          static const Bytes decoys[] = {{0x4D},
                                         {0x4D, 0x54},
                                         {0x4D, 0x54, 0x72, 0x6B},
                                         {0x4D, 0x54, 0x68, 0x64, 0x07},
                                         HeaderOnly,
                                         {0xFF, 0x2F, 0x00}};
          Append(input, decoys[random.Below(6)]);
          break;
        }
        default:
          // Up to a block edge of the input, then a song right behind it.
          input.resize((input.size() / 512 + 1) * 512 - random.Below(6), 0x41);
          Append(input, MidiCompose::ComposeSong(MidiCompose::PickShape(random, 5000)));
          break;
      }
    }
    WalkOptions options;
    if (random.Below(4) == 0) options.startOffset = static_cast<int32_t>(random.Below(3000));
    // The dump blends every block into what its cells show, 8, 10 and 13
    // leaving a cell alone, so a run passed over must blend each of its blocks.
    options.visualDump = random.Below(3) == 0;
    ExpectSame(input, options);
    if (testing::Test::HasFailure()) break;
  }
}

// ESC seen at the end of a passed-over run: the loop stops there, with no
// output open, and the files after it are never found.
TEST(EngineFastPathEscape, EscDuringAPassedOverRunStopsAtItsEnd) {
  const Bytes song = Song(0, 1, 10, 20);
  Bytes input = song;
  Append(input, Zeros(2000 * 512));
  Append(input, song);
  WalkOptions options;
  options.escAfterPolls = 3;
  const Outcome fast = RunOnce(input, true, options);
  EXPECT_EQ(fast.code, 0);
  EXPECT_EQ(fast.files.size(), 1u);
  EXPECT_EQ(fast.foundCount, 1u);
  EXPECT_GT(fast.position, static_cast<int64_t>(song.size()));
  EXPECT_LT(fast.position, static_cast<int64_t>(input.size() / 2));
  // The position stands at a block seam of the walk.
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.fastPath = true;
  r.rig.keys.Add(27, 3);
  EXPECT_EQ(r.Run(), 0);
  EXPECT_EQ(r.Cells(29, 6, 20), "ESC: process aborted");
  EXPECT_EQ(r.rig.Row(10), ClosingLine);
  EXPECT_FALSE(r.p().run.extract.outputOpen);
  EXPECT_EQ(r.p().run.extract.position, fast.position);
  EXPECT_EQ(r.OutputNames(), (std::vector<std::string>{"00000001.MID"}));
}

// Inputs where every position is a candidate of a signature's first bytes:
// "MT" repeated while searching; FF 2F repeated, FF 2F 00 "MTrk" repeated
// and the same with a byte between them inside a file; each ended by an
// end-of-track event, with a second file and final blocks of several
// lengths after it, on every instruction path, with and without the dump.
TEST(EngineFastPathWorst, EveryPositionACandidate) {
  const Bytes header = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
  const Bytes song = Song(0, 1, 30, 5);
  struct Case {
    Bytes lead;
    Bytes unit;
  };
  const std::vector<Case> cases = {
      {{}, {0x4D, 0x54}},
      {{0x20}, {0x4D, 0x54}},
      {{}, {0xFF, 0x2F}},
      {header, {0xFF, 0x2F}},
      {header, {0x2F, 0xFF}},
      {header, {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B}},
      {header, {0xFF, 0x2F, 0x00, 0x01, 0x4D, 0x54, 0x72, 0x6B}},
      {header, {0x4D, 0x54}},
  };
  std::vector<ScanPath> paths = {ScanPath::Plain};
  if (BestScanPath() >= ScanPath::Sse2) paths.push_back(ScanPath::Sse2);
  if (BestScanPath() >= ScanPath::Avx2) paths.push_back(ScanPath::Avx2);
  if (BestScanPath() >= ScanPath::Avx512) paths.push_back(ScanPath::Avx512);
  for (size_t k = 0; k < cases.size(); ++k) {
    for (size_t tail : {size_t{0}, size_t{3}, size_t{700}}) {
      Bytes input = cases[k].lead;
      while (input.size() < 300 * 512 + tail) Append(input, cases[k].unit);
      Append(input, {0xFF, 0x2F, 0x00});
      Append(input, song);
      Append(input, Zeros(tail));
      for (const ScanPath path : paths) {
        for (const bool dump : {false, true}) {
          SCOPED_TRACE(testing::Message() << "case " << k << ", tail " << tail << ", path "
                                          << static_cast<int>(path) << (dump ? ", /V" : ""));
          WalkOptions options;
          options.path = path;
          options.visualDump = dump;
          const auto [fast, slow] = ExpectSame(input, options);
          EXPECT_EQ(fast.foundCount, cases[k].lead.size() > 1 ? 2u : 1u);
          if (testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

// Inside a file, mixtures of events each followed at once by a track tag,
// with fillers of every length between them, and of FF 2F runs, so that
// blocks are cut before every tail position 506..512 and off the 512 grid
// at every phase, across the seams of the read-ahead window; and while
// searching, "MT" runs with a lone 4D between them. Each with and without
// the dump, which must show each block where the walk read it.
TEST(EngineFastPathWorst, BlocksCutAtEveryTailPosition) {
  const Bytes header = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
  const Bytes song = Song(0, 1, 30, 5);
  std::vector<ScanPath> paths = {ScanPath::Plain};
  if (BestScanPath() >= ScanPath::Sse2) paths.push_back(ScanPath::Sse2);
  if (BestScanPath() >= ScanPath::Avx2) paths.push_back(ScanPath::Avx2);
  if (BestScanPath() >= ScanPath::Avx512) paths.push_back(ScanPath::Avx512);
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    MidiCompose::Random random(seed * 31 + 7);
    const bool inFile = seed % 4 != 0;
    Bytes input = inFile ? header : Bytes{0x20};
    while (input.size() < 400 * 512) {
      const uint32_t kind = random.Below(3);
      const size_t count = random.Between(1, 300);
      for (size_t k = 0; k < count; ++k) {
        if (!inFile) {
          Append(input, kind == 0 ? Bytes{0x4D, 0x54} : Bytes{0x4D, 0x54, 0x4D, 0x0D});
        } else if (kind == 0) {
          Append(input, {0xFF, 0x2F});
        } else {
          Append(input, {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B});
          // The dump leaves a cell alone for 8, 10 and 13, so what it
          // shows at the end depends on where earlier blocks stood.
          static constexpr uint8_t Fillers[] = {0x20, 0x0D, 0x0A, 0x08, 0xFF};
          for (uint32_t f = random.Below(10); f > 0; --f) {
            input.push_back(kind == 1 ? Fillers[random.Below(sizeof Fillers)] : 0xFF);
          }
        }
      }
    }
    Append(input, {0xFF, 0x2F, 0x00});
    Append(input, song);
    for (const ScanPath path : paths) {
      for (const bool dump : {false, true}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", path " << static_cast<int>(path)
                                        << (dump ? ", /V" : ""));
        WalkOptions options;
        options.path = path;
        options.visualDump = dump;
        const auto [fast, slow] = ExpectSame(input, options);
        EXPECT_EQ(fast.foundCount, inFile ? 2u : 1u);
        EXPECT_LT(fast.polls * 20, slow.polls);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
}

// Inside a long file the blocks are passed over in runs too; ESC seen at
// the end of one deletes the partial file, as at the end of any block.
TEST(EngineFastPathEscape, EscInsideAFileDeletesItAtTheRunsEnd) {
  const Bytes header = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
  Bytes input = header;
  Append(input, Filler(3000 * 512, 8));
  Append(input, {0xFF, 0x2F, 0x00});
  {
    const auto [fast, slow] = ExpectSame(input);
    EXPECT_LT(fast.polls * 20, slow.polls);
    EXPECT_EQ(fast.files.size(), 1u);
  }
  WalkOptions options;
  options.escAfterPolls = 3;
  const Outcome fast = RunOnce(input, true, options);
  EXPECT_EQ(fast.code, 0);
  EXPECT_TRUE(fast.files.empty());
  EXPECT_EQ(fast.foundCount, 1u);
  EXPECT_GT(fast.position, static_cast<int64_t>(512));
  EXPECT_LT(fast.position, static_cast<int64_t>(input.size() / 2));
}
