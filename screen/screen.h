// Owns the progress screen: the panel's frame and labels, the found count,
// the position and its bar, the elapsed and estimated times, and the visual
// dump. It only reads the engine's records; ProgressState is its own.
#pragma once

#include <cstdint>

#include "platform/clock.h"

struct Context;

struct ProgressState {
  uint8_t barPercent = 0;  // whole percent the bar shows; only grows
  uint16_t lastSlot = 0;   // quarter-second slot of the last time refresh
  ClockTime startTime;     // when the panel was finished
  // Where the scan really began (the start offset, or 0 when it was not
  // used), for the estimate's share.
  int64_t scanStart = 0;
};

void DrawPanelFrame(Context& c);
void DrawPanelText(Context& c);
void ShowFoundCount(Context& c);
void ShowPosition(Context& c);
void StartClock(Context& c);
void NormaliseTime(ClockTime& t);
void ShowTimes(Context& c);
void ShowBlockDump(Context& c);
