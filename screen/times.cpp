// Owns the run clock and the elapsed and estimated times.
#include "app/context.h"

void StartClock(Context&) {}
void NormaliseTime(ClockTime&) {}
void ShowTimes(Context&) {}
