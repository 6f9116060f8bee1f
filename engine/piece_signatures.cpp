// Owns the strong signatures of the converted formats (piece_signatures.h):
// a step through every index on the plain path, and 32 indices at a time
// where the processor has AVX2, each format's whole test made only in a
// chunk where the first two bytes of its signature stand.
#include "engine/piece_signatures.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr uint8_t HmpTail[5] = {'M', 'I', 'D', 'I', 'P'};            // "HMI" then "MIDIP"
constexpr uint8_t HmiTail[13] = {'-', 'M', 'I', 'D', 'I', 'S', 'O',  // "HMI" then "-MIDISONG0615"
                                 'N', 'G', '0', '6', '1', '5'};

bool MusAt(const uint8_t* p) {
  return p[0] == 'M' && p[1] == 'U' && p[2] == 'S' && p[3] == 0x1A && p[9] == 0 && p[11] == 0 &&
         p[14] == 0 && p[15] == 0;
}

bool XmiAt(const uint8_t* p) {
  return p[0] == 'F' && p[1] == 'O' && p[2] == 'R' && p[3] == 'M' && p[8] == 'X' && p[10] == 'I';
}

bool CmfAt(const uint8_t* p) {
  return p[0] == 'C' && p[1] == 'T' && p[2] == 'M' && p[3] == 'F' && p[5] == 1 && p[4] <= 1;
}

bool HmiFamilyAt(const uint8_t* p, MusicFormat& format) {
  if (p[0] != 'H' || p[1] != 'M' || p[2] != 'I') return false;
  if (std::memcmp(p + 3, HmpTail, sizeof HmpTail) == 0) {
    format = MusicFormat::Hmp;
    return true;
  }
  if (std::memcmp(p + 3, HmiTail, sizeof HmiTail) == 0) {
    format = MusicFormat::Hmi;
    return true;
  }
  return false;
}

PieceCandidate FirstPlain(const uint8_t* bytes, int from, int to) {
  for (int i = from; i <= to; ++i) {
    MusicFormat format;
    if (PieceSignatureAt(bytes + i, format)) return {i, format};
  }
  return {};
}

bool AnyPairPlain(const uint8_t* d) {
  for (int i = 0; i < 512; ++i) {
    const uint8_t a = d[i];
    const uint8_t b = d[i + 1];
    if ((a == 'M' && b == 'U') || (a == 'F' && b == 'O') || (a == 'H' && b == 'M') ||
        (a == 'C' && b == 'T')) {
      return true;
    }
  }
  return false;
}

#if defined(__SSE2__)
__attribute__((target("avx2"), always_inline)) inline __m256i At(const uint8_t* p, int k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Eq(const uint8_t* p, int k,
                                                                 int byte) {
  return _mm256_cmpeq_epi8(At(p, k), _mm256_set1_epi8(static_cast<char>(byte)));
}

__attribute__((target("avx2"), always_inline)) inline uint32_t Bits(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// The lanes of the 32 indices from p at which each whole test holds; a
// format whose first two bytes stand nowhere in the chunk costs its pair.
__attribute__((target("avx2"))) void ChunkAvx2(const uint8_t* p, uint32_t& mus, uint32_t& xmi,
                                               uint32_t& hmp, uint32_t& hmi, uint32_t& cmf) {
  mus = xmi = hmp = hmi = cmf = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m0 = Eq(p, 0, 'M');
  const __m256i h1 = Eq(p, 1, 'M');
  if (const __m256i pair = _mm256_and_si256(m0, Eq(p, 1, 'U')); !_mm256_testz_si256(pair, pair)) {
    __m256i v = _mm256_and_si256(pair, _mm256_and_si256(Eq(p, 2, 'S'), Eq(p, 3, 0x1A)));
    v = _mm256_and_si256(
        v, _mm256_and_si256(_mm256_cmpeq_epi8(At(p, 9), zero), _mm256_cmpeq_epi8(At(p, 11), zero)));
    v = _mm256_and_si256(v, _mm256_and_si256(_mm256_cmpeq_epi8(At(p, 14), zero),
                                             _mm256_cmpeq_epi8(At(p, 15), zero)));
    mus = Bits(v);
  }
  if (const __m256i pair = _mm256_and_si256(Eq(p, 0, 'F'), Eq(p, 1, 'O'));
      !_mm256_testz_si256(pair, pair)) {
    __m256i v = _mm256_and_si256(pair, _mm256_and_si256(Eq(p, 2, 'R'), Eq(p, 3, 'M')));
    v = _mm256_and_si256(v, _mm256_and_si256(Eq(p, 8, 'X'), Eq(p, 10, 'I')));
    xmi = Bits(v);
  }
  if (const __m256i pair = _mm256_and_si256(Eq(p, 0, 'H'), h1); !_mm256_testz_si256(pair, pair)) {
    const __m256i hmiHead = _mm256_and_si256(pair, Eq(p, 2, 'I'));
    __m256i v = hmiHead;
    for (int k = 0; k < static_cast<int>(sizeof HmpTail); ++k) {
      v = _mm256_and_si256(v, Eq(p, 3 + k, HmpTail[k]));
    }
    hmp = Bits(v);
    v = hmiHead;
    for (int k = 0; k < static_cast<int>(sizeof HmiTail); ++k) {
      v = _mm256_and_si256(v, Eq(p, 3 + k, HmiTail[k]));
    }
    hmi = Bits(v);
  }
  if (const __m256i pair = _mm256_and_si256(Eq(p, 0, 'C'), Eq(p, 1, 'T'));
      !_mm256_testz_si256(pair, pair)) {
    __m256i v = _mm256_and_si256(pair, _mm256_and_si256(Eq(p, 2, 'M'), Eq(p, 3, 'F')));
    v = _mm256_and_si256(v, Eq(p, 5, 1));
    v = _mm256_and_si256(v, _mm256_or_si256(_mm256_cmpeq_epi8(At(p, 4), zero), Eq(p, 4, 1)));
    cmf = Bits(v);
  }
}

__attribute__((target("avx2"))) PieceCandidate FirstAvx2(const uint8_t* bytes, int from, int to) {
  int at = from;
  while (at <= to) {
    // A chunk that would reach past to is moved back to end there; the
    // indices before at that it covers again are left out.
    int base = at;
    if (base + 31 > to) base = to - 31;
    if (base < 0) return FirstPlain(bytes, at, to);
    uint32_t masks[5];
    ChunkAvx2(bytes + base, masks[0], masks[1], masks[2], masks[3], masks[4]);
    const uint32_t keep = ~uint32_t{0} << (at - base);
    static constexpr MusicFormat Formats[5] = {MusicFormat::Mus, MusicFormat::Xmi, MusicFormat::Hmp,
                                               MusicFormat::Hmi, MusicFormat::Cmf};
    PieceCandidate first;
    for (int f = 0; f < 5; ++f) {
      const uint32_t m = masks[f] & keep;
      if (m == 0) continue;
      const int index = base + __builtin_ctz(m);
      if (first.index < 0 || index < first.index) first = {index, Formats[f]};
    }
    if (first.index >= 0) return first;
    at = base + 32;
  }
  return {};
}

__attribute__((target("avx2"), always_inline)) inline __m256i Is(__m256i v, int byte) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(byte)));
}

__attribute__((target("avx2"))) bool AnyPairAvx2(const uint8_t* d) {
  __m256i any = _mm256_setzero_si256();
  for (int at = 0; at < 512; at += 32) {
    const __m256i here = At(d, at);
    const __m256i next = At(d, at + 1);
    const __m256i mu = _mm256_and_si256(Is(here, 'M'), Is(next, 'U'));
    const __m256i fo = _mm256_and_si256(Is(here, 'F'), Is(next, 'O'));
    const __m256i hm = _mm256_and_si256(Is(here, 'H'), Is(next, 'M'));
    const __m256i ct = _mm256_and_si256(Is(here, 'C'), Is(next, 'T'));
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(mu, fo), _mm256_or_si256(hm, ct)));
  }
  return _mm256_testz_si256(any, any) == 0;
}
#endif

}  // namespace

bool PieceSignatureAt(const uint8_t* p, MusicFormat& format) {
  if (MusAt(p)) {
    format = MusicFormat::Mus;
    return true;
  }
  if (XmiAt(p)) {
    format = MusicFormat::Xmi;
    return true;
  }
  if (CmfAt(p)) {
    format = MusicFormat::Cmf;
    return true;
  }
  return HmiFamilyAt(p, format);
}

PieceCandidate FirstPieceCandidate(const uint8_t* bytes, int from, int to, ScanPath path) {
  if (from < 0) from = 0;
  if (to < from) return {};
#if defined(__SSE2__)
  if (path == ScanPath::Avx2) return FirstAvx2(bytes, from, to);
#endif
  (void)path;
  return FirstPlain(bytes, from, to);
}

bool AnyPiecePair(const uint8_t* block, ScanPath path) {
#if defined(__SSE2__)
  if (path == ScanPath::Avx2) return AnyPairAvx2(block);
#endif
  (void)path;
  return AnyPairPlain(block);
}
