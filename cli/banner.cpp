// Owns the banner, the help screen, TwoDigits and the cursor shape: the
// title bar and rule that both the help and the progress screen begin with,
// and the console changes of start-up that every end of the program undoes.
#include <string>
#include <string_view>

#include "app/context.h"

namespace {

constexpr unsigned MajorVersion = 3;
constexpr unsigned MinorVersion = 0;

// Fills row 1 from column 21 to column 80, so the whole title row is green.
constexpr std::string_view Notice = "Copies the Standard MIDI Files inside a data file, unchanged";
static_assert(Notice.size() == 60, "the notice must end exactly in column 80");

constexpr uint8_t UpperHalfBlock = 0xDF;
constexpr uint8_t DivisionSign = 0xF6;

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// Lines that an empty row follows end with LF CR before their line end.
void EndLineWithGap(Context& c) {
  c.screen.WriteChar(10);
  c.screen.WriteChar(13);
  c.screen.WriteLineEnd();
}

}  // namespace

std::string TwoDigits(unsigned n) {
  const unsigned value = n % 100;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::string VersionNumber() {
  return std::to_string(MajorVersion) + "." + TwoDigits(MinorVersion);
}

void DrawBanner(Context& c) {
  TextScreen& screen = c.screen;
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

void ShowHelp(Context& c) {
  TextScreen& screen = c.screen;
  screen.SetTextColour(7);
  auto line = [&screen](std::string_view text) {
    screen.WriteText(text);
    screen.WriteLineEnd();
  };
  line("Syntax:");
  screen.WriteText(" FERROLAN.EXE <PATH1>infile.ext <PATH2><outfile<.ext>> /Sn /V /?");
  EndLineWithGap(c);
  line("Options:");
  line(" PATH1" + Blanks(9) + "- path to file and");
  screen.WriteText(" infile.ext" + Blanks(4) + "- filename w/extension to extract MIDI's from;");
  EndLineWithGap(c);
  line(" PATH2" + Blanks(9) + "- path and");
  line(" outfile<.ext>" + Blanks(1) + "- filemask of extracted MIDI's;");
  // Exactly 80 wide, as is the line two below: the wrap leaves an empty row.
  line(Blanks(17) + "note: 1. if maskname is more than  6 symbols  then default mask");
  line(Blanks(26) + "will be used;");
  line(Blanks(23) + "2. if extension is absent then default .MID will be used;");
  line(" /Sn" + Blanks(11) + "- where n is position to start searching from;");
  line(Blanks(17) + "note:    if n is wrong then parameter will be ignored;");
  screen.WriteText(" /V" + Blanks(12) + "- enables visual dumping (slows down process by ");
  screen.WriteNumber(20);
  screen.WriteChar(DivisionSign);
  screen.WriteNumber(50);
  line(" times);");
  screen.WriteText(" /h or /?" + Blanks(6) + "- this help screen.");
  EndLineWithGap(c);
}

void SetCursorVisible(Context& c, bool visible) {
  c.screen.SetCursorVisible(visible);
}

void RestoreCursorAndColours(Context& c) {
  SetCursorVisible(c, true);
  c.screen.RestoreStartColours();
}
