// Owns the AVX-512BW block tests (scan_avx512.h). A compare of 64 bytes
// gives a mask of 64 bits at once, and a compare under a mask keeps only
// the lanes that passed the compares before it, so a signature of n bytes
// is n loads and n compares a chunk, with no step to turn vectors into bits.
// Where a signature's loads would reach past the bytes a caller guarantees,
// the block's last chunk is moved back and its lanes shifted into place, as
// the AVX2 forms do.
#include "engine/scan_avx512.h"

#include <array>
#include <utility>

#include "engine/piece_vectors.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ScanAvx512 {

#if defined(__SSE2__)
namespace {

#define FERROLAN_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2")))
#define FERROLAN_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2"), always_inline)) inline

using Mask = uint64_t;

// The last index at which the 5-byte header tag is tested, and the last at
// which an end-of-track event is (the five positions behind it, where a
// track tag right after it would stand, inside the block).
constexpr int LastHeaderIndex = 507;
constexpr int LastEndIndex = 504;
// The first index of the block's last whole chunk of 64.
constexpr int TailChunk = 448;
// Lanes 0..59 of the last chunk: the header tag's indices 448..507.
constexpr Mask TagLanes = (Mask{1} << 60) - 1;

FERROLAN_AVX512_INLINE Mask Is(const uint8_t* p, uint8_t byte) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), _mm512_set1_epi8(static_cast<char>(byte)));
}

// The lanes of passed that also hold byte at p.
FERROLAN_AVX512_INLINE Mask IsToo(Mask passed, const uint8_t* p, uint8_t byte) {
  return _mm512_mask_cmpeq_epi8_mask(passed, _mm512_loadu_si512(p),
                                     _mm512_set1_epi8(static_cast<char>(byte)));
}

// Each signature at the 64 indices from p; the loads reach p + 67, p + 66
// and p + 65.
FERROLAN_AVX512_INLINE Mask HeadersAt(const uint8_t* p) {
  Mask m = IsToo(Is(p, 0x4D), p + 1, 0x54);
  m = IsToo(m, p + 2, 0x68);
  m = IsToo(m, p + 3, 0x64);
  return IsToo(m, p + 4, 0x00);
}

FERROLAN_AVX512_INLINE Mask EventsAt(const uint8_t* p) {
  return IsToo(IsToo(Is(p, 0xFF), p + 1, 0x2F), p + 2, 0x00);
}

// Events not followed at once by a track tag; the loads reach p + 69.
FERROLAN_AVX512_INLINE Mask UntaggedAt(const uint8_t* p) {
  const Mask events = EventsAt(p);
  Mask tagged = IsToo(events, p + 3, 0x4D);
  tagged = IsToo(tagged, p + 4, 0x54);
  tagged = IsToo(tagged, p + 5, 0x72);
  tagged = IsToo(tagged, p + 6, 0x6B);
  return events & ~tagged;
}

// Any header tag at indices 0..507: the last chunk from 444, whose loads
// reach index 511.
FERROLAN_AVX512 __attribute__((noinline)) bool AnyHeader(const uint8_t* d) {
  Mask any = HeadersAt(d + LastHeaderIndex - 63);
  for (int at = 0; at < TailChunk; at += 64) any |= HeadersAt(d + at);
  return any != 0;
}

// Every event at indices 0..504 is tagged: the last chunk from 441, whose
// loads reach index 510.
FERROLAN_AVX512_INLINE bool NoUntagged(const uint8_t* d) {
  Mask any = UntaggedAt(d + LastEndIndex - 63);
  for (int at = 0; at < TailChunk; at += 64) any |= UntaggedAt(d + at);
  return any == 0;
}

FERROLAN_AVX512_INLINE bool EventsTrackedInline(const uint8_t* d, bool& seen) {
  Mask any = EventsAt(d + LastEndIndex - 63);
  for (int at = 0; at < TailChunk; at += 64) any |= EventsAt(d + at);
  if (any == 0) return true;
  seen = true;
  return NoUntagged(d);
}

// The pairs of the converted formats' and the header tag's first two bytes,
// one bit each (piece_vectors.h), classified by their nibbles.
FERROLAN_AVX512_INLINE __m512i Classify(__m512i v, __m512i low, __m512i high) {
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i lo = _mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble));
  const __m512i hi = _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
  return _mm512_and_si512(lo, hi);
}

// One of the nibble tables (0 to 3: firstLow, firstHigh, secondLow,
// secondHigh) in each 128-bit lane, as the shuffle looks up per lane; a
// constant of the program, which the scan keeps in a register.
template <int Which, size_t... I>
FERROLAN_AVX512_INLINE __m512i Table(std::index_sequence<I...>) {
  using PieceVectors::Nibbles;
  constexpr const std::array<uint8_t, 16>& t = Which == 0   ? Nibbles.firstLow
                                               : Which == 1 ? Nibbles.firstHigh
                                               : Which == 2 ? Nibbles.secondLow
                                                            : Nibbles.secondHigh;
  // _mm512_set_epi8 takes the last byte first.
  return _mm512_set_epi8(static_cast<char>(t[(63 - I) % 16])...);
}
template <int Which>
FERROLAN_AVX512_INLINE __m512i Table() {
  return Table<Which>(std::make_index_sequence<64>{});
}

// For each index 0..63 from p, the bits of the pairs that begin there; the
// loads reach p + 64.
FERROLAN_AVX512_INLINE __m512i PairsAt(const uint8_t* p) {
  return _mm512_and_si512(Classify(_mm512_loadu_si512(p), Table<0>(), Table<1>()),
                          Classify(_mm512_loadu_si512(p + 1), Table<2>(), Table<3>()));
}

FERROLAN_AVX512_INLINE Mask LanesOf(__m512i pairs, int bit) {
  return _mm512_test_epi8_mask(pairs, _mm512_set1_epi8(static_cast<char>(bit)));
}

// The lanes of v whose byte k of format F's strong signature holds, when
// that byte is one of the gates (Gates) or one of the others.
template <size_t F, size_t K, bool Gates>
FERROLAN_AVX512_INLINE Mask TestByte(const uint8_t* p, Mask v) {
  constexpr const StrongSignature& s = ConvertedFormats[F].strong;
  if constexpr (s.mask[K] == 0 || s.gate[K] != Gates) {
    return v;
  } else if constexpr (s.mask[K] == 0xFF) {
    return IsToo(v, p + K, s.value[K]);
  } else {
    const __m512i bytes =
        _mm512_and_si512(_mm512_loadu_si512(p + K), _mm512_set1_epi8(static_cast<char>(s.mask[K])));
    return _mm512_mask_cmpeq_epi8_mask(v, bytes, _mm512_set1_epi8(static_cast<char>(s.value[K])));
  }
}

template <size_t F, bool Gates, size_t... K>
FERROLAN_AVX512_INLINE Mask TestBytes(const uint8_t* p, Mask v, std::index_sequence<K...>) {
  ((v = TestByte<F, K + 2, Gates>(p, v)), ...);
  return v;
}

// Where format F's strong signature stands among the 64 indices from p,
// given their pairs: the gates first, and only lanes that pass them tested
// whole. The loads reach p + 78.
template <size_t F>
FERROLAN_AVX512_INLINE Mask StrongOf(const uint8_t* p, __m512i pairs) {
  using Rest = std::make_index_sequence<PieceLookAhead - 2>;
  Mask v = LanesOf(pairs, PieceVectors::PairBitOf(F));
  if (v == 0) return 0;
  v = TestBytes<F, true>(p, v, Rest{});
  if (v == 0) return 0;
  return TestBytes<F, false>(p, v, Rest{});
}

struct Strong {
  std::array<Mask, PieceVectors::FormatCount> of{};
  Mask Any() const {
    Mask any = 0;
    for (const Mask lanes : of) any |= lanes;
    return any;
  }
};

template <size_t... F>
FERROLAN_AVX512_INLINE Strong StrongEach(const uint8_t* p, __m512i pairs,
                                         std::index_sequence<F...>) {
  Strong s;
  ((s.of[F] = StrongOf<F>(p, pairs)), ...);
  return s;
}

FERROLAN_AVX512_INLINE Strong StrongAt(const uint8_t* p, __m512i pairs) {
  return StrongEach(p, pairs, std::make_index_sequence<PieceVectors::FormatCount>{});
}

// A converting search's test of one block in one pass: 2 for a strong
// signature at indices up to last, else 1 for an "MT" pair anywhere in
// 0..511 (the pair at 511 ending on index 512), else 0.
FERROLAN_AVX512_INLINE unsigned SearchCandidates(const uint8_t* d, int last) {
  Mask mt = 0;
  const __m512i piecePairs = _mm512_set1_epi8(PieceVectors::PiecePairs);
  for (int at = 0; at < 512; at += 64) {
    const __m512i here = PairsAt(d + at);
    mt |= LanesOf(here, PieceVectors::PairMT);
    if (at <= last && _mm512_test_epi8_mask(here, piecePairs) != 0) {
      const Mask lanes = StrongAt(d + at, here).Any();
      const int room = last - at;
      if ((room >= 63 ? lanes : lanes & ((Mask{2} << room) - 1)) != 0) return 2;
    }
  }
  return mt != 0 ? 1u : 0u;
}

// Where 4D stands at indices 508..511, one bit each from bit 0.
FERROLAN_AVX512_INLINE Mask TailCuts(const uint8_t* d) {
  return Is(d + TailChunk, 0x4D) >> 60;
}

FERROLAN_AVX512_INLINE uint16_t Consumed(Mask tailCuts) {
  return static_cast<uint16_t>(tailCuts == 0 ? 512
                                             : LastHeaderIndex + 1 + __builtin_ctzll(tailCuts));
}

template <bool InFile, bool Convert>
FERROLAN_AVX512 PassedRun RunOf(const uint8_t* data, size_t available, size_t blocks, bool& tracked,
                                uint16_t* steps) {
  constexpr size_t Reach = 512 + (Convert ? PieceLookAhead : 0);
  if (available < Reach) return {};
  const uint8_t* d = data;
  const uint8_t* const last = data + (available - Reach);  // the last start of a block
  uint16_t* step = steps;
  uint16_t* const stepEnd = steps + blocks;
  for (; step != stepEnd && d <= last; d += *step++) {
    if (InFile) {
      // The last chunk from one load: its events at 448..509, the pair at
      // 510 and the FF at 511 that cut the block, and those at 448..504
      // that are tested with the rest.
      const uint8_t* t = d + TailChunk;
      const __m512i tail = _mm512_loadu_si512(t);
      const Mask ff = _mm512_cmpeq_epi8_mask(tail, _mm512_set1_epi8(static_cast<char>(0xFF)));
      const Mask pair = ff & _mm512_cmpeq_epi8_mask(tail, _mm512_set1_epi8(0x2F)) >> 1;
      const Mask event = pair & _mm512_cmpeq_epi8_mask(tail, _mm512_setzero_si512()) >> 2;
      const Mask cut =
          (event & (Mask{0x1F} << 57)) | (pair & (Mask{1} << 62)) | (ff & (Mask{1} << 63));
      Mask events = event & ((Mask{1} << 57) - 1);
      for (int at = 0; at < TailChunk; at += 64) events |= EventsAt(d + at);
      if (events != 0) {
        if (!NoUntagged(d)) break;
        tracked = true;
      }
      *step = static_cast<uint16_t>(cut == 0 ? 512 : TailChunk + __builtin_ctzll(cut));
    } else if (!Convert) {
      // The tag's first and third bytes, 4D ? 68, at 0..507, and the 4D at
      // 508..511: the last chunk's from its one load, the third byte two
      // lanes on. Bytes between the two leave "MT" repeated out of the
      // whole test, which random bytes pass as often as the pair "MT".
      const Mask m = Is(d + TailChunk, 0x4D);
      Mask pairs = m & (Is(d + TailChunk, 0x68) >> 2) & TagLanes;
      for (int at = 0; at < TailChunk; at += 64) pairs |= IsToo(Is(d + at, 0x4D), d + at + 2, 0x68);
      const Mask cuts = m >> 60;
      if (pairs == 0 && cuts == 0) {
        *step = 512;
        continue;
      }
      // A block with a pair is tested for the whole tag.
      if (pairs != 0 && AnyHeader(d)) break;
      *step = Consumed(cuts);
    } else {
      // A piece that may begin among the positions consumed is for the
      // block loop to probe; one beyond a cut lies in the next block.
      const uint16_t consumed = Consumed(TailCuts(d));
      const unsigned seen = SearchCandidates(d, consumed - 1);
      if (seen == 2) break;
      if (seen == 1 && AnyHeader(d)) break;
      *step = consumed;
    }
  }
  return {static_cast<size_t>(step - steps), static_cast<size_t>(d - data)};
}

}  // namespace

FERROLAN_AVX512 void Map(const uint8_t* d, uint64_t* header, uint64_t* track, uint64_t* end) {
  // Indices 0..447 in seven chunks, and 448..507 from a chunk moved back to
  // 444 so that no load reaches past index 511.
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = d + (k < 7 ? 64 * k : LastHeaderIndex - 63);
    const int drop = k < 7 ? 0 : 4;
    const Mask mt = IsToo(Is(p, 0x4D), p + 1, 0x54);
    const Mask h = IsToo(IsToo(IsToo(mt, p + 2, 0x68), p + 3, 0x64), p + 4, 0x00);
    const Mask t = IsToo(IsToo(mt, p + 2, 0x72), p + 3, 0x6B);
    header[k] = h >> drop;
    track[k] = t >> drop;
    end[k] = EventsAt(p) >> drop;
  }
}

FERROLAN_AVX512 bool EventsTracked(const uint8_t* d, bool& seen) {
  return EventsTrackedInline(d, seen);
}

FERROLAN_AVX512 bool NoPair(const uint8_t* d, int last, uint8_t first, uint8_t second) {
  // The last chunk moved back to end at last; it repeats some indices.
  Mask any = IsToo(Is(d + last - 63, first), d + last - 62, second);
  for (int at = 0; at + 63 < last; at += 64) any |= IsToo(Is(d + at, first), d + at + 1, second);
  return any == 0;
}

PassedRun Run(const uint8_t* data, size_t available, size_t blocks, bool inFile, bool convert,
              bool& tracked, uint16_t* steps) {
  if (inFile) return RunOf<true, false>(data, available, blocks, tracked, steps);
  return convert ? RunOf<false, true>(data, available, blocks, tracked, steps)
                 : RunOf<false, false>(data, available, blocks, tracked, steps);
}

FERROLAN_AVX512 PieceCandidate FirstPiece(const uint8_t* bytes, int from, int to) {
  int at = from;
  while (at <= to) {
    // A chunk that would reach past to is moved back to end there; the
    // indices before at that it covers again are left out.
    int base = at;
    if (base + 63 > to) base = to - 63;
    if (base < 0) return FirstPieceCandidate(bytes, at, to, ScanPath::Avx2);
    const __m512i pairs = PairsAt(bytes + base);
    if (_mm512_test_epi8_mask(pairs, _mm512_set1_epi8(PieceVectors::PiecePairs)) != 0) {
      const Strong s = StrongAt(bytes + base, pairs);
      const Mask keep = ~Mask{0} << (at - base);
      PieceCandidate first;
      for (size_t f = 0; f < s.of.size(); ++f) {
        const Mask m = s.of[f] & keep;
        if (m == 0) continue;
        const int index = base + __builtin_ctzll(m);
        if (first.index < 0 || index < first.index) first = {index, ConvertedFormats[f].id};
      }
      if (first.index >= 0) return first;
    }
    at = base + 64;
  }
  return {};
}

FERROLAN_AVX512 bool AnyPiecePair(const uint8_t* block) {
  Mask any = 0;
  for (int at = 0; at < 512; at += 64) {
    any |= _mm512_test_epi8_mask(PairsAt(block + at), _mm512_set1_epi8(PieceVectors::PiecePairs));
  }
  return any != 0;
}

#undef FERROLAN_AVX512
#undef FERROLAN_AVX512_INLINE
#endif

}  // namespace ScanAvx512
