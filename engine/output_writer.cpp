// Owns the output writer: numbered output names, creation, the per-block write, closing and
// discarding.
#include "app/context.h"

void OpenNextOutput(Context&) {}
void WriteRange(Context&) {}
void CloseOutput(Context&) {}
void DiscardOutput(Context&) {}
