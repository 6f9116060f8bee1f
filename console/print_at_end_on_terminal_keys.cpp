// Owns the print-at-end back end on a raw keys' terminal
// (print_at_end_on_terminal_keys.h).
#include "console/print_at_end_on_terminal_keys.h"

#include <csignal>

#include "base/pending_signals.h"

void PrintAtEndOnTerminalKeys::HandleSignals(const TextScreen&, unsigned mask) {
  if (!modes) return;
  if ((mask & PendingBit(SIGTSTP)) != 0) {
    modes->Restore();
    StopLikeTstp();
    // The Raw that follows already answers the continue that ended the stop; left pending, its bit
    // would only call for a second one.
    gPendingSignals.fetch_and(~PendingBit(SIGCONT));
    modes->Raw();
  } else if ((mask & PendingBit(SIGCONT)) != 0) {
    modes->Raw();
  }
}

void PrintAtEndOnTerminalKeys::Finish(const TextScreen& screen) {
  // Comes before the printing, which can block or end early on a failed write; the keys' terminal
  // is given back either way.
  if (modes) modes->Restore();
  printer.Finish(screen);
}
