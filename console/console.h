// Owns the choice and assembly of the console's parts for a real run: a
// terminal back end when standard output is a terminal of at least 80 x 24
// that TERM says can address the cursor, else the back end that prints the
// final screen; keys from the controlling terminal in raw mode with the
// panel, else the bytes of standard input; the glyphs of the locale; the
// speaker; and the signal handlers.
#pragma once

#include <cstdint>
#include <memory>

#include "console/glyphs.h"
#include "console/text_screen.h"

struct ConsoleParts {
  // What the locale shows of code page 437; first, as the others refer to it.
  std::unique_ptr<GlyphSet> glyphs;
  std::unique_ptr<ScreenBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Speaker> speaker;
  bool pausesWait = false;  // a person can hear the speaker
  bool panel = false;       // the panel is drawn live on a terminal
};

// Looks at file descriptors 0 and 1, TERM, NO_COLOR and the locale, and builds
// the parts; installs the signal handlers, then takes the keys' terminal into
// raw mode where there is one (handed back by the parts' destructors).
ConsoleParts OpenConsole(Clock& clock);

// Every ending signal (AddEndingSignals) sets gPendingSignals; with a terminal,
// TSTP, CONT and WINCH too; the crash signals hand the terminal back and die.
// A signal inherited as ignored, or caught already, stays as it is.
void InstallSignalHandlers(bool terminal);

// The speaker of a run that no person hears: its signals take no time.
class SilentSpeaker final : public Speaker {
 public:
  void Tone(unsigned) override {}
  void Silence() override {}
};
