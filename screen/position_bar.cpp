// Owns the position and the progress bar.
#include <cstdint>

#include "app/context.h"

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

}  // namespace

void ShowPosition(Context& c) {
  TextScreen& s = c.screen;
  s.MoveTo(17, 6);
  s.WriteNumber(c.extract.position);

  // The bar only grows, and is redrawn only when the whole percent does: at
  // most 100 times in a run however many blocks there are.
  const int percent = PercentReached(c.extract.position, c.extract.inputSize);
  if (percent <= c.progress.barPercent) return;
  c.progress.barPercent = static_cast<uint8_t>(percent);

  s.SetTextColour(14);
  s.SetBackColour(1);
  s.MoveTo(3, 7);
  for (int cell = 0; cell < percent / 2; ++cell) s.WriteChar(FullCell);
  if (percent % 2 != 0) s.WriteChar(HalfCell);
  s.SetTextColour(7);
  s.SetBackColour(0);
}
