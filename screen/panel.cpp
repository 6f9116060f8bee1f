// Owns the panel frame, its labels and fixed values, and the found count.
// The panel is the whole screen: rows 1 and 2 are the banner, rows 3 to 9 the
// two boxes, and with the visual dump rows 10 to 18 the dump box.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "console/speaker_signals.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t SingleHorizontal = 0xC4;
constexpr uint8_t DoubleHorizontal = 0xCD;
constexpr uint8_t SingleVertical = 0xB3;
constexpr char DumpLetters[] = "FILEDUMP";  // down columns 1 and 80, rows 10 to 17

void PutAt(TextScreen& screen, int column, int row, uint8_t ch) {
  screen.MoveTo(column, row);
  screen.WriteChar(ch);
}

void TextAt(TextScreen& screen, int column, int row, std::string_view text) {
  screen.MoveTo(column, row);
  screen.WriteText(text);
}

// The data file's field runs from column 20 to the box's edge.
constexpr size_t InputNameWidth = 34;

// The name of one input of several in its field (a path below a folder,
// in host names): its end, its bytes beyond ASCII as "?", and blanks over
// a longer name before it. A run's only input shows its DOS name.
std::string ShownInputName(const std::string& name) {
  std::string shown;
  for (const char ch : name) shown += ch >= 0x20 && ch < 0x7F ? ch : '?';
  if (shown.size() > InputNameWidth) {
    shown = "..." + shown.substr(shown.size() - (InputNameWidth - 3));
  }
  shown.resize(InputNameWidth, ' ');
  return shown;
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

WholeUnits ShownSize(int64_t size) {
  const auto n = static_cast<uint64_t>(size < 0 ? 0 : size);
  return n < TenDigitLimit ? WholeUnits{n, "bytes"} : InWholeUnits(n, true);
}

WholeUnits ShownPosition(int64_t position) {
  const auto n = static_cast<uint64_t>(position < 0 ? 0 : position);
  return n < PositionExactLimit ? WholeUnits{n, "bytes"} : InWholeUnits(n, true);
}

WholeUnits ShownCount(uint64_t count) {
  return count < TenDigitLimit ? WholeUnits{count, ""} : InWholeUnits(count, false);
}

void DrawPanelFrame(TextScreen& screen, bool visualDump) {
  const bool dump = visualDump;
  screen.ClearWindow();
  DrawBanner(screen);

  // The vertical lines come after the horizontal ones and cover them where
  // they cross, so there are no junction characters.
  screen.SetTextColour(2);
  for (int column = 2; column <= 79; ++column) {
    PutAt(screen, column, 5, SingleHorizontal);
    PutAt(screen, column, 9, DoubleHorizontal);
    if (dump) PutAt(screen, column, 18, DoubleHorizontal);
  }
  if (dump) {
    screen.SetTextColour(11);
    PutAt(screen, 1, 10, 'F');
    PutAt(screen, 80, 10, 'F');
    PutAt(screen, 1, 17, 'P');
    PutAt(screen, 80, 17, 'P');
  }
  for (int row = 3; row <= 8; ++row) {
    screen.SetTextColour(2);
    PutAt(screen, 1, row, SingleVertical);
    PutAt(screen, 54, row, SingleVertical);
    screen.SetTextColour(10);
    PutAt(screen, 55, row, SingleVertical);
    PutAt(screen, 80, row, SingleVertical);
    if (dump) {
      const int dumpRow = row + 8;
      const auto letter = static_cast<uint8_t>(DumpLetters[dumpRow - 10]);
      screen.SetTextColour(2);
      PutAt(screen, 2, dumpRow, SingleVertical);
      screen.SetTextColour(10);
      PutAt(screen, 79, dumpRow, SingleVertical);
      screen.SetTextColour(11);
      PutAt(screen, 1, dumpRow, letter);
      PutAt(screen, 80, dumpRow, letter);
    }
  }
  screen.SetTextColour(7);
}

void DrawPanelText(TextScreen& screen, ProgressState& p, const RunSettings& settings,
                   const ExtractState& x) {
  p.barPercent = 0;
  // OpenInput has left position at the start offset when it was used, else
  // at 0: that is where the scan really begins, and the estimate's share is
  // measured from there.
  p.scanStart = RunPosition(x);

  TextAt(screen, 3, 3, "Data file      : ");
  const bool only = x.inputAt == 0 && x.lastInput;
  screen.WriteText(only ? settings.inputName : ShownInputName(x.inputName));
  TextAt(screen, 57, 3, "Size :           bytes");
  // The last digit stands in column 72. A size of more than ten digits would
  // run into the label: it is shown in the unit that fits, in place of "bytes".
  const WholeUnits shown = ShownSize(RunSize(x));
  screen.MoveTo(ValueEnd + 1 - DecimalDigits(shown.value), 3);
  screen.WriteNumber(static_cast<int64_t>(shown.value));
  if (std::strcmp(shown.unit, "bytes") != 0) {
    TextAt(screen, ValueEnd + 2, 3, shown.unit);
    screen.WriteText(std::string(5 - std::strlen(shown.unit), ' '));
  }
  TextAt(screen, 3, 4, "Result filemask: ");
  screen.WriteText(settings.outputMask);
  screen.WriteText(settings.outputExt);
  TextAt(screen, 57, 4, "Found:           MIDIs");
  TextAt(screen, 7, 6, "Position:");
  TextAt(screen, 57, 6, "Status:");
  screen.SetBackColour(1);
  TextAt(screen, 3, 7, "                                                  ");
  screen.SetBackColour(0);
  TextAt(screen, 57, 7, "Elapsed time:");
  screen.SetTextColour(11);
  TextAt(screen, 3, 8, "0                       50                     100");
  screen.SetTextColour(7);
  TextAt(screen, 57, 8, "Estimated   :");
  screen.MoveTo(29, 6);
  screen.SetTextColour(140);  // light red, blinking
  screen.WriteText("Press 'ESC' to abort");
  screen.SetTextColour(7);

  ShowFoundCount(screen, x.foundCount);
  ShowPosition(screen, p, x);
  ShowStatus(screen, p.status, x);
}

void ShowFoundCount(TextScreen& screen, uint64_t count) {
  if (count < TenDigitLimit) {
    // Never cleared first: the count only grows, so the new digits cover the old.
    screen.MoveTo(ValueEnd + 1 - DecimalDigits(count), 4);
    screen.WriteNumber(static_cast<int64_t>(count));
    return;
  }
  // Beyond ten digits, in whole units with their letter in column 72; the
  // whole field is written, as the text may be shorter than the last one.
  const WholeUnits shown = ShownCount(count);
  std::string text = std::to_string(shown.value) + shown.unit;
  text.insert(0, static_cast<size_t>(ValueWidth) - text.size(), ' ');
  TextAt(screen, ValueEnd + 1 - ValueWidth, 4, text);
}
