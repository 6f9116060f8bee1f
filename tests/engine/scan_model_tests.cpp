// The two scans decide only where a whole signature stands, by a map of the
// block made with vector compares; this holds them, on every instruction
// path the processor has, against a plain step through every position on
// random blocks dense in tag fragments, lead bytes and edges, and on blocks
// where every position is a candidate ("MT" repeated, FF 2F repeated, FF 2F
// 00 "MTrk" repeated and near misses of them), so that every shortcut
// decides exactly as the step-by-step rule does. The block loop's passes
// over whole blocks are held against the same step.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/boundary_detector.h"
#include "tests/support/engine_bytes.h"

namespace {

// The state the scans read and write, and a step-by-step scan over it.
struct Model {
  std::array<uint8_t, BlockSize> data{};
  uint16_t fillCount = 0, writeFrom = 1, writeTo = 0;
  bool headerFound = false, trackFound = false, finishFound = false, outputOpen = false;

  bool At(int p, std::initializer_list<uint8_t> pattern, int n) const {
    if (p + static_cast<int>(pattern.size()) - 1 > n) return false;
    int k = p;
    for (uint8_t byte : pattern) {
      if (data[static_cast<size_t>(k - 1)] != byte) return false;
      ++k;
    }
    return true;
  }

  void Header(int from) {
    const int n = fillCount;
    for (int p = from; p <= n; ++p) {
      if (data[static_cast<size_t>(p - 1)] != 0x4D) continue;
      if (p > 508) {
        fillCount = static_cast<uint16_t>(p - 1);
        return;
      }
      if (At(p, {0x4D, 0x54, 0x68, 0x64, 0x00}, n)) {
        // The block loop opens the output; the scan only marks the header.
        headerFound = true;
        writeFrom = static_cast<uint16_t>(p);
        return;
      }
      if (outputOpen && At(p, {0x4D, 0x54, 0x72, 0x6B}, n)) {
        trackFound = true;
        writeFrom = static_cast<uint16_t>(p);
        return;
      }
    }
    headerFound = false;
  }

  void End(int from) {
    const int n = fillCount;
    for (int p = from; p <= n; ++p) {
      if (data[static_cast<size_t>(p - 1)] != 0xFF) continue;
      if (p >= 506) {
        if (p == 512) {
          fillCount = 511;
          return;
        }
        if (p == 511 && n == 512 && data[511] == 0x2F) {
          fillCount = 510;
          return;
        }
        if (At(p, {0xFF, 0x2F, 0x00}, n)) {
          fillCount = static_cast<uint16_t>(p - 1);
          return;
        }
        continue;
      }
      if (!At(p, {0xFF, 0x2F, 0x00}, n)) continue;
      headerFound = trackFound = false;
      const uint16_t s = writeFrom;
      Header(p + 3);
      if (trackFound) {
        writeFrom = s;
        continue;
      }
      headerFound = trackFound = false;
      finishFound = true;
      writeFrom = s;
      writeTo = fillCount = static_cast<uint16_t>(p + 2);
      return;
    }
    writeTo = 512;
    finishFound = false;
  }
};

// Bytes that make tags, their fragments and near misses likely.
uint8_t DenseByte(MidiCompose::Random& random) {
  static constexpr uint8_t Alphabet[] = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x72, 0x6B,
                                         0xFF, 0x2F, 0x01, 0x2E, 0x4D, 0xFF};
  return random.Below(4) == 0 ? static_cast<uint8_t>(random.Below(256))
                              : Alphabet[random.Below(sizeof Alphabet)];
}

// Units whose repetition makes every position, or every few, a candidate
// of a signature's first bytes or a whole signature.
const std::vector<Bytes>& WorstUnits() {
  static const std::vector<Bytes> units = {
      {0x4D, 0x54},                                      // "MT"
      {0xFF, 0x2F},                                      // FF 2F
      {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B},        // event, "MTrk"
      {0xFF, 0x2F, 0x00, 0x01, 0x4D, 0x54, 0x72, 0x6B},  // a byte between
      {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x68, 0x64, 0x00},  // event, header
      {0x4D, 0x54, 0x68, 0x64, 0x00},                    // headers back to back
      {0x4D, 0x54, 0x72, 0x6B},                          // track tags
      {0x4D, 0x00, 0x00},                                // "M" and a zero 4 on
      {0xFF, 0x2F, 0x00},                                // events back to back
      {0xFF, 0x2F, 0x01},
      {0x4D, 0x54, 0x68, 0x64, 0x01},
  };
  return units;
}

// A random block of one of the kinds above, with a few bytes changed.
std::array<uint8_t, BlockSize> RandomBlock(MidiCompose::Random& random, int round) {
  std::array<uint8_t, BlockSize> data{};
  if (round % 4 == 3) {
    // A run of one lead or second byte, where a scan that steps from lead
    // byte to lead byte would stop everywhere, with a few tags planted.
    static constexpr uint8_t Runs[] = {0x4D, 0xFF, 0x54, 0x2F};
    data.fill(Runs[random.Below(sizeof Runs)]);
    for (uint32_t k = random.Below(3); k > 0; --k) {
      data[random.Below(BlockSize)] = DenseByte(random);
    }
  } else if (round % 4 == 2) {
    const Bytes& unit = WorstUnits()[random.Below(static_cast<uint32_t>(WorstUnits().size()))];
    const size_t phase = random.Below(static_cast<uint32_t>(unit.size()));
    for (size_t k = 0; k < BlockSize; ++k) data[k] = unit[(k + phase) % unit.size()];
    for (uint32_t k = random.Below(4); k > 0; --k) {
      data[random.Below(BlockSize)] = DenseByte(random);
    }
  } else {
    for (uint8_t& byte : data) byte = DenseByte(random);
  }
  return data;
}

constexpr size_t LastHeaderIndex = BlockSize - 4;  // 4D at 509..512 cuts

// The paths this processor can run.
std::vector<ScanPath> Paths() {
  std::vector<ScanPath> paths = {ScanPath::Plain};
  if (BestScanPath() >= ScanPath::Sse2) paths.push_back(ScanPath::Sse2);
  if (BestScanPath() >= ScanPath::Avx2) paths.push_back(ScanPath::Avx2);
  if (BestScanPath() >= ScanPath::Avx512) paths.push_back(ScanPath::Avx512);
  return paths;
}

std::string PathName(ScanPath path) {
  return path == ScanPath::Avx512 ? "AVX-512"
         : path == ScanPath::Avx2 ? "AVX2"
         : path == ScanPath::Sse2 ? "SSE2"
                                  : "plain";
}

// Every end-of-track event at 1..505 of a full block is followed at once by
// a track tag: the cheap test a block inside a file passes.
bool EventsTrackedAtOnce(const uint8_t* d) {
  for (size_t i = 0; i < 505; ++i) {
    if (d[i] != 0xFF || d[i + 1] != 0x2F || d[i + 2] != 0x00) continue;
    if (d[i + 3] != 0x4D || d[i + 4] != 0x54 || d[i + 5] != 0x72 || d[i + 6] != 0x6B) {
      return false;
    }
  }
  return true;
}

struct Walk {
  size_t blocks = 0;
  size_t bytes = 0;
  std::vector<uint16_t> steps;
  bool tracked = false;
};

// The blocks of a run as the walk reads them, one full block at a time from
// the first byte not consumed, up to the first that the cheap test does not
// pass: while searching, one in which the step finds a header tag; inside a
// file (with a header found), one with an event not followed at once by a
// track tag.
Walk ModelWalk(const Bytes& data, size_t maxBlocks, bool inFile) {
  Walk walk;
  while (walk.blocks < maxBlocks && data.size() - walk.bytes >= BlockSize) {
    Model m;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(walk.bytes), BlockSize, m.data.begin());
    m.fillCount = m.writeTo = BlockSize;
    uint16_t step;
    if (inFile) {
      if (!EventsTrackedAtOnce(m.data.data())) break;
      m.outputOpen = m.headerFound = true;
      m.End(1);
      EXPECT_FALSE(m.finishFound);
      step = std::min(m.writeTo, m.fillCount);
      walk.tracked |= m.trackFound;
    } else {
      m.Header(1);
      if (m.headerFound) break;
      step = m.fillCount;
    }
    walk.steps.push_back(step);
    walk.bytes += step;
    ++walk.blocks;
  }
  return walk;
}

// The run PlainRun passes, in the same terms.
Walk FastWalk(const Bytes& data, size_t maxBlocks, bool inFile, ScanPath path) {
  Walk walk;
  std::vector<uint16_t> steps(maxBlocks + 1, 0);
  const PassedRun run = PlainRun(data.data(), data.size(), maxBlocks, {inFile, false, path},
                                 walk.tracked, steps.data());
  walk.blocks = run.blocks;
  walk.bytes = run.bytes;
  steps.resize(run.blocks);
  walk.steps = steps;
  return walk;
}

void ExpectSameWalk(const Bytes& data, size_t maxBlocks, bool inFile, ScanPath path) {
  const Walk model = ModelWalk(data, maxBlocks, inFile);
  const Walk fast = FastWalk(data, maxBlocks, inFile, path);
  ASSERT_EQ(fast.blocks, model.blocks);
  ASSERT_EQ(fast.bytes, model.bytes);
  ASSERT_EQ(fast.steps, model.steps);
  ASSERT_EQ(fast.tracked, model.tracked);
}

// One full block passed by PlainRun alone: whether it passed, and the count
// it consumed.
bool PassesAlone(const std::array<uint8_t, BlockSize>& data, bool inFile, ScanPath path,
                 bool& tracked, uint16_t& consumed) {
  uint16_t step = 0;
  const PassedRun run = PlainRun(data.data(), BlockSize, 1, {inFile, false, path}, tracked, &step);
  EXPECT_EQ(run.bytes, run.blocks == 1 ? step : 0u);
  consumed = step;
  return run.blocks == 1;
}

TEST(EngineScanModel, ScansDecideAsAStepThroughEveryPosition) {
  for (const ScanPath path : Paths()) {
    SCOPED_TRACE("path " + PathName(path));
    ScanBlock b;
    ExtractState x;
    x.scanPath = path;
    MidiCompose::Random random(2024);
    for (int round = 0; round < 20000; ++round) {
      Model m;
      m.data = RandomBlock(random, round);
      // Whole tags near the edges, where the limits are.
      const uint16_t tagAt = static_cast<uint16_t>(random.Between(495, 512));
      const Bytes tag = random.Below(3) == 0   ? Bytes{0x4D, 0x54, 0x68, 0x64, 0x00}
                        : random.Below(2) == 0 ? Bytes{0x4D, 0x54, 0x72, 0x6B}
                                               : Bytes{0xFF, 0x2F, 0x00};
      for (size_t k = 0; k < tag.size() && tagAt + k <= BlockSize; ++k)
        m.data[tagAt - 1 + k] = tag[k];
      // Mostly full blocks; short ones often just below the limits.
      const uint32_t fillKind = random.Below(4);
      m.fillCount = fillKind == 0   ? static_cast<uint16_t>(random.Between(0, 512))
                    : fillKind == 1 ? static_cast<uint16_t>(random.Between(500, 512))
                                    : 512;
      m.writeTo = m.fillCount;
      const bool inFile = random.Below(2) == 0;
      m.outputOpen = inFile;
      m.headerFound = inFile && random.Below(2) == 0;
      m.trackFound = inFile && !m.headerFound;
      m.writeFrom = inFile ? static_cast<uint16_t>(random.Between(1, 512)) : 1;

      b.data = m.data;
      b.fillCount = m.fillCount;
      b.writeFrom = m.writeFrom;
      b.writeTo = m.writeTo;
      x.headerFound = m.headerFound;
      x.trackFound = m.trackFound;
      x.finishFound = false;
      x.outputOpen = m.outputOpen;
      if (inFile) {
        ScanForEnd(b, x, m.writeFrom);
        m.End(m.writeFrom);
      } else {
        ScanForHeader(b, x, 1);
        m.Header(1);
      }
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(b.fillCount, m.fillCount);
      ASSERT_EQ(b.writeFrom, m.writeFrom);
      ASSERT_EQ(b.writeTo, m.writeTo);
      ASSERT_EQ(x.headerFound, m.headerFound);
      ASSERT_EQ(x.trackFound, m.trackFound);
      ASSERT_EQ(x.finishFound, m.finishFound);
      ASSERT_EQ(x.outputOpen, m.outputOpen);
    }
  }
}

// A full block passed over by the block loop consumes what the scan of a
// step through every position consumes, and is passed over exactly when
// that scan neither begins a file (while searching) nor ends one (inside a
// file); inside a file the status it leaves is the step's.
TEST(EngineScanModel, PassesOverBlocksAsAStepThroughEveryPosition) {
  for (const ScanPath path : Paths()) {
    SCOPED_TRACE("path " + PathName(path));
    MidiCompose::Random random(4049);
    for (int round = 0; round < 40000; ++round) {
      Model m;
      m.data = RandomBlock(random, round);
      if (random.Below(3) == 0) {
        // An event and what follows it somewhere in the block.
        static const Bytes events[] = {{0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B},
                                       {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x68, 0x64, 0x00},
                                       {0xFF, 0x2F, 0x00},
                                       {0x4D, 0x54, 0x68, 0x64, 0x00}};
        const Bytes& event = events[random.Below(4)];
        const size_t at = random.Below(BlockSize);
        for (size_t k = 0; k < event.size() && at + k < BlockSize; ++k) m.data[at + k] = event[k];
      }
      m.fillCount = m.writeTo = BlockSize;
      const bool inFile = random.Below(2) == 0;
      SCOPED_TRACE("round " + std::to_string(round) + (inFile ? " in a file" : " searching"));
      if (inFile) {
        m.outputOpen = true;
        m.headerFound = random.Below(2) == 0;
        m.trackFound = !m.headerFound;
        const bool wasHeader = m.headerFound;
        bool tracked = false;
        const uint16_t consumed = PassInFile(m.data.data(), path, tracked);
        bool runTracked = false;
        uint16_t step = 0;
        const bool plain = PassesAlone(m.data, true, path, runTracked, step);
        m.End(1);
        // The cheap test passes exactly the blocks in which each event is
        // followed at once by a track tag, consuming what the step does,
        // with the status it leaves.
        ASSERT_EQ(plain, EventsTrackedAtOnce(m.data.data()));
        if (plain) {
          ASSERT_FALSE(m.finishFound);
          ASSERT_EQ(step, std::min(m.writeTo, m.fillCount));
          ASSERT_EQ(runTracked, tracked);
        }
        if (m.finishFound) {
          ASSERT_EQ(consumed, 0);
          continue;
        }
        ASSERT_EQ(consumed, std::min(m.writeTo, m.fillCount));
        ASSERT_EQ(m.writeFrom, 1);
        // The status after the block: a further track, or as it was.
        ASSERT_EQ(m.trackFound, tracked || !wasHeader);
        ASSERT_EQ(m.headerFound, wasHeader && !tracked);
      } else {
        bool tracked = false;
        uint16_t consumed = 0;
        const bool plain = PassesAlone(m.data, false, path, tracked, consumed);
        m.Header(1);
        // Passed exactly when the step finds no header tag, consuming what
        // it does.
        ASSERT_EQ(plain, !m.headerFound);
        ASSERT_FALSE(tracked);
        if (m.headerFound) continue;
        ASSERT_EQ(consumed, m.fillCount);
      }
    }
  }
}

// A run of blocks passes the cheap test up to the first that does not,
// on every path: every position of a plain block is tried for the bytes
// that stop it, and for those that only cut it, after which the run goes on
// from the cut.
TEST(EngineScanModel, PlainRunsStopAtTheFirstBlockThatIsNot) {
  for (const ScanPath path : Paths()) {
    SCOPED_TRACE("path " + PathName(path));
    const std::vector<Bytes> searching = {
        {0x4D, 0x54, 0x68, 0x64, 0x00}, {0x4D, 0x54}, {0x4D}, {0x4D, 0x54, 0x68, 0x64, 0x01}};
    for (const Bytes& bytes : searching) {
      for (size_t at = 0; at < BlockSize; ++at) {
        Bytes data(4 * BlockSize + 100, 0x20);
        std::copy(bytes.begin(), bytes.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(2 * BlockSize + at));
        SCOPED_TRACE("at " + std::to_string(at) + " searching, " + std::to_string(bytes.size()) +
                     " bytes");
        ExpectSameWalk(data, 8, false, path);
        // A header tag whole in the block stops the run there; one cut
        // stops it at the next block, read from the cut.
        if (bytes.size() == 5 && bytes[4] == 0x00) {
          bool tracked = false;
          std::array<uint16_t, 8> steps{};
          const PassedRun run =
              PlainRun(data.data(), data.size(), 8, {false, false, path}, tracked, steps.data());
          ASSERT_EQ(run.blocks, at < LastHeaderIndex ? 2u : 3u);
          ASSERT_EQ(run.bytes, at < LastHeaderIndex ? 2 * BlockSize : 2 * BlockSize + at);
        }
      }
    }
    // Inside a file: an event ends the file unless a track tag follows it
    // at once, and the tail cuts before an FF at 506..512 that is or may be
    // the start of one.
    const std::vector<Bytes> inFile = {
        {0xFF, 0x2F, 0x00},
        {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72},
        {0xFF, 0x2F, 0x00, 0x20, 0x4D, 0x54, 0x72, 0x6B},
        {0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B},
        {0xFF, 0x2F, 0x01},
        {0xFF, 0x2F},
        {0xFF},
    };
    for (const Bytes& bytes : inFile) {
      for (size_t at = 0; at < BlockSize; ++at) {
        for (const size_t size : {size_t{4} * BlockSize, size_t{4} * BlockSize + 300}) {
          Bytes data(size, 0x20);
          for (size_t k = 0; k < bytes.size() && 2 * BlockSize + at + k < size; ++k) {
            data[2 * BlockSize + at + k] = bytes[k];
          }
          SCOPED_TRACE("at " + std::to_string(at) + " in a file, " + std::to_string(bytes.size()) +
                       " bytes, " + std::to_string(size));
          ExpectSameWalk(data, 8, true, path);
          ExpectSameWalk(data, 3, true, path);
        }
      }
    }
  }
}

// Runs of blocks from random mixtures of the units where every position is
// a candidate, with lead bytes planted at the tails and seams, walked as
// the block loop reads them, on every path.
TEST(EngineScanModel, PlainRunsWalkAsTheStep) {
  for (const ScanPath path : Paths()) {
    SCOPED_TRACE("path " + PathName(path));
    MidiCompose::Random random(77);
    for (int round = 0; round < 6000; ++round) {
      Bytes data;
      const size_t size = random.Between(1, 12) * BlockSize + random.Below(BlockSize);
      while (data.size() < size) {
        const Bytes& unit = WorstUnits()[random.Below(static_cast<uint32_t>(WorstUnits().size()))];
        const size_t phase = random.Below(static_cast<uint32_t>(unit.size()));
        const size_t length = random.Below(4) == 0 ? random.Below(40) : random.Between(200, 3000);
        for (size_t k = 0; k < length && data.size() < size; ++k) {
          data.push_back(unit[(k + phase) % unit.size()]);
        }
        // Now and then a byte of another kind between the units.
        if (random.Below(3) == 0) data.push_back(static_cast<uint8_t>(random.Below(256)));
      }
      data.resize(size);
      // Lead bytes at the tails of the blocks on and off the grid.
      for (uint32_t k = random.Below(6); k > 0; --k) {
        static const Bytes leads[] = {
            {0xFF}, {0xFF, 0x2F}, {0xFF, 0x2F, 0x00}, {0x4D}, {0x4D, 0x54}};
        const Bytes& lead = leads[random.Below(5)];
        const size_t at = random.Below(static_cast<uint32_t>(size / BlockSize + 1)) * BlockSize +
                          random.Between(495, 512) - random.Below(3) * random.Below(8);
        for (size_t j = 0; j < lead.size() && at + j < size; ++j) data[at + j] = lead[j];
      }
      const bool inFile = random.Below(2) == 0;
      const size_t maxBlocks = random.Below(4) == 0 ? random.Between(1, 4) : 64;
      SCOPED_TRACE("round " + std::to_string(round) + (inFile ? " in a file" : " searching"));
      ExpectSameWalk(data, maxBlocks, inFile, path);
    }
  }
}

// Blocks where every position is a candidate, at every phase: the cheap
// test and the pass over the block decide as the step does, and the cheap
// test passes every block in a file that the step does not end in which
// each event is followed at once by a track tag, cut or whole, and every
// block searched that holds no header tag.
TEST(EngineScanModel, WorstBlocksPassAsAStepThroughEveryPosition) {
  for (const ScanPath path : Paths()) {
    SCOPED_TRACE("path " + PathName(path));
    for (const Bytes& unit : WorstUnits()) {
      const bool tagsAtOnce = unit == Bytes{0xFF, 0x2F} || unit == Bytes{0x4D, 0x54} ||
                              unit == Bytes{0xFF, 0x2F, 0x00, 0x4D, 0x54, 0x72, 0x6B};
      for (size_t phase = 0; phase < unit.size(); ++phase) {
        SCOPED_TRACE("unit of " + std::to_string(unit.size()) + ", phase " + std::to_string(phase));
        Model m;
        for (size_t k = 0; k < BlockSize; ++k) m.data[k] = unit[(k + phase) % unit.size()];
        m.fillCount = m.writeTo = BlockSize;
        m.outputOpen = m.trackFound = true;
        bool tracked = false;
        const uint16_t consumed = PassInFile(m.data.data(), path, tracked);
        bool runTracked = false;
        uint16_t step = 0;
        const bool plain = PassesAlone(m.data, true, path, runTracked, step);
        m.End(1);
        ASSERT_EQ(consumed, m.finishFound ? 0 : m.fillCount);
        if (tagsAtOnce) {
          ASSERT_EQ(plain, !m.finishFound);
        } else if (plain) {
          ASSERT_FALSE(m.finishFound);
        }
        if (plain) {
          ASSERT_EQ(step, m.fillCount);
          ASSERT_EQ(runTracked, tracked);
        }
        // While searching, passed exactly when the step finds no header.
        Model h;
        h.data = m.data;
        h.fillCount = h.writeTo = BlockSize;
        bool none = false;
        const bool passed = PassesAlone(h.data, false, path, none, step);
        h.Header(1);
        ASSERT_EQ(passed, !h.headerFound);
        if (passed) {
          ASSERT_EQ(step, h.fillCount);
        }
      }
    }
  }
}

}  // namespace
