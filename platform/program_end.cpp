// Owns the two ways of throwing ProgramEnd (program_end.h).
#include "platform/program_end.h"

void EndProgram(int code) {
  throw ProgramEnd{code, false, {}};
}

void Fail(int code, const char* where) {
  throw ProgramEnd{code, true, "Runtime error " + std::to_string(code) + " at " + where + "."};
}
