// Owns the picker option: choosing the input in the drive selector and the file browser.
#include "app/context.h"

void PickInput(Context&, unsigned&) {}
