// Owns what main() does once the program has ended, shared with the tests
// that end a run the same way: the last words on the screen, the removal
// of partial outputs, and the line of our own that says why a file could
// not be had.
#pragma once

#include <string>

#include "base/program_end.h"
#include "console/text_screen.h"
#include "dos/dos_services.h"

// What main() does with the ProgramEnd that ended the run: partial outputs
// removed when asked, the run-time error report written on a line of its
// own, and the console told that no signal is acted on any more.
void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept;

// The line that follows the program's text on standard error, once the
// terminal is handed back, when the program ended for a failure the DOS
// services know the host side of: an input that cannot be opened (8), an
// output location that cannot be entered (32), or the call behind a
// run-time error. "ferrolan: PATH: REASON\n", PATH the host path as the
// services resolved it, with control characters shown as '?' so that the
// line stays one line and leaves the terminal alone; empty otherwise.
std::string ReasonLine(const ProgramEnd& end, const DosServices& dos);
// "ferrolan: PATH: REASON" and its line end, PATH as the terminal shows it.
std::string FailureLine(const HostFailure& failure);

// Writes all of text to a standard stream, going on after interruptions;
// false, with errno set, when the stream takes no more.
bool WriteAll(int fd, const std::string& text) noexcept;

// The final screen, or what (the list of files written), could not be
// written (errno error): the exit code that ends the program then. A broken
// pipe whose SIGPIPE was caught ends as that signal does, with 128 + 13 and
// no word; any other failure is said on standard error and turns a
// completed run's 0 into 101 (disk write fault), while a failing run keeps
// its own code.
int ExitCodeAfterFailedOutput(int code, int error, const char* what = "the final screen") noexcept;

// A caught signal that ends the program and has come since the console
// stopped acting on signals (while the files are mended or the report is
// made and written), or 0: of several, any but SIGINT first, as the run
// takes them.
int PendingEndingSignal() noexcept;
// The exit code of a program a signal ends: 255 for SIGINT, as for Ctrl-C
// during the run, else 128 + its number.
int ExitCodeOfSignal(int signal) noexcept;

// Ends the process by signal's default action, once all is handed back;
// returns only where the signal does not end it.
void DieOfSignal(int signal) noexcept;
