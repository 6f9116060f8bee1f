// Owns the choice and assembly of the console's parts for a real run: a
// terminal back end when standard output is a terminal of at least 80 x 24
// that TERM says can address the cursor, else the back end that prints the
// final screen; keys from the controlling terminal in raw mode with the
// panel, else the bytes of standard input; the glyphs of the locale; the
// speaker; and the signal handlers. Also the doubles that tests and fuzz targets drive the console
// with.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/text_screen.h"

struct ConsoleParts {
  // What the locale shows of code page 437; first, as the others refer to it.
  std::unique_ptr<GlyphSet> glyphs;
  std::unique_ptr<ScreenBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Speaker> speaker;
  bool pausesWait = false;  // a person can hear the speaker
};

// Looks at file descriptors 0 and 1, TERM, NO_COLOR and the locale, and builds
// the parts; installs the signal handlers, then takes the keys' terminal into
// raw mode where there is one (handed back by the parts' destructors).
ConsoleParts OpenConsole(Clock& clock);

// Every ending signal (AddEndingSignals) sets gPendingSignals; with a terminal,
// TSTP, CONT and WINCH too; the crash signals hand the terminal back and die.
// A signal inherited as ignored, or caught already, stays as it is.
void InstallSignalHandlers(bool terminal);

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

// --- Doubles for tests ---

// Keys a test scripts: each becomes visible once KeyWaiting has been asked
// `afterPolls` times in all, so a key can arrive "during" a given block.
class ScriptedKeys final : public Keyboard {
 public:
  struct Key {
    int code;
    uint64_t afterPolls = 0;
  };
  void Add(int code, uint64_t afterPolls = 0) { script.push_back({code, afterPolls}); }
  void AddText(const std::string& text);   // each byte a code, visible at once
  void AddBreak(uint64_t afterPolls = 0);  // Ctrl-C typed
  bool KeyWaiting() override;
  int ReadKey() override;  // -1 and Ended() once the script is used up
  bool TakeBreak() override;
  bool Ended() const override { return ended; }
  void DiscardWaiting() override;

  std::deque<Key> script;
  uint64_t polls = 0;
  bool ended = false;
  std::vector<uint64_t> breaks;  // polls after which Ctrl-C arrives
};

// Records every tone and silence with the clock's time.
class RecordingSpeaker final : public Speaker {
 public:
  explicit RecordingSpeaker(Clock& clockIn) : clock(clockIn) {}
  struct Event {
    unsigned hz;  // 0 for silence
    uint64_t atMs;
  };
  void Tone(unsigned hz) override { events.push_back({hz, clock.MonotonicMs()}); }
  void Silence() override { events.push_back({0, clock.MonotonicMs()}); }

  Clock& clock;
  std::vector<Event> events;
};

class SilentSpeaker final : public Speaker {
 public:
  void Tone(unsigned) override {}
  void Silence() override {}
};

// Shows nothing; tests read the cells.
class NullBackend final : public ScreenBackend {};
