// Owns the boundary detector: where an embedded MIDI file begins, goes on and
// ends within one block. It keeps no state of its own; everything lives in
// the shared ScanBlock and ExtractState.
//
// A signature that may run across the end of the block is never matched in
// part: the block is cut before its first byte, and the run driver reads it
// again as position 1 of the next block. Only positions 1..fillCount hold
// this block's bytes; a pattern that would reach beyond fillCount does not
// stand there, whatever stale bytes lie behind it.
//
// Both scans make one forward pass over the block. Up to the last position
// where a whole signature fits they look for its first two bytes together
// ("MT" for both tags, FF 2F for the end-of-track event), sixteen positions
// at a time, so that a block full of 4D or FF bytes costs what any other
// does; only beyond it, where a lone lead byte cuts the block, do they look
// for the lead byte alone. What is decided at each candidate is the same as
// stepping through every position.
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "app/context.h"

namespace {

// The last position at which the 5-byte header tag fits; a 4D beyond it cuts
// the block so that the tag is read whole in the next block.
constexpr uint16_t LastHeaderPosition = BlockSize - 4;  // 508
// The last position at which an end-of-track event leaves the five positions
// behind it, where a tag right after it would stand, inside the block.
constexpr uint16_t LastEndPosition = BlockSize - 7;  // 505

template <size_t N>
bool StandsAt(const ScanBlock& block, uint16_t p, const std::array<uint8_t, N>& pattern,
              uint16_t fill) {
  if (p + N - 1 > fill) return false;
  return std::memcmp(block.data.data() + (p - 1), pattern.data(), N) == 0;
}

// The next position at or after from, up to to, that holds byte; 0 if none.
uint16_t FindByte(const ScanBlock& block, uint16_t from, uint16_t to, uint8_t byte) {
  if (from > to) return 0;
  const uint8_t* start = block.data.data() + (from - 1);
  const void* hit = std::memchr(start, byte, static_cast<size_t>(to - from + 1));
  if (hit == nullptr) return 0;
  return static_cast<uint16_t>(static_cast<const uint8_t*>(hit) - block.data.data() + 1);
}

uint16_t Next(uint16_t p) {
  return static_cast<uint16_t>(p + 1);
}

#if defined(__SSE2__)
// Where first stands with second right after it, for the indices begin ..
// last of the block (last at most 507); the index of the first such pair
// plus one (its position), or 0. The indices go in groups, each load of the
// bytes paired with one a byte further on; a group is moved back so that no
// load reaches past the block, and the indices it repeats or that lie past
// last are masked off. A group without a pair costs one test.

// Keeps the bits of indices from skip to keep (either may lie outside 0..63).
uint64_t Within(uint64_t bits, int skip, int keep) {
  if (skip > 63 || keep < 0) return 0;
  if (skip > 0) bits &= ~uint64_t{0} << skip;
  if (keep < 63) bits &= (uint64_t{2} << keep) - 1;
  return bits;
}

uint16_t FindPairSse2(const uint8_t* data, int begin, int last, uint8_t first, uint8_t second) {
  const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
  const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  auto pairs = [&](int at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, firsts), _mm_cmpeq_epi8(next, seconds));
  };
  auto bitsOf = [](__m128i mask) {
    return uint64_t{static_cast<unsigned>(_mm_movemask_epi8(mask))};
  };
  constexpr int LastStart = BlockSize - 65;
  for (int at = begin; at <= last;) {
    const int start = at < LastStart ? at : LastStart;
    const __m128i m0 = pairs(start);
    const __m128i m1 = pairs(start + 16);
    const __m128i m2 = pairs(start + 32);
    const __m128i m3 = pairs(start + 48);
    if (bitsOf(_mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) != 0) {
      const uint64_t bits =
          Within(bitsOf(m0) | bitsOf(m1) << 16 | bitsOf(m2) << 32 | bitsOf(m3) << 48, at - start,
                 last - start);
      if (bits != 0) return static_cast<uint16_t>(start + __builtin_ctzll(bits) + 1);
    }
    at = start + 64;
  }
  return 0;
}

// The same, 32 indices to a load and 128 to a group, where the processor
// has AVX2.
__attribute__((target("avx2"))) uint16_t FindPairAvx2(const uint8_t* data, int begin, int last,
                                                      uint8_t first, uint8_t second) {
  const __m256i firsts = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i seconds = _mm256_set1_epi8(static_cast<char>(second));
  auto pairs = [&](int at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts), _mm256_cmpeq_epi8(next, seconds));
  };
  auto bitsOf = [](__m256i mask) __attribute__((target("avx2"))) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(mask))};
  };
  constexpr int LastStart = BlockSize - 129;
  for (int at = begin; at <= last;) {
    const int start = at < LastStart ? at : LastStart;
    const __m256i m0 = pairs(start);
    const __m256i m1 = pairs(start + 32);
    const __m256i m2 = pairs(start + 64);
    const __m256i m3 = pairs(start + 96);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
    if (!_mm256_testz_si256(any, any)) {
      const int skip = at - start;
      const int keep = last - start;
      const uint64_t low = Within(bitsOf(m0) | bitsOf(m1) << 32, skip, keep);
      if (low != 0) return static_cast<uint16_t>(start + __builtin_ctzll(low) + 1);
      const uint64_t high = Within(bitsOf(m2) | bitsOf(m3) << 32, skip - 64, keep - 64);
      if (high != 0) return static_cast<uint16_t>(start + 64 + __builtin_ctzll(high) + 1);
    }
    at = start + 128;
  }
  return 0;
}
#endif

// The next position at or after from, up to to (at most 508), where first
// stands and second right after it; 0 if none. The byte after to may lie
// past fillCount: the caller still tests the whole signature there.
uint16_t FindPair(const ScanBlock& block, uint16_t from, uint16_t to, uint8_t first,
                  uint8_t second) {
  if (from > to) return 0;
#if defined(__SSE2__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return FindPairAvx2(block.data.data(), from - 1, to - 1, first, second);
  return FindPairSse2(block.data.data(), from - 1, to - 1, first, second);
#else
  for (uint16_t p = FindByte(block, from, to, first); p != 0;
       p = FindByte(block, Next(p), to, first)) {
    if (block.data[p] == second) return p;
  }
  return 0;
#endif
}

}  // namespace

namespace {

// A full block while searching is passed over whole, with no effect but the
// position, exactly when no "MThd" 00 stands at a position up to 508 and no
// 4D stands at 509..512. No "MT" at 1..508 and no 4D at 509..512 is the
// sufficient test made here; it reads only the block's 512 bytes.
bool PlainBlockScalar(const uint8_t* data) {
  for (int i = 0; i < LastHeaderPosition; ++i) {
    if (data[i] == 0x4D && data[i + 1] == 0x54) return false;
  }
  return std::memchr(data + LastHeaderPosition, 0x4D, BlockSize - LastHeaderPosition) == nullptr;
}

#if defined(__SSE2__)
// No "M" at indices 508..511: a test of the four bytes as one word.
bool NoLeadInTail(const uint8_t* block) {
  uint32_t word;
  std::memcpy(&word, block + LastHeaderPosition, sizeof word);
  const uint32_t x = word ^ 0x4D4D4D4Du;
  return ((x - 0x01010101u) & ~x & 0x80808080u) == 0;
}

// Pairs starting at indices 0..507, each load of 32 bytes with one a byte
// further on: fifteen groups from index 0 and one from 476 (which repeats
// some), so that no load reaches past index 508.
__attribute__((target("avx2"))) size_t PlainBlocksAvx2(const uint8_t* data, size_t blocks) {
  const __m256i ms = _mm256_set1_epi8(0x4D);
  const __m256i ts = _mm256_set1_epi8(0x54);
  auto pairs = [&](const uint8_t* at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, ms), _mm256_cmpeq_epi8(next, ts));
  };
  size_t k = 0;
  for (; k < blocks; ++k) {
    const uint8_t* block = data + k * BlockSize;
    if (!NoLeadInTail(block)) break;
    __m256i a = pairs(block + LastHeaderPosition - 32);
    __m256i b = pairs(block);
    for (int at = 32; at < 480; at += 64) {
      a = _mm256_or_si256(a, pairs(block + at));
      b = _mm256_or_si256(b, pairs(block + at + 32));
    }
    const __m256i any = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(any, any)) break;
  }
  return k;
}
#endif

}  // namespace

size_t PlainBlocks(const uint8_t* data, size_t blocks) {
#if defined(__SSE2__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return PlainBlocksAvx2(data, blocks);
#endif
  size_t k = 0;
  while (k < blocks && PlainBlockScalar(data + k * BlockSize)) ++k;
  return k;
}

void ScanForHeader(Context& c, uint16_t from) {
  ScanBlock& b = c.block;
  ExtractState& x = c.extract;
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  // Both tags begin "MT": only there can one stand.
  const uint16_t lastTag = n < LastHeaderPosition ? n : LastHeaderPosition;
  for (uint16_t p = FindPair(b, from, lastTag, 0x4D, 0x54); p != 0;
       p = FindPair(b, Next(p), lastTag, 0x4D, 0x54)) {
    if (StandsAt(b, p, MidiSignatures::HeaderTag, n)) {
      x.headerFound = true;
      b.writeFrom = p;
      if (!x.outputOpen) OpenNextOutput(c);
      return;
    }
    if (x.outputOpen && StandsAt(b, p, MidiSignatures::TrackTag, n)) {
      x.trackFound = true;
      b.writeFrom = p;
      return;
    }
  }
  // A 4D beyond 508 may begin a tag that runs on into the next block.
  const uint16_t cut =
      FindByte(b, from > LastHeaderPosition ? from : Next(LastHeaderPosition), n, 0x4D);
  if (cut != 0) {
    b.fillCount = static_cast<uint16_t>(cut - 1);
    return;
  }
  x.headerFound = false;
}

void ScanForEnd(Context& c, uint16_t from) {
  ScanBlock& b = c.block;
  ExtractState& x = c.extract;
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  const uint16_t lastWhole = n < LastEndPosition ? n : LastEndPosition;
  for (uint16_t p = FindPair(b, from, lastWhole, 0xFF, 0x2F); p != 0;
       p = FindPair(b, Next(p), lastWhole, 0xFF, 0x2F)) {
    if (!StandsAt(b, p, MidiSignatures::EndOfTrack, n)) continue;

    x.headerFound = false;
    x.trackFound = false;
    const uint16_t s = b.writeFrom;
    ScanForHeader(c, static_cast<uint16_t>(p + 3));
    if (x.trackFound) {
      // The file goes on with a further track. The range to write keeps
      // running from where it ran, so an output is always one contiguous run
      // of the input: bytes between the event and a later track tag stay in.
      b.writeFrom = s;
      continue;
    }
    // No track tag first after the event: the file ends with the event's
    // zero byte. A header the inner scan found, or a cut it made, is
    // forgotten; the bytes after the event are read again as the next block.
    x.headerFound = false;
    x.trackFound = false;
    x.finishFound = true;
    b.writeFrom = s;
    b.writeTo = static_cast<uint16_t>(p + 2);
    b.fillCount = static_cast<uint16_t>(p + 2);
    return;
  }
  // Beyond 505 the event, or what may become one, is decided with the bytes
  // after it in view: cut before the FF.
  const uint16_t tailFrom = from > LastEndPosition ? from : Next(LastEndPosition);
  for (uint16_t p = FindByte(b, tailFrom, n, 0xFF); p != 0; p = FindByte(b, Next(p), n, 0xFF)) {
    if (p == BlockSize) {
      b.fillCount = BlockSize - 1;
      return;
    }
    if (p == BlockSize - 1 && n == BlockSize && b.data[BlockSize - 1] == 0x2F) {
      b.fillCount = BlockSize - 2;
      return;
    }
    if (StandsAt(b, p, MidiSignatures::EndOfTrack, n)) {
      b.fillCount = static_cast<uint16_t>(p - 1);
      return;
    }
  }
  b.writeTo = BlockSize;
  x.finishFound = false;
}
