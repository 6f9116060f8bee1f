// Owns how a code page 437 character is written to the host: as UTF-8 where
// the locale's character set is UTF-8, else as the locale's own byte where
// it has the character, else as a fixed ASCII stand-in (box lines as - | =
// +, blocks as #). The choice is made once at start from the environment,
// without changing the program's own locale.
#pragma once

#include <cstdint>

class GlyphSet {
 public:
  // The text of one character, at most three bytes and never a control.
  const char* Text(uint8_t ch) const { return text[ch]; }

  // UTF-8, whatever the locale.
  static const GlyphSet& Utf8();
  // ASCII stand-ins for every character outside printable ASCII.
  static const GlyphSet& Ascii();
  // What the locale named by LC_ALL, LC_CTYPE and LANG can show.
  static GlyphSet ForLocale();

 private:
  char text[256][4] = {};
};
