// Owns the panel frame, its labels and fixed values, and the found count.
// The panel is the whole screen: rows 1 and 2 are the banner, rows 3 to 9 the
// two boxes, and with the visual dump rows 10 to 18 the dump box.
#include <cstdint>

#include "app/context.h"

namespace {

constexpr uint8_t SingleHorizontal = 0xC4;
constexpr uint8_t DoubleHorizontal = 0xCD;
constexpr uint8_t SingleVertical = 0xB3;
constexpr char DumpLetters[] = "FILEDUMP";  // down columns 1 and 80, rows 10 to 17

void PutAt(TextScreen& s, int column, int row, uint8_t ch) {
  s.MoveTo(column, row);
  s.WriteChar(ch);
}

void TextAt(TextScreen& s, int column, int row, std::string_view text) {
  s.MoveTo(column, row);
  s.WriteText(text);
}

int DecimalDigits(uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

void DrawPanelFrame(Context& c) {
  TextScreen& s = c.screen;
  const bool dump = c.settings.visualDump;
  s.ClearWindow();
  DrawBanner(c);

  // The vertical lines come after the horizontal ones and cover them where
  // they cross, so there are no junction characters.
  s.SetTextColour(2);
  for (int column = 2; column <= 79; ++column) {
    PutAt(s, column, 5, SingleHorizontal);
    PutAt(s, column, 9, DoubleHorizontal);
    if (dump) PutAt(s, column, 18, DoubleHorizontal);
  }
  if (dump) {
    s.SetTextColour(11);
    PutAt(s, 1, 10, 'F');
    PutAt(s, 80, 10, 'F');
    PutAt(s, 1, 17, 'P');
    PutAt(s, 80, 17, 'P');
  }
  for (int row = 3; row <= 8; ++row) {
    s.SetTextColour(2);
    PutAt(s, 1, row, SingleVertical);
    PutAt(s, 54, row, SingleVertical);
    s.SetTextColour(10);
    PutAt(s, 55, row, SingleVertical);
    PutAt(s, 80, row, SingleVertical);
    if (dump) {
      const int dumpRow = row + 8;
      const auto letter = static_cast<uint8_t>(DumpLetters[dumpRow - 10]);
      s.SetTextColour(2);
      PutAt(s, 2, dumpRow, SingleVertical);
      s.SetTextColour(10);
      PutAt(s, 79, dumpRow, SingleVertical);
      s.SetTextColour(11);
      PutAt(s, 1, dumpRow, letter);
      PutAt(s, 80, dumpRow, letter);
    }
  }
  s.SetTextColour(7);
}

void DrawPanelText(Context& c) {
  TextScreen& s = c.screen;
  c.progress.barPercent = 0;
  // OpenInput has left position at the start offset when it was used, else
  // at 0: that is where the scan really begins, and the estimate's share is
  // measured from there.
  c.progress.scanStart = c.extract.position;

  TextAt(s, 3, 3, "Data file      : ");
  s.WriteText(c.settings.inputName);
  TextAt(s, 57, 3, "Size :           bytes");
  // The last digit stands in column 72; a longer size grows to the left.
  const auto size = static_cast<uint64_t>(c.extract.inputSize < 0 ? 0 : c.extract.inputSize);
  s.MoveTo(73 - DecimalDigits(size), 3);
  s.WriteNumber(c.extract.inputSize);
  TextAt(s, 3, 4, "Result filemask: ");
  s.WriteText(c.settings.outputMask);
  s.WriteText(c.settings.outputExt);
  TextAt(s, 57, 4, "Found:           MIDIs");
  TextAt(s, 7, 6, "Position:");
  TextAt(s, 57, 6, "Status:");
  s.SetBackColour(1);
  TextAt(s, 3, 7, "                                                  ");
  s.SetBackColour(0);
  TextAt(s, 57, 7, "Elapsed time:");
  s.SetTextColour(11);
  TextAt(s, 3, 8, "0                       50                     100");
  s.SetTextColour(7);
  TextAt(s, 57, 8, "Estimated   :");
  s.MoveTo(29, 6);
  s.SetTextColour(140);  // light red, blinking
  s.WriteText("Press 'ESC' to abort");
  s.SetTextColour(7);

  ShowFoundCount(c);
  ShowPosition(c);
  ShowStatus(c);
  StartClock(c);
}

void ShowFoundCount(Context& c) {
  // Never cleared first: the count only grows, so the new digits cover the old.
  c.screen.MoveTo(73 - DecimalDigits(c.extract.foundCount), 4);
  c.screen.WriteNumber(static_cast<int64_t>(c.extract.foundCount));
}
