// Owns the progress screen: the banner, the panel's frame and labels, the
// found count, the position and its bar, the elapsed and estimated times,
// the visual dump, the detector's status line, the abort message and the
// closing line. It only reads the engine's records; ProgressState is its
// own. PanelView (panel_view.h) calls these as the run's observer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "console/text_screen.h"
#include "engine/records.h"

// The position's digits, written when they can be seen (TextScreen::DrawLate).
struct PositionDigits final : LateDrawing {
  int64_t value = 0;
  void DrawLate(TextScreen& screen) override;
};

// The status line's entry as last asked for, written when it can be seen
// (TextScreen::DrawLate): it is drawn up to three times a block inside a
// MIDI file, and only the last one before a frame is ever seen.
struct StatusEntry final : LateDrawing {
  uint8_t mark = 0;
  uint8_t colour = 0;
  const char* text = "";
  void DrawLate(TextScreen& screen) override;
};

// What each of the visual dump's 512 cells shows, kept up to date block by
// block and written into the cells when they can be seen. A cell never
// written since the panel was drawn holds 13, which writes nothing: the
// dump never puts 8, 10 or 13 into a cell.
struct DumpCells final : LateDrawing {
  DumpCells() { shown.fill(13); }
  std::array<uint8_t, 512> shown;
  void DrawLate(TextScreen& screen) override;
};

struct ProgressState {
  uint8_t barPercent = 0;  // whole percent the bar shows; only grows
  uint16_t lastSlot = 0;   // quarter-second slot of the last time refresh
  ClockTime startTime;     // when the panel was finished
  // Where the scan really began (the start offset, or 0 when it was not
  // used), for the estimate's share.
  int64_t scanStart = 0;
  PositionDigits position;
  DumpCells dump;
  StatusEntry status;  // what the status line shows, drawn late
  // From where on the bar may grow: computed for barPercent and the size.
  int nextPercentFor = -1;
  int64_t nextPercentSize = 0;
  int64_t nextPercentAt = 0;
};

// A number too wide for its field, in whole units: the largest unit in which
// it still has four digits or more, rounded down, so that it stays within
// a thousandth of the truth and never overstates. Bytes go in binary units
// (1 KB is 1024 bytes, as DOS counts them), other counts in thousands:
// 42949672960 bytes are 40960 MB, 12345678901 files 12345M.
struct WholeUnits {
  uint64_t value = 0;
  const char* unit = "";
};
WholeUnits InWholeUnits(uint64_t n, bool bytes);
// Fields of ten digits (the size, the found count) hold exact values below this.
constexpr uint64_t TenDigitLimit = 10'000'000'000ULL;
// The position's field, columns 17 to 28, leaves at least one blank before
// the message in column 29: eleven digits at most are exact.
constexpr uint64_t PositionExactLimit = 100'000'000'000ULL;
// The figures the panel shows for the size, the position and the found
// count: exact below the limit of their field (unit "bytes" for the two
// amounts, none for the count), else in whole units. The progress line on
// standard error shows the same figures, so that both read alike.
WholeUnits ShownSize(int64_t size);
WholeUnits ShownPosition(int64_t position);
WholeUnits ShownCount(uint64_t count);

// --- Banner and cursor ---
std::string TwoDigits(unsigned n);
// "3.00", as the banner's title shows it.
std::string VersionNumber();
// The title bar and rule that both the help and the panel begin with.
void DrawBanner(TextScreen& screen);
void SetCursorVisible(TextScreen& screen, bool visible);
void RestoreCursorAndColours(TextScreen& screen);

// --- The panel ---
// The screen cleared, the banner, the frame (and the dump's box).
void DrawPanelFrame(TextScreen& screen, bool visualDump);
// The labels and fixed values, the found count, the position and the status,
// for an input just opened; the clock is started apart (StartClock).
void DrawPanelText(TextScreen& screen, ProgressState& p, const RunSettings& settings,
                   const ExtractState& x);
void ShowFoundCount(TextScreen& screen, uint64_t count);
void ShowPosition(TextScreen& screen, ProgressState& p, const ExtractState& x);
void StartClock(ProgressState& p, ClockTime now);
void NormaliseTime(ClockTime& t);
// The elapsed and estimated times as of now; at the end of the input the
// final times, and the trill.
void ShowTimes(TextScreen& screen, ProgressState& p, const ExtractState& x, ClockTime now);
void ShowBlockDump(TextScreen& screen, DumpCells& dump, const ScanBlock& b);
// The dump of `count` full blocks read one after the other, as `count` calls
// of ShowBlockDump would leave it.
void ShowBlockDumps(TextScreen& screen, DumpCells& dump, const uint8_t* blocks, size_t count);
// The detector's flags as the status line on the panel.
void ShowStatus(TextScreen& screen, StatusEntry& entry, const ExtractState& x);
// "ESC: process aborted" beside the status line.
void ShowAbortMessage(TextScreen& screen);
// The cursor to the first row below the panel (below the dump with /V).
void MoveBelowPanel(TextScreen& screen, bool visualDump);
// Below the panel, cursor and colours restored: the run's last words.
void ShowClosingLine(TextScreen& screen, bool visualDump);
