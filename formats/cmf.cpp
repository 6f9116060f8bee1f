// Owns the probe and the converter of CMF pieces (cmf.h):
// Creative's "CTMF" files, versions 1.0 and 1.1.
//
// The header holds the offsets of the instrument block (6) and of the music
// block (8), ticks per quarter note (0x0A) and the timer's ticks per second
// (0x0C), the offsets of the title, composer and remarks (0x0E, 0x10, 0x12,
// 0 for none), and the instrument count (0x24: one byte in 1.0, two in
// 1.1). The music block is one track of Standard MIDI File events that runs
// to its end-of-track event. The instruments are OPL patches and are not
// converted; the title goes to the song as its track name, the composer and
// the remarks as text events. The piece ends where the last of its blocks
// and texts does.
#include "formats/cmf.h"

#include <string_view>
#include <vector>

#include "formats/clocked_track.h"

namespace {

constexpr size_t InstrumentsField = 0x06;
constexpr size_t MusicField = 0x08;
constexpr size_t QuarterField = 0x0A;
constexpr size_t RateField = 0x0C;
constexpr size_t TextFields = 0x0E;  // title, composer, remarks
constexpr size_t CountField = 0x24;
constexpr size_t InstrumentBytes = 16;
// A text longer than this without its closing zero is no text of a header.
constexpr size_t MaxText = 1024;

struct CmfHeader {
  size_t headerEnd = 0;
  size_t instruments = 0;
  size_t instrumentsEnd = 0;
  size_t music = 0;
  SmfClock clock;
  size_t texts[3] = {0, 0, 0};
};

bool Fail(std::string& problem, std::string why) {
  problem = std::move(why);
  return false;
}

bool ReadHeader(const uint8_t* bytes, size_t count, uint64_t remaining, CmfHeader& header,
                std::string& problem) {
  if (count < CountField + 1) return Fail(problem, "the header is cut");
  if (std::string_view(reinterpret_cast<const char*>(bytes), 4) != "CTMF") {
    return Fail(problem, "no CMF signature");
  }
  // The minor version first, then the major one.
  if (bytes[5] != 1 || bytes[4] > 1) return Fail(problem, "a CMF version other than 1.0 and 1.1");
  const bool wide = bytes[4] == 1;
  header.headerEnd = wide ? 0x28 : 0x25;
  if (count < header.headerEnd) return Fail(problem, "the header is cut");
  const size_t instrumentCount = wide ? Le16(bytes + CountField) : bytes[CountField];
  header.instruments = Le16(bytes + InstrumentsField);
  header.music = Le16(bytes + MusicField);
  if (header.music < header.headerEnd) return Fail(problem, "the music block overlaps the header");
  if (header.music >= remaining) return Fail(problem, "the music block begins past the end");
  if (instrumentCount != 0 && header.instruments < header.headerEnd) {
    return Fail(problem, "the instrument block overlaps the header");
  }
  header.instrumentsEnd = instrumentCount == 0
                              ? header.headerEnd
                              : header.instruments + InstrumentBytes * instrumentCount;
  if (header.instrumentsEnd > remaining) {
    return Fail(problem, "the instrument block runs past the end of the data");
  }
  for (size_t k = 0; k < 3; ++k) {
    header.texts[k] = Le16(bytes + TextFields + 2 * k);
    if (header.texts[k] != 0 &&
        (header.texts[k] < header.headerEnd || header.texts[k] >= remaining)) {
      return Fail(problem, "a text outside the piece");
    }
  }
  const uint32_t ticksPerQuarter = Le16(bytes + QuarterField);
  const uint32_t ticksPerSecond = Le16(bytes + RateField);
  const std::optional<SmfClock> clock =
      ticksPerQuarter == 0 ? std::nullopt : ExactClock(ticksPerSecond, ticksPerQuarter);
  if (!clock) {
    return Fail(problem, "no exact Standard MIDI File clock for " +
                             std::to_string(ticksPerQuarter) + " ticks per quarter note at " +
                             std::to_string(ticksPerSecond) + " ticks per second");
  }
  header.clock = *clock;
  return true;
}

// The text at offset, to its closing zero; where it ends goes to end.
bool ReadText(const uint8_t* bytes, size_t count, size_t offset, std::string_view& text,
              size_t& end) {
  size_t stop = offset;
  while (stop < count && stop - offset < MaxText && bytes[stop] != 0) ++stop;
  if (stop >= count || bytes[stop] != 0) return false;
  text = std::string_view(reinterpret_cast<const char*>(bytes + offset), stop - offset);
  end = stop + 1;
  return true;
}

}  // namespace

PieceProbe ProbeCmf(const uint8_t* bytes, size_t count, uint64_t remaining) {
  PieceProbe probe;
  CmfHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, remaining, header, problem)) return probe;
  probe.plausible = true;
  probe.readLength = ProbeBound(remaining);
  return probe;
}

Conversion ConvertCmf(const uint8_t* bytes, size_t count) {
  CmfHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, count, header, problem)) return RefusedPiece(problem);
  std::vector<SmfTrack> tracks(1);
  SmfTrack& track = tracks[0];
  size_t extent = header.instrumentsEnd;
  // Title, composer, remarks: a track name, then two texts.
  static constexpr uint8_t TextTypes[3] = {0x03, 0x01, 0x01};
  for (size_t k = 0; k < 3; ++k) {
    if (header.texts[k] == 0) continue;
    std::string_view text;
    size_t end;
    if (!ReadText(bytes, count, header.texts[k], text, end)) {
      return RefusedPiece("a text without its closing zero");
    }
    if (end > extent) extent = end;
    if (!text.empty()) {
      track.Meta(0, TextTypes[k], reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
  }
  track.Tempo(0, header.clock.usPerQuarter);
  const TrackSource source{bytes, header.music, count, {}};
  const TrackReading reading = ReadClockedTrack(source, track);
  if (!reading.ok) return RefusedPiece("music block: " + reading.problem);
  if (reading.end > extent) extent = reading.end;
  Conversion conversion;
  conversion.whole = true;
  conversion.extent = extent;
  conversion.songs.push_back(BuildSmf(header.clock.division, tracks));
  return conversion;
}
