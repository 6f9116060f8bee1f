// Owns the two speaker signals: the warning beep that follows every error
// or warning message, and the trill that announces the end of the input.
// Both block until done and leave the speaker silent.
#include "app/context.h"

void Beep(Context& c) {
  c.screen.Tone(880);
  c.screen.Pause(500);
  c.screen.Silence();
  // The gap keeps two beeps in a row apart.
  c.screen.Pause(100);
}

void Trill(Context& c) {
  // The tones follow each other without a silence between them.
  for (int round = 0; round < 5; ++round) {
    c.screen.Tone(880);
    c.screen.Pause(25);
    c.screen.Tone(990);
    c.screen.Pause(50);
  }
  c.screen.Silence();
}
