// Owns the terminal's modes and the stop on Ctrl-Z (terminal_modes.h).
#include "console/terminal_modes.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/host_terminal.h"

namespace {

void SetModes(int fd, const termios& modes) {
  while (tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

}  // namespace

void StopLikeTstp() {
  struct sigaction ours {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  if (sigaction(SIGTSTP, &standard, &ours) != 0) return;
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
}

TerminalModes::TerminalModes(int fdIn, bool ownsFdIn) : fd(fdIn), ownsFd(ownsFdIn) {
  haveSaved = tcgetattr(fd, &saved) == 0;
}

TerminalModes::~TerminalModes() {
  Restore();
  if (ownsFd) close(fd);
}

void TerminalModes::Raw() {
  // From the background the change would stop the program, and the terminal
  // is the shell's: it is made once the program is in the foreground again.
  if (!haveSaved || !InTerminalForeground(fd)) return;
  termios modes = saved;
  // No echo of any kind, not even the ^C of a control character. A signal
  // key flushes nothing: a frame on its way would be cut off in the middle
  // while the back end takes it as shown, and the last frames, drawn as
  // differences from it, would leave stale cells or a torn escape sequence.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ECHOCTL | IEXTEN);
  modes.c_lflag |= ISIG | NOFLSH;
  // CR stays CR (Enter is 13); Ctrl-S and Ctrl-Q are keys, not flow control.
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  SetModes(fd, modes);
  raw = true;
}

void TerminalModes::Restore() {
  // In the background whoever has the terminal has set its modes already (a
  // shell puts its own back when a job stops); a change would stop us.
  if (!haveSaved || !raw || !InTerminalForeground(fd)) return;
  SetModes(fd, saved);
  raw = false;
}
