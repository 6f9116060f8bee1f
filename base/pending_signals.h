// Owns the one mutable global of the program: the signals that have arrived
// and are not yet acted on; and which signals are caught that way.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>

// One bit per signal number (PendingBit), set by the signal handlers and
// taken by the console at its next key read or screen write. Lock-free, so
// the handlers may touch it.
extern std::atomic<uint64_t> gPendingSignals;
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The bit of a signal in gPendingSignals: 1 << signal, and bit 0, which no
// signal has, for the last real-time signal, 64.
constexpr uint64_t PendingBit(int signal) {
  return uint64_t{1} << (static_cast<unsigned>(signal) % 64);
}
// The terminal's own signals (stop, continue, resize): the back end acts on
// them and the run goes on; any other caught signal ends the program.
constexpr uint64_t TerminalSignals =
    PendingBit(SIGTSTP) | PendingBit(SIGCONT) | PendingBit(SIGWINCH);
// The signal of a bit position, the other way round.
constexpr int SignalOfBit(int bit) {
  return bit == 0 ? 64 : bit;
}

// Adds the signals whose default action ends the process and that say
// nothing about the program's own state (HUP, INT, QUIT, TERM, USR1, USR2,
// PIPE, ALRM, XCPU, VTALRM, PROF, STKFLT, IO, PWR and the real-time ones):
// each only sets its bit, and ends the run the one way. Left out: the faults
// (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS), SIGXFSZ, which the file services
// ignore so that a write past the file-size limit fails as a full disk, and
// SIGKILL, which cannot be caught.
void AddEndingSignals(sigset_t& set);
// Those and the terminal's own (TSTP, CONT, WINCH): every signal whose
// handler only sets its bit, for a wait that lets them in only while it waits.
void AddFlaggedSignals(sigset_t& set);
