// Owns the visual dump of the block just read.
#include "app/context.h"

void ShowBlockDump(Context&) {}
