// Owns the progress line on standard error (progress_line.h).
#include "app/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/program_exit.h"
#include "console/host_terminal.h"
#include "screen/screen.h"

namespace {

std::string Figure(const WholeUnits& shown) {
  return std::to_string(shown.value) + " " + shown.unit;
}

// A count's letter follows its digits, as on the panel ("12345M").
std::string Count(const WholeUnits& shown) {
  return std::to_string(shown.value) + shown.unit;
}

// The position and the size as the panel shows them; the position's unit is
// left out where the size has the same one ("512 of 3026 bytes").
std::string Amounts(int64_t position, int64_t size) {
  const WholeUnits at = ShownPosition(position);
  const WholeUnits of = ShownSize(size);
  const std::string first =
      std::strcmp(at.unit, of.unit) == 0 ? std::to_string(at.value) : Figure(at);
  return first + " of " + Figure(of);
}

std::string Duration(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

}  // namespace

bool ProgressLine::Wanted() {
  return isatty(STDERR_FILENO) != 0;
}

std::string ProgressLine::Text(const ExtractState& x, int64_t scanStartIn, uint64_t elapsedMs) {
  // Rounded down, as the bar: 100 only at the end.
  const int64_t at = RunPosition(x);
  const int64_t size = RunSize(x);
  int percent = 100;
  if (size > 0 && at < size) {
    percent = static_cast<int>(static_cast<unsigned __int128>(at < 0 ? 0 : at) * 100 /
                               static_cast<uint64_t>(size));
  }
  char head[8];
  std::snprintf(head, sizeof head, "%3d%%", percent);
  std::string text = std::string(head) + " " + Amounts(at, size) + ", " +
                     Count(ShownCount(x.foundCount)) + " found, " + Duration(elapsedMs / 1000) +
                     " elapsed, ";
  // The whole scan's expected duration, as the panel estimates it: from the
  // share scanned since the scan began, once there is a second to go by.
  const int64_t scanned = at - scanStartIn;
  const int64_t total = size - scanStartIn;
  if (scanned > 0 && total > 0 && elapsedMs >= 1000) {
    const double share = static_cast<double>(scanned) / static_cast<double>(total);
    text += Duration(static_cast<uint64_t>(static_cast<double>(elapsedMs) / share / 1000 + 0.5));
  } else {
    text += "--:--:--";
  }
  return text + " estimated";
}

void ProgressLine::PositionMoved(const ExtractState& x) {
  if (ended || broken) return;
  const uint64_t now = clock.MonotonicMs();
  if (!started) {
    started = true;
    startMs = now;
  } else if (now - lastMs < UpdateIntervalMs) {
    return;
  }
  lastMs = now;
  if (!Foreground() || !PanelAway()) return;
  std::string text = Text(x, scanStart, now - startMs);
  // A line as wide as the terminal would wrap, and the carriage return would
  // then go back to the wrong row; so would the blanks over a longer line
  // shown before the terminal narrowed.
  const size_t width = Width();
  if (text.size() >= width) text.resize(width - 1);
  const size_t length = text.size();
  const size_t cover = shownLength < width ? shownLength : width - 1;
  if (length < cover) text.append(cover - length, ' ');
  Put("\r" + text);
  shownLength = length;
}

void ProgressLine::Erase() {
  if (ended) return;
  ended = true;
  if (shownLength == 0 || broken || !Foreground() || !PanelAway()) return;
  const size_t width = Width();
  Put("\r" + std::string(shownLength < width ? shownLength : width - 1, ' ') + "\r");
  shownLength = 0;
}

void ProgressLine::Put(const std::string& text) {
  if (!WriteAll(fd, text)) broken = true;
}

bool ProgressLine::PanelAway() {
  if (panel == nullptr || panel->CellsOutOfSight()) return true;
  shownLength = 0;
  return false;
}

// Not a terminal, or not the controlling one (a test's), counts as the
// foreground: only a shell's job control can send a program to the back.
bool ProgressLine::Foreground() const {
  return InTerminalForeground(fd);
}

size_t ProgressLine::Width() const {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return 80;
}
