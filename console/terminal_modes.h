// Owns the modes of a terminal device while the program has it: raw keys,
// handed back on every way out and never changed from the terminal's
// background, and the stop of the process that a Ctrl-Z asks for, taken once
// the terminal has been given back.
#pragma once

#include <termios.h>

// The modes of one terminal device. Raw() takes keys one at a time without
// echo (control characters included); Ctrl-C and Ctrl-Z keep raising their
// signals, without flushing what waits to be shown, and output processing
// is left as it was (a line end still returns the carriage). Restore() puts
// back the modes found at start; the destructor does so too. Neither changes
// anything while the program is in the terminal's background.
class TerminalModes {
 public:
  // ownsFd: the descriptor was opened for these modes and is closed with them.
  explicit TerminalModes(int fd, bool ownsFd = false);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  void Raw();
  void Restore();
  bool IsTerminal() const { return haveSaved; }

 private:
  int fd;
  bool ownsFd;
  termios saved{};
  bool haveSaved = false;
  bool raw = false;
};

// Stops the process as SIGTSTP does by default, and returns once it is
// continued. Where stopping is not possible (an orphaned process group) the
// kernel drops the signal and this returns at once.
void StopLikeTstp();
