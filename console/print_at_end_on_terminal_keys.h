// Owns the back end of a run whose output is no terminal while its keys come
// from one in raw mode: the final screen printed at the end, and the keys'
// terminal given back on a stop and at the end.
#pragma once

#include <memory>

#include "console/glyphs.h"
#include "console/print_at_end.h"
#include "console/terminal_modes.h"

// No terminal to show the cells on: prints the final screen at the end
// (PrintAtEndBackend); when the keys come from a terminal in raw mode, gives
// that terminal back on a stop and at the end.
class PrintAtEndOnTerminalKeys final : public ScreenBackend {
 public:
  PrintAtEndOnTerminalKeys(int outputFd, int errorFd, std::shared_ptr<TerminalModes> modesIn,
                           const GlyphSet& glyphs = GlyphSet::Utf8())
      : printer(outputFd, errorFd, glyphs), modes(std::move(modesIn)) {}

  bool ShowsOnlyPresentedCells() const override { return printer.ShowsOnlyPresentedCells(); }
  bool PresentDue(const TextScreen& screen, PollTime& now) override {
    return printer.PresentDue(screen, now);
  }
  void HandleSignals(const TextScreen& screen, unsigned mask) override;
  void Finish(const TextScreen& screen) override;
  int FinishError() const override { return printer.FinishError(); }
  void LeaveOutFinalText() override { printer.LeaveOutFinalText(); }

 private:
  PrintAtEndBackend printer;
  std::shared_ptr<TerminalModes> modes;
};
