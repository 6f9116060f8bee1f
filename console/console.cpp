// Owns the assembly of the console for a real run (console.h): the choice
// of its parts from what descriptors 0 and 1 are, TERM, NO_COLOR and the
// locale, and the signal handlers.
//
// Signals: every signal whose default action ends the process and that says
// nothing about the program's own state (AddEndingSignals: INT, TERM, HUP,
// QUIT, PIPE, ALRM, USR1, USR2, XCPU, PROF, VTALRM, ..., the real-time ones),
// and with a terminal TSTP, CONT and WINCH, only set their bit in
// gPendingSignals; the console acts on them at its next write or key read,
// outside the handler, so each ends the run the one way: the partial output
// deleted, the terminal handed back. No handler asks for SA_RESTART, so a
// blocking wait for a key, or a read of an input that blocks, returns and
// the program can act at once. The crash signals hand the terminal back with
// async-signal-safe calls only and die of the signal. SIGKILL cannot be
// caught: after it the terminal stays as the program had it.
#include "console/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/pending_signals.h"
#include "console/fd_keyboard.h"
#include "console/host_terminal.h"
#include "console/print_at_end_on_terminal_keys.h"
#include "console/terminal_backend.h"
#include "console/terminal_modes.h"
#include "console/terminal_speaker.h"

namespace {

// ====================================================================
// Signals
// ====================================================================

void OnSignal(int signal) {
  gPendingSignals.fetch_or(PendingBit(signal), std::memory_order_relaxed);
}

// Hands the terminal back after a crash. Nothing of the program's state can
// be trusted here, so the cooked modes are made from what the terminal has
// now, and only async-signal-safe calls are used. The pen and cursor are
// reset only where the panel may have been drawn: a plain terminal (TERM=dumb)
// never gets an escape.
void HandBackAfterCrash(int signal, bool drawn) {
  const int saved = errno;
  // The keys may come from the controlling terminal rather than fd 0.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, tty}) {
    termios modes;
    // From the background the change would stop the dying program.
    if (fd < 0 || !InTerminalForeground(fd) || tcgetattr(fd, &modes) != 0) continue;
    modes.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG | IEXTEN;
    modes.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
    modes.c_iflag |= ICRNL | IXON | BRKINT;
    modes.c_oflag |= OPOST | ONLCR;
    tcsetattr(fd, TCSANOW, &modes);
  }
  if (tty >= 0) close(tty);
  if (drawn && isatty(STDOUT_FILENO) && InTerminalForeground(STDOUT_FILENO)) {
    ssize_t ignored = write(STDOUT_FILENO, TerminalHandBack, sizeof TerminalHandBack - 1);
    ignored = write(STDOUT_FILENO, "\r\n", 2);
    (void)ignored;
  }
  errno = saved;
  // SA_RESETHAND has put the default action back.
  raise(signal);
}

void OnCrash(int signal) {
  HandBackAfterCrash(signal, true);
}

void OnCrashUndrawn(int signal) {
  HandBackAfterCrash(signal, false);
}

// Installs handler for signal unless the signal is caught or ignored already
// (a program started with SIGINT ignored, say in the background of a
// non-interactive shell, keeps it ignored).
void InstallWhereDefault(int signal, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// ====================================================================
// Descriptors
// ====================================================================

// A closed standard descriptor would be handed out again by the next open(),
// and the input file would then be read as keys, or the final screen written
// into an output file. /dev/null takes its place.
void KeepStandardDescriptorsOpen() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

// ====================================================================
// Assembly
// ====================================================================

ConsoleParts OpenConsole(Clock& clock) {
  KeepStandardDescriptorsOpen();
  ConsoleParts parts;
  parts.glyphs = std::make_unique<GlyphSet>(GlyphSet::ForLocale());
  const GlyphSet& glyphs = *parts.glyphs;
  const bool outputIsTerminal = isatty(STDOUT_FILENO) != 0;
  const TerminalTraits traits =
      outputIsTerminal ? DescribeTerminal(STDOUT_FILENO) : TerminalTraits{};
  int columns = 0;
  int rows = 0;
  const bool sized = ReadTerminalSize(STDOUT_FILENO, columns, rows);
  const bool terminal =
      traits.addressable && sized && columns >= MinTerminalColumns && rows >= MinTerminalRows;
  if (traits.addressable && !terminal) {
    const std::string line = std::string(SmallTerminalNotice) + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }
  // With the panel on a terminal the keys are typed on it, as for any
  // full-screen program, whatever standard input is: a loop that feeds the
  // program's standard input keeps its lines. Without the panel, standard
  // input's bytes are the keys. A terminal's modes change, and its keys are
  // read, only while the program is in its foreground (fd_keyboard.h).
  int keyFd = STDIN_FILENO;
  std::shared_ptr<TerminalModes> modes;
  if (terminal) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      keyFd = tty;
      modes = std::make_shared<TerminalModes>(tty, true);
    }
  }
  const bool keysTyped = isatty(keyFd) != 0;
  // The terminal whose modes change: the keys' one, or the screen's, where
  // echo would otherwise print typed keys over the panel.
  if (!modes && keysTyped) {
    modes = std::make_shared<TerminalModes>(keyFd);
  } else if (!modes && terminal) {
    modes = std::make_shared<TerminalModes>(STDOUT_FILENO);
  }
  // Before the modes change: from then on every way out must hand them back.
  InstallSignalHandlers(terminal);
  if (modes) modes->Raw();
  parts.keyboard = std::make_unique<FdKeyboard>(keyFd, clock, keysTyped, modes);
  if (terminal) {
    auto backend =
        std::make_unique<TerminalBackend>(STDOUT_FILENO, clock, modes, glyphs, traits.colour);
    parts.speaker = std::make_unique<TerminalSpeaker>(*backend);
    parts.backend = std::move(backend);
    parts.pausesWait = true;
    parts.panel = true;
  } else {
    parts.backend =
        std::make_unique<PrintAtEndOnTerminalKeys>(STDOUT_FILENO, STDERR_FILENO, modes, glyphs);
    parts.speaker = std::make_unique<SilentSpeaker>();
  }
  return parts;
}

void InstallSignalHandlers(bool terminal) {
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(ending);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) == 1) InstallWhereDefault(signal, OnSignal, 0);
  }
  // Keys from a terminal in raw mode need handing back on a stop as well.
  if (terminal || isatty(STDIN_FILENO)) {
    for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH}) {
      InstallWhereDefault(signal, OnSignal, 0);
    }
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    InstallWhereDefault(signal, terminal ? OnCrash : OnCrashUndrawn,
                        static_cast<int>(SA_RESETHAND | SA_NODEFER));
  }
}
