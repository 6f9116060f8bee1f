// Owns what goes to a format through its entry (music_formats.h): its name,
// its probe, its converter and the strong signatures tested at an index.
#include "formats/music_formats.h"

#include <array>

#include "formats/format_table.h"
#include "formats/smf.h"
#include "formats/smf_builder.h"

const char* MusicFormatName(MusicFormat format) {
  const FormatEntry* entry = EntryOf(format);
  return entry != nullptr ? entry->name : "smf";
}

PieceProbe ProbePiece(MusicFormat format, const uint8_t* bytes, size_t count, uint64_t remaining) {
  const FormatEntry* entry = EntryOf(format);
  return entry != nullptr ? entry->probe(bytes, count, remaining) : PieceProbe{};
}

namespace {

// Keeps each song whole, as one Standard MIDI File.
class KeptSongs : public SongSink {
 public:
  void BeginSong(uint16_t tracks, uint16_t division) override {
    open.smf.clear();
    const std::array<uint8_t, SmfHeaderBytes> header = SmfHeaderChunk(tracks, division);
    open.smf.assign(header.begin(), header.end());
  }
  void AddTrack(const std::vector<uint8_t>& events) override {
    const std::array<uint8_t, SmfChunkHeadBytes> head = SmfTrackChunkHead(events.size());
    open.smf.insert(open.smf.end(), head.begin(), head.end());
    open.smf.insert(open.smf.end(), events.begin(), events.end());
  }
  void EndSong(const std::string& cut, const std::string& note) override {
    open.cut = cut;
    open.note = note;
    songs.push_back(std::move(open));
    open = {};
  }
  ConvertedSong open;
  std::vector<ConvertedSong> songs;
};

}  // namespace

Conversion ConvertPieceInto(MusicFormat format, const uint8_t* bytes, size_t count,
                            SongSink& sink) {
  const FormatEntry* entry = EntryOf(format);
  if (entry == nullptr) return Refused("not a converted format", 0);
  Conversion conversion = entry->convert(bytes, count, sink);
  // What a converter reckons it looked at is never more than it was handed.
  if (conversion.examined > count) conversion.examined = count;
  return conversion;
}

Conversion ConvertPiece(MusicFormat format, const uint8_t* bytes, size_t count) {
  KeptSongs kept;
  Conversion conversion = ConvertPieceInto(format, bytes, count, kept);
  if (conversion.Converted()) conversion.songs = std::move(kept.songs);
  return conversion;
}

Conversion Refused(std::string why, uint64_t examined, bool ranOut) {
  Conversion none;
  none.problem = std::move(why);
  none.examined = examined;
  none.ranOut = ranOut;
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
