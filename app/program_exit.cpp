// Owns what happens once the program has ended (program_exit.h).
#include "app/program_exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "base/pending_signals.h"
#include "console/host_terminal.h"

namespace {

// A host name as the terminal shows it and acts on nothing in it: valid
// UTF-8 stays, and each byte of a control (C0, DEL, or C1, which a terminal
// may take for the start of a sequence) or of a broken sequence becomes '?'.
std::string Printable(const std::string& name) {
  std::string out;
  for (size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      const uint32_t next = at + k < name.size() ? static_cast<unsigned char>(name[at + k]) : 0u;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past the last plane are broken.
    const bool valid = length == 1 || (length == 2 && code >= 0x80) ||
                       (length == 3 && code >= 0x800 && (code < 0xD800 || code > 0xDFFF)) ||
                       (length == 4 && code >= 0x10000 && code <= 0x10FFFF);
    if (!valid || code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      out += '?';
      ++at;
      continue;
    }
    out.append(name, at, length);
    at += length;
  }
  return out;
}

}  // namespace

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

int PendingEndingSignal() noexcept {
  const uint64_t ends = gPendingSignals.load() & ~TerminalSignals;
  if (ends == 0) return 0;
  const uint64_t first = (ends & ~PendingBit(SIGINT)) != 0 ? ends & ~PendingBit(SIGINT) : ends;
  return SignalOfBit(__builtin_ctzll(first));
}

int ExitCodeOfSignal(int signal) noexcept {
  return signal == SIGINT ? 255 : 128 + signal;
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
  return FailureLine(failure);
}

std::string FailureLine(const HostFailure& failure) {
  return "ferrolan: " + Printable(failure.path) + ": " + failure.reason + "\n";
}

bool WriteAll(int fd, const std::string& text) noexcept {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR && !GiveUpInterruptedWrite(fd)) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
