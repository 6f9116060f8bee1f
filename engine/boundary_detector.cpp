// Owns the boundary detector: where an embedded MIDI file begins, goes on and ends within one
// block.
#include "app/context.h"

void ScanForHeader(Context&, uint16_t) {}
void ScanForEnd(Context&, uint16_t) {}
