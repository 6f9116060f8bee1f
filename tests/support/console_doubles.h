// Test support: the doubles that tests and fuzz targets drive the console
// with: keys a test scripts, a speaker that records every tone, and a back
// end that shows nothing (tests read the cells).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/clock.h"
#include "console/text_screen.h"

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

// Shows nothing; tests read the cells.
class NullBackend final : public ScreenBackend {};

// A console of cells alone for a test or fuzz target that needs a screen
// but no program: scripted keys, a fake clock and a speaker that records.
struct QuietConsole {
  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  NullBackend backend;
  TextScreen screen{backend, keys, speaker, clock, true};
};
