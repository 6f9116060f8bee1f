// Owns the progress line: while no panel is drawn (standard output
// redirected to a file or a pipe into tee, or a terminal the panel is not
// drawn on, or one that shrank too small for the panel during the run) but
// standard error is a terminal, one line there shows how far the run has
// come, as dd status=progress and pv do, in the figures the panel shows:
//
//    37% 1610612736 of 4294967296 bytes, 12 found, 00:00:07 elapsed, 00:00:19 estimated
//    11% 50000000000 bytes of 409600 MB, 3 found, 00:01:40 elapsed, 00:15:00 estimated
//    37% 153600 of 409600 MB, 9 found, 00:05:33 elapsed, 00:15:00 estimated
//
// It is rewritten in place with a carriage return at most UpdatesPerSecond
// times a second, cut to the terminal's width, written only while the
// program is in the terminal's foreground (a job sent to the background
// leaves the shell's lines alone), and blanked out at the end. Standing in
// for a panel, it is written only while the panel's back end cannot show
// the cells; the panel's redraw when they can again clears it away. It is an
// observer of the run, told where the position moved after each block, and
// keeps only its own state.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "console/text_screen.h"
#include "engine/run_observer.h"

class ProgressLine final : public RunObserver {
 public:
  static constexpr uint64_t UpdatesPerSecond = 10;
  static constexpr uint64_t UpdateIntervalMs = 1000 / UpdatesPerSecond;

  // Standard error a terminal.
  static bool Wanted();

  ProgressLine(int fdIn, Clock& clockIn) : fd(fdIn), clock(clockIn) {}
  // The panel drawn by backend (console.h's parts say one is) keeps the
  // terminal while it can show its cells.
  void StandInFor(const ScreenBackend& backend) { panel = &backend; }
  ~ProgressLine() { Erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void RunStarting() override {}
  // The estimate is the run's: measured from where its first input began.
  void InputOpened(const ExtractState& x) override {
    if (!inputSeen) scanStart = RunPosition(x);
    inputSeen = true;
  }
  void OutputOpened(const ExtractState&) override {}
  void StatusChanged(const ExtractState&) override {}
  void BlockRead(const ScanBlock&) override {}
  void BlocksPassed(const uint8_t*, const uint16_t*, size_t) override {}
  void PositionMoved(const ExtractState& x) override;
  bool StopWanted() override { return false; }
  void RunEnded(const ExtractState&) override {}
  // Blanks the line out and puts the cursor back at its start; nothing
  // more is written after it.
  void Erase();

  // The line's text for the run's state, elapsedMs after the first block,
  // for a scan that began at scanStart.
  static std::string Text(const ExtractState& x, int64_t scanStart, uint64_t elapsedMs);

 private:
  void Put(const std::string& text);
  bool Foreground() const;
  // No panel stands on the terminal; where one did, the line it cleared
  // away on its way back is forgotten.
  bool PanelAway();
  size_t Width() const;

  int fd;
  Clock& clock;
  const ScreenBackend* panel = nullptr;  // the panel stood in for, if any
  bool started = false;
  bool ended = false;
  bool broken = false;  // a write failed: the terminal is gone
  uint64_t startMs = 0;
  uint64_t lastMs = 0;
  int64_t scanStart = 0;
  bool inputSeen = false;
  size_t shownLength = 0;  // characters of the line on the terminal now
};
