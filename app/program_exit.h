// Owns what main() does once the program has ended, shared with the tests
// that end a run the same way: the last words on the screen and the removal
// of partial outputs.
#pragma once

#include "platform/dos_services.h"
#include "platform/program_end.h"
#include "platform/text_screen.h"

// What main() does with the ProgramEnd that ended the run: partial outputs
// removed when asked, the run-time error report written on a line of its
// own, and the console told that no signal is acted on any more.
void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept;
