// Owns the panel's answers to the block loop (panel_view.h).
#include "screen/panel_view.h"

#include "console/key_codes.h"
#include "console/speaker_signals.h"

void PanelView::RunStarting() {
  DrawPanelFrame(screen, settings.visualDump);
}

void PanelView::InputOpened(const ExtractState& x) {
  const int64_t scanStart = progress.scanStart;
  DrawPanelText(screen, progress, settings, x);
  // The times are the run's: the clock starts with its first input, and the
  // estimate's share is measured from where that one began.
  if (clockStarted) progress.scanStart = scanStart;
  if (!clockStarted) StartClock(progress, clock.TimeOfDay());
  clockStarted = true;
}

void PanelView::OutputOpened(const ExtractState& x) {
  ShowFoundCount(screen, x.foundCount);
}

void PanelView::StatusChanged(const ExtractState& x) {
  ShowStatus(screen, progress.status, x);
}

void PanelView::BlockRead(const ScanBlock& b) {
  if (settings.visualDump) ShowBlockDump(screen, progress.dump, b);
}

// Each block passed over is shown in the dump as the walk shows each block
// it reads: whole, from where the one before it stopped being consumed.
// Blocks that lie back to back are shown together.
void PanelView::BlocksPassed(const uint8_t* blocks, const uint16_t* steps, size_t count) {
  if (!settings.visualDump) return;
  size_t from = 0;
  size_t run = 0;
  size_t at = 0;
  for (size_t k = 0; k < count; ++k) {
    ++run;
    at += steps[k];
    if (steps[k] != BlockSize || k + 1 == count) {
      ShowBlockDumps(screen, progress.dump, blocks + from, run);
      from = at;
      run = 0;
    }
  }
}

void PanelView::PositionMoved(const ExtractState& x) {
  ShowPosition(screen, progress, x);
  ShowTimes(screen, progress, x, clock.TimeOfDay());
}

bool PanelView::StopWanted() {
  while (screen.KeyWaiting()) {
    const int code = screen.GetKey();
    if (code == KeyExtended) {
      // The first half of an extended key: its scan code is no character,
      // even where it equals 27, so it is taken and dropped with it.
      if (screen.KeyWaiting()) screen.GetKey();
      continue;
    }
    if (code == KeyEscape) {
      ShowAbortMessage(screen);
      Beep(screen);
      return true;
    }
  }
  return false;
}

void PanelView::RunEnded(const ExtractState&) {
  ShowClosingLine(screen, settings.visualDump);
}

void PanelView::MoveBelow() {
  MoveBelowPanel(screen, settings.visualDump);
}
