// Owns the cell semantics of the text console: colours, windows, the cursor,
// wrap and scroll, the control characters 7, 8, 10 and 13, key reads with the
// break and signal handling that goes with them, and the speaker calls.
// Back ends see the cells; they never change them.
#include "console/text_screen.h"

#include <array>
#include <csignal>
#include <cstring>
namespace {

// Turns writes into changes of the cell grid and cursor, and tells the back end when to look. The
// public writers first act on pending signals and draw what waits, then pass each character to
// PutChar, which wraps and scrolls inside the window. Until NeedPositions has run, PutChar also
// streams each character to the back end; afterwards the cells reach it through Present and
// Finish. A break, a fatal signal or the end of the keys leaves by throwing ProgramEnd.
constexpr std::array<char16_t, 256> Cp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Built at compile time. An entry takes at most three bytes of its four, and the zeroed rest ends
// the string. Code point 0x00E9 takes the middle branch and becomes C3 A9.
struct Utf8Table {
  char text[256][4];
  constexpr Utf8Table() : text{} {
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned cp = Cp437[i];
      char* out = text[i];
      if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
      } else if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
  }
};
constexpr Utf8Table Utf8;

}  // namespace

// The string lies in the static table, so the pointer stays valid and nobody frees it.
const char* Cp437ToUtf8(uint8_t ch) {
  return Utf8.text[ch];
}

char16_t Cp437ToUnicode(uint8_t ch) {
  return Cp437[ch];
}

// The back end is asked only once, here, whether drawings may wait. The references are kept, so
// all four objects must outlive the screen.
TextScreen::TextScreen(ScreenBackend& backendIn, Keyboard& keyboardIn, Speaker& speakerIn,
                       Clock& clockIn, bool pausesWaitIn)
    : backend(backendIn),
      keyboard(keyboardIn),
      speaker(speakerIn),
      clock(clockIn),
      pausesWait(pausesWaitIn),
      drawsLate(backendIn.ShowsOnlyPresentedCells()) {}

// Colours from 16 up mean blinking: with attr 0x17, colour 20 keeps background 1, takes foreground
// 4 and sets bit 7, giving 0x94.
void TextScreen::SetTextColour(unsigned colour) {
  attr = static_cast<uint8_t>((attr & 0x70) | (colour % 16) | (colour >= 16 ? 0x80 : 0));
}

// Foreground and blink stay. Only three bits hold the background, so colour 9 wraps to 1.
void TextScreen::SetBackColour(unsigned colour) {
  attr = static_cast<uint8_t>((attr & 0x8F) | ((colour % 8) << 4));
}

void TextScreen::RestoreStartColours() {
  // The mask drops the blink bit: a start attribute of 0x87 comes back as 0x07.
  attr = static_cast<uint8_t>(startAttr & 0x7F);
}

// Bounds are absolute and inclusive; a window that does not fit is ignored, leaving the old window
// and cursor in force.
void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || left > right || right > Columns || top < 1 || top > bottom || bottom > Rows) {
    return;
  }
  // The whole screen as window changes nothing a terminal shows while the
  // cursor stands at the top-left anyway; any other cursor jump needs positions.
  // A drawing that waits draws in the window it was asked in.
  CatchUp();
  const bool wholeScreen = left == 1 && top == 1 && right == Columns && bottom == Rows;
  if (!wholeScreen || cursorColumn != 1 || cursorRow != 1) NeedPositions();
  winLeft = left;
  winTop = top;
  winRight = right;
  winBottom = bottom;
  cursorColumn = left;
  cursorRow = top;
  writtenFrom = 0;
}

void TextScreen::ClearWindow() {
  // Drawings that wait go into the cells before the clear; drawn later, they would reappear on top
  // of the blanks.
  BeforeCells();
  NeedPositions();
  const Cell blank{' ', attr};
  for (int y = winTop; y <= winBottom; ++y) {
    for (int x = winLeft; x <= winRight; ++x) cells[y - 1][x - 1] = blank;
  }
  ++changeCount;
  cursorColumn = winLeft;
  cursorRow = winTop;
  writtenFrom = 0;
}

void TextScreen::InsertLine() {
  BeforeCells();
  NeedPositions();
  // Works from the bottom up, so that each row is copied before it is overwritten. With the cursor
  // on row 10 of a full window, row 25 takes row 24 and so on until row 11 takes row 10; the old
  // row 25 is lost. On the window's last row nothing moves and the row is just blanked.
  for (int y = winBottom; y > cursorRow; --y) {
    for (int x = winLeft; x <= winRight; ++x) cells[y - 1][x - 1] = cells[y - 2][x - 1];
  }
  const Cell blank{' ', attr};
  for (int x = winLeft; x <= winRight; ++x) cells[cursorRow - 1][x - 1] = blank;
  ++changeCount;
}

// Moves only the window's rows, top down, and leaves the cursor where it is. The new bottom row is
// blank in the current attribute.
void TextScreen::ScrollUp() {
  for (int y = winTop; y < winBottom; ++y) {
    for (int x = winLeft; x <= winRight; ++x) cells[y - 1][x - 1] = cells[y][x - 1];
  }
  const Cell blank{' ', attr};
  for (int x = winLeft; x <= winRight; ++x) cells[winBottom - 1][x - 1] = blank;
  ++changeCount;
  // The record of written text moves with the cells: a start on row 24 becomes 23, but it stops at
  // the window's top once the first lines have scrolled away.
  if (writtenFrom > winTop) --writtenFrom;
  for (int y = winTop; y < winBottom; ++y) writtenTo[y - 1] = writtenTo[y];
  writtenTo[winBottom - 1] = 0;
}

// Keeps the column; returning to the left edge is left to character 13. The row entered counts as
// unwritten until a character lands on it.
void TextScreen::LineFeed() {
  if (cursorRow < winBottom) {
    ++cursorRow;
    writtenTo[cursorRow - 1] = 0;
  } else {
    ScrollUp();
  }
}

// Callers settle signals and waiting drawings first, because nothing here checks for them.
void TextScreen::PutChar(uint8_t ch) {
  if (!positional) backend.StreamChar(ch, attr);
  if (writtenFrom == 0) {
    writtenFrom = cursorRow;
    writtenTo[cursorRow - 1] = 0;
  }
  switch (ch) {
    case 7:
      // While streaming, the 7 has already gone out through StreamChar, so ringing here too would
      // sound it twice.
      if (positional) backend.Bell();
      return;
    case 8:
      // Steps back without erasing, and stops at the window's left edge rather than going up a
      // row.
      if (cursorColumn > winLeft) --cursorColumn;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursorColumn = winLeft;
      return;
    default:
      break;
  }
  Cell& cell = cells[cursorRow - 1][cursorColumn - 1];
  cell.ch = ch;
  cell.attr = attr;
  ++changeCount;
  if (cursorColumn > writtenTo[cursorRow - 1]) writtenTo[cursorRow - 1] = cursorColumn;
  if (cursorColumn < winRight) {
    ++cursorColumn;
  } else {
    // Wrapping happens at once, so a write into a window's last cell scrolls it.
    cursorColumn = winLeft;
    // The terminal may be wider or narrower than the cells, so the line break is streamed
    // explicitly instead of relying on its own wrap.
    if (!positional) {
      backend.StreamChar(13, attr);
      backend.StreamChar(10, attr);
    }
    LineFeed();
  }
}

void TextScreen::WriteText(std::string_view text) {
  BeforeCells();
  for (const char ch : text) PutChar(static_cast<uint8_t>(ch));
}

void TextScreen::WriteChar(uint8_t ch) {
  BeforeCells();
  PutChar(ch);
}

// Digits are gathered last first and written in reverse: -42 with width 5 is stored as "24-", then
// padded with two blanks. A number longer than width is written whole.
void TextScreen::WriteNumber(int64_t n, int width) {
  char digits[24];
  int len = 0;
  // Negating as unsigned also works for the smallest int64_t, whose magnitude has no signed
  // counterpart.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    digits[len++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) digits[len++] = '-';
  BeforeCells();
  for (int pad = len; pad < width; ++pad) PutChar(' ');
  while (len > 0) PutChar(static_cast<uint8_t>(digits[--len]));
}

void TextScreen::WriteLineEnd() {
  BeforeCells();
  PutChar(13);
  PutChar(10);
}

uint8_t TextScreen::ReadScreenChar() {
  CatchUp();
  return cells[cursorRow - 1][cursorColumn - 1].ch;
}

// Never blocks. The same PollTime serves the back end and the keyboard, so one poll reads the
// clock at most once.
bool TextScreen::KeyWaiting() {
  CheckSignals();
  PollTime now(clock);
  // Drawings wait while no frame is due; one that is due shows them.
  if (lateCount == 0 || backend.PresentDue(*this, now)) {
    CatchUp();
    backend.Present(*this, false);
  }
  const bool waiting = keyboard.KeyWaitingAt(now);
  // A Ctrl-C that came as a key byte is turned into a pending SIGINT, so both kinds of break end
  // the program along one path.
  if (keyboard.TakeBreak()) {
    gPendingSignals.fetch_or(PendingBit(SIGINT));
    CheckSignals();
  }
  return waiting;
}

// Each round shows the cells before blocking. A -1 from a source that has not ended means an
// interrupted wait, so the loop goes round to look at the signal.
int TextScreen::GetKey() {
  for (;;) {
    CheckSignals();
    Flush();
    const int code = keyboard.ReadKey();
    if (keyboard.TakeBreak()) {
      gPendingSignals.fetch_or(PendingBit(SIGINT));
      continue;
    }
    if (code >= 0) return code;
    if (keyboard.Ended()) throw ProgramEnd{255, true, {}};
  }
}

void TextScreen::Tone(unsigned hz) {
  // Such low values are ignored altogether: a tone already sounding goes on and toneHz keeps its
  // value.
  if (hz <= 18) return;
  toneHz = hz;
  speaker.Tone(hz);
}

void TextScreen::Silence() {
  toneHz = 0;
  speaker.Silence();
}

void TextScreen::Pause(unsigned ms) {
  CheckSignals();
  Flush();
  if (pausesWait) clock.SleepMs(ms);
}

void TextScreen::SetCursorVisible(bool visible) {
  cursorVisible = visible;
  // No cell changes, but back ends that compare the count must still notice the cursor.
  ++changeCount;
}

void TextScreen::Flush() {
  CatchUp();
  backend.Present(*this, true);
}

int TextScreen::Finish() {
  CatchUp();
  backend.Finish(*this);
  return backend.FinishError();
}

// Only the drawing's address is kept, so it must stay alive until DrawWaiting has run.
bool TextScreen::AddLate(LateDrawing& drawing) {
  if (!drawsLate) {
    drawing.DrawLate(*this);
    return true;
  }
  for (int i = 0; i < lateCount; ++i) {
    if (lateDrawings[i] == &drawing) {
      lateAttrs[i] = attr;
      return false;
    }
  }
  // With all four places taken, a fifth drawing first has the others written, then waits alone.
  if (lateCount == MaxWaiting) DrawWaiting();
  lateDrawings[lateCount] = &drawing;
  lateAttrs[lateCount] = attr;
  ++lateCount;
  return false;
}

// Puts back the colours, the cursor and the record of written text, so later writes go on as if
// nothing had intervened. The window is not put back, so DrawLate must leave it as it was.
void TextScreen::DrawWaiting() {
  const int count = lateCount;
  lateCount = 0;  // what they write does not wait for itself
  const uint8_t attrNow = attr;
  const int column = cursorColumn;
  const int row = cursorRow;
  // They were asked for before what was written since.
  const int from = writtenFrom;
  int reach[Rows];
  std::memcpy(reach, writtenTo, sizeof reach);
  for (int i = 0; i < count; ++i) {
    attr = lateAttrs[i];
    lateDrawings[i]->DrawLate(*this);
  }
  attr = attrNow;
  cursorColumn = column;
  cursorRow = row;
  writtenFrom = from;
  std::memcpy(writtenTo, reach, sizeof reach);
}

void TextScreen::NeedPositions() {
  if (positional) return;
  // Set before the back end is told; it is not reset here, so BeginPositional comes only once.
  positional = true;
  backend.BeginPositional(*this);
}

void TextScreen::HandleSignals() {
  // Takes and clears all the bits in one step: a signal arriving later stays for the next check,
  // and the writes made by CatchUp do not come back here for the same ones.
  const uint64_t pending = gPendingSignals.exchange(0);
  // A redraw for the terminal, or the last words, come after what waits.
  CatchUp();
  if ((pending & TerminalSignals) != 0) {
    backend.HandleSignals(*this, static_cast<unsigned>(pending & TerminalSignals));
  }
  // Once the program is ending, other signals are dropped, while those for the terminal have
  // already been served above.
  if (ending) return;
  // Every other signal caught is one whose default action ends the process:
  // it ends the program with 128 + its number, as a shell reports a process
  // killed by it, except SIGINT, the DOS break below. SIGQUIT then dies of
  // itself, for its core dump.
  const uint64_t ends = pending & ~TerminalSignals & ~PendingBit(SIGINT);
  // Tested before SIGINT, so a fatal signal wins when both are pending. The lowest bit set is
  // taken; SIGTERM, number 15, gives exit code 143.
  if (ends != 0) {
    const int signal = SignalOfBit(__builtin_ctzll(ends));
    throw ProgramEnd{128 + signal, true, {}, signal == SIGQUIT ? SIGQUIT : 0, signal};
  }
  if ((pending & PendingBit(SIGINT)) != 0) {
    // Set before the ^C is written, so that another signal cannot throw during the last words.
    ending = true;
    keyboard.DiscardWaiting();
    PutChar('^');
    PutChar('C');
    PutChar(13);
    PutChar(10);
    throw ProgramEnd{255, true, {}, 0, SIGINT};
  }
}

// The row is absolute, from 1. The result holds 80 characters but may have more bytes, up to three
// for each.
std::string TextScreen::RowText(int row) const {
  std::string text;
  for (int x = 1; x <= Columns; ++x) text += Cp437ToUtf8(CellAt(x, row).ch);
  return text;
}
