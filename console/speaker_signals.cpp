// Owns the tones and pauses of the two speaker signals (speaker_signals.h).
#include "console/speaker_signals.h"

#include "console/text_screen.h"

void Beep(TextScreen& screen) {
  screen.Tone(880);
  screen.Pause(500);
  screen.Silence();
  // The gap keeps two beeps in a row apart.
  screen.Pause(100);
}

void Trill(TextScreen& screen) {
  // The tones follow each other without a silence between them.
  for (int round = 0; round < 5; ++round) {
    screen.Tone(880);
    screen.Pause(25);
    screen.Tone(990);
    screen.Pause(50);
  }
  screen.Silence();
}
