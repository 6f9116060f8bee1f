// Owns the panel as the run's observer: what the block loop reports is
// drawn on the panel at the point of the block where it is reported, and
// the ESC poll is answered from the keys. It owns the panel's state
// (ProgressState) and reads the settings and the engine's records only.
#pragma once

#include "base/clock.h"
#include "console/text_screen.h"
#include "engine/records.h"
#include "engine/run_observer.h"
#include "screen/screen.h"

class PanelView final : public RunObserver {
 public:
  PanelView(TextScreen& screenIn, Clock& clockIn, const RunSettings& settingsIn)
      : screen(screenIn), clock(clockIn), settings(settingsIn) {}

  void RunStarting() override;
  void InputOpened(const ExtractState& x) override;
  void OutputOpened(const ExtractState& x) override;
  void StatusChanged(const ExtractState& x) override;
  void BlockRead(const ScanBlock& b) override;
  void BlocksPassed(const uint8_t* blocks, const uint16_t* steps, size_t count) override;
  void PositionMoved(const ExtractState& x) override;
  // ESC waiting: the abort message is shown and the beep sounded.
  bool StopWanted() override;
  void RunEnded(const ExtractState& x) override;
  // A run-time error during the run: its report goes below the panel.
  void MoveBelow();

  ProgressState progress;

 private:
  TextScreen& screen;
  Clock& clock;
  const RunSettings& settings;
  bool clockStarted = false;
};
