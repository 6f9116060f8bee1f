// Owns the glyph sets (glyphs.h): UTF-8, ASCII stand-ins, and the set a
// locale can show, decided with a locale object of its own so that the
// program's character classes stay those of the C locale.
#include "console/glyphs.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/text_screen.h"

namespace {

// Code page 437 position by position, 32 a row; printable ASCII stands for
// itself.
struct StandInTable {
  char ch[256];
  constexpr StandInTable() : ch{} {
    const char* rows[] = {
        " @@******oo*****><|!PS_|^v><L-^v",   // 00-1F
        " !\"#$%&'()*+,-./0123456789:;<=>?",  // 20-3F
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",  // 40-5F
        "`abcdefghijklmnopqrstuvwxyz{|}~^",   // 60-7F
        "CueaaaaceeeiiiAAEaAooouuyOUcLYPf",   // 80-9F
        "aiounNao?--%%!<>###|++++++|+++++",   // A0-BF
        "++++-++++++++=+++++++++++++#####",   // C0-DF
        "aBGpSsutFTOd8pen=+><()/~o..vn2# ",   // E0-FF
    };
    for (unsigned r = 0; r < 8; ++r) {
      for (unsigned i = 0; i < 32; ++i) ch[r * 32 + i] = rows[r][i];
    }
  }
};
constexpr StandInTable StandIns;

bool NamesUtf8(const char* name) {
  std::string lower;
  for (const char* p = name; *p != '\0'; ++p) {
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The locale the environment names for characters, as setlocale would pick it.
const char* CtypeName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

const GlyphSet& GlyphSet::Utf8() {
  static const GlyphSet set = [] {
    GlyphSet s;
    for (unsigned i = 0; i < 256; ++i) {
      std::strncpy(s.text[i], Cp437ToUtf8(static_cast<uint8_t>(i)), 3);
    }
    return s;
  }();
  return set;
}

const GlyphSet& GlyphSet::Ascii() {
  static const GlyphSet set = [] {
    GlyphSet s;
    for (unsigned i = 0; i < 256; ++i) s.text[i][0] = StandIns.ch[i];
    return s;
  }();
  return set;
}

GlyphSet GlyphSet::ForLocale() {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    // A locale named but not installed: its name still tells the character
    // set the terminal was set up for.
    return NamesUtf8(CtypeName()) ? Utf8() : Ascii();
  }
  GlyphSet set = Ascii();
  if (NamesUtf8(nl_langinfo_l(CODESET, locale))) {
    set = Utf8();
  } else {
    // A single-byte set (Latin-1, KOI8-R, CP437 itself...) may have some of
    // the characters; its control positions never stand for one.
    const locale_t previous = uselocale(locale);
    for (unsigned i = 0x80; i < 256; ++i) {
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const wchar_t wide = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(i)));
      const size_t n = std::wcrtomb(bytes, wide, &state);
      const auto first = static_cast<unsigned char>(bytes[0]);
      if (n == 1 && first >= 0xA0) {
        set.text[i][0] = bytes[0];
        set.text[i][1] = '\0';
      }
    }
    uselocale(previous);
  }
  freelocale(locale);
  return set;
}
