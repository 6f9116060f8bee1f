// Owns where the detector's signatures stand in a block (signature_maps.cpp):
// the maps of the header tag, the track tag and the end-of-track event, one
// bit per index, and the cheap tests of whole blocks that the runs of blocks
// passed over are made of, on every scan path. The detector's decisions
// (boundary_detector.cpp) are made from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/boundary_detector.h"
#include "engine/records.h"
#include "formats/smf.h"

// The last position at which the 5-byte header tag fits; a 4D beyond it cuts
// the block so that the tag is read whole in the next block.
constexpr uint16_t LastHeaderPosition = BlockSize - 4;  // 508
// The last position at which an end-of-track event leaves the five positions
// behind it, where a tag right after it would stand, inside the block.
constexpr uint16_t LastEndPosition = BlockSize - 7;  // 505
// The first index of the chunk of 32 that holds a block's tail, where it is
// cut.
constexpr uint16_t TailChunk = BlockSize - 32;  // 480

constexpr int Words = BlockSize / 64;
// One bit per index of the block (index = position - 1).
using BlockBits = std::array<uint64_t, Words>;

// Where each whole signature stands, by the block's bytes alone: the tags
// at indices up to 507 (positions up to 508), the event at indices up to
// 504; fillCount and the scan's start are applied by KeepIndices.
struct SignatureMap {
  BlockBits header{};
  BlockBits track{};
  BlockBits end{};
};

// The bytes of the detector's three signatures (formats/smf.h) as the maps
// test them: the header tag with the first byte of its length, the track
// tag, and the end-of-track event; the two tags share their first two
// bytes, which the maps test once for both.
constexpr uint8_t Tag0 = SmfHeaderSignature[0];
constexpr uint8_t Tag1 = SmfHeaderSignature[1];
constexpr uint8_t Header2 = SmfHeaderSignature[2];
constexpr uint8_t Header3 = SmfHeaderSignature[3];
constexpr uint8_t Header4 = SmfHeaderSignature[4];
constexpr uint8_t Track2 = SmfTrackTag[2];
constexpr uint8_t Track3 = SmfTrackTag[3];
constexpr uint8_t End0 = SmfEndOfTrack[0];
constexpr uint8_t End1 = SmfEndOfTrack[1];
constexpr uint8_t End2 = SmfEndOfTrack[2];
static_assert(SmfTrackTag[0] == Tag0 && SmfTrackTag[1] == Tag1,
              "the maps test the tags' shared first two bytes once");
static_assert(SmfHeaderSignature.size() == 5 && SmfTrackTag.size() == 4 &&
                  SmfEndOfTrack.size() == 3,
              "the maps' reach and the block's cuts are made for these lengths");

// Keeps the bits of indices lo..hi (none when hi < lo).
inline void KeepIndices(BlockBits& bits, int lo, int hi) {
  for (int w = 0; w < Words; ++w) {
    const int first = w * 64;
    const int last = first + 63;
    if (hi < first || lo > last || hi < lo) {
      bits[static_cast<size_t>(w)] = 0;
      continue;
    }
    uint64_t keep = ~uint64_t{0};
    if (lo > first) keep &= ~uint64_t{0} << (lo - first);
    if (hi < last) keep &= (uint64_t{2} << (hi - first)) - 1;
    bits[static_cast<size_t>(w)] &= keep;
  }
}

// The first index at or after from whose bit is set; -1 if none.
inline int FirstIndex(const BlockBits& bits, int from) {
  if (from < 0) from = 0;
  for (int w = from / 64; w < Words; ++w) {
    uint64_t word = bits[static_cast<size_t>(w)];
    if (w == from / 64) word &= ~uint64_t{0} << (from % 64);
    if (word != 0) return w * 64 + __builtin_ctzll(word);
  }
  return -1;
}

inline bool Has(const BlockBits& bits, int index) {
  return (bits[static_cast<size_t>(index / 64)] >> (index % 64) & 1) != 0;
}

// Where each whole signature stands in the block at d, by its bytes alone.
void MapSignatures(const uint8_t* d, ScanPath path, SignatureMap& map);
// Every end-of-track event at indices 0..504 is followed at once by a track
// tag; seen is set when there is one.
bool EventsTracked(const uint8_t* d, ScanPath path, bool& seen);
// No pair first, second starting at indices 0..last (last + 1 at most 511).
bool NoPair(const uint8_t* d, ScanPath path, int last, uint8_t first, uint8_t second);
// A full block, while searching, with no header tag in it: how many
// positions the scan consumes. The block is cut before a 4D at 509..512,
// which may begin a tag that runs on into the next block.
uint16_t HeaderTailConsumed(const uint8_t* d);

#if defined(__SSE2__)
// PlainRun on the AVX2 path (boundary_detector.h), convert already false
// inside a file.
PassedRun PlainRunAvx2(const uint8_t* data, size_t available, size_t blocks, bool inFile,
                       bool convert, bool& tracked, uint16_t* steps);
#endif
