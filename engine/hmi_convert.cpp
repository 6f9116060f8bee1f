// Owns the probe and the converter of HMI pieces (music_formats.h).
// Not built yet: no piece of the format is taken.
#include "engine/music_formats.h"

PieceProbe ProbeHmi(const uint8_t*, size_t, uint64_t) {
  return {};
}

Conversion ConvertHmi(const uint8_t*, size_t) {
  Conversion none;
  none.problem = "not converted";
  return none;
}
