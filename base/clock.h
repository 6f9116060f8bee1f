// Owns the clock seam: the time of day with hundredths, a monotonic count of
// milliseconds for rate limits, and sleeping. The system clock is read once
// per block, so it must stay cheap; tests use FakeClock and never sleep.
#pragma once

#include <cstdint>

struct ClockTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockTime TimeOfDay() = 0;
  virtual uint64_t MonotonicMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // False for a clock that only pretends to pass time (tests).
  virtual bool Real() const { return true; }
};

// Local time of day from the coarse real-time clock; the offset to local
// time is looked up again only when the hour may have changed. The coarse
// clock moves a few hundred times a second, and between its steps a reading
// is the last one again.
class SystemClock final : public Clock {
 public:
  ClockTime TimeOfDay() override;
  uint64_t MonotonicMs() override;
  void SleepMs(uint32_t ms) override;

 private:
  int64_t localOffsetSeconds = 0;
  int64_t offsetValidUntil = -1;  // UTC second at which the offset is looked up again
  int64_t readSeconds = -1;       // the coarse clock at the last reading
  long readNanoseconds = 0;
  ClockTime lastTime;  // what that reading gave
};

// Time stands still until a test moves it; sleeping moves it.
class FakeClock final : public Clock {
 public:
  ClockTime TimeOfDay() override;
  uint64_t MonotonicMs() override { return nowMs; }
  void SleepMs(uint32_t ms) override { nowMs += ms; }
  bool Real() const override { return false; }

  // Milliseconds since midnight of the fake day; wraps at 24 hours.
  void SetTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);
  void AdvanceMs(uint64_t ms) { nowMs += ms; }

  uint64_t nowMs = 0;
};
