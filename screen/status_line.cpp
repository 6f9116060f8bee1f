// Owns the words the progress screen writes about the run rather than the
// input: the detector's status line on the panel, the abort message beside
// it, and the closing line below the panel. The engine decides when; what
// they look like, and where, is decided here.
#include "screen/screen.h"

namespace {

constexpr int StatusColumn = 65;
constexpr int StatusRow = 6;
constexpr int MessageColumn = 29;
constexpr int MessageRow = 6;

void ShowStatusEntry(TextScreen& screen, uint8_t mark, unsigned colour, const char* text) {
  screen.SetTextColour(colour);
  screen.WriteChar(mark);
  screen.SetTextColour(7);
  screen.WriteChar(' ');
  screen.WriteText(text);
}

// How each of the detector's flags shows on the status line.
struct EntryLook {
  uint8_t mark;
  uint8_t colour;
  const char* text;
};
constexpr EntryLook StartLook{0xFB, 12, "Start found "};
constexpr EntryLook TrackLook{0xFE, 14, "Track found "};
constexpr EntryLook FinishLook{0x04, 10, "Finish found"};

void ShowStatusEntry(TextScreen& screen, const EntryLook& look) {
  ShowStatusEntry(screen, look.mark, look.colour, look.text);
}

}  // namespace

void StatusEntry::DrawLate(TextScreen& screen) {
  screen.MoveTo(StatusColumn, StatusRow);
  ShowStatusEntry(screen, mark, colour, text);
}

void ShowStatus(TextScreen& screen, StatusEntry& entry, const ExtractState& x) {
  const int set = int{x.headerFound} + int{x.trackFound} + int{x.finishFound};
  if (set == 0) return;
  screen.MoveTo(StatusColumn, StatusRow);
  if (set > 1) {
    if (x.headerFound) ShowStatusEntry(screen, StartLook);
    if (x.trackFound) ShowStatusEntry(screen, TrackLook);
    if (x.finishFound) ShowStatusEntry(screen, FinishLook);
    return;
  }
  // One entry, as between blocks there always is: it covers the last one
  // whole, so it may wait until it can be seen. The cursor and the colours
  // are left as writing it leaves them.
  const EntryLook& look = x.headerFound ? StartLook : x.trackFound ? TrackLook : FinishLook;
  entry.mark = look.mark;
  entry.colour = look.colour;
  entry.text = look.text;
  if (screen.DrawLate(entry)) return;
  screen.SetTextColour(7);
  screen.MoveTo(StatusColumn + 14, StatusRow);
}

void ShowAbortMessage(TextScreen& screen) {
  screen.MoveTo(MessageColumn, MessageRow);
  screen.SetTextColour(12);
  screen.WriteText("ESC: process aborted");
  screen.SetTextColour(7);
}

void MoveBelowPanel(TextScreen& screen, bool visualDump) {
  screen.MoveTo(1, visualDump ? 19 : 10);
}

void ShowClosingLine(TextScreen& screen, bool visualDump) {
  MoveBelowPanel(screen, visualDump);
  RestoreCursorAndColours(screen);
  screen.WriteText("Please, send me any bug reports. Thanx for using this software.\n\r");
  screen.WriteLineEnd();
}
