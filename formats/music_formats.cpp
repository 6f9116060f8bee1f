// Owns what goes to a format through its entry (music_formats.h): its name,
// its probe, its converter and the strong signatures tested at an index.
#include "formats/music_formats.h"

#include "formats/format_table.h"

const char* MusicFormatName(MusicFormat format) {
  const FormatEntry* entry = EntryOf(format);
  return entry != nullptr ? entry->name : "smf";
}

PieceProbe ProbePiece(MusicFormat format, const uint8_t* bytes, size_t count, uint64_t remaining) {
  const FormatEntry* entry = EntryOf(format);
  return entry != nullptr ? entry->probe(bytes, count, remaining) : PieceProbe{};
}

Conversion ConvertPiece(MusicFormat format, const uint8_t* bytes, size_t count) {
  const FormatEntry* entry = EntryOf(format);
  if (entry != nullptr) return entry->convert(bytes, count);
  Conversion none;
  none.problem = "not a converted format";
  return none;
}

bool PieceSignatureAt(const uint8_t* p, MusicFormat& format) {
  for (const FormatEntry& entry : ConvertedFormats) {
    if (entry.strong.HoldsAt(p)) {
      format = entry.id;
      return true;
    }
  }
  return false;
}
