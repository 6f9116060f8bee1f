// Owns the help screen that /h and /? show below the banner.
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "console/text_screen.h"

namespace {

constexpr uint8_t DivisionSign = 0xF6;

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// Lines that an empty row follows end with LF CR before their line end.
void EndLineWithGap(TextScreen& screen) {
  screen.WriteChar(10);
  screen.WriteChar(13);
  screen.WriteLineEnd();
}

}  // namespace

void ShowHelp(TextScreen& screen) {
  screen.SetTextColour(7);
  auto line = [&screen](std::string_view text) {
    screen.WriteText(text);
    screen.WriteLineEnd();
  };
  line("Syntax:");
  screen.WriteText(" FERROLAN.EXE <PATH1>infile.ext <PATH2><outfile<.ext>> /Sn /V /?");
  EndLineWithGap(screen);
  line("Options:");
  line(" PATH1" + Blanks(9) + "- path to file and");
  screen.WriteText(" infile.ext" + Blanks(4) + "- filename w/extension to extract MIDI's from;");
  EndLineWithGap(screen);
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
  EndLineWithGap(screen);
}
