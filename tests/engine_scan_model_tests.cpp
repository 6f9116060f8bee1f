// The two scans jump from lead byte to lead byte; this holds them against a
// plain step through every position on random blocks dense in tag
// fragments, lead bytes and edges, so that every shortcut decides exactly
// as the step-by-step rule does.
#include <gtest/gtest.h>

#include "tests/engine_fixture.h"

namespace {

// The state the scans read and write, and a step-by-step scan over it.
struct Model {
  std::array<uint8_t, BlockSize> data{};
  uint16_t fillCount = 0, writeFrom = 1, writeTo = 0;
  bool headerFound = false, trackFound = false, finishFound = false, outputOpen = false;
  int opened = 0;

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
        headerFound = true;
        writeFrom = static_cast<uint16_t>(p);
        if (!outputOpen) {
          outputOpen = true;
          ++opened;
        }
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

TEST(EngineScanModel, ScansDecideAsAStepThroughEveryPosition) {
  EngineRig r;
  Context& c = r.c();
  MidiCompose::Random random(2024);
  for (int round = 0; round < 20000; ++round) {
    Model m;
    if (round % 4 == 3) {
      // A run of one lead or second byte, where a scan that steps from lead
      // byte to lead byte would stop everywhere, with a few tags planted.
      static constexpr uint8_t Runs[] = {0x4D, 0xFF, 0x54, 0x2F};
      m.data.fill(Runs[random.Below(sizeof Runs)]);
      for (uint32_t k = random.Below(3); k > 0; --k) {
        const auto at = static_cast<size_t>(random.Below(BlockSize));
        m.data[at] = DenseByte(random);
      }
    } else {
      for (uint8_t& byte : m.data) byte = DenseByte(random);
    }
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

    c.block.data = m.data;
    c.block.fillCount = m.fillCount;
    c.block.writeFrom = m.writeFrom;
    c.block.writeTo = m.writeTo;
    c.extract.headerFound = m.headerFound;
    c.extract.trackFound = m.trackFound;
    c.extract.finishFound = false;
    c.extract.outputOpen = m.outputOpen;
    const uint64_t foundBefore = c.extract.foundCount;
    if (inFile) {
      ScanForEnd(c, m.writeFrom);
      m.End(m.writeFrom);
    } else {
      ScanForHeader(c, 1);
      m.Header(1);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(c.block.fillCount, m.fillCount);
    ASSERT_EQ(c.block.writeFrom, m.writeFrom);
    ASSERT_EQ(c.block.writeTo, m.writeTo);
    ASSERT_EQ(c.extract.headerFound, m.headerFound);
    ASSERT_EQ(c.extract.trackFound, m.trackFound);
    ASSERT_EQ(c.extract.finishFound, m.finishFound);
    ASSERT_EQ(c.extract.foundCount - foundBefore, static_cast<uint64_t>(m.opened));
    if (!inFile && c.extract.outputOpen) DiscardOutput(c);
  }
}

}  // namespace
