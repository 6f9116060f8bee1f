// Owns the position and the progress bar.
#include "app/context.h"

void ShowPosition(Context&) {}
