// Owns the one way the program ends: every exit, normal or not, throws
// ProgramEnd, which unwinds to main(); the destructors on the way hand the
// terminal back and close files, so no exit path can leave the terminal raw.
// What main() then does with it belongs to app/ (app/program_exit.h).
#pragma once

#include <string>

struct ProgramEnd {
  int code = 0;
  // An output file still open for writing is a partial copy; on a break, a
  // signal or a run-time error it is deleted so that it cannot pass for a find.
  bool discardPartial = false;
  // "Runtime error N at X." for a failing operation, written at the cursor
  // before the terminal is handed back; empty otherwise.
  std::string report;
  // A signal the process dies of, by its default action, once everything
  // is handed back, instead of exiting with code (SIGQUIT, whose default
  // action leaves a core dump where the system makes one); 0 for none.
  int dieOfSignal = 0;
  // The signal that ended the run, 0 when none did: such a run gives no
  // report of its files.
  int signal = 0;
};

// Ends the program with an exit code and nothing more to say.
[[noreturn]] void EndProgram(int code);
// Ends the program with the run-time error report "Runtime error N at X."
// and code N as exit code; partial outputs are deleted.
[[noreturn]] void Fail(int code, const char* where);
// Memory ran out (std::bad_alloc) in the operation where: the run-time error
// 203, heap overflow, ends the program like any failing operation, partial
// outputs deleted. Needs no memory of its own to end the program; the report
// is left out only where even its few bytes cannot be had.
[[noreturn]] void HeapOverflow(const char* where);
