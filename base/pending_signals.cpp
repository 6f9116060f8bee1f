// Owns the storage of the pending-signal bits and the sets of signals caught
// that way (pending_signals.h).
#include "base/pending_signals.h"

std::atomic<uint64_t> gPendingSignals{0};

void AddEndingSignals(sigset_t& set) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO, SIGPWR}) {
    sigaddset(&set, signal);
  }
  // The real-time signals below SIGRTMIN belong to the C library's threads.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
}

void AddFlaggedSignals(sigset_t& set) {
  AddEndingSignals(set);
  for (const int signal : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, signal);
}
