// Owns the description of the host's terminal (host_terminal.h): TERM,
// NO_COLOR and terminfo's answers, and the terminal's size. terminfo's
// header defines macros named like ordinary words, so it is included here
// and nowhere else.
#include "console/host_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/pending_signals.h"

namespace {
// What terminfo says, when it knows the terminal (further down, after the
// header that defines its macros).
void AskTerminfo(const char* term, int fd, TerminalTraits& traits);
}  // namespace

const char SmallTerminalNotice[] =
    "ferrolan: the terminal is smaller than 80x24; the screen is shown as text at the end";

TerminalTraits DescribeTerminal([[maybe_unused]] int fd) {
  TerminalTraits traits;
  const char* noColour = std::getenv("NO_COLOR");
  traits.colour = noColour == nullptr || *noColour == '\0';
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return traits;
  traits.addressable = true;
  AskTerminfo(term, fd, traits);
  return traits;
}

bool ReadTerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = static_cast<int>(size.ws_col);
  rows = static_cast<int>(size.ws_row);
  return true;
}

bool InTerminalForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

bool GiveUpInterruptedWrite(int fd) {
  return (gPendingSignals.load(std::memory_order_relaxed) & ~TerminalSignals) != 0 &&
         !InTerminalForeground(fd);
}

#ifdef FERROLAN_HAVE_TERMINFO
#include <term.h>
#endif

namespace {

void AskTerminfo([[maybe_unused]] const char* term, [[maybe_unused]] int fd,
                 [[maybe_unused]] TerminalTraits& traits) {
#ifdef FERROLAN_HAVE_TERMINFO
  int found = 0;
  if (setupterm(term, fd, &found) != 0 || found != 1) return;
  const char* move = tigetstr("cup");
  if (move == nullptr || move == reinterpret_cast<char*>(-1) || tigetflag("hc") > 0 ||
      tigetflag("gn") > 0) {
    traits.addressable = false;
  }
  // Absent (-1) means the terminal has none.
  if (tigetnum("colors") < 8) traits.colour = false;
  del_curterm(cur_term);
#endif
}

}  // namespace
