// The scans' vector tables held against the tables they come from: every
// converted format of formats/format_table.h, and the header tag, the track
// tag and the end-of-track event of formats/smf.h, at the block's first
// indices, at the seams of its 32- and 16-byte chunks and at its last
// index, on every scan path. A format added to the table is tested here with
// no change.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/boundary_detector.h"
#include "engine/piece_signatures.h"
#include "formats/format_table.h"
#include "formats/smf.h"

namespace {

// Indices 0 and 1, either side of the last 64-byte chunk (448), of the last
// 32-byte one (480) and of the last 16-byte one (496), and the last.
constexpr int Indices[] = {0, 1, 447, 448, 479, 480, 495, 496, 511};
constexpr uint8_t Filler = 0xAA;

std::vector<ScanPath> Paths() {
  std::vector<ScanPath> paths = {ScanPath::Plain, ScanPath::Sse2};
  if (BestScanPath() >= ScanPath::Avx2) paths.push_back(ScanPath::Avx2);
  if (BestScanPath() >= ScanPath::Avx512) paths.push_back(ScanPath::Avx512);
  return paths;
}

std::string Named(ScanPath path) {
  return path == ScanPath::Plain  ? "plain"
         : path == ScanPath::Sse2 ? "SSE2"
         : path == ScanPath::Avx2 ? "AVX2"
                                  : "AVX-512";
}

// A block and the bytes after it, filler but for bytes at index at.
template <typename Bytes>
std::vector<uint8_t> BlockWith(const Bytes& bytes, int at) {
  std::vector<uint8_t> block(BlockSize + PieceLookAhead, Filler);
  const auto from = static_cast<size_t>(at);
  for (size_t k = 0; k < bytes.size() && from + k < block.size(); ++k) {
    block[from + k] = static_cast<uint8_t>(bytes[k]);
  }
  return block;
}

// The least bytes that the format's strong signature holds for.
std::array<uint8_t, PieceLookAhead> Least(const StrongSignature& strong) {
  std::array<uint8_t, PieceLookAhead> bytes{};
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = strong.mask[k] == 0 ? Filler : strong.value[k];
  }
  return bytes;
}

TEST(SignatureTable, EveryFormatIsFoundAtTheBlocksEdgesOnEveryPath) {
  for (const FormatEntry& format : ConvertedFormats) {
    const std::array<uint8_t, PieceLookAhead> least = Least(format.strong);
    for (const int at : Indices) {
      const std::vector<uint8_t> block = BlockWith(least, at);
      for (const ScanPath path : Paths()) {
        SCOPED_TRACE(std::string(format.name) + " at index " + std::to_string(at) + ", " +
                     Named(path));
        const PieceCandidate found = FirstPieceCandidate(block.data(), 0, BlockSize - 1, path);
        EXPECT_EQ(found.index, at);
        EXPECT_EQ(found.format, format.id);
        EXPECT_TRUE(AnyPiecePair(block.data(), path));
        // A run of blocks passed over while converting stops at the block,
        // or passes only what comes before the signature, which the next
        // block then begins at or before.
        bool tracked = false;
        uint16_t step = 0;
        const PassedRun run =
            PlainRun(block.data(), block.size(), 1, {false, true, path}, tracked, &step);
        EXPECT_TRUE(run.blocks == 0 || step <= at) << "passed " << step;
      }
    }
  }
}

TEST(SignatureTable, EveryByteOfAStrongSignatureCounts) {
  for (const FormatEntry& format : ConvertedFormats) {
    const std::array<uint8_t, PieceLookAhead> least = Least(format.strong);
    for (size_t k = 0; k < least.size(); ++k) {
      if (format.strong.mask[k] == 0) continue;
      std::array<uint8_t, PieceLookAhead> off = least;
      // The lowest bit the mask keeps, changed.
      off[k] ^= static_cast<uint8_t>(format.strong.mask[k] & -format.strong.mask[k]);
      for (const int at : Indices) {
        const std::vector<uint8_t> block = BlockWith(off, at);
        for (const ScanPath path : Paths()) {
          SCOPED_TRACE(std::string(format.name) + " byte " + std::to_string(k) + " at index " +
                       std::to_string(at) + ", " + Named(path));
          EXPECT_EQ(FirstPieceCandidate(block.data(), 0, BlockSize - 1, path).index, -1);
        }
      }
    }
  }
}

// The detector's maps against the tags of formats/smf.h: where each is
// found whole, and where the block is cut before it instead.
TEST(SignatureTable, TheSmfSignaturesAreMappedAtTheBlocksEdgesOnEveryPath) {
  for (const int at : Indices) {
    const auto position = static_cast<uint16_t>(at + 1);
    for (const ScanPath path : Paths()) {
      SCOPED_TRACE("index " + std::to_string(at) + ", " + Named(path));
      ExtractState x;
      x.scanPath = path;
      ScanBlock b;
      const std::vector<uint8_t> header = BlockWith(SmfHeaderSignature, at);
      std::copy(header.begin(), header.begin() + BlockSize, b.data.begin());
      b.fillCount = b.writeTo = BlockSize;
      ScanForHeader(b, x, 1);
      if (at <= BlockSize - 5) {
        EXPECT_TRUE(x.headerFound);
        EXPECT_EQ(b.writeFrom, position);
      } else {
        EXPECT_FALSE(x.headerFound);
        EXPECT_EQ(b.fillCount, at);  // cut before the tag's first byte
      }
      bool tracked = false;
      uint16_t step = 0;
      const PassedRun searching =
          PlainRun(header.data(), header.size(), 1, {false, false, path}, tracked, &step);
      EXPECT_TRUE(searching.blocks == 0 || step <= at);

      // The track tag, with a file open.
      x = ExtractState{};
      x.scanPath = path;
      x.outputOpen = true;
      const std::vector<uint8_t> track = BlockWith(SmfTrackTag, at);
      std::copy(track.begin(), track.begin() + BlockSize, b.data.begin());
      b.fillCount = b.writeTo = BlockSize;
      b.writeFrom = 1;
      ScanForHeader(b, x, 1);
      EXPECT_EQ(x.trackFound, at <= BlockSize - 5);
      if (x.trackFound) {
        EXPECT_EQ(b.writeFrom, position);
      }

      // The end-of-track event, inside a file: it ends it where the tag
      // that would follow it fits in the block, else the block is cut
      // before it.
      x = ExtractState{};
      x.scanPath = path;
      x.outputOpen = true;
      x.headerFound = true;
      const std::vector<uint8_t> end = BlockWith(SmfEndOfTrack, at);
      std::copy(end.begin(), end.begin() + BlockSize, b.data.begin());
      b.fillCount = b.writeTo = BlockSize;
      b.writeFrom = 1;
      ScanForEnd(b, x, 1);
      const bool ends = at <= BlockSize - 8;
      EXPECT_EQ(x.finishFound, ends);
      if (ends) {
        EXPECT_EQ(b.writeTo, position + 2);
      } else {
        EXPECT_EQ(b.fillCount, at);
      }
      tracked = false;
      EXPECT_EQ(PassInFile(end.data(), path, tracked) == 0, ends);
    }
  }
}

}  // namespace
