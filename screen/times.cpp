// Owns the run clock and the elapsed and estimated times.
#include <cstdint>

#include "console/speaker_signals.h"
#include "screen/screen.h"

namespace {

constexpr int64_t HundredthsPerDay = 24LL * 60 * 60 * 100;
// The field holds two digits of hours; longer estimates show the largest time it can.
constexpr uint64_t LargestShownSeconds = 99ULL * 3600 + 59 * 60 + 59;

int64_t Hundredths(const ClockTime& t) {
  return ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

void WriteTime(TextScreen& screen, unsigned hour, unsigned minute, unsigned second) {
  screen.WriteText(TwoDigits(hour));
  screen.WriteChar(':');
  screen.WriteText(TwoDigits(minute));
  screen.WriteChar(':');
  screen.WriteText(TwoDigits(second));
}

void WriteTime(TextScreen& screen, const ClockTime& t) {
  WriteTime(screen, t.hour, t.minute, t.second);
}

}  // namespace

void StartClock(ProgressState& p, ClockTime now) {
  p.startTime = now;
  // Fifths of a second, halves upwards: 0 to 5. Six values against the five
  // of ShowTimes's quarter seconds, so a start at 90 hundredths or later gets
  // a seed that no later slot equals and the first block refreshes.
  p.lastSlot = static_cast<uint16_t>((p.startTime.hundredths + 10) / 20);
}

void NormaliseTime(ClockTime& t) {
  uint32_t hundredths = t.hundredths;
  uint32_t second = t.second + hundredths / 100;
  uint32_t minute = t.minute + second / 60;
  const uint32_t hour = t.hour + minute / 60;
  t.hundredths = static_cast<uint16_t>(hundredths % 100);
  t.second = static_cast<uint16_t>(second % 60);
  t.minute = static_cast<uint16_t>(minute % 60);
  t.hour = static_cast<uint16_t>(hour);
}

void ShowTimes(TextScreen& screen, ProgressState& p, const ExtractState& x, ClockTime now) {
  const auto slot = static_cast<uint16_t>((now.hundredths + 12) / 25);
  // The end of an input that another follows is no end of the run: its
  // final times and the trill wait for the last.
  const bool atEnd = RunPosition(x) == RunSize(x) && x.lastInput;
  // Reading the clock is all a block costs until the quarter second changes.
  if (slot == p.lastSlot && !atEnd) return;
  p.lastSlot = slot;

  int64_t span = Hundredths(now) - Hundredths(p.startTime);
  if (span < 0) span += HundredthsPerDay;  // the run has passed midnight
  ClockTime elapsed{0, 0, 0, static_cast<uint16_t>(span % 100)};
  elapsed.second = static_cast<uint16_t>(span / 100 % 60);
  elapsed.minute = static_cast<uint16_t>(span / 6000 % 60);
  elapsed.hour = static_cast<uint16_t>(span / 360000);
  NormaliseTime(elapsed);

  if (atEnd) {
    screen.SetTextColour(15);
    screen.MoveTo(29, 6);
    screen.WriteText("                    ");
    screen.MoveTo(71, 8);
    WriteTime(screen, elapsed);
  }
  screen.MoveTo(71, 7);
  WriteTime(screen, elapsed);
  if (atEnd) {
    screen.SetTextColour(7);
    Trill(screen);
    return;
  }

  // The share is measured from where the scan began, so a start offset that
  // was not used neither skews the estimate nor divides by zero.
  const int64_t scanned = RunPosition(x) - p.scanStart;
  const int64_t total = RunSize(x) - p.scanStart;
  if (scanned <= 0 || total <= 0) return;
  const double share = static_cast<double>(scanned) / static_cast<double>(total);
  const double seconds = (static_cast<double>(Hundredths(elapsed)) / 100.0) / share + 0.5;
  uint64_t whole = LargestShownSeconds;
  if (seconds < static_cast<double>(LargestShownSeconds)) whole = static_cast<uint64_t>(seconds);

  screen.MoveTo(71, 8);
  WriteTime(screen, static_cast<unsigned>(whole / 3600), static_cast<unsigned>(whole / 60 % 60),
            static_cast<unsigned>(whole % 60));
}
