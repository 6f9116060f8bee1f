// Owns the print-at-end back end (print_at_end.h).
#include "console/print_at_end.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/host_terminal.h"

std::string ScreenAsText(const TextScreen& screen, const GlyphSet& glyphs) {
  std::vector<std::string> rows;
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    int last = TextScreen::Columns;
    while (last >= 1 && (screen.CellAt(last, row).ch == ' ' || screen.CellAt(last, row).ch == 0)) {
      --last;
    }
    std::string text;
    for (int x = 1; x <= last; ++x) text += glyphs.Text(screen.CellAt(x, row).ch);
    rows.push_back(text);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const auto& row : rows) out += row + "\n";
  return out;
}

void PrintAtEndBackend::Finish(const TextScreen& screen) {
  const int out = FdFor(screen.EndCode());
  if (!printText && out == fd) return;
  const std::string text = ScreenAsText(screen, glyphs);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR && !GiveUpInterruptedWrite(out)) continue;
    if (n <= 0) {
      // A full disk, a closed pipe, a device that refuses: the final screen
      // is the run's report, and losing it is a failure the exit code tells.
      error = n < 0 ? errno : EIO;
      return;
    }
    done += static_cast<size_t>(n);
  }
}
