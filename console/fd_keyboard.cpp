// Owns the keys from a descriptor (fd_keyboard.h). Signals arrive as bits of
// gPendingSignals (their handlers are console.cpp's); a wait for a key lets
// them in and returns as soon as one has come.
#include "console/fd_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/pending_signals.h"
#include "console/host_terminal.h"

namespace {

// Waits up to timeoutMs (-1: for ever) for fds. The console looked at
// gPendingSignals before it asked for a key; a signal that came since must
// not wait for the next key. The signals are blocked while the flag is looked
// at again, and let in only inside ppoll. -1 with EINTR when one came.
int PollLettingSignalsIn(pollfd* fds, nfds_t count, int timeoutMs) {
  sigset_t blocked;
  sigset_t old;
  sigemptyset(&blocked);
  AddFlaggedSignals(blocked);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  if (gPendingSignals.load(std::memory_order_relaxed) != 0) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = EINTR;
    return -1;
  }
  timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1'000'000};
  const int result = ppoll(fds, count, timeoutMs < 0 ? nullptr : &wait, &old);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

}  // namespace

FdKeyboard::FdKeyboard(int fdIn, Clock& clockIn, bool typedIn,
                       std::shared_ptr<TerminalModes> modesIn)
    : fd(fdIn), clock(clockIn), typed(typedIn), modes(std::move(modesIn)) {}

void FdKeyboard::DecideHeld(uint64_t now, bool waitedOut) {
  if (!decoder.Holding()) return;
  // Bytes that are not typed all arrive together: what is not there now is
  // not part of the sequence.
  if (!typed || waitedOut) {
    decoder.Flush();
  } else {
    decoder.Timeout(now - lastByteMs);
  }
}

FdKeyboard::Got FdKeyboard::WaitInBackground(int timeoutMs) {
  const int waitMs = timeoutMs < 0 || timeoutMs > BackgroundCheckMs ? BackgroundCheckMs : timeoutMs;
  const int result = PollLettingSignalsIn(nullptr, 0, waitMs);
  // Back in the foreground: the console draws again before it asks once more.
  if (result < 0 || InTerminalForeground(fd)) return Got::Interrupted;
  return Got::Nothing;
}

bool FdKeyboard::InForeground() {
  if (!typed) return true;
  if (!InTerminalForeground(fd)) {
    background = true;
    return false;
  }
  if (background) {
    // Brought back: a shell's fg sends no continue to a job that runs, so
    // the keys' modes are made here.
    background = false;
    if (modes) modes->Raw();
  }
  return true;
}

FdKeyboard::Got FdKeyboard::Fill(int timeoutMs) {
  // Bytes typed on a terminal the program is in the background of are the
  // shell's, and a read would stop the program (SIGTTIN): a wait for a key
  // lasts until the program is brought back.
  const bool wasBackground = background;
  if (!InForeground()) return timeoutMs == 0 ? Got::Nothing : WaitInBackground(timeoutMs);
  // Just back: the console draws again before it waits.
  if (wasBackground && timeoutMs != 0) return Got::Interrupted;
  pollfd ready{fd, POLLIN, 0};
  const int result =
      timeoutMs == 0 ? poll(&ready, 1, 0) : PollLettingSignalsIn(&ready, 1, timeoutMs);
  const int error = errno;
  const uint64_t now = clock.MonotonicMs();
  if (result < 0) {
    if (error == EINTR || error == EAGAIN) return Got::Interrupted;
    ended = true;
    decoder.Flush();
    return Got::End;
  }
  if (result == 0) {
    DecideHeld(now, timeoutMs != 0);
    return Got::Nothing;
  }
  if ((ready.revents & POLLNVAL) != 0) {
    ended = true;
    decoder.Flush();
    return Got::End;
  }
  if (!InForeground()) return Got::Nothing;
  uint8_t bytes[64];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  if (n > 0) {
    for (ssize_t i = 0; i < n; ++i) decoder.Add(bytes[i]);
    lastByteMs = now;
    return Got::Bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Got::Interrupted;
  // End of file, or the terminal hung up: no key can ever come.
  ended = true;
  decoder.Flush();
  return Got::End;
}

bool FdKeyboard::KeyWaiting() {
  PollTime now(clock);
  return KeyWaitingAt(now);
}

bool FdKeyboard::KeyWaitingAt(PollTime& pollTime) {
  if (decoder.HasKey()) return true;
  if (ended) return false;
  const uint64_t now = pollTime.Ms();
  if (polled && now - lastPollMs < PollIntervalMs) return false;
  polled = true;
  lastPollMs = now;
  while (!decoder.HasKey() && !decoder.BreakPending() && Fill(0) == Got::Bytes) {
  }
  if (!decoder.HasKey()) DecideHeld(now, false);
  return decoder.HasKey();
}

int FdKeyboard::ReadKey() {
  for (;;) {
    if (decoder.HasKey()) return decoder.TakeKey();
    if (ended || decoder.BreakPending()) return -1;
    int timeoutMs = -1;
    if (decoder.Holding()) {
      const uint64_t idle = clock.MonotonicMs() - lastByteMs;
      timeoutMs = !typed || idle >= KeyDecoder::EscapeTimeoutMs
                      ? 0
                      : static_cast<int>(KeyDecoder::EscapeTimeoutMs - idle);
    }
    const Got got = Fill(timeoutMs);
    if (got == Got::Interrupted) return -1;
    // The rest of a sequence would have come by now.
    if (got == Got::Nothing && timeoutMs == 0) DecideHeld(clock.MonotonicMs(), true);
  }
}

void FdKeyboard::DiscardWaiting() {
  decoder.Clear();
  // From the background the flush would stop the program, and the bytes
  // waiting are the shell's.
  if (typed && InTerminalForeground(fd)) tcflush(fd, TCIFLUSH);
}
