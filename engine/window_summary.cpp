// Owns the window summary (window_summary.h): its bits, worked out 64
// bytes at a time with AVX-512BW on the thread that reads ahead (one byte
// at a time for tests elsewhere), and the run of searching blocks that reads
// them.
#include "engine/window_summary.h"

#include <utility>

#include "engine/piece_signatures.h"
#include "engine/signature_maps.h"
#include "formats/format_table.h"
#include "formats/smf.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The bytes a chunk's tests read beyond its first: a chunk of 64 whose
// tests would reach past the bytes summarized has its bit set.
constexpr size_t Reach = 64 + 15;

// Whether a signature the search stops at may begin at p: the header tag's
// 4D and its 68 two on; while converting also each converted format's first
// byte and its gates, the rare bytes its strong signature is first tested
// for (formats/format_table.h). p holds 16 readable bytes.
bool MayBeginAt(const uint8_t* p, bool convert) {
  if (p[0] == SmfHeaderTag[0] && p[2] == SmfHeaderTag[2]) return true;
  if (!convert) return false;
  for (const auto& format : ConvertedFormats) {
    const StrongSignature& s = format.strong;
    bool holds = p[0] == s.value[0];
    for (size_t k = 1; holds && k < s.value.size(); ++k) {
      if (s.gate[k]) holds = (p[k] & s.mask[k]) == s.value[k];
    }
    if (holds) return true;
  }
  return false;
}

void SummarizePlain(const uint8_t* bytes, size_t count, bool convert, uint64_t* words) {
  const size_t chunks = (count + 63) / 64;
  for (size_t w = 0; w < (chunks + 63) / 64; ++w) words[w] = 0;
  for (size_t c = 0; c < chunks; ++c) {
    bool any = c * 64 + Reach > count;
    for (size_t i = c * 64; !any && i < c * 64 + 64; ++i) any = MayBeginAt(bytes + i, convert);
    if (any) words[c / 64] |= uint64_t{1} << (c % 64);
  }
}

#if defined(__SSE2__)
#define FERROLAN_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,bmi2")))

FERROLAN_AVX512 __attribute__((always_inline)) inline __mmask64 IsToo(__mmask64 passed,
                                                                      const uint8_t* p,
                                                                      uint8_t mask, uint8_t value) {
  __m512i bytes = _mm512_loadu_si512(p);
  if (mask != 0xFF) bytes = _mm512_and_si512(bytes, _mm512_set1_epi8(static_cast<char>(mask)));
  return _mm512_mask_cmpeq_epi8_mask(passed, bytes, _mm512_set1_epi8(static_cast<char>(value)));
}

// Format F's first byte and its gates at the 64 indices from p.
template <size_t F>
FERROLAN_AVX512 __attribute__((always_inline)) inline __mmask64 GatesOf(const uint8_t* p,
                                                                        __m512i first) {
  constexpr const StrongSignature& s = ConvertedFormats[F].strong;
  __mmask64 v = _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8(static_cast<char>(s.value[0])));
  for (size_t k = 1; k < s.value.size(); ++k) {
    if (s.gate[k]) v = IsToo(v, p + k, s.mask[k], s.value[k]);
  }
  return v;
}

template <size_t... F>
FERROLAN_AVX512 __attribute__((always_inline)) inline __mmask64 AnyGates(
    const uint8_t* p, __m512i first, std::index_sequence<F...>) {
  return (GatesOf<F>(p, first) | ...);
}

template <bool Convert>
FERROLAN_AVX512 void SummarizeAvx512(const uint8_t* bytes, size_t count, uint64_t* words) {
  const size_t chunks = (count + 63) / 64;
  // The chunks whose tests stay inside the bytes.
  const size_t whole = count >= Reach ? (count - Reach) / 64 + 1 : 0;
  uint64_t word = 0;
  size_t c = 0;
  for (; c < whole; ++c) {
    const uint8_t* p = bytes + c * 64;
    const __m512i first = _mm512_loadu_si512(p);
    const __mmask64 m =
        _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8(static_cast<char>(SmfHeaderTag[0])));
    __mmask64 any = IsToo(m, p + 2, 0xFF, SmfHeaderTag[2]);
    if (Convert) {
      any |= AnyGates(p, first, std::make_index_sequence<ConvertedFormats.size()>{});
    }
    word |= uint64_t{any != 0} << (c % 64);
    if (c % 64 == 63) {
      words[c / 64] = word;
      word = 0;
    }
  }
  for (; c < chunks; ++c) {
    word |= uint64_t{1} << (c % 64);
    if (c % 64 == 63) {
      words[c / 64] = word;
      word = 0;
    }
  }
  if (chunks % 64 != 0) words[chunks / 64] = word;
}
#endif

// Whether any of bits lo..hi is set.
bool AnyBit(const uint64_t* words, size_t lo, size_t hi) {
  for (size_t w = lo / 64; w <= hi / 64; ++w) {
    uint64_t keep = ~uint64_t{0};
    if (w == lo / 64) keep &= ~uint64_t{0} << (lo % 64);
    if (w == hi / 64 && hi % 64 != 63) keep &= (uint64_t{2} << (hi % 64)) - 1;
    if ((words[w] & keep) != 0) return true;
  }
  return false;
}

class SearchSummary final : public WindowMapper {
 public:
  explicit SearchSummary(bool convertIn) : convert(convertIn) {}
  size_t Words(size_t count) const override { return ((count + 63) / 64 + 63) / 64; }
  void Map(const uint8_t* bytes, size_t count, uint64_t* words) const override {
    SummarizeWindow(bytes, count, convert, words);
  }

 private:
  bool convert;
};

}  // namespace

std::shared_ptr<const WindowMapper> SearchSummaryMapper(bool convert, ScanPath path) {
  if (path != ScanPath::Avx512) return nullptr;
  return std::make_shared<SearchSummary>(convert);
}

void SummarizeWindow(const uint8_t* bytes, size_t count, bool convert, uint64_t* words) {
#if defined(__SSE2__)
  if (BestScanPath() == ScanPath::Avx512) {
    return convert ? SummarizeAvx512<true>(bytes, count, words)
                   : SummarizeAvx512<false>(bytes, count, words);
  }
#endif
  SummarizePlain(bytes, count, convert, words);
}

PassedRun SummaryRun(const uint8_t* data, size_t available, size_t blocks, const RunPass& pass,
                     const uint64_t* words, size_t at, size_t count, uint16_t* steps) {
  const size_t reach = BlockSize + (pass.convert ? PieceLookAhead : 0);
  bool tracked = false;
  PassedRun run;
  while (run.blocks < blocks && available - run.bytes >= reach) {
    const uint8_t* d = data + run.bytes;
    const size_t from = at + run.bytes;
    if (from + BlockSize <= count && !AnyBit(words, from / 64, (from + BlockSize - 1) / 64)) {
      const uint16_t consumed = HeaderTailConsumed(d);
      steps[run.blocks++] = consumed;
      run.bytes += consumed;
      continue;
    }
    // Tested in full, as the run without the summary tests it.
    const PassedRun one = PlainRun(d, available - run.bytes, 1, pass, tracked, steps + run.blocks);
    if (one.blocks == 0) break;
    run.blocks += one.blocks;
    run.bytes += one.bytes;
  }
  return run;
}
