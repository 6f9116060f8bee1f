// Owns the ways of throwing ProgramEnd (program_end.h).
#include "base/program_end.h"

#include <new>
#include <utility>

#include "base/dos_codes.h"

void EndProgram(int code) {
  throw ProgramEnd{code, false, {}};
}

void Fail(int code, const char* where) {
  throw ProgramEnd{code, true, "Runtime error " + std::to_string(code) + " at " + where + "."};
}

void HeapOverflow(const char* where) {
  ProgramEnd end{DosCode::HeapOverflow, true, {}};
  try {
    end.report = "Runtime error " + std::to_string(DosCode::HeapOverflow) + " at " + where + ".";
  } catch (const std::bad_alloc&) {
    end.report.clear();
  }
  // Moved, not copied: the exception object takes the text without a new
  // allocation (the runtime keeps a reserve for exception objects).
  throw std::move(end);
}
