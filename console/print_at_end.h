// Owns the back end of a run without a terminal: nothing is shown during the
// run, and the final screen is printed as text when the program ends.
#pragma once

#include <string>

#include "console/glyphs.h"
#include "console/text_screen.h"

// No terminal: nothing during the run; at the end the final screen as UTF-8,
// rows without trailing blanks, trailing empty rows dropped. It goes to
// standard output after a run (exit code 0) and the help (2), as the program's
// output; after any other code it is the report of a failure and goes to
// standard error, so that a redirected output never takes it for results.
// Text bound for standard output is left out where something else takes its
// place there.
class PrintAtEndBackend final : public ScreenBackend {
 public:
  PrintAtEndBackend(int outputFd, int errorFdIn, const GlyphSet& glyphsIn = GlyphSet::Utf8())
      : fd(outputFd), errorFd(errorFdIn), glyphs(glyphsIn) {}
  // The descriptor the final screen of a program ending with code goes to.
  int FdFor(int code) const { return code == 0 || code == 2 ? fd : errorFd; }
  // Only the final screen is ever shown: drawings may wait for it.
  bool ShowsOnlyPresentedCells() const override { return true; }
  bool PresentDue(const TextScreen&, PollTime&) override { return false; }
  void Finish(const TextScreen& screen) override;
  int FinishError() const override { return error; }
  void LeaveOutFinalText() override { printText = false; }

 private:
  int fd;
  int errorFd;
  const GlyphSet& glyphs;
  int error = 0;
  bool printText = true;
};

// The final screen as the print-at-end back end writes it, in the given
// glyphs (UTF-8 unless told).
std::string ScreenAsText(const TextScreen& screen, const GlyphSet& glyphs = GlyphSet::Utf8());
