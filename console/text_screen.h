// Owns the text console: 80 x 25 cells of code page 437 character and
// attribute, the current attribute, the active window and its cursor, the
// keyboard and the speaker. Everything the program draws or reads from the
// keys goes through TextScreen; the cells are the truth, and a ScreenBackend
// only shows them to a person (terminal), prints them at the end (no
// terminal) or does nothing (tests, which read the cells directly).
//
// Invariants: 1 <= winLeft <= winRight <= 80, 1 <= winTop <= winBottom <= 25;
// the cursor always lies inside the active window (absolute coordinates).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/pending_signals.h"
#include "base/program_end.h"

class TextScreen;

// The monotonic time of one key poll, read from the console's clock at most
// once however many parts of the console ask for it, and not at all when
// none does: the poll comes once a block.
class PollTime {
 public:
  explicit PollTime(Clock& clockIn) : clock(clockIn) {}
  uint64_t Ms() {
    if (!read) {
      ms = clock.MonotonicMs();
      read = true;
    }
    return ms;
  }

 private:
  Clock& clock;
  uint64_t ms = 0;
  bool read = false;
};

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;  // bits 0-3 foreground, 4-6 background, 7 blink

  bool operator==(const Cell&) const = default;
};

// Where key codes come from. Codes are those of the DOS keyboard: an extended
// key is 0 followed by its scan code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A code is waiting; never blocks.
  virtual bool KeyWaiting() = 0;
  // The same, as part of a poll whose time is now.
  virtual bool KeyWaitingAt(PollTime& /*now*/) { return KeyWaiting(); }
  // The next code, waiting for one; -1 when no key can ever come (the end of
  // standard input), or when a signal interrupted the wait (the console then
  // looks at the signal and asks again).
  virtual int ReadKey() = 0;
  // True, once, after Ctrl-C arrived as a key byte.
  virtual bool TakeBreak() { return false; }
  // True once the key source has ended for good.
  virtual bool Ended() const { return false; }
  virtual void DiscardWaiting() = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(unsigned hz) = 0;
  virtual void Silence() = 0;
};

// A drawing that keeps its latest values itself, so that it can write them
// into the cells later than it was asked to (TextScreen::DrawLate): what it
// writes then must be exactly what writing at once would have left. The
// cells of different drawings that wait never overlap.
class LateDrawing {
 public:
  virtual void DrawLate(TextScreen& screen) = 0;

 protected:
  ~LateDrawing() = default;
};

class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // The cells are looked at only when presented and at Finish, so drawings
  // may wait until then. A back end whose cells are read at any time (tests
  // read them after every call) keeps the default.
  virtual bool ShowsOnlyPresentedCells() const { return false; }
  // A Present(screen, false) now would bring the person's view up to date;
  // false while the refresh rate holds it back.
  virtual bool PresentDue(const TextScreen& /*screen*/, PollTime& /*now*/) { return true; }
  // Before the first positional operation, each character written (control
  // characters included) is handed over as it is written.
  virtual void StreamChar(uint8_t /*ch*/, uint8_t /*attr*/) {}
  // The first operation that needs positions: from now on the cells are shown.
  virtual void BeginPositional(const TextScreen& /*screen*/) {}
  // Bring the person's view up to date with the cells. Without force a back
  // end may skip the work to keep its refresh rate bounded.
  virtual void Present(const TextScreen& /*screen*/, bool /*force*/) {}
  // Signals that concern the terminal itself (SIGTSTP, SIGCONT, SIGWINCH), as
  // a mask of 1u << signal.
  virtual void HandleSignals(const TextScreen& /*screen*/, unsigned /*mask*/) {}
  // The program ends: show the final screen, place the cursor, hand back.
  virtual void Finish(const TextScreen& /*screen*/) {}
  // After Finish: the errno of a write of the final screen that failed,
  // where that screen is the run's report (printed at the end); 0 otherwise.
  virtual int FinishError() const { return 0; }
  // Something else takes the final screen's place on standard output: a back
  // end that would print the screen's text there at the end leaves it out.
  // One that shows the cells on a terminal keeps them; what follows is
  // written below them.
  virtual void LeaveOutFinalText() {}
  // The character 7 was written once positions are in use.
  virtual void Bell() {}
  // The cells cannot be shown for now (a terminal too small for them): a
  // view of the run of another kind may stand in until they can.
  virtual bool CellsOutOfSight() const { return false; }
};

class TextScreen {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  // pausesWait: Pause() really waits on the clock (a person can hear the
  // speaker, or a test drives a fake clock); false makes the signals free.
  TextScreen(ScreenBackend& backend, Keyboard& keyboard, Speaker& speaker, Clock& clock,
             bool pausesWait);

  void SetTextColour(unsigned colour);
  void SetBackColour(unsigned colour);
  void RestoreStartColours();
  void SetWindow(int left, int top, int right, int bottom);
  // Relative to the window; inline, as it is called several times a block.
  void MoveTo(int column, int row) {
    const int x = winLeft + column - 1;
    const int y = winTop + row - 1;
    if (column < 1 || row < 1 || x > winRight || y > winBottom) return;
    if (!positional) NeedPositions();
    cursorColumn = x;
    cursorRow = y;
    writtenFrom = 0;
  }
  void ClearWindow();
  void InsertLine();
  void WriteText(std::string_view text);
  void WriteChar(uint8_t ch);
  void WriteNumber(int64_t n, int width = 0);
  void WriteLineEnd();
  uint8_t ReadScreenChar();

  bool KeyWaiting();
  int GetKey();

  void Tone(unsigned hz);
  void Silence();
  void Pause(unsigned ms);

  // Hidden, or the underline shape of two scan lines.
  void SetCursorVisible(bool visible);

  // Acts on a pending break or termination signal; also called by every
  // writing and key-reading operation.
  void CheckSignals() {
    if (gPendingSignals.load(std::memory_order_relaxed) != 0) HandleSignals();
  }
  // Has drawing write its cells now, or, where the back end looks at the
  // cells only when it presents them, as soon as they can be seen: before
  // any other operation changes a cell, reads one or sets a window, before a
  // present, on a signal, and at the end. Either way the cells are then what
  // drawing at once gives. The colours in force now are the ones it draws
  // in. True when it was drawn at once; when it waits, the cursor and the
  // colours are the caller's to leave as the drawing would.
  bool DrawLate(LateDrawing& drawing) {
    CheckSignals();
    // Asked again before it was drawn: it keeps its place, in today's colours.
    if (lateCount == 1 && lateDrawings[0] == &drawing) {
      lateAttrs[0] = attr;
      return false;
    }
    return AddLate(drawing);
  }
  // Writes the drawings that wait (they write nothing until then).
  void CatchUp() {
    if (lateCount != 0) DrawWaiting();
  }
  // Shows the cells now (before a long operation, and at the end).
  void Flush();
  // The program ends: the back end shows the last screen and hands back.
  // Returns the back end's FinishError.
  int Finish();

  // Cursor relative to the active window, as DOS reports it.
  int WhereX() const { return cursorColumn - winLeft + 1; }
  int WhereY() const { return cursorRow - winTop + 1; }
  // Absolute, 1-based.
  int CursorColumn() const { return cursorColumn; }
  int CursorRow() const { return cursorRow; }
  bool CursorVisible() const { return cursorVisible; }
  // The row on which what has been written since the cursor was last placed
  // (MoveTo, a window set or cleared) begins, moved up as the window
  // scrolls; 0 while nothing has. The program's last words run from there to
  // the cursor: a back end that hands the terminal back keeps them in sight.
  int WrittenFromRow() const { return writtenFrom; }
  // The last column they reach on a row from there to the cursor's; 0 on a
  // row they only passed (a blank line).
  int WrittenToColumn(int row) const { return writtenTo[row - 1]; }
  int WinLeft() const { return winLeft; }
  int WinTop() const { return winTop; }
  int WinRight() const { return winRight; }
  int WinBottom() const { return winBottom; }
  const Cell& CellAt(int column, int row) const { return cells[row - 1][column - 1]; }
  // The Columns cells of one row, for back ends that show a row at a time.
  const Cell* RowCells(int row) const { return cells[row - 1]; }
  // Writes one cell as a write to video memory would: the cursor and the
  // colours stay as they are.
  void PutCell(int column, int row, Cell cell) {
    BeforeCells();
    cells[row - 1][column - 1] = cell;
    ++changeCount;
  }
  // One screen row as UTF-8, trailing blanks kept.
  std::string RowText(int row) const;

  // The attribute the next character is written in.
  uint8_t Attr() const { return attr; }
  void SetAttr(uint8_t attrIn) { attr = attrIn; }
  // The attribute the console was found in, which RestoreStartColours
  // brings back.
  void SetStartAttr(uint8_t attrIn) { startAttr = attrIn; }
  // Raised by every change of a cell, for back ends.
  uint64_t ChangeCount() const { return changeCount; }
  // The tone the speaker sounds; 0 while silent.
  unsigned ToneHz() const { return toneHz; }

  // The program is ending with code: signals are no longer acted on, so the
  // last words (^C, a run-time error report) can still be written.
  void BeginEnding(int code) {
    ending = true;
    endCode = code;
  }
  bool Ending() const { return ending; }
  // The exit code the program ends with, once ending: a back end that prints
  // the final screen sends the text of a failure to standard error.
  int EndCode() const { return endCode; }

 private:
  Cell cells[Rows][Columns];
  uint8_t attr = 0x07;
  uint8_t startAttr = 0x07;
  int winLeft = 1, winTop = 1, winRight = Columns, winBottom = Rows;
  int cursorColumn = 1, cursorRow = 1;  // absolute
  int writtenFrom = 0;                  // WrittenFromRow
  int writtenTo[Rows] = {};             // WrittenToColumn, for each row
  bool cursorVisible = true;
  bool positional = false;  // the first positional operation has happened
  uint64_t changeCount = 0;
  unsigned toneHz = 0;

  ScreenBackend& backend;
  Keyboard& keyboard;
  Speaker& speaker;
  Clock& clock;
  bool pausesWait;
  bool ending = false;
  int endCode = 0;

  static constexpr int MaxWaiting = 4;
  bool drawsLate;  // the back end shows only presented cells
  LateDrawing* lateDrawings[MaxWaiting] = {};
  uint8_t lateAttrs[MaxWaiting] = {};
  int lateCount = 0;

  void HandleSignals();
  void DrawWaiting();
  bool AddLate(LateDrawing& drawing);
  // Every operation that changes or reads cells starts here.
  void BeforeCells() {
    CheckSignals();
    CatchUp();
  }
  void NeedPositions();
  void PutChar(uint8_t ch);
  void LineFeed();
  void ScrollUp();
};

// Code page 437 to Unicode, with the display glyphs for 0x00-0x1F and 0x7F
// (0x00 shows as a blank), so no byte ever reaches a terminal as a control.
const char* Cp437ToUtf8(uint8_t ch);
// The same character as a Unicode code point.
char16_t Cp437ToUnicode(uint8_t ch);
