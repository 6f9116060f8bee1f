// Owns the banner, TwoDigits and the cursor shape: the title bar and rule
// that both the help and the progress screen begin with, and the console
// changes of start-up that every end of the program undoes.
#include <string>
#include <string_view>

#include "screen/screen.h"

namespace {

constexpr unsigned MajorVersion = 3;
constexpr unsigned MinorVersion = 0;

// Fills row 1 from column 21 to column 80, so the whole title row is green.
constexpr std::string_view Notice = "Copies the Standard MIDI Files inside a data file, unchanged";
static_assert(Notice.size() == 60, "the notice must end exactly in column 80");

constexpr uint8_t UpperHalfBlock = 0xDF;

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

}  // namespace

std::string TwoDigits(unsigned n) {
  const unsigned value = n % 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string VersionNumber() {
  return std::to_string(MajorVersion) + "." + TwoDigits(MinorVersion);
}

void DrawBanner(TextScreen& screen) {
  const std::string title = "Ferrolan. v" + VersionNumber();
  screen.SetTextColour(15);
  screen.SetBackColour(2);
  screen.WriteText(title);
  screen.WriteText(Blanks(8));
  screen.SetTextColour(0);
  screen.MoveTo(21, 1);
  screen.WriteText(Notice);  // ends in column 80: the cursor wraps to row 2
  screen.SetTextColour(10);
  screen.SetBackColour(0);
  for (int column = 1; column <= TextScreen::Columns; ++column) screen.WriteChar(UpperHalfBlock);
}

void SetCursorVisible(TextScreen& screen, bool visible) {
  screen.SetCursorVisible(visible);
}

void RestoreCursorAndColours(TextScreen& screen) {
  SetCursorVisible(screen, true);
  screen.RestoreStartColours();
}
