// Owns the AVX2 tests of the converted formats' signatures that both the
// block loop's cheap test (boundary_detector.cpp) and the search for the
// first piece in a block (piece_signatures.cpp) inline: the first two bytes
// of every signature ("MU", "FO", "HM", "CT") and the header tag's ("MT"),
// classified at 32 indices at once by their nibbles into one bit a pair, and
// each format's strong signature at the indices where its pair stands.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>

namespace PieceVectors {

// The bit of each pair in a lane of PairsAvx2.
constexpr int PairMT = 0x01;
constexpr int PairMU = 0x02;
constexpr int PairFO = 0x04;
constexpr int PairHM = 0x08;
constexpr int PairCT = 0x10;
constexpr int PiecePairs = PairMU | PairFO | PairHM | PairCT;

// The bits of the pairs whose first byte (here) or second byte (next) a
// lane's byte is: one table for its low nibble, one for its high, and the
// byte's bits those both give. First bytes: M (MT, MU), F, H, C, all 4x;
// second bytes: T (MT, CT) and U, 5x; O and M (HM), 4x. No other byte gets
// a bit in both tables, so a pair's lane holds exactly its own bit.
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
  // Indices 0..15 of each table, twice, as the shuffle looks up per half.
  const __m256i firstLow =
      _mm256_setr_epi8(0, 0, 0, PairCT, 0, 0, PairFO, 0, PairHM, 0, 0, 0, 0, PairMT | PairMU, 0, 0,
                       0, 0, 0, PairCT, 0, 0, PairFO, 0, PairHM, 0, 0, 0, 0, PairMT | PairMU, 0, 0);
  const __m256i firstHigh = _mm256_setr_epi8(0, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i secondLow =
      _mm256_setr_epi8(0, 0, 0, 0, PairMT | PairCT, PairMU, 0, 0, 0, 0, 0, 0, 0, PairHM, 0, PairFO,
                       0, 0, 0, 0, PairMT | PairCT, PairMU, 0, 0, 0, 0, 0, 0, 0, PairHM, 0, PairFO);
  const __m256i secondHigh = _mm256_setr_epi8(
      0, 0, 0, 0, PairFO | PairHM, PairMT | PairMU | PairCT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, PairFO | PairHM, PairMT | PairMU | PairCT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  return _mm256_and_si256(Classify(here, firstLow, firstHigh),
                          Classify(next, secondLow, secondHigh));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Is(const uint8_t* p, int k,
                                                                 int byte) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)),
                           _mm256_set1_epi8(static_cast<char>(byte)));
}

// The lanes of pairs that hold bit.
__attribute__((target("avx2"), always_inline)) inline __m256i LanesOf(__m256i pairs, int bit) {
  const __m256i b = _mm256_set1_epi8(static_cast<char>(bit));
  return _mm256_cmpeq_epi8(_mm256_and_si256(pairs, b), b);
}

// Where each format's strong signature stands among the 32 indices from p,
// given their pairs; a format whose pair stands nowhere there costs a test.
// The loads reach p + 46.
struct StrongLanes {
  uint32_t mus = 0, xmi = 0, hmp = 0, hmi = 0, cmf = 0;
  uint32_t Any() const { return mus | xmi | hmp | hmi | cmf; }
};

// Each format is first tested for a byte or two that are rare in text and
// code beside its pair ("MUS" 1A's 1A and the reserved word's last zero,
// the X of "FORM" ... "XDIR", "HMI"'s I and "CTMF"'s version byte); only
// lanes that pass are tested whole.
__attribute__((target("avx2"), always_inline)) inline StrongLanes StrongAvx2(const uint8_t* p,
                                                                             __m256i pairs) {
  StrongLanes s;
  auto bits = [](__m256i v) __attribute__((target("avx2"))) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
  };
  auto none = [](__m256i v) __attribute__((target("avx2"))) {
    return _mm256_testz_si256(v, v);
  };
  const __m256i zero = _mm256_setzero_si256();
  if (!_mm256_testz_si256(pairs, _mm256_set1_epi8(PairMU))) {
    // With the last byte of the reserved word, so that "MUS" 1A repeated
    // is turned down at the gate.
    __m256i v =
        _mm256_and_si256(LanesOf(pairs, PairMU), _mm256_and_si256(Is(p, 3, 0x1A), Is(p, 15, 0)));
    if (!none(v)) {
      v = _mm256_and_si256(v, Is(p, 2, 'S'));
      v = _mm256_and_si256(v, _mm256_and_si256(Is(p, 9, 0), Is(p, 11, 0)));
      v = _mm256_and_si256(v, Is(p, 14, 0));
      s.mus = bits(v);
    }
  }
  if (!_mm256_testz_si256(pairs, _mm256_set1_epi8(PairFO))) {
    __m256i v = _mm256_and_si256(LanesOf(pairs, PairFO), Is(p, 8, 'X'));
    if (!none(v)) {
      v = _mm256_and_si256(v, _mm256_and_si256(Is(p, 2, 'R'), Is(p, 3, 'M')));
      v = _mm256_and_si256(v, Is(p, 10, 'I'));
      s.xmi = bits(v);
    }
  }
  if (!_mm256_testz_si256(pairs, _mm256_set1_epi8(PairHM))) {
    // "HMI" then "MIDIP", or "-MIDISONG0615".
    const __m256i head = _mm256_and_si256(LanesOf(pairs, PairHM), Is(p, 2, 'I'));
    if (!none(head)) {
      static constexpr char Hmp[] = "MIDIP";
      static constexpr char Hmi[] = "-MIDISONG0615";
      __m256i v = head;
      for (int k = 0; k < 5; ++k) v = _mm256_and_si256(v, Is(p, 3 + k, Hmp[k]));
      s.hmp = bits(v);
      v = head;
      for (int k = 0; k < 13; ++k) v = _mm256_and_si256(v, Is(p, 3 + k, Hmi[k]));
      s.hmi = bits(v);
    }
  }
  if (!_mm256_testz_si256(pairs, _mm256_set1_epi8(PairCT))) {
    __m256i v = _mm256_and_si256(LanesOf(pairs, PairCT), Is(p, 5, 1));
    if (!none(v)) {
      v = _mm256_and_si256(v, _mm256_and_si256(Is(p, 2, 'M'), Is(p, 3, 'F')));
      v = _mm256_and_si256(
          v, _mm256_or_si256(_mm256_cmpeq_epi8(
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4)), zero),
                             Is(p, 4, 1)));
      s.cmf = bits(v);
    }
  }
  return s;
}

}  // namespace PieceVectors
#endif
