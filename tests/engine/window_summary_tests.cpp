// The window summary that the thread reading ahead works out: a run of
// searching blocks that looks its bits up passes, stops and cuts exactly
// where the full test does, over bytes dense in every signature's letters,
// from any offset, converting or not; and a clear bit holds no signature's
// start.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/piece_signatures.h"
#include "engine/window_summary.h"
#include "tests/support/engine_bytes.h"

namespace {

// Runs of these, whole signatures among them now and then.
const std::vector<std::string>& Units() {
  static const std::vector<std::string> units = {
      "MT",
      "MTh",
      "M?h",
      std::string("MThd\0", 5),
      std::string("MUS\x1A", 4),
      "FORM",
      "F???????X",
      "HMI",
      "HM",
      std::string("CTMF\x01\x01", 6),
      std::string("C????\x01", 6),
      std::string("MUS\x1A\x10\0\x20\0\x02\0\x00\0\x01\0\0\0", 16),
      "FORM\0\0\0\x20XDIR",
      "HMIMIDIP",
      "HMI-MIDISONG0615",
      " "};
  return units;
}

Bytes Dense(MidiCompose::Random& random, size_t size) {
  Bytes data;
  while (data.size() < size) {
    const std::string& unit = Units()[random.Below(static_cast<uint32_t>(Units().size()))];
    const size_t repeats = random.Below(3) == 0 ? random.Between(20, 400) : random.Between(1, 3);
    for (size_t k = 0; k < repeats && data.size() < size; ++k) {
      for (const char c : unit) {
        if (data.size() < size) data.push_back(static_cast<uint8_t>(c));
      }
    }
    if (random.Below(2) == 0) {
      for (size_t k = random.Between(1, 3000); k > 0 && data.size() < size; --k) {
        data.push_back(static_cast<uint8_t>(random.Below(256)));
      }
    }
  }
  return data;
}

TEST(WindowSummary, SearchingRunsLookedUpThereDecideAsTheFullTest) {
  MidiCompose::Random random(41);
  const ScanPath path = BestScanPath();
  size_t clearBlocks = 0;  // blocks passed by the summary alone
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random.Between(1, 80) * 64 + random.Below(64);
    const Bytes data = Dense(random, size);
    const bool convert = random.Below(2) == 0;
    std::vector<uint64_t> words(((size + 63) / 64 + 63) / 64);
    SummarizeWindow(data.data(), size, convert, words.data());
    const size_t from = random.Below(static_cast<uint32_t>(size));
    const size_t blocks = random.Below(4) == 0 ? random.Between(1, 3) : 64;
    const RunPass pass{false, convert, path};
    std::array<uint16_t, 64> looked{};
    std::array<uint16_t, 64> tested{};
    bool tracked = false;
    const PassedRun a = SummaryRun(data.data() + from, size - from, blocks, pass, words.data(),
                                   from, size, looked.data());
    const PassedRun b =
        PlainRun(data.data() + from, size - from, blocks, pass, tracked, tested.data());
    SCOPED_TRACE(testing::Message() << "round " << round << ", size " << size << ", from " << from
                                    << (convert ? ", converting" : ""));
    ASSERT_EQ(a.blocks, b.blocks);
    ASSERT_EQ(a.bytes, b.bytes);
    ASSERT_EQ(looked, tested);
    for (size_t k = 0, at = from; k < a.blocks; at += looked[k++]) {
      bool clear = at + BlockSize <= size;
      for (size_t i = at; clear && i < at + BlockSize; i += 64)
        clear = (words[i / 4096] >> (i / 64 % 64) & 1) == 0;
      clearBlocks += clear ? 1 : 0;
    }
    // A chunk whose bit is clear holds no start of a signature the search
    // stops at.
    for (size_t i = 0; i + PieceLookAhead <= size; ++i) {
      if ((words[i / 64 / 64] >> (i / 64 % 64) & 1) != 0) continue;
      MusicFormat format;
      const bool header = i + 5 <= size && data[i] == 0x4D && data[i + 1] == 0x54 &&
                          data[i + 2] == 0x68 && data[i + 3] == 0x64 && data[i + 4] == 0;
      ASSERT_FALSE(header) << "a header tag at " << i;
      if (convert) {
        ASSERT_FALSE(PieceSignatureAt(data.data() + i, format)) << "a piece at " << i;
      }
    }
  }
  EXPECT_GT(clearBlocks, 1000u);
}

}  // namespace
