// Owns the one way the extraction engine reports: the block loop tells a
// RunObserver what happened, at the points of each block where the run is
// shown, and asks it whether to stop. The engine never draws; the panel and
// the progress line are observers, and a test can be one. Each call is
// made once a block, or once for a run of blocks passed over together,
// never once a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records.h"

class RunObserver {
 public:
  // Before the input is opened.
  virtual void RunStarting() = 0;
  // The input is open, position at the start offset, nothing found yet.
  virtual void InputOpened(const ExtractState& x) = 0;
  // A header tag opened the next output: foundCount counts it.
  virtual void OutputOpened(const ExtractState& x) = 0;
  // The detector's flags, once a block after its scans, and once a run of
  // blocks passed over inside a file.
  virtual void StatusChanged(const ExtractState& x) = 0;
  // A block was read: fillCount bytes at the block's positions.
  virtual void BlockRead(const ScanBlock& b) = 0;
  // A run of count full blocks was passed over, each read where the one
  // before stopped being consumed: block k begins at blocks plus the sum of
  // steps before k, and consumed steps[k] positions.
  virtual void BlocksPassed(const uint8_t* blocks, const uint16_t* steps, size_t count) = 0;
  // The position moved on: after a block, or after a run of blocks.
  virtual void PositionMoved(const ExtractState& x) = 0;
  // At the end of each block or run of blocks: true ends the run (ESC),
  // the partial output then deleted.
  virtual bool StopWanted() = 0;
  // The run ended, completed or stopped; the outputs are closed.
  virtual void RunEnded(const ExtractState& x) = 0;

 protected:
  ~RunObserver() = default;
};
