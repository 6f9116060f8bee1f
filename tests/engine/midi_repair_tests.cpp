// The search for a mend of a damaged file: a table of songs of our own with
// blocks of foreign bytes put where a file system puts its own, on a
// multiple of their size in the input, at every place they can stand; each
// mend must give back the song byte for byte. Then what is not mended, and
// the lengths set right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/midi_repair.h"
#include "tests/support/smf_chunks.h"

namespace {

// Where the song's first byte stands in the input: on no block boundary.
constexpr uint64_t SongAt = 3 * 4096 + 100;

// The offset in the song of the first point at or after from that stands
// on a multiple of size in the input.
uint64_t AlignedAfter(uint64_t from, uint64_t size) {
  const uint64_t input = SongAt + from;
  return from + (size - input % size) % size;
}

// The offset where track k (0-based) of a song begins.
uint64_t TrackStart(const Bytes& song, size_t k) {
  uint64_t at = 14;
  for (size_t i = 0; i < k; ++i) {
    at += 8 + (uint64_t{song[at + 4]} << 24 | uint64_t{song[at + 5]} << 16 |
               uint64_t{song[at + 6]} << 8 | song[at + 7]);
  }
  return at;
}

struct Foreign {
  uint64_t at;  // offset in the song where the block goes
  Bytes bytes;
};

struct RepairCase {
  const char* name;
  Bytes song;
  std::vector<Foreign> blocks;  // in order, each offset in the song as it was
  uint64_t songAt = SongAt;
};

Bytes Damage(const Bytes& song, const std::vector<Foreign>& blocks) {
  Bytes out;
  uint64_t at = 0;
  for (const Foreign& block : blocks) {
    out.insert(out.end(), song.begin() + static_cast<std::ptrdiff_t>(at),
               song.begin() + static_cast<std::ptrdiff_t>(block.at));
    Append(out, block.bytes);
    at = block.at;
  }
  out.insert(out.end(), song.begin() + static_cast<std::ptrdiff_t>(at), song.end());
  return out;
}

// An ext2 indirect block: the numbers of the file's next data blocks,
// little-endian, then zeros.
Bytes IndirectBlock(size_t size, uint32_t first) {
  Bytes out(size, 0);
  for (size_t k = 0; k < 40 && 4 * k + 3 < size; ++k) {
    const uint32_t number = first + static_cast<uint32_t>(k);
    for (size_t b = 0; b < 4; ++b) out[4 * k + b] = static_cast<uint8_t>(number >> (8 * b));
  }
  return out;
}

const std::vector<RepairCase>& RepairCases() {
  static const Bytes three = Song(1, 3, 900, 7);
  static const Bytes one = Song(0, 1, 3000, 9);
  static const std::vector<RepairCase> cases = {
      {"RandomBlockInsideTheFirstTrack", three, {{AlignedAfter(200, 1024), Filler(1024, 1)}}},
      {"IndirectBlockInsideTheLastTrack",
       three,
       {{AlignedAfter(TrackStart(three, 2) + 500, 1024), IndirectBlock(1024, 0x1D2)}}},
      {"ZerosInsideATrack", one, {{AlignedAfter(6000, 4096), Bytes(4096, 0)}}},
      // The song laid so that its second track begins on 8192 in the input.
      {"BlockOf512BetweenTwoTracks",
       three,
       {{TrackStart(three, 1), Filler(512, 2)}},
       8192 - TrackStart(three, 1)},
      {"TwoBlocksInARow",
       one,
       {{AlignedAfter(9000, 1024), IndirectBlock(1024, 0x300)},
        {AlignedAfter(9000, 1024), IndirectBlock(1024, 0x400)}}},
      {"ThreeBlocksApart",
       one,
       {{AlignedAfter(3000, 2048), Filler(2048, 3)},
        {AlignedAfter(9000, 2048), Filler(2048, 4)},
        {AlignedAfter(15000, 2048), Filler(2048, 5)}}},
  };
  return cases;
}

class Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Repair, LeavesOutTheForeignBlocksAndGivesBackTheSongByteForByte) {
  const RepairCase& k = GetParam();
  const std::vector<Foreign>& blocks = k.blocks;
  const uint64_t songAt = k.songAt;
  const Bytes damaged = Damage(k.song, blocks);
  ASSERT_EQ(JudgeMidi(damaged.data(), damaged.size()).verdict, Verdict::Damaged)
      << JudgeMidi(damaged.data(), damaged.size()).reason;
  const MidiRepair repair = FindRepair(damaged.data(), damaged.size(), songAt);
  ASSERT_TRUE(repair.mended);
  EXPECT_TRUE(repair.lengths.empty());
  ASSERT_EQ(repair.leftOut.size(), blocks.size());
  uint64_t shift = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(repair.leftOut[i].at, blocks[i].at + shift);
    EXPECT_EQ(repair.leftOut[i].length, blocks[i].bytes.size());
    EXPECT_EQ((songAt + repair.leftOut[i].at) % repair.leftOut[i].length, 0u);
    shift += blocks[i].bytes.size();
  }
  EXPECT_EQ(MendedBytes(damaged.data(), damaged.size(), repair), k.song);
}

INSTANTIATE_TEST_SUITE_P(Table, Repair, testing::ValuesIn(RepairCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RepairNot, WholeCutNotMidiAndUnalignedFilesAreLeftAsTheyAre) {
  const Bytes song = Song(1, 3, 500, 11);
  EXPECT_FALSE(FindRepair(song.data(), song.size(), SongAt).mended);
  const Bytes cut = Cut(song, 300);
  EXPECT_FALSE(FindRepair(cut.data(), cut.size(), SongAt).mended);
  Bytes notMidi = song;
  notMidi[7] = 7;
  EXPECT_FALSE(FindRepair(notMidi.data(), notMidi.size(), SongAt).mended);
  // A block that stands on no multiple of its size is no file system's.
  const Bytes unaligned = Damage(song, {{AlignedAfter(1000, 1024) + 100, Filler(1024, 6)}});
  const MidiRepair repair = FindRepair(unaligned.data(), unaligned.size(), SongAt);
  EXPECT_FALSE(repair.mended);
  EXPECT_LE(repair.walked, RepairWalkBudget + unaligned.size());
}

TEST(RepairLengths, DeclaredLengthsShortOfTheirEndOfTrackAreSetRight) {
  const Bytes file = Join({Header(1, 2), Chunk("MTrk", Events(), 8), Chunk("MTrk", Events(), 9)});
  const MidiRepair repair = FindRepair(file.data(), file.size(), SongAt);
  ASSERT_TRUE(repair.mended);
  EXPECT_TRUE(repair.leftOut.empty());
  ASSERT_EQ(repair.lengths.size(), 2u);
  EXPECT_EQ(repair.lengths[0].fieldAt, 18u);
  EXPECT_EQ(repair.lengths[0].declared, 8u);
  EXPECT_EQ(repair.lengths[0].actual, 12u);
  EXPECT_EQ(repair.lengths[1].declared, 9u);
  EXPECT_EQ(MendedBytes(file.data(), file.size(), repair), Join({Header(1, 2), Track(), Track()}));
}

}  // namespace
