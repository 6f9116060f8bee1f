// Owns the maps of the detector's signatures and the cheap tests of whole
// blocks (signature_maps.h).
//
// Both scans first map where each whole signature stands in the block (the
// header tag with its zero byte, the track tag, the end-of-track event), 32
// positions at a time with AVX2 or 16 with SSE2, into one bit per position;
// only the positions of real signatures then reach a decision, so that a
// block full of "MT" or FF 2F costs what any other does. What is decided at
// each of them is the same as stepping through every position. The block
// loop's runs of blocks (PlainRun, PassInFile) decide as the scans do, by
// cheaper tests that most blocks pass: while searching, for the first two
// bytes of the header tag, then for the whole tag; inside a file, for
// end-of-track events not followed at once by a track tag, the only ones
// that may end the file. A block cut at its tail stays in the run, which
// goes on from the cut.
#include "engine/signature_maps.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/piece_signatures.h"
#include "engine/piece_vectors.h"
#include "engine/scan_avx512.h"

namespace {

void MapPlain(const uint8_t* d, SignatureMap& map) {
  map = SignatureMap{};
  for (int i = 0; i < LastHeaderPosition; ++i) {
    const auto w = static_cast<size_t>(i / 64);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (d[i] == Tag0 && d[i + 1] == Tag1) {
      if (d[i + 2] == Header2 && d[i + 3] == Header3 && d[i + 4] == Header4) map.header[w] |= bit;
      if (d[i + 2] == Track2 && d[i + 3] == Track3) map.track[w] |= bit;
    }
    if (d[i] == End0 && d[i + 1] == End1 && d[i + 2] == End2) map.end[w] |= bit;
  }
}

// No pair first, second starting at indices 0..last (last + 1 at most 511).
bool NoPairPlain(const uint8_t* d, int last, uint8_t first, uint8_t second) {
  for (int i = 0; i <= last; ++i) {
    if (d[i] == first && d[i + 1] == second) return false;
  }
  return true;
}

// Every end-of-track event at indices 0..504 is followed at once by a track
// tag; seen is set when there is one.
bool EventsTrackedPlain(const uint8_t* d, bool& seen) {
  for (int i = 0; i < LastEndPosition; ++i) {
    if (d[i] != End0 || d[i + 1] != End1 || d[i + 2] != End2) continue;
    if (d[i + 3] != Tag0 || d[i + 4] != Tag1 || d[i + 5] != Track2 || d[i + 6] != Track3)
      return false;
    seen = true;
  }
  return true;
}

#if defined(__SSE2__)
// Sixteen indices from at: the bits of the header tag, the track tag and the
// end-of-track event standing there. The loads reach at + 20.
void MapChunkSse2(const uint8_t* d, int at, uint32_t& header, uint32_t& track, uint32_t& end) {
  auto load = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at + k)); };
  auto is = [](__m128i v, int byte) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
  };
  const __m128i l0 = load(0), l1 = load(1), l2 = load(2), l3 = load(3), l4 = load(4);
  const __m128i mt = _mm_and_si128(is(l0, Tag0), is(l1, Tag1));
  const __m128i h = _mm_and_si128(_mm_and_si128(mt, is(l2, Header2)),
                                  _mm_and_si128(is(l3, Header3), is(l4, Header4)));
  const __m128i t = _mm_and_si128(mt, _mm_and_si128(is(l2, Track2), is(l3, Track3)));
  const __m128i e = _mm_and_si128(_mm_and_si128(is(l0, End0), is(l1, End1)), is(l2, End2));
  header = static_cast<uint32_t>(_mm_movemask_epi8(h));
  track = static_cast<uint32_t>(_mm_movemask_epi8(t));
  end = static_cast<uint32_t>(_mm_movemask_epi8(e));
}

// Indices 0..479 in thirty chunks, 480..495 in one, and 496..507 from a
// chunk moved back to 492 so that no load reaches past index 511.
void MapSse2(const uint8_t* d, SignatureMap& map) {
  for (int k = 0; k < 32; ++k) {
    uint32_t header, track, end;
    if (k < 31) {
      MapChunkSse2(d, 16 * k, header, track, end);
    } else {
      MapChunkSse2(d, 492, header, track, end);
      header >>= 4;
      track >>= 4;
      end >>= 4;
    }
    const auto w = static_cast<size_t>(k / 4);
    const int shift = 16 * (k % 4);
    if (k % 4 == 0) map.header[w] = map.track[w] = map.end[w] = 0;
    map.header[w] |= uint64_t{header} << shift;
    map.track[w] |= uint64_t{track} << shift;
    map.end[w] |= uint64_t{end} << shift;
  }
}

bool NoPairSse2(const uint8_t* d, int last, uint8_t first, uint8_t second) {
  const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
  const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
  auto pairs = [&](int at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, firsts), _mm_cmpeq_epi8(next, seconds));
  };
  // The last group is moved back to end at last; it repeats some indices.
  __m128i any = pairs(last - 15);
  for (int at = 0; at + 15 < last; at += 32) {
    any = _mm_or_si128(any, pairs(at));
    if (at + 31 < last) any = _mm_or_si128(any, pairs(at + 16));
  }
  return _mm_movemask_epi8(any) == 0;
}

// Indices 0..495 in 31 chunks and 489..504 in one, whose loads reach index
// 510: first for any event, then, only in a block that holds one, for an
// event without a track tag right after it.
bool EventsTrackedSse2(const uint8_t* d, bool& seen) {
  auto is = [](const uint8_t* p, int byte) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                          _mm_set1_epi8(static_cast<char>(byte)));
  };
  auto events = [&](const uint8_t* p) {
    return _mm_and_si128(_mm_and_si128(is(p, End0), is(p + 1, End1)), is(p + 2, End2));
  };
  auto untagged = [&](const uint8_t* p) {
    const __m128i t = _mm_and_si128(_mm_and_si128(is(p + 3, Tag0), is(p + 4, Tag1)),
                                    _mm_and_si128(is(p + 5, Track2), is(p + 6, Track3)));
    return _mm_andnot_si128(t, events(p));
  };
  const uint8_t* last = d + LastEndPosition - 16;
  __m128i any = events(last);
  for (const uint8_t* p = d; p < d + 496; p += 16) any = _mm_or_si128(any, events(p));
  if (_mm_movemask_epi8(any) == 0) return true;
  seen = true;
  __m128i bad = untagged(last);
  for (const uint8_t* p = d; p < d + 496; p += 16) bad = _mm_or_si128(bad, untagged(p));
  return _mm_movemask_epi8(bad) == 0;
}

// The same, 32 indices to a chunk, where the processor has AVX2.
__attribute__((target("avx2"))) void MapAvx2(const uint8_t* d, SignatureMap& map) {
  const __m256i ms = _mm256_set1_epi8(Tag0), ts = _mm256_set1_epi8(Tag1),
                hs = _mm256_set1_epi8(Header2), ds = _mm256_set1_epi8(Header3),
                h4s = _mm256_set1_epi8(Header4), e2s = _mm256_set1_epi8(End2),
                rs = _mm256_set1_epi8(Track2), ks = _mm256_set1_epi8(Track3),
                ffs = _mm256_set1_epi8(static_cast<char>(End0)), slashes = _mm256_set1_epi8(End1);
  // Indices 0..479 in fifteen chunks, and 480..507 from a chunk moved back
  // to 476 so that no load reaches past index 511.
  for (int k = 0; k < 16; ++k) {
    const int at = k < 15 ? 32 * k : 476;
    const auto* p = reinterpret_cast<const __m256i*>(d + at);
    const __m256i l0 = _mm256_loadu_si256(p);
    const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 1));
    const __m256i l2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 2));
    const __m256i l3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 3));
    const __m256i l4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 4));
    const __m256i mt = _mm256_and_si256(_mm256_cmpeq_epi8(l0, ms), _mm256_cmpeq_epi8(l1, ts));
    const __m256i h =
        _mm256_and_si256(_mm256_and_si256(mt, _mm256_cmpeq_epi8(l2, hs)),
                         _mm256_and_si256(_mm256_cmpeq_epi8(l3, ds), _mm256_cmpeq_epi8(l4, h4s)));
    const __m256i t = _mm256_and_si256(
        mt, _mm256_and_si256(_mm256_cmpeq_epi8(l2, rs), _mm256_cmpeq_epi8(l3, ks)));
    const __m256i e = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(l0, ffs), _mm256_cmpeq_epi8(l1, slashes)),
        _mm256_cmpeq_epi8(l2, e2s));
    const int drop = k < 15 ? 0 : 4;
    const int shift = 32 * (k % 2);
    const auto w = static_cast<size_t>(k / 2);
    if (shift == 0) map.header[w] = map.track[w] = map.end[w] = 0;
    map.header[w] |= (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(h))} >> drop) << shift;
    map.track[w] |= (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(t))} >> drop) << shift;
    map.end[w] |= (uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(e))} >> drop) << shift;
  }
}

__attribute__((target("avx2"), always_inline)) inline bool NoPairAvx2(const uint8_t* d, int last,
                                                                      uint8_t first,
                                                                      uint8_t second) {
  const __m256i firsts = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i seconds = _mm256_set1_epi8(static_cast<char>(second));
  auto pairs = [&](int at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts), _mm256_cmpeq_epi8(next, seconds));
  };
  // Two accumulators, and the last group moved back to end at last.
  __m256i a = pairs(last - 31);
  __m256i b = _mm256_setzero_si256();
  int at = 0;
  for (; at + 63 < last; at += 64) {
    a = _mm256_or_si256(a, pairs(at));
    b = _mm256_or_si256(b, pairs(at + 32));
  }
  if (at + 31 < last) a = _mm256_or_si256(a, pairs(at));
  const __m256i any = _mm256_or_si256(a, b);
  return _mm256_testz_si256(any, any) != 0;
}

// The same as a call of its own, for the paths that test one block.
__attribute__((target("avx2"), noinline)) bool NoPairAvx2Call(const uint8_t* d, int last,
                                                              uint8_t first, uint8_t second) {
  return NoPairAvx2(d, last, first, second);
}

// Where the 32 bytes from p equal byte, one lane each.
__attribute__((target("avx2"), always_inline)) inline __m256i IsAvx2(const uint8_t* p, int byte) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                           _mm256_set1_epi8(static_cast<char>(byte)));
}

// Whether chunk sets a lane anywhere in the block: at indices 0..479 in
// fifteen chunks and in one more from lastAt (moved back, where the
// signature's loads would reach past index 511), with two accumulators.
template <typename Chunk>
__attribute__((target("avx2"), always_inline)) inline bool AnyInBlockAvx2(const uint8_t* d,
                                                                          int lastAt, Chunk chunk) {
  __m256i a = chunk(d + lastAt);
  __m256i b = chunk(d + 448);
  for (const uint8_t* p = d; p < d + 448; p += 64) {
    a = _mm256_or_si256(a, chunk(p));
    b = _mm256_or_si256(b, chunk(p + 32));
  }
  const __m256i any = _mm256_or_si256(a, b);
  return _mm256_testz_si256(any, any) == 0;
}

// End-of-track events at the 32 indices from p; the loads reach p + 34.
__attribute__((target("avx2"), always_inline)) inline __m256i EventsAvx2(const uint8_t* p) {
  return _mm256_and_si256(_mm256_and_si256(IsAvx2(p, End0), IsAvx2(p + 1, End1)),
                          IsAvx2(p + 2, End2));
}

// Every end-of-track event at indices 0..504 is followed at once by a
// track tag: the last chunk from 473, whose loads reach index 510.
__attribute__((target("avx2"), always_inline)) inline bool NoUntaggedAvx2(const uint8_t* d) {
  return !AnyInBlockAvx2(
      d, LastEndPosition - 32, [&](const uint8_t* p) __attribute__((target("avx2"))) {
        const __m256i t =
            _mm256_and_si256(_mm256_and_si256(IsAvx2(p + 3, Tag0), IsAvx2(p + 4, Tag1)),
                             _mm256_and_si256(IsAvx2(p + 5, Track2), IsAvx2(p + 6, Track3)));
        return _mm256_andnot_si256(t, EventsAvx2(p));
      });
}

// The same, first for any event at 0..504, then, only in a block that holds
// one, for an event without a track tag right after it.
__attribute__((target("avx2"), always_inline)) inline bool EventsTrackedAvx2(const uint8_t* d,
                                                                             bool& seen) {
  if (!AnyInBlockAvx2(
          d, LastEndPosition - 32, [&](const uint8_t* p) __attribute__((target("avx2"))) {
            return EventsAvx2(p);
          }))
    return true;
  seen = true;
  return NoUntaggedAvx2(d);
}

__attribute__((target("avx2"), noinline)) bool EventsTrackedAvx2Call(const uint8_t* d, bool& seen) {
  return EventsTrackedAvx2(d, seen);
}

// Any end-of-track event at indices 0..479 (the tail's are mapped apart),
// in fifteen chunks whose loads reach index 481.
__attribute__((target("avx2"), always_inline)) inline bool AnyEventAvx2(const uint8_t* d) {
  return AnyInBlockAvx2(
      d, 448, [&](const uint8_t* p) __attribute__((target("avx2"))) { return EventsAvx2(p); });
}

// Any header tag at indices 0..507: the last chunk from 476, whose loads
// reach index 511.
__attribute__((target("avx2"), noinline)) bool AnyHeaderAvx2(const uint8_t* d) {
  return AnyInBlockAvx2(
      d, LastHeaderPosition - 32, [&](const uint8_t* p) __attribute__((target("avx2"))) {
        return _mm256_and_si256(
            _mm256_and_si256(_mm256_and_si256(IsAvx2(p, Tag0), IsAvx2(p + 1, Tag1)),
                             _mm256_and_si256(IsAvx2(p + 2, Header2), IsAvx2(p + 3, Header3))),
            IsAvx2(p + 4, Header4));
      });
}

// No "MT" at indices 0..507 and no 4D at 508..511, the test most blocks
// pass while searching: sixteen chunks of pairs, the last moved back to 476,
// and the tail's 4D bytes from a chunk at 480, all in one accumulated test.
__attribute__((target("avx2"), always_inline)) inline bool NoCandidateAvx2(const uint8_t* d) {
  const __m256i ms = _mm256_set1_epi8(Tag0), ts = _mm256_set1_epi8(Tag1);
  auto pairs = [&](int at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + at + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, ms), _mm256_cmpeq_epi8(next, ts));
  };
  const __m256i tailBytes = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1);
  __m256i a = pairs(LastHeaderPosition - 32);
  __m256i b = _mm256_and_si256(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + TailChunk)), ms),
      tailBytes);
  for (int at = 0; at < 448; at += 64) {
    a = _mm256_or_si256(a, pairs(at));
    b = _mm256_or_si256(b, pairs(at + 32));
  }
  a = _mm256_or_si256(a, pairs(448));
  const __m256i any = _mm256_or_si256(a, b);
  return _mm256_testz_si256(any, any) != 0;
}

// While converting, a searching block's test in one pass over its chunks:
// the pairs of every signature's first two bytes, the header tag's among
// them, at indices 0..511 (the pair at 511 ending on index 512, the next
// block's first byte), and, in a chunk that holds a converted format's
// pair, that format's strong signature at indices up to last. Bit 1 of the
// result for an "MT" anywhere, bit 2 for a strong signature at 0..last.
__attribute__((target("avx2"), always_inline)) inline unsigned SearchCandidatesAvx2(
    const uint8_t* d, int last) {
  __m256i pairs = _mm256_setzero_si256();
  const __m256i piecePairs = _mm256_set1_epi8(PieceVectors::PiecePairs);
  for (int at = 0; at < 512; at += 32) {
    const __m256i here = PieceVectors::PairsAvx2(d + at);
    pairs = _mm256_or_si256(pairs, here);
    if (at <= last && !_mm256_testz_si256(here, piecePairs)) {
      const uint32_t lanes = PieceVectors::StrongAvx2(d + at, here).Any();
      const int room = last - at;
      if ((room >= 31 ? lanes : lanes & ((uint32_t{2} << room) - 1)) != 0) return 2;
    }
  }
  return _mm256_testz_si256(pairs, _mm256_set1_epi8(PieceVectors::PairMT)) ? 0u : 1u;
}

// Where byte stands among the 32 indices of a chunk, one bit each.
__attribute__((target("avx2"), always_inline)) inline uint32_t BytesAt(__m256i chunk, int byte) {
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(static_cast<char>(byte)))));
}

// The run of blocks with OR-accumulated compares, only a block that shows a
// candidate tested for the whole signature. Inside a file the tail of each
// block (indices 480..511, one chunk) is mapped into bits, which give both
// the cut and the events at its seam with the rest of the block.
template <bool InFile, bool Convert>
__attribute__((target("avx2"))) PassedRun RunAvx2(const uint8_t* data, size_t available,
                                                  size_t blocks, bool& tracked, uint16_t* steps) {
  // While converting, a block's last candidates are decided with the bytes
  // after it in view.
  constexpr size_t Reach = BlockSize + (Convert ? PieceLookAhead : 0);
  if (available < Reach) return {};
  const uint8_t* d = data;
  const uint8_t* const last = data + (available - Reach);  // the last start of a block
  uint16_t* step = steps;
  uint16_t* const stepEnd = steps + blocks;
  for (; step != stepEnd && d <= last; d += *step++) {
    if (InFile) {
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + TailChunk));
      const uint32_t ff = BytesAt(tail, End0);
      const uint32_t pair = ff & BytesAt(tail, End1) >> 1;
      const uint32_t event = pair & BytesAt(tail, End2) >> 2;
      // The block is cut before an FF at 506..512 that is or may be the
      // start of an event: a whole one at 506..510, FF 2F at 511, FF at 512.
      const uint32_t cut = (event & 0x3E000000u) | (pair & 0x40000000u) | (ff & 0x80000000u);
      // A block with an event at 481..505 is tested for its tags at once.
      if ((event & 0x01FFFFFFu) != 0 || AnyEventAvx2(d)) {
        if (!NoUntaggedAvx2(d)) break;
        tracked = true;
      }
      *step = static_cast<uint16_t>(cut == 0 ? BlockSize : TailChunk + __builtin_ctz(cut));
    } else if (!Convert) {
      if (NoCandidateAvx2(d)) {
        *step = BlockSize;
        continue;
      }
      // A block with a pair is tested for the whole tag.
      if (!NoPairAvx2(d, LastHeaderPosition - 1, Tag0, Tag1) && AnyHeaderAvx2(d)) break;
      *step = HeaderTailConsumed(d);
    } else {
      // A piece that may begin among the positions consumed is for the
      // block loop to probe; one beyond a cut lies in the next block.
      const uint16_t consumed = HeaderTailConsumed(d);
      const unsigned seen = SearchCandidatesAvx2(d, consumed - 1);
      if (seen == 2) break;
      // An "MT" pair is tested for the whole tag.
      if (seen == 1 && !NoPairAvx2(d, LastHeaderPosition - 1, Tag0, Tag1) && AnyHeaderAvx2(d))
        break;
      *step = consumed;
    }
  }
  return {static_cast<size_t>(step - steps), static_cast<size_t>(d - data)};
}
#endif

}  // namespace

// A full block, while searching, with no header tag in it: how many
// positions the scan consumes. The block is cut before a 4D at 509..512,
// which may begin a tag that runs on into the next block.
uint16_t HeaderTailConsumed(const uint8_t* d) {
  // The first 4D at 509..512, by the word of its four bytes.
  uint32_t word;
  std::memcpy(&word, d + LastHeaderPosition, sizeof word);
  const uint32_t x = word ^ (Tag0 * 0x01010101u);
  const uint32_t lead = (x - 0x01010101u) & ~x & 0x80808080u;
  return static_cast<uint16_t>(lead == 0 ? BlockSize
                                         : LastHeaderPosition + __builtin_ctz(lead) / 8);
}

void MapSignatures(const uint8_t* d, ScanPath path, SignatureMap& map) {
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) {
    return ScanAvx512::Map(d, map.header.data(), map.track.data(), map.end.data());
  }
  if (path == ScanPath::Avx2) return MapAvx2(d, map);
  if (path == ScanPath::Sse2) return MapSse2(d, map);
#endif
  (void)path;
  MapPlain(d, map);
}

bool EventsTracked(const uint8_t* d, ScanPath path, bool& seen) {
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) return ScanAvx512::EventsTracked(d, seen);
  if (path == ScanPath::Avx2) return EventsTrackedAvx2Call(d, seen);
  if (path == ScanPath::Sse2) return EventsTrackedSse2(d, seen);
#endif
  (void)path;
  return EventsTrackedPlain(d, seen);
}

bool NoPair(const uint8_t* d, ScanPath path, int last, uint8_t first, uint8_t second) {
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) return ScanAvx512::NoPair(d, last, first, second);
  if (path == ScanPath::Avx2) return NoPairAvx2Call(d, last, first, second);
  if (path == ScanPath::Sse2) return NoPairSse2(d, last, first, second);
#endif
  (void)path;
  return NoPairPlain(d, last, first, second);
}

#if defined(__SSE2__)
PassedRun PlainRunAvx2(const uint8_t* data, size_t available, size_t blocks, bool inFile,
                       bool convert, bool& tracked, uint16_t* steps) {
  if (inFile) return RunAvx2<true, false>(data, available, blocks, tracked, steps);
  return convert ? RunAvx2<false, true>(data, available, blocks, tracked, steps)
                 : RunAvx2<false, false>(data, available, blocks, tracked, steps);
}
#endif
