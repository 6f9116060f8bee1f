// Owns the fan-out of the run's reports: the block loop has one observer,
// and this one hands each report on to the panel and, where there is one,
// the progress line, in that order; the run stops when any of them wants it.
// It holds a few, fixed when the program's object is made: one more than it
// can hold is a fault of the wiring, refused at once rather than left
// unreported.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

#include "engine/run_observer.h"

class ObserverList final : public RunObserver {
 public:
  static constexpr size_t Capacity = 4;
  // Added in the order they are told; throws std::length_error when the
  // list is full.
  void Add(RunObserver& observer) {
    if (count == Capacity) throw std::length_error("ObserverList: no room for another observer");
    list[count++] = &observer;
  }

  void RunStarting() override {
    for (size_t k = 0; k < count; ++k) list[k]->RunStarting();
  }
  void InputOpened(const ExtractState& x) override {
    for (size_t k = 0; k < count; ++k) list[k]->InputOpened(x);
  }
  void OutputOpened(const ExtractState& x) override {
    for (size_t k = 0; k < count; ++k) list[k]->OutputOpened(x);
  }
  void StatusChanged(const ExtractState& x) override {
    for (size_t k = 0; k < count; ++k) list[k]->StatusChanged(x);
  }
  void BlockRead(const ScanBlock& b) override {
    for (size_t k = 0; k < count; ++k) list[k]->BlockRead(b);
  }
  void BlocksPassed(const uint8_t* blocks, const uint16_t* steps, size_t n) override {
    for (size_t k = 0; k < count; ++k) list[k]->BlocksPassed(blocks, steps, n);
  }
  void PositionMoved(const ExtractState& x) override {
    for (size_t k = 0; k < count; ++k) list[k]->PositionMoved(x);
  }
  bool StopWanted() override {
    bool stop = false;
    for (size_t k = 0; k < count; ++k) stop = list[k]->StopWanted() || stop;
    return stop;
  }
  void RunEnded(const ExtractState& x) override {
    for (size_t k = 0; k < count; ++k) list[k]->RunEnded(x);
  }

 private:
  std::array<RunObserver*, Capacity> list{};
  size_t count = 0;
};
