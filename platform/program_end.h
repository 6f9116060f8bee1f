// Owns the one way the program ends: every exit, normal or not, throws
// ProgramEnd, which unwinds to main(); the destructors on the way hand the
// terminal back and close files, so no exit path can leave the terminal raw.
#pragma once

#include <atomic>
#include <string>

struct ProgramEnd {
  int code = 0;
  // An output file still open for writing is a partial copy; on a break, a
  // signal or a run-time error it is deleted so that it cannot pass for a find.
  bool discardPartial = false;
  // "Runtime error N at X." for a failing operation, written at the cursor
  // before the terminal is handed back; empty otherwise.
  std::string report;
};

class TextScreen;
class DosServices;

// What main() does with the ProgramEnd that ended the run: partial outputs
// removed when asked, the run-time error report written on a line of its
// own, and the console told that no signal is acted on any more.
void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept;

// One bit per signal number (1u << SIGINT, ...), set by the signal handlers
// and taken by the console at its next key read or screen write. Lock-free, so
// the handlers may touch it. The only mutable global of the program.
extern std::atomic<unsigned> gPendingSignals;
static_assert(std::atomic<unsigned>::is_always_lock_free);
