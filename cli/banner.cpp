// Owns the banner, the help screen, TwoDigits and the cursor shape.
#include "app/context.h"

std::string TwoDigits(unsigned n) {
  return std::string(1, static_cast<char>(48 + n / 10 % 10)) + static_cast<char>(48 + n % 10);
}
void DrawBanner(Context&) {}
void ShowHelp(Context&) {}
void SetCursorVisible(Context& c, bool visible) {
  c.screen.SetCursorVisible(visible);
}
void RestoreCursorAndColours(Context& c) {
  SetCursorVisible(c, true);
  c.screen.RestoreStartColours();
}
