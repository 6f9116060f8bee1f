// Owns the panel frame, its labels and fixed values, and the found count.
// The panel is the whole screen: rows 1 and 2 are the banner, rows 3 to 9 the
// two boxes, and with the visual dump rows 10 to 18 the dump box.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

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

// The right-hand values (size, found count) end in column 72; from column
// 63, ten characters, they have no more room before the label on their left.
constexpr int ValueEnd = 72;
constexpr int ValueWidth = 10;

}  // namespace

WholeUnits InWholeUnits(uint64_t n, bool bytes) {
  static constexpr const char* ByteUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  static constexpr const char* CountUnits[] = {"", "k", "M", "G", "T", "P", "E"};
  const uint64_t base = bytes ? 1024 : 1000;
  size_t unit = 0;
  while (unit + 1 < std::size(ByteUnits) && n / base >= 1000) {
    n /= base;
    ++unit;
  }
  return {n, bytes ? ByteUnits[unit] : CountUnits[unit]};
}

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
  // The last digit stands in column 72. A size of more than ten digits would
  // run into the label: it is shown in the unit that fits, in place of "bytes".
  const auto size = static_cast<uint64_t>(c.extract.inputSize < 0 ? 0 : c.extract.inputSize);
  const WholeUnits shown = size < TenDigitLimit ? WholeUnits{size, ""} : InWholeUnits(size, true);
  s.MoveTo(ValueEnd + 1 - DecimalDigits(shown.value), 3);
  s.WriteNumber(static_cast<int64_t>(shown.value));
  if (*shown.unit != '\0') {
    TextAt(s, ValueEnd + 2, 3, shown.unit);
    s.WriteText(std::string(5 - std::strlen(shown.unit), ' '));
  }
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
  const uint64_t count = c.extract.foundCount;
  if (count < TenDigitLimit) {
    // Never cleared first: the count only grows, so the new digits cover the old.
    c.screen.MoveTo(ValueEnd + 1 - DecimalDigits(count), 4);
    c.screen.WriteNumber(static_cast<int64_t>(count));
    return;
  }
  // Beyond ten digits, in whole units with their letter in column 72; the
  // whole field is written, as the text may be shorter than the last one.
  const WholeUnits shown = InWholeUnits(count, false);
  std::string text = std::to_string(shown.value) + shown.unit;
  text.insert(0, static_cast<size_t>(ValueWidth) - text.size(), ' ');
  TextAt(c.screen, ValueEnd + 1 - ValueWidth, 4, text);
}
