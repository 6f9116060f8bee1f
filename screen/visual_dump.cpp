// Owns the visual dump of the block just read: 512 cells in rows 10 to 17,
// eight groups of eight to a row, a wider gap between the two halves.
#include <cstdint>

#include "app/context.h"

void ShowBlockDump(Context& c) {
  TextScreen& s = c.screen;
  const ScanBlock& b = c.block;
  for (int i = 0; i < BlockSize; ++i) {
    const int k = i % 64;
    s.MoveTo(5 + k + k / 8 + k / 32, 10 + i / 64);
    const uint8_t byte = b.data[static_cast<size_t>(i)];
    // The bell is shown as a blank so that it never sounds. 8, 10 and 13
    // only move the cursor and leave their cells as they were; the next
    // byte has its own MoveTo.
    s.WriteChar(i >= b.fillCount || byte == 7 ? uint8_t{' '} : byte);
  }
}
