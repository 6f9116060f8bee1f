// Owns the position and the progress bar.
#include <cstdint>
#include <string>

#include "screen/screen.h"

namespace {

constexpr uint8_t FullCell = 0xDB;
constexpr uint8_t HalfCell = 0xDD;  // left half block: yellow left, track blue right

// The whole percent of the input that position has reached, rounded down;
// -1 before the first byte. Whole numbers throughout, so that an exact share
// such as 29 of 100 bytes is never shown as 28 percent.
int PercentReached(int64_t position, int64_t size) {
  if (position <= 0 || size <= 0) return -1;
  const auto pos = static_cast<uint64_t>(position);
  const auto total = static_cast<uint64_t>(size);
  uint64_t percent;
  if (pos <= UINT64_MAX / 100) {
    percent = pos * 100 / total;
  } else {
    percent = static_cast<uint64_t>(static_cast<unsigned __int128>(pos) * 100 / total);
  }
  return percent > 100 ? 100 : static_cast<int>(percent);
}

constexpr uint64_t PowersOfTen[20] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000,
                                      10000000000000000000u};

// Characters WriteNumber takes for n, without a loop: this runs every block.
int NumberLength(int64_t n) {
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Setting the lowest bit changes no number's count of digits, and keeps 0
  // away from the count of leading zeros.
  const uint64_t odd = magnitude | 1;
  const int bits = 64 - __builtin_clzll(odd);
  const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
  const int digits = guess + (odd >= PowersOfTen[guess] ? 1 : 0);
  return n < 0 ? digits + 1 : digits;
}

// The position has columns 17 to 28 before the message slot; eleven digits
// leave the last of them blank. A wider offset is shown in whole units there,
// the rest of the field blank, since the text is shorter than the digits were.
constexpr int PositionWidth = 12;
constexpr auto PositionLimit = static_cast<int64_t>(PositionExactLimit);

std::string PositionInUnits(int64_t position) {
  const WholeUnits shown = ShownPosition(position);
  std::string text = std::to_string(shown.value) + " " + shown.unit;
  text.resize(PositionWidth, ' ');
  return text;
}

}  // namespace

void PositionDigits::DrawLate(TextScreen& screen) {
  screen.MoveTo(17, 6);
  if (value < PositionLimit) {
    screen.WriteNumber(value);
  } else {
    screen.WriteText(PositionInUnits(value));
  }
}

void ShowPosition(TextScreen& screen, ProgressState& p, const ExtractState& x) {
  // The digits are written after every block, but only the last ones before
  // a frame can be seen: on a terminal they wait for the frame (or for the
  // next change of the screen), and the cursor goes where they leave it.
  screen.MoveTo(17, 6);
  const int64_t at = RunPosition(x);
  const int64_t size = RunSize(x);
  p.position.value = at;
  if (!screen.DrawLate(p.position)) {
    const int64_t position = at;
    screen.MoveTo(17 + (position < PositionLimit ? NumberLength(position) : PositionWidth), 6);
  }

  // The bar only grows, and is redrawn only when the whole percent does: at
  // most 100 times in a run however many blocks there are. Below the first
  // position of the next percent nothing is to be computed.
  if (p.nextPercentFor != p.barPercent || p.nextPercentSize != size) {
    p.nextPercentFor = p.barPercent;
    p.nextPercentSize = size;
    p.nextPercentAt = INT64_MAX;
    if (size > 0 && p.barPercent < 100) {
      // Rounded down, so never beyond that position.
      p.nextPercentAt = static_cast<int64_t>(static_cast<unsigned __int128>(p.barPercent + 1) *
                                             static_cast<uint64_t>(size) / 100);
    }
  }
  if (at < p.nextPercentAt) return;
  const int percent = PercentReached(at, size);
  if (percent <= p.barPercent) return;
  p.barPercent = static_cast<uint8_t>(percent);

  screen.SetTextColour(14);
  screen.SetBackColour(1);
  screen.MoveTo(3, 7);
  for (int cell = 0; cell < percent / 2; ++cell) screen.WriteChar(FullCell);
  if (percent % 2 != 0) screen.WriteChar(HalfCell);
  screen.SetTextColour(7);
  screen.SetBackColour(0);
}
