// Owns the visual dump of the block just read: 512 cells in rows 10 to 17,
// eight groups of eight to a row, a wider gap between the two halves.
//
// What the cells show is kept in DumpCells, updated for every block and
// written into the cells only when they can be seen (every block where the
// cells are read at any time, once a frame on a terminal): each byte of the
// block replaces its cell's character, the bell and the positions past
// fillCount as a blank, while 8, 10 and 13 leave their cell as it was, since
// for WriteChar they only move the cursor.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "screen/screen.h"

namespace {

constexpr int Cells = BlockSize;
constexpr int LastRow = 17;

int ColumnOf(int i) {
  const int k = i % 64;
  return 5 + k + k / 8 + k / 32;
}

// Blends the block into what the cells show, 16 bytes at a time with no
// branch on the data, so that a dump of every block costs little beside the
// scan. A mask lane is all ones where its condition holds.
using Bytes = uint8_t __attribute__((vector_size(16)));

Bytes Splat(uint8_t value) {
  Bytes v = {};
  return v + value;
}

Bytes Lanes() {
  Bytes v;
  for (int i = 0; i < 16; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

Bytes Equal(Bytes a, uint8_t value) {
  return reinterpret_cast<Bytes>(a == Splat(value));
}

void Blend(std::array<uint8_t, BlockSize>& shown, const std::array<uint8_t, BlockSize>& data,
           int fill) {
  const Bytes lanes = Lanes();
  for (int at = 0; at < Cells; at += 16) {
    Bytes byte;
    Bytes old;
    std::memcpy(&byte, data.data() + at, sizeof byte);
    std::memcpy(&old, shown.data() + at, sizeof old);
    // The lanes whose position lies past fill hold nothing of this block.
    const int inside = fill - at;
    Bytes outside = Splat(0);
    if (inside <= 0) {
      outside = Splat(0xFF);
    } else if (inside < 16) {
      outside = reinterpret_cast<Bytes>(lanes >= Splat(static_cast<uint8_t>(inside)));
    }
    const Bytes keep = ~outside & (Equal(byte, 8) | Equal(byte, 10) | Equal(byte, 13));
    const Bytes blankIt = outside | Equal(byte, 7);
    const Bytes fresh = (blankIt & Splat(' ')) | (~blankIt & byte);
    const Bytes next = (keep & old) | (~keep & fresh);
    std::memcpy(shown.data() + at, &next, sizeof next);
  }
}

#if defined(__SSE2__)
// A whole block, 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2"))) void BlendWholeAvx2(uint8_t* shown, const uint8_t* data) {
  const __m256i bell = _mm256_set1_epi8(7);
  const __m256i back = _mm256_set1_epi8(8);
  const __m256i lineFeed = _mm256_set1_epi8(10);
  const __m256i carriageReturn = _mm256_set1_epi8(13);
  const __m256i blank = _mm256_set1_epi8(' ');
  for (int at = 0; at < Cells; at += 32) {
    const __m256i byte = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shown + at));
    const __m256i keep = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(byte, back), _mm256_cmpeq_epi8(byte, lineFeed)),
        _mm256_cmpeq_epi8(byte, carriageReturn));
    const __m256i fresh = _mm256_blendv_epi8(byte, blank, _mm256_cmpeq_epi8(byte, bell));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shown + at),
                        _mm256_blendv_epi8(fresh, old, keep));
  }
}
#endif

void BlendBlock(std::array<uint8_t, BlockSize>& shown, const std::array<uint8_t, BlockSize>& data,
                int fill) {
#if defined(__SSE2__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && fill == BlockSize) {
    BlendWholeAvx2(shown.data(), data.data());
    return;
  }
#endif
  Blend(shown, data, fill);
}

// The cursor where writing the block's last byte leaves it: after its cell,
// or moved by it when it is 8, 10 or 13. Drawn at once or not, the cells are
// written from what they show, which may end elsewhere.
void PlaceCursorAfter(TextScreen& screen, uint8_t last) {
  const int column = ColumnOf(Cells - 1);
  if (last == 8) {
    screen.MoveTo(column - 1, LastRow);
  } else if (last == 10) {
    screen.MoveTo(column, LastRow + 1);
  } else if (last == 13) {
    screen.MoveTo(1, LastRow);
  } else {
    screen.MoveTo(column + 1, LastRow);
  }
}

}  // namespace

void DumpCells::DrawLate(TextScreen& screen) {
  for (int i = 0; i < Cells; ++i) {
    screen.MoveTo(ColumnOf(i), 10 + i / 64);
    // 13 (a cell never written) writes nothing.
    screen.WriteChar(shown[static_cast<size_t>(i)]);
  }
}

void ShowBlockDump(TextScreen& screen, DumpCells& dump, const ScanBlock& b) {
  BlendBlock(dump.shown, b.data, b.fillCount);
  screen.DrawLate(dump);
  PlaceCursorAfter(screen, b.fillCount >= Cells ? b.data[Cells - 1] : uint8_t{' '});
}

void ShowBlockDumps(TextScreen& screen, DumpCells& dump, const uint8_t* blocks, size_t count) {
  if (count == 0) return;
  std::array<uint8_t, BlockSize>& shown = dump.shown;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* block = blocks + i * BlockSize;
#if defined(__SSE2__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
      BlendWholeAvx2(shown.data(), block);
      continue;
    }
#endif
    std::array<uint8_t, BlockSize> copy;
    std::memcpy(copy.data(), block, BlockSize);
    Blend(shown, copy, BlockSize);
  }
  screen.DrawLate(dump);
  PlaceCursorAfter(screen, blocks[count * BlockSize - 1]);
}
