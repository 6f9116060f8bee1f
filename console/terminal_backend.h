// Owns the back end that mirrors the cells on a terminal. OpenConsole
// (console.h) assembles it with the terminal's modes (terminal_modes.h), the
// keys (fd_keyboard.h) and the bell (terminal_speaker.h); it is declared here
// so that tests can drive it on descriptors of their own.
//
// The terminal back end has two phases. While the program has not yet needed
// positions it streams each character at the terminal's own cursor, so that
// command-line output looks like any other program's. From the first
// positional operation on it clears the terminal and mirrors the 80 x 25
// cells in its top-left corner (on a terminal of 24 rows, the 24 rows that
// hold what is drawn), writing only the cells that differ from what the
// terminal shows, at most FramesPerSecond times a second unless forced,
// each frame in one write(). No alternate screen: the last panel stays, and
// on every way out the cursor goes to the start of the row below the lowest
// row drawn, so the shell's prompt never lands inside it. A terminal that
// shrinks below 80 x 24 is cleared and no longer drawn on until it grows
// back (CellsOutOfSight meanwhile, so that another view can stand in); if it
// is still too small at the end, the final screen comes as text.
// A job in the terminal's background draws nothing, changes no mode and
// reads no key, so that it never stops for the terminal's sake; brought
// back, it draws the whole screen; ending there, it writes the final screen
// as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "console/glyphs.h"
#include "console/terminal_modes.h"
#include "console/text_screen.h"

// What a terminal the panel was drawn on is handed back with: default
// colours, the terminal's own cursor shape, cursor visible.
inline constexpr char TerminalHandBack[] = "\x1b[0m\x1b[0 q\x1b[?25h";

class TerminalBackend final : public ScreenBackend {
 public:
  static constexpr uint64_t FramesPerSecond = 60;
  static constexpr uint64_t FrameIntervalMs = 1000 / FramesPerSecond;

  // modes may be null (the keys do not come from this terminal, or a test).
  // Without colour, attributes become plain or reverse video.
  TerminalBackend(int outputFd, Clock& clock, std::shared_ptr<TerminalModes> modes,
                  const GlyphSet& glyphs = GlyphSet::Utf8(), bool colour = true);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void StreamChar(uint8_t ch, uint8_t attr) override;
  void BeginPositional(const TextScreen& screen) override;
  // The person sees the cells only in frames.
  bool ShowsOnlyPresentedCells() const override { return true; }
  bool PresentDue(const TextScreen& screen, PollTime& now) override;
  void Present(const TextScreen& screen, bool force) override;
  void HandleSignals(const TextScreen& screen, unsigned mask) override;
  void Finish(const TextScreen& screen) override;
  void Bell() override;
  // Drawn on once, positions in use, and now too small for the panel.
  bool CellsOutOfSight() const override { return positional && tooSmall && !dead; }

 private:
  struct Output;
  // The pen as a code: a DOS attribute (0-255), the terminal's default
  // colours, or, without colour, a plain or reverse pen with or without blink.
  static constexpr int PenUnknown = -1;
  static constexpr int PenDefault = 256;
  static constexpr int PenMono = 512;

  void Put(const char* text, size_t length);
  void Put(const char* text);
  void PutNumber(unsigned n);
  void PutPen(int pen);
  void PutAttr(uint8_t attr);
  void PutMove(int column, int row);
  void MakeRoom(size_t length);
  void WriteOut();
  bool Fits();
  // Looks at the terminal's size again; true when the rows shown changed and
  // a repaint has begun for them.
  bool CheckSize();
  // The size looked at again and every cell drawn afresh, where the panel
  // fits: one clear of the terminal, whether or not the size changed.
  void Refit();
  void ChooseView(const TextScreen& screen);
  void DrawCells(const TextScreen& screen);
  void PlaceCursor(const TextScreen& screen);
  void Repaint();
  void PlaceBelowDrawing(const TextScreen* screen);
  void GiveBack(const TextScreen* screen);
  void TakeBack(const TextScreen& screen);

  int fd;
  Clock& clock;
  std::shared_ptr<TerminalModes> modes;
  const GlyphSet& glyphs;
  bool colour;
  std::unique_ptr<Output> out;  // the frame being built, a fixed buffer

  // What the terminal shows, as far as we know: the cells, and per row the
  // first column of its trailing blanks in the start colours, which are
  // shown in the terminal's own colours (so are the rows below the panel).
  Cell shown[TextScreen::Rows][TextScreen::Columns];
  int shownPlainFrom[TextScreen::Rows];
  bool positional = false;
  bool repaint = false;       // the next frame draws every cell
  int penShown = PenDefault;  // the terminal's pen
  int termColumn = 0;         // the terminal's cursor, 1-based; 0 when unknown
  int termRow = 0;
  // The terminal's size, and which screen rows it shows: all 25, or on 24
  // rows 1 to 24, or 2 to 25 while row 1 is empty (the picker's windows
  // and their message row). Below 80 x 24 nothing is drawn (tooSmall) and
  // the final screen comes as text.
  int termColumns = TextScreen::Columns;
  int termRows = TextScreen::Rows;
  int viewTop = 1;
  int viewRows = TextScreen::Rows;
  bool tooSmall = false;
  bool cursorKnown = false;  // cursorShownVisible and the shape are what the terminal has
  bool cursorShownVisible = true;
  bool shapeSet = false;                    // the underline shape has been asked for
  uint64_t presentedChange = ~uint64_t{0};  // changeCount of the last frame
  uint64_t lastFrameMs = 0;
  bool framed = false;        // a frame has been written (lastFrameMs is meaningful)
  bool dead = false;          // the terminal is gone (write failed); nothing more is written
  bool inBackground = false;  // frames are dropped; the next one in the foreground draws all
  bool finished = false;
};

// The SGR parameters of a DOS attribute: the ANSI colour of the same name
// (DOS 1 blue is 34, DOS 4 red is 31), 90-97 for the bright ones, 5 for blink.
// Writes "0;[5;]fg;bg" into text (at least 16 bytes) and returns its length.
size_t DosAttrToSgr(uint8_t attr, char* text);
