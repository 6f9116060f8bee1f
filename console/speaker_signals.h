// Owns the two speaker signals that every subsystem sounds: the warning beep
// that follows every error or warning message, and the trill that announces
// the end of the input. Both block until done and leave the speaker silent.
#pragma once

class TextScreen;

void Beep(TextScreen& screen);
void Trill(TextScreen& screen);
