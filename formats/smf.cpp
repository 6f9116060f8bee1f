// Owns the reading of variable-length numbers (smf.h).
#include "formats/smf.h"

VarLengthRead ReadVarLength(const uint8_t* bytes, size_t count, size_t& at, uint32_t& value) {
  value = 0;
  for (int k = 0; k < 4; ++k) {
    if (at >= count) return VarLengthRead::Short;
    const uint8_t b = bytes[at++];
    // The bytes 81 48 give 1, then 1 << 7 | 0x48 = 200.
    value = value << 7 | (b & 0x7Fu);
    if ((b & 0x80) == 0) return VarLengthRead::Done;
  }
  // All four bytes had the top bit set; at has still moved past them.
  return VarLengthRead::TooLong;
}
