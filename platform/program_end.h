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
};

// Ends the program with an exit code and nothing more to say.
[[noreturn]] void EndProgram(int code);
// Ends the program with the run-time error report "Runtime error N at X."
// and code N as exit code; partial outputs are deleted.
[[noreturn]] void Fail(int code, const char* where);
