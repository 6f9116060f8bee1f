// Owns the vector tables of the converted formats' signatures, made from the
// table of formats (formats/format_table.h) when the program is compiled,
// and the AVX2 tests that both the block loop's cheap test
// (boundary_detector.cpp) and the search for the first piece in a block
// (piece_signatures.cpp) inline: the first two bytes of every signature and
// the header tag's ("MT"), classified at 32 indices at once by their nibbles
// into one bit a pair, and each format's strong signature at the indices
// where its pair stands. A format added to the table is found here with no
// change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "formats/format_table.h"
#include "formats/smf.h"

namespace PieceVectors {

constexpr size_t FormatCount = ConvertedFormats.size();

// The distinct pairs: the header tag's first, then each format's first two
// bytes in the order of the table (formats that share them share a pair).
struct PairList {
  std::array<std::array<uint8_t, 2>, 8> pairs{};
  size_t count = 0;
  std::array<int, FormatCount> ofFormat{};  // the index of each format's pair
};

constexpr PairList MakePairs() {
  PairList list;
  list.pairs[list.count++] = {SmfHeaderTag[0], SmfHeaderTag[1]};
  for (size_t f = 0; f < FormatCount; ++f) {
    const std::array<uint8_t, 2> pair = {static_cast<uint8_t>(ConvertedFormats[f].signature[0]),
                                         static_cast<uint8_t>(ConvertedFormats[f].signature[1])};
    size_t k = 0;
    while (k < list.count && list.pairs[k] != pair) ++k;
    if (k == list.count) list.pairs[list.count++] = pair;
    list.ofFormat[f] = static_cast<int>(k);
  }
  return list;
}
inline constexpr PairList Pairs = MakePairs();
static_assert(Pairs.count <= 8, "a lane holds one bit for each pair: eight pairs at most");

// The bit of each pair in a lane of PairsAvx2.
constexpr int PairMT = 0x01;
constexpr int PairBitOf(size_t format) {
  return 1 << Pairs.ofFormat[format];
}
constexpr int MakePiecePairs() {
  int bits = 0;
  for (size_t f = 0; f < FormatCount; ++f) bits |= PairBitOf(f);
  return bits;
}
constexpr int PiecePairs = MakePiecePairs();

// The bits of the pairs whose first byte (first) or second byte (second) a
// byte is, by its low nibble and by its high: a byte has a pair's bit in both
// tables of its place only when it is that pair's byte there, so a lane's
// bits are exactly the pairs that begin at its index.
struct NibbleTables {
  std::array<uint8_t, 16> firstLow{}, firstHigh{}, secondLow{}, secondHigh{};
};
constexpr NibbleTables MakeNibbles() {
  NibbleTables t;
  for (size_t k = 0; k < Pairs.count; ++k) {
    const auto bit = static_cast<uint8_t>(1 << k);
    const std::array<uint8_t, 2>& pair = Pairs.pairs[k];
    t.firstLow[pair[0] & 0x0F] |= bit;
    t.firstHigh[pair[0] >> 4] |= bit;
    t.secondLow[pair[1] & 0x0F] |= bit;
    t.secondHigh[pair[1] >> 4] |= bit;
  }
  return t;
}
inline constexpr NibbleTables Nibbles = MakeNibbles();

// The most lanes a chunk's strong signatures may need: each format's
// signature at the indices where its pair stands.
struct StrongLanes {
  std::array<uint32_t, FormatCount> of{};
  uint32_t Any() const {
    uint32_t any = 0;
    for (const uint32_t lanes : of) any |= lanes;
    return any;
  }
};

}  // namespace PieceVectors

#if defined(__SSE2__)
#include <immintrin.h>

namespace PieceVectors {

// One of the nibble tables (0 to 3: firstLow, firstHigh, secondLow,
// secondHigh) in both halves, as the shuffle looks up per half; a constant
// of the program, as a table written out by hand would be.
template <int Which, size_t... I>
__attribute__((target("avx2"), always_inline)) inline __m256i Table(std::index_sequence<I...>) {
  constexpr const std::array<uint8_t, 16>& t = Which == 0   ? Nibbles.firstLow
                                               : Which == 1 ? Nibbles.firstHigh
                                               : Which == 2 ? Nibbles.secondLow
                                                            : Nibbles.secondHigh;
  return _mm256_setr_epi8(static_cast<char>(t[I % 16])...);
}
template <int Which>
__attribute__((target("avx2"), always_inline)) inline __m256i Table() {
  return Table<Which>(std::make_index_sequence<32>{});
}

__attribute__((target("avx2"), always_inline)) inline __m256i Classify(__m256i v, __m256i low,
                                                                       __m256i high) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
  const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return _mm256_and_si256(lo, hi);
}

// For each index 0..31 from p, the bits of the pairs that begin there; the
// loads reach p + 32.
__attribute__((target("avx2"), always_inline)) inline __m256i PairsAvx2(const uint8_t* p) {
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return _mm256_and_si256(Classify(here, Table<0>(), Table<1>()),
                          Classify(next, Table<2>(), Table<3>()));
}

// The lanes of pairs that hold bit.
__attribute__((target("avx2"), always_inline)) inline __m256i LanesOf(__m256i pairs, int bit) {
  const __m256i b = _mm256_set1_epi8(static_cast<char>(bit));
  return _mm256_cmpeq_epi8(_mm256_and_si256(pairs, b), b);
}

// The lanes of v whose byte k of format F's strong signature holds, when
// that byte is one of the gates (Gates) or one of the others.
template <size_t F, size_t K, bool Gates>
__attribute__((target("avx2"), always_inline)) inline __m256i TestByte(const uint8_t* p,
                                                                       __m256i v) {
  constexpr const StrongSignature& s = ConvertedFormats[F].strong;
  if constexpr (s.mask[K] == 0 || s.gate[K] != Gates) {
    return v;
  } else {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + K));
    const __m256i want = _mm256_set1_epi8(static_cast<char>(s.value[K]));
    if constexpr (s.mask[K] == 0xFF) {
      return _mm256_and_si256(v, _mm256_cmpeq_epi8(bytes, want));
    } else {
      const __m256i bits = _mm256_set1_epi8(static_cast<char>(s.mask[K]));
      return _mm256_and_si256(v, _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bits), want));
    }
  }
}

// Bytes 2 on of format F's signature; its first two are its pair's.
template <size_t F, bool Gates, size_t... K>
__attribute__((target("avx2"), always_inline)) inline __m256i TestBytes(const uint8_t* p, __m256i v,
                                                                        std::index_sequence<K...>) {
  ((v = TestByte<F, K + 2, Gates>(p, v)), ...);
  return v;
}

// Where format F's strong signature stands among the 32 indices from p,
// given their pairs: the gates first, and only lanes that pass them tested
// whole; a format whose pair stands nowhere there costs a test.
template <size_t F>
__attribute__((target("avx2"), always_inline)) inline uint32_t StrongOf(const uint8_t* p,
                                                                        __m256i pairs) {
  constexpr int bit = PairBitOf(F);
  if (_mm256_testz_si256(pairs, _mm256_set1_epi8(static_cast<char>(bit)))) return 0;
  using Rest = std::make_index_sequence<PieceLookAhead - 2>;
  __m256i v = TestBytes<F, true>(p, LanesOf(pairs, bit), Rest{});
  if (_mm256_testz_si256(v, v)) return 0;
  v = TestBytes<F, false>(p, v, Rest{});
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

template <size_t... F>
__attribute__((target("avx2"), always_inline)) inline StrongLanes StrongEach(
    const uint8_t* p, __m256i pairs, std::index_sequence<F...>) {
  StrongLanes s;
  ((s.of[F] = StrongOf<F>(p, pairs)), ...);
  return s;
}

// Every format's strong signature among the 32 indices from p, given their
// pairs. The loads reach p + 46.
__attribute__((target("avx2"), always_inline)) inline StrongLanes StrongAvx2(const uint8_t* p,
                                                                             __m256i pairs) {
  return StrongEach(p, pairs, std::make_index_sequence<FormatCount>{});
}

}  // namespace PieceVectors
#endif
