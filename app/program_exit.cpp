// Owns what happens once the program has ended (program_exit.h).
#include "app/program_exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/pending_signals.h"

void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept {
  screen.BeginEnding(end.code);
  if (end.discardPartial) dos.DiscardPartialFiles();
  if (!end.report.empty()) {
    // The report is the system's, not the window's: it goes where the
    // cursor stands and scrolls the whole screen, as DOS writes it. In a
    // one-row window (the picker's message row) the line end would scroll
    // it away at once.
    if (screen.WinLeft() != 1 || screen.WinTop() != 1 || screen.WinRight() != TextScreen::Columns ||
        screen.WinBottom() != TextScreen::Rows) {
      const int column = screen.CursorColumn();
      const int row = screen.CursorRow();
      screen.SetWindow(1, 1, TextScreen::Columns, TextScreen::Rows);
      screen.MoveTo(column, row);
    }
    if (screen.WhereX() != 1) screen.WriteLineEnd();
    screen.WriteText(end.report);
    screen.WriteLineEnd();
  }
}

int ExitCodeAfterFailedOutput(int code, int error, const char* what) noexcept {
  // Whoever read the output has gone on purpose (the end of a pipeline, a
  // pager quit); SIGPIPE is how that ends a program, without a word. Where
  // the signal was inherited as ignored, it is a failure like any other.
  if (error == EPIPE && (gPendingSignals.load() & PendingBit(SIGPIPE)) != 0) return 128 + SIGPIPE;
  // Plain writes: nothing here allocates, as memory may be what ran out.
  const char* const pieces[] = {"ferrolan: cannot write ", what, ": ", std::strerror(error), "\n"};
  for (const char* piece : pieces) {
    const ssize_t ignored = ::write(STDERR_FILENO, piece, std::strlen(piece));
    (void)ignored;
  }
  return code != 0 ? code : DosCode::DiskWriteFault;
}

void DieOfSignal(int signal) noexcept {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

std::string ReasonLine(const ProgramEnd& end, const DosServices& dos) {
  const HostFailure& failure = dos.LastFailure();
  if (failure.path.empty() || failure.reason.empty()) return {};
  // A run-time error is explained only by the failure that raised it; an
  // input or output-location error by the test that failed just before.
  const bool runTime = !end.report.empty();
  const bool parameter = end.report.empty() && (end.code == 8 || end.code == 32);
  if (runTime ? !failure.stopped : !parameter || failure.stopped) return {};
  std::string path = failure.path;
  for (char& ch : path) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  return "ferrolan: " + path + ": " + failure.reason + "\n";
}

bool WriteAll(int fd, const std::string& text) noexcept {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
