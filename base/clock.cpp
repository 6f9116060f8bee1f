// Owns the system clock and the tests' fake clock. The time of day is derived
// from the coarse real-time clock plus a cached offset to local time, so a
// reading costs a few nanoseconds and may be taken once per block.
#include "base/clock.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t MsPerDay = 86'400'000;

ClockTime FromMsOfDay(uint64_t ms) {
  ms %= MsPerDay;
  ClockTime t;
  t.hour = static_cast<uint16_t>(ms / 3'600'000);
  t.minute = static_cast<uint16_t>(ms / 60'000 % 60);
  t.second = static_cast<uint16_t>(ms / 1000 % 60);
  t.hundredths = static_cast<uint16_t>(ms / 10 % 100);
  return t;
}

}  // namespace

ClockTime SystemClock::TimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec == readSeconds && now.tv_nsec == readNanoseconds) return lastTime;
  readSeconds = now.tv_sec;
  readNanoseconds = now.tv_nsec;
  if (now.tv_sec >= offsetValidUntil) {
    // Look the zone offset up again at least every quarter of an hour, which
    // catches every change of daylight saving time within that delay.
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    localOffsetSeconds = local.tm_gmtoff;
    offsetValidUntil = now.tv_sec + 900 - (now.tv_sec % 900);
  }
  const int64_t localSeconds = now.tv_sec + localOffsetSeconds;
  const int64_t daySeconds = ((localSeconds % 86400) + 86400) % 86400;
  lastTime = FromMsOfDay(static_cast<uint64_t>(daySeconds) * 1000 +
                         static_cast<uint64_t>(now.tv_nsec / 1'000'000));
  return lastTime;
}

uint64_t SystemClock::MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1'000'000);
}

void SystemClock::SleepMs(uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  // A signal cuts the sleep short; the console looks at it right after.
  nanosleep(&left, &left);
}

ClockTime FakeClock::TimeOfDay() {
  return FromMsOfDay(nowMs);
}

void FakeClock::SetTimeOfDay(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
  nowMs = static_cast<uint64_t>(hour) * 3'600'000 + static_cast<uint64_t>(minute) * 60'000 +
          static_cast<uint64_t>(second) * 1000 + static_cast<uint64_t>(hundredths) * 10;
}
