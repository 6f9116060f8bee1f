// Test support: observers of a run. NullObserver answers every report with
// nothing, so a test's own observer overrides only what it looks at;
// RecordingObserver keeps a line for each report, in order, so that a test
// of the engine alone sees what it reported and when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_observer.h"

class NullObserver : public RunObserver {
 public:
  void RunStarting() override {}
  void InputOpened(const ExtractState&) override {}
  void OutputOpened(const ExtractState&) override {}
  void StatusChanged(const ExtractState&) override {}
  void BlockRead(const ScanBlock&) override {}
  void BlocksPassed(const uint8_t*, const uint16_t*, size_t) override {}
  void PositionMoved(const ExtractState&) override {}
  bool StopWanted() override { return false; }
  void RunEnded(const ExtractState&) override {}

 protected:
  ~NullObserver() = default;
};

class RecordingObserver final : public NullObserver {
 public:
  void RunStarting() override { log.push_back("start"); }
  void InputOpened(const ExtractState& x) override {
    log.push_back("input at " + std::to_string(x.position));
  }
  void OutputOpened(const ExtractState& x) override {
    log.push_back("output " + std::to_string(x.foundCount));
  }
  // Counted apart, so that the log shows where the position goes.
  void StatusChanged(const ExtractState&) override { ++statusChanges; }
  void BlockRead(const ScanBlock& b) override {
    log.push_back("block of " + std::to_string(b.fillCount));
  }
  void BlocksPassed(const uint8_t*, const uint16_t*, size_t count) override {
    log.push_back("passed " + std::to_string(count));
  }
  void PositionMoved(const ExtractState& x) override {
    log.push_back("at " + std::to_string(x.position));
  }
  // Stops the run at the given report of the position, counted from 1.
  bool StopWanted() override { return ++polls == stopAtPoll; }
  void RunEnded(const ExtractState&) override { log.push_back("end"); }

  std::vector<std::string> log;
  size_t statusChanges = 0;
  size_t polls = 0;
  size_t stopAtPoll = 0;  // 0: never
};
