// Owns what the host says about the terminal on standard output: whether the
// panel can be drawn on it (TERM names a terminal with cursor addressing,
// answered by terminfo where the terminal is known to it), whether colours
// may be used (NO_COLOR, the terminal's colour count), its size, whether the
// program has the terminal's foreground or runs as a job in the background,
// and the line of our own that says the screen comes as text when it is too
// small.
#pragma once

struct TerminalTraits {
  bool addressable = false;  // cursor addressing: the panel can be drawn live
  bool colour = true;        // colour sequences may be sent
};

// TERM unset, empty or "dumb": not addressable. A TERM that terminfo does not
// know is taken for an ANSI terminal, as nearly every terminal today is.
TerminalTraits DescribeTerminal(int fd);

// The smallest terminal the panel is drawn live on: every run's panel and,
// with screen rows 2 to 25 shown, the picker's windows fit.
constexpr int MinTerminalColumns = 80;
constexpr int MinTerminalRows = 24;

// The terminal's size; false when fd is no terminal that reports one.
bool ReadTerminalSize(int fd, int& columns, int& rows);

// Written once, on standard error at the start or on the terminal when it
// shrinks during the program.
extern const char SmallTerminalNotice[];

// True unless fd is the controlling terminal and another process group has
// its foreground: a job in the background, which a change of the terminal's
// modes, a flush of its input or a read of a key would stop (SIGTTOU,
// SIGTTIN) until the shell brings it back. Async-signal-safe.
bool InTerminalForeground(int fd);

// A write to fd that a signal interrupted is not to be tried again: a signal
// that ends the program is pending and fd is a terminal the program is in
// the background of, where (stty tostop) the next try would stop it once
// more before that signal could ever act.
bool GiveUpInterruptedWrite(int fd);
