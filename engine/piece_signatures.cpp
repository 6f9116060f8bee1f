// Owns the search for the converted formats' strong signatures in a block
// (piece_signatures.h): a step through every index on the plain path, and 32
// indices at a time where the processor has AVX2 (piece_vectors.h), each
// format's whole test made only in a chunk where the first two bytes of its
// signature stand.
#include "engine/piece_signatures.h"

#include "engine/piece_vectors.h"
#include "engine/scan_avx512.h"

namespace {

PieceCandidate FirstPlain(const uint8_t* bytes, int from, int to) {
  for (int i = from; i <= to; ++i) {
    MusicFormat format;
    if (PieceSignatureAt(bytes + i, format)) return {i, format};
  }
  return {};
}

bool AnyPairPlain(const uint8_t* d) {
  for (int i = 0; i < 512; ++i) {
    for (const FormatEntry& format : ConvertedFormats) {
      if (d[i] == static_cast<uint8_t>(format.signature[0]) &&
          d[i + 1] == static_cast<uint8_t>(format.signature[1])) {
        return true;
      }
    }
  }
  return false;
}

#if defined(__SSE2__)
__attribute__((target("avx2"))) PieceCandidate FirstAvx2(const uint8_t* bytes, int from, int to) {
  int at = from;
  while (at <= to) {
    // A chunk that would reach past to is moved back to end there; the
    // indices before at that it covers again are left out.
    int base = at;
    if (base + 31 > to) base = to - 31;
    if (base < 0) return FirstPlain(bytes, at, to);
    const __m256i pairs = PieceVectors::PairsAvx2(bytes + base);
    if (!_mm256_testz_si256(pairs, _mm256_set1_epi8(PieceVectors::PiecePairs))) {
      const PieceVectors::StrongLanes s = PieceVectors::StrongAvx2(bytes + base, pairs);
      const uint32_t keep = ~uint32_t{0} << (at - base);
      PieceCandidate first;
      for (size_t f = 0; f < s.of.size(); ++f) {
        const uint32_t m = s.of[f] & keep;
        if (m == 0) continue;
        const int index = base + __builtin_ctz(m);
        if (first.index < 0 || index < first.index) first = {index, ConvertedFormats[f].id};
      }
      if (first.index >= 0) return first;
    }
    at = base + 32;
  }
  return {};
}

__attribute__((target("avx2"))) bool AnyPairAvx2(const uint8_t* d) {
  __m256i any = _mm256_setzero_si256();
  for (int at = 0; at < 512; at += 32) any = _mm256_or_si256(any, PieceVectors::PairsAvx2(d + at));
  return _mm256_testz_si256(any, _mm256_set1_epi8(PieceVectors::PiecePairs)) == 0;
}
#endif

}  // namespace

PieceCandidate FirstPieceCandidate(const uint8_t* bytes, int from, int to, ScanPath path) {
  if (from < 0) from = 0;
  if (to < from) return {};
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) return ScanAvx512::FirstPiece(bytes, from, to);
  if (path == ScanPath::Avx2) return FirstAvx2(bytes, from, to);
#endif
  (void)path;
  return FirstPlain(bytes, from, to);
}

bool AnyPiecePair(const uint8_t* block, ScanPath path) {
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) return ScanAvx512::AnyPiecePair(block);
  if (path == ScanPath::Avx2) return AnyPairAvx2(block);
#endif
  (void)path;
  return AnyPairPlain(block);
}
