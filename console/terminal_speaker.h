// Owns the PC speaker on a terminal: the terminal's bell.
#pragma once

#include "console/text_screen.h"

// Rung when a tone starts after silence (a trill of tones without a pause
// between is one ring).
class TerminalSpeaker final : public Speaker {
 public:
  explicit TerminalSpeaker(ScreenBackend& backendIn) : backend(backendIn) {}
  void Tone(unsigned hz) override;
  void Silence() override { sounding = false; }

 private:
  ScreenBackend& backend;
  bool sounding = false;
};
