// Owns the terminal back end (terminal_backend.h): the frames, the fit to the
// terminal's size, the hand-back on every way out. Signals arrive as bits of
// gPendingSignals (their handlers are console.cpp's); the back end acts on
// them when the console passes them on.
#include "console/terminal_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "base/pending_signals.h"
#include "console/host_terminal.h"
#include "console/print_at_end.h"

namespace {

// ====================================================================
// Sequences
// ====================================================================

constexpr uint8_t StartAttr = 0x07;

constexpr char ClearTerminal[] = "\x1b[0m\x1b[H\x1b[2J";
constexpr char ClearBelow[] = "\x1b[J";
constexpr char ClearRightOf[] = "\x1b[K";
constexpr char HideCursor[] = "\x1b[?25l";
constexpr char ShowCursor[] = "\x1b[?25h";
constexpr char UnderlineCursor[] = "\x1b[4 q";  // DECSCUSR 4: steady underline

// DOS numbers its colours blue 1, green 2, red 4; ANSI red 1, green 2, blue 4.
constexpr unsigned AnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// ====================================================================
// Colours
// ====================================================================

size_t DosAttrToSgr(uint8_t attr, char* text) {
  const unsigned fg = attr & 0x0Fu;
  const unsigned bg = (attr >> 4) & 0x07u;
  const unsigned fgCode = fg < 8 ? 30 + AnsiOfDos[fg] : 90 + AnsiOfDos[fg - 8];
  const unsigned bgCode = 40 + AnsiOfDos[bg];
  size_t n = 0;
  text[n++] = '0';
  text[n++] = ';';
  if ((attr & 0x80) != 0) {
    text[n++] = '5';
    text[n++] = ';';
  }
  text[n++] = static_cast<char>('0' + fgCode / 10);
  text[n++] = static_cast<char>('0' + fgCode % 10);
  text[n++] = ';';
  text[n++] = static_cast<char>('0' + bgCode / 10);
  text[n++] = static_cast<char>('0' + bgCode % 10);
  return n;
}

// ====================================================================
// Terminal back end
// ====================================================================

struct TerminalBackend::Output {
  // A full repaint needs at most 25 moves and, per cell, a colour change and
  // a three-byte character: well under half of this.
  static constexpr size_t Capacity = 64 * 1024;
  char data[Capacity];
  size_t length = 0;
};

namespace {

bool IsBlank(uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

// Something a person can see: a character in a colour other than its
// background, or a background other than black.
bool IsVisible(const Cell& cell) {
  const unsigned fg = cell.attr & 0x0Fu;
  const unsigned bg = (cell.attr >> 4) & 0x07u;
  return (!IsBlank(cell.ch) && fg != bg) || bg != 0;
}

bool RowIsEmpty(const Cell* row) {
  for (int column = 0; column < TextScreen::Columns; ++column) {
    if (IsVisible(row[column])) return false;
  }
  return true;
}

// The first column (1-based) of the row's trailing blanks in the start
// colours; Columns + 1 when there are none.
int PlainFrom(const Cell* row) {
  int column = TextScreen::Columns;
  while (column >= 1 && IsBlank(row[column - 1].ch) && row[column - 1].attr == StartAttr) {
    --column;
  }
  return column + 1;
}

// Brightness order of the 16 colours, for the reverse video that stands in
// for a light background without colour.
constexpr int Lightness[16] = {0, 1, 4, 6, 2, 3, 5, 8, 7, 9, 12, 14, 10, 11, 13, 15};

}  // namespace

TerminalBackend::TerminalBackend(int outputFd, Clock& clockIn,
                                 std::shared_ptr<TerminalModes> modesIn, const GlyphSet& glyphsIn,
                                 bool colourIn)
    : fd(outputFd),
      clock(clockIn),
      modes(std::move(modesIn)),
      glyphs(glyphsIn),
      colour(colourIn),
      out(std::make_unique<Output>()) {
  for (int& from : shownPlainFrom) from = 1;
}

TerminalBackend::~TerminalBackend() {
  if (!finished) GiveBack(nullptr);
}

void TerminalBackend::MakeRoom(size_t length) {
  if (out->length + length > Output::Capacity) WriteOut();
}

void TerminalBackend::Put(const char* text, size_t length) {
  MakeRoom(length);
  std::memcpy(out->data + out->length, text, length);
  out->length += length;
}

void TerminalBackend::Put(const char* text) {
  Put(text, std::strlen(text));
}

void TerminalBackend::PutNumber(unsigned n) {
  char digits[12];
  size_t len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  MakeRoom(len);
  while (len > 0) out->data[out->length++] = digits[--len];
}

void TerminalBackend::PutPen(int pen) {
  if (pen == penShown) return;
  penShown = pen;
  if (pen == PenDefault) {
    Put("\x1b[0m");
    return;
  }
  char sgr[24] = "\x1b[";
  size_t n = 2;
  if (pen >= PenMono) {
    sgr[n++] = '0';
    if ((pen & 1) != 0) {
      std::memcpy(sgr + n, ";7", 2);
      n += 2;
    }
    if ((pen & 2) != 0) {
      std::memcpy(sgr + n, ";5", 2);
      n += 2;
    }
  } else {
    n += DosAttrToSgr(static_cast<uint8_t>(pen), sgr + n);
  }
  sgr[n++] = 'm';
  Put(sgr, n);
}

void TerminalBackend::PutAttr(uint8_t attr) {
  if (colour) {
    PutPen(attr);
    return;
  }
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const bool reverse = Lightness[bg] > Lightness[fg];
  PutPen(PenMono | (reverse ? 1 : 0) | ((attr & 0x80) != 0 ? 2 : 0));
}

void TerminalBackend::PutMove(int column, int row) {
  if (termColumn == column && termRow == row) return;
  Put("\x1b[", 2);
  PutNumber(static_cast<unsigned>(row));
  Put(";", 1);
  PutNumber(static_cast<unsigned>(column));
  Put("H", 1);
  termColumn = column;
  termRow = row;
}

bool TerminalBackend::Fits() {
  int columns = 0;
  int rows = 0;
  // A descriptor that reports no size (a pipe in tests) is taken as 80 x 25.
  if (!ReadTerminalSize(fd, columns, rows)) {
    columns = TextScreen::Columns;
    rows = TextScreen::Rows;
  }
  termColumns = columns;
  termRows = rows;
  return columns >= MinTerminalColumns && rows >= MinTerminalRows;
}

void TerminalBackend::WriteOut() {
  size_t done = 0;
  while (done < out->length && !dead) {
    const ssize_t n = ::write(fd, out->data + done, out->length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // The rest of a frame for a terminal that has just shrunk would
      // scatter over it; the shrink clears it anyway.
      const uint64_t pending = gPendingSignals.load();
      if (positional && (pending & PendingBit(SIGWINCH)) != 0 && !Fits()) break;
      // A signal that ends the program must not wait for ever on a
      // terminal that nobody reads (a stalled remote session).
      if ((pending & ~TerminalSignals) != 0) {
        pollfd ready{fd, POLLOUT, 0};
        if (GiveUpInterruptedWrite(fd) || poll(&ready, 1, 1000) == 0) dead = true;
      }
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 1000) == 0) dead = true;  // nobody drains the terminal
    } else {
      dead = true;  // the terminal has gone (hang-up); the run goes on without it
    }
  }
  out->length = 0;
}

bool TerminalBackend::CheckSize() {
  if (!Fits()) {
    if (!tooSmall && positional) {
      // What the terminal made of the cut frame goes, and it says why.
      Put(ClearTerminal);
      penShown = PenDefault;
      Put(SmallTerminalNotice);
      Put("\r\n");
      termColumn = 0;
    }
    tooSmall = true;
    return false;
  }
  const int rows = termRows < TextScreen::Rows ? termRows : TextScreen::Rows;
  if (tooSmall || rows != viewRows) {
    tooSmall = false;
    viewRows = rows;
    if (positional) {
      Repaint();
      return true;
    }
  }
  return false;
}

void TerminalBackend::Refit() {
  if (!CheckSize() && !tooSmall) Repaint();
}

void TerminalBackend::ChooseView(const TextScreen& screen) {
  int top = 1;
  if (viewRows < TextScreen::Rows && RowIsEmpty(screen.RowCells(1))) top = 2;
  if (top != viewTop) {
    viewTop = top;
    Repaint();
  }
}

void TerminalBackend::StreamChar(uint8_t ch, uint8_t attr) {
  if (positional || dead) return;
  switch (ch) {
    case 7:
      Put("\a", 1);
      return;
    case 8:
      Put("\b", 1);
      return;
    case 13:
      Put("\r", 1);
      return;
    case 10:
      // A line that scrolls in takes the pen's background on many terminals.
      PutPen(PenDefault);
      Put("\n", 1);
      return;
    default:
      break;
  }
  if (attr == StartAttr) {
    PutPen(PenDefault);
  } else {
    PutAttr(attr);
  }
  Put(glyphs.Text(ch));
}

void TerminalBackend::BeginPositional(const TextScreen&) {
  positional = true;
  Refit();
}

void TerminalBackend::Repaint() {
  Put(ClearTerminal);
  penShown = PenDefault;
  termColumn = 1;
  termRow = 1;
  repaint = true;
}

void TerminalBackend::DrawCells(const TextScreen& screen) {
  bool cursorOff = false;
  for (int termLine = 1; termLine <= viewRows; ++termLine) {
    const int row = termLine + viewTop - 1;
    Cell* shownRow = shown[row - 1];
    const Cell* cellRow = screen.RowCells(row);
    if (!repaint && std::memcmp(shownRow, cellRow, sizeof shown[0]) == 0) continue;
    const int plainFrom = PlainFrom(cellRow);
    const int shownPlain = shownPlainFrom[row - 1];
    for (int column = 1; column <= TextScreen::Columns; ++column) {
      const Cell& cell = cellRow[column - 1];
      const bool plain = column >= plainFrom;
      if (repaint ? plain : shownRow[column - 1] == cell && plain == (column >= shownPlain)) {
        // A cleared terminal already shows blanks in its own colours.
        shownRow[column - 1] = cell;
        continue;
      }
      if (!cursorOff && cursorKnown && cursorShownVisible) {
        // The cursor would flicker along the changes.
        Put(HideCursor);
        cursorShownVisible = false;
      }
      cursorOff = true;
      PutMove(column, termLine);
      if (plain) {
        PutPen(PenDefault);
        Put(" ", 1);
      } else {
        PutAttr(cell.attr);
        // Without colour, text in its own background colour must stay unseen.
        const bool hidden = !colour && (cell.attr & 0x0F) == ((cell.attr >> 4) & 0x07);
        Put(hidden ? " " : glyphs.Text(cell.ch));
      }
      shownRow[column - 1] = cell;
      // After the last column the terminal waits to wrap; a move follows.
      termColumn = column < TextScreen::Columns ? column + 1 : 0;
    }
    shownPlainFrom[row - 1] = plainFrom;
  }
  repaint = false;
  presentedChange = screen.ChangeCount();
}

void TerminalBackend::PlaceCursor(const TextScreen& screen) {
  if (screen.CursorVisible()) {
    if (positional) {
      int line = screen.CursorRow() - viewTop + 1;
      if (line < 1) line = 1;
      if (line > viewRows) line = viewRows;
      PutMove(screen.CursorColumn(), line);
    }
    if (!shapeSet) {
      Put(UnderlineCursor);
      shapeSet = true;
    }
    if (!cursorKnown || !cursorShownVisible) Put(ShowCursor);
  } else if (!cursorKnown || cursorShownVisible) {
    Put(HideCursor);
  }
  cursorKnown = true;
  cursorShownVisible = screen.CursorVisible();
}

bool TerminalBackend::PresentDue(const TextScreen&, PollTime& now) {
  // The same test as an unforced Present makes before it draws.
  return !dead && (!framed || now.Ms() - lastFrameMs >= FrameIntervalMs);
}

void TerminalBackend::Present(const TextScreen& screen, bool force) {
  if (dead) return;
  const bool cellsChanged = positional && (repaint || screen.ChangeCount() != presentedChange);
  const bool cursorChanged = !cursorKnown || screen.CursorVisible() != cursorShownVisible;
  if (!force && !cellsChanged && !cursorChanged && out->length == 0) return;
  const uint64_t now = clock.MonotonicMs();
  if (!force && framed && now - lastFrameMs < FrameIntervalMs) return;
  framed = true;
  lastFrameMs = now;
  if (positional) {
    if (!InTerminalForeground(fd)) {
      // A job in the background leaves the shell's screen alone: nothing is
      // drawn until it is back, and then everything is.
      out->length = 0;
      inBackground = true;
      return;
    }
    if (inBackground) {
      // Brought back (fg), with or without a continue: the keys' modes are
      // ours again and the terminal is drawn afresh.
      inBackground = false;
      if (modes) modes->Raw();
      cursorKnown = false;
      shapeSet = false;
      Refit();
    } else {
      CheckSize();
    }
    if (tooSmall) {
      WriteOut();
      return;
    }
    ChooseView(screen);
  } else if (!InTerminalForeground(fd)) {
    // Text streamed as any command's output is written from the background
    // too; the cursor's looks wait for the foreground.
    WriteOut();
    return;
  }
  if (cellsChanged || repaint) DrawCells(screen);
  PlaceCursor(screen);
  WriteOut();
}

void TerminalBackend::Bell() {
  if (!dead) Put("\a", 1);
}

// The start of the row below the lowest row drawn, and below the program's
// cursor (a closing line ends with a blank line of its own), in the
// terminal's own colours from there down; past the terminal's last row the
// terminal scrolls. Where the program's last words began on the first row
// shown (an error after the picker), everything else is older than they are,
// what remains of the picker's windows: the rest of their rows and all below
// them is cleared and the prompt follows them, as the scroll would take their
// first line away.
void TerminalBackend::PlaceBelowDrawing(const TextScreen* screen) {
  const int lastShown = viewTop + viewRows - 1;
  PutPen(PenDefault);
  int cursorBelow = 0;
  if (screen != nullptr) {
    cursorBelow = screen->CursorRow() + (screen->CursorColumn() > 1 ? 1 : 0);
    const int wordsFrom = screen->WrittenFromRow();
    if (wordsFrom != 0 && wordsFrom <= viewTop && cursorBelow > wordsFrom &&
        cursorBelow <= lastShown) {
      for (int row = wordsFrom < viewTop ? viewTop : wordsFrom; row < cursorBelow; ++row) {
        const int reach = screen->WrittenToColumn(row);
        if (reach >= TextScreen::Columns) continue;
        PutMove(reach + 1, row - viewTop + 1);
        Put(ClearRightOf);
      }
      PutMove(1, cursorBelow - viewTop + 1);
      Put(ClearBelow);
      return;
    }
  }
  int below = viewTop;
  for (int row = lastShown; row >= viewTop; --row) {
    if (!RowIsEmpty(shown[row - 1])) {
      below = row + 1;
      break;
    }
  }
  if (cursorBelow > below) below = cursorBelow;
  if (below > lastShown + 1) below = lastShown + 1;
  const int line = below - viewTop + 1;
  if (line <= termRows) {
    PutMove(1, line);
    // Nothing can be seen from there down, but blanks in colours of their
    // own (a window's shadow) would stay under the prompt.
    for (int row = below; row <= lastShown; ++row) {
      if (shownPlainFrom[row - 1] != 1) {
        Put(ClearBelow);
        break;
      }
    }
  } else {
    PutMove(1, termRows);
    Put("\r\n");
  }
}

// The one way the terminal is handed back, on a stop and at every end.
void TerminalBackend::GiveBack(const TextScreen* screen) {
  if (screen != nullptr) Present(*screen, true);
  if (inBackground || !InTerminalForeground(fd)) {
    // Nothing has been drawn since the terminal was last given back, unless
    // a stop that could not be seen (SIGSTOP) left it as the panel had it.
    out->length = 0;
    if (cursorKnown || shapeSet || penShown != PenDefault) {
      Put(TerminalHandBack);
      WriteOut();
      penShown = PenDefault;
      cursorKnown = false;
      shapeSet = false;
    }
    if (modes) modes->Restore();
    return;
  }
  if (positional && !tooSmall) PlaceBelowDrawing(screen);
  Put(TerminalHandBack);
  WriteOut();
  penShown = PenDefault;
  cursorKnown = false;
  shapeSet = false;
  termColumn = 0;
  if (modes) modes->Restore();
}

void TerminalBackend::TakeBack(const TextScreen& screen) {
  if (modes) modes->Raw();
  // The continue that woke us needs no second redraw.
  gPendingSignals.fetch_and(~PendingBit(SIGCONT));
  cursorKnown = false;
  shapeSet = false;
  // Still in the background, or back from it: the frame decides.
  if (positional && !inBackground) Refit();
  Present(screen, true);
}

void TerminalBackend::HandleSignals(const TextScreen& screen, unsigned mask) {
  if ((mask & PendingBit(SIGTSTP)) != 0) {
    GiveBack(&screen);
    StopLikeTstp();
    TakeBack(screen);
    return;
  }
  if ((mask & PendingBit(SIGCONT)) != 0) {
    // Stopped by SIGSTOP, or by another's SIGTSTP: whoever had the terminal
    // meanwhile may have changed its modes and its contents.
    TakeBack(screen);
    return;
  }
  if ((mask & PendingBit(SIGWINCH)) != 0 && positional && !inBackground) {
    Refit();
    Present(screen, true);
  }
}

void TerminalBackend::Finish(const TextScreen& screen) {
  if (finished) return;
  finished = true;
  Present(screen, true);
  if (positional && inBackground && !dead) {
    // Ended in the background: the final screen is ordinary output, as text
    // where the shell's cursor stands.
    GiveBack(nullptr);
    const std::string text = ScreenAsText(screen, glyphs);
    Put(text.data(), text.size());
    WriteOut();
    return;
  }
  if (positional && tooSmall && !dead) {
    // Shown once, as text, below the line that said it would be.
    const std::string text = ScreenAsText(screen, glyphs);
    Put(text.data(), text.size());
  }
  GiveBack(&screen);
}
