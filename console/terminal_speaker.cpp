// Owns the terminal's bell as the speaker (terminal_speaker.h).
#include "console/terminal_speaker.h"

void TerminalSpeaker::Tone(unsigned) {
  if (sounding) return;
  sounding = true;
  backend.Bell();
}
