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
// the remarks as text events. The piece ends where the later of its music
// and its instrument blocks does: a text is read only where it lies before
// that end is known to reach (the music's start or the instruments' end),
// so that a text offset pointing further on takes nothing that follows the
// piece into it. Ticks per quarter note play no part in the timing, which is
// the timer's ticks per second; they only choose the division, and where
// they are 0 the division is chosen as for HMI.
#include "formats/cmf.h"

#include <algorithm>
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

// textsInside: a text must begin inside the remaining bytes, as a probe
// asks of a header; a converter reads no text past the piece's music and
// instruments, wherever it points.
bool ReadHeader(const uint8_t* bytes, size_t count, uint64_t remaining, bool textsInside,
                CmfHeader& header, std::string& problem) {
  if (count < CountField + 1) return Refuse(problem, "the header is cut");
  if (std::string_view(reinterpret_cast<const char*>(bytes), 4) != "CTMF") {
    return Refuse(problem, "no signature");
  }
  // The minor version first, then the major one.
  if (bytes[5] != 1 || bytes[4] > 1) return Refuse(problem, "a version other than 1.0 and 1.1");
  const bool wide = bytes[4] == 1;
  header.headerEnd = wide ? 0x28 : 0x25;
  if (count < header.headerEnd) return Refuse(problem, "the header is cut");
  const size_t instrumentCount = wide ? Le16(bytes + CountField) : bytes[CountField];
  header.instruments = Le16(bytes + InstrumentsField);
  header.music = Le16(bytes + MusicField);
  if (header.music < header.headerEnd)
    return Refuse(problem, "the music block overlaps the header");
  if (header.music >= remaining) return Refuse(problem, "the music block begins past the end");
  if (instrumentCount != 0 && header.instruments < header.headerEnd) {
    return Refuse(problem, "the instrument block overlaps the header");
  }
  header.instrumentsEnd = instrumentCount == 0
                              ? header.headerEnd
                              : header.instruments + InstrumentBytes * instrumentCount;
  if (header.instrumentsEnd > remaining) {
    return Refuse(problem, "the instrument block runs past the end of the data");
  }
  for (size_t k = 0; k < 3; ++k) {
    header.texts[k] = Le16(bytes + TextFields + 2 * k);
    if (header.texts[k] != 0 &&
        (header.texts[k] < header.headerEnd || (textsInside && header.texts[k] >= remaining))) {
      return Refuse(problem, "a text outside the piece");
    }
  }
  const uint32_t ticksPerQuarter = Le16(bytes + QuarterField);
  const uint32_t ticksPerSecond = Le16(bytes + RateField);
  const std::optional<SmfClock> clock =
      ExactClock(ticksPerSecond, ticksPerQuarter != 0 ? ticksPerQuarter : ticksPerSecond);
  if (!clock) {
    return Refuse(problem, "no exact Standard MIDI File clock for " +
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
  CmfHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, remaining, true, header, problem)) return {};
  return BoundedProbe(remaining);
}

Conversion ConvertCmfInto(const uint8_t* bytes, size_t count, SongSink& sink) {
  CmfHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, count, false, header, problem)) {
    // The offsets are 16 bits: a header that does not fit in 64 KiB and
    // the instruments after it is no header, however much more is handed.
    return Refused(problem, std::min(count, ProbeBytes),
                   count < (size_t{1} << 16) + 16 * size_t{0xFFFF});
  }
  SmfTrack track;
  const size_t known = std::max(header.music, header.instrumentsEnd);
  // Title, composer, remarks: a track name, then two texts.
  static constexpr uint8_t TextTypes[3] = {0x03, 0x01, 0x01};
  for (size_t k = 0; k < 3; ++k) {
    if (header.texts[k] == 0 || header.texts[k] >= known) continue;
    std::string_view text;
    size_t end;
    if (!ReadText(bytes, known, header.texts[k], text, end) || text.empty()) continue;
    track.Meta(0, TextTypes[k], reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  track.Tempo(0, header.clock.usPerQuarter);
  const TrackSource source{bytes, header.music, count, {}, true};
  const TrackReading reading = ReadClockedTrack(source, track);
  std::string cut = reading.ended ? std::string() : "music block: " + reading.cut;
  if (!cut.empty() && track.Notes() == 0) return Refused(cut, reading.examined, reading.ranOut);
  Conversion conversion;
  conversion.extent = std::max(header.instrumentsEnd, reading.end);
  conversion.examined = std::max<uint64_t>(reading.examined, conversion.extent);
  conversion.ranOut = reading.ranOut;
  sink.BeginSong(1, header.clock.division);
  sink.AddTrack(track.Data());
  sink.EndSong(cut, {});
  conversion.songCount = 1;
  return conversion;
}

Conversion ConvertCmf(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Cmf, bytes, count);
}
