// Owns the probe and the converter of HMI pieces (hmi.h): HMI's
// "HMI-MIDISONG061595" songs.
//
// The header holds the timer's ticks per second (0xD4), the track count
// (0xE4) and the offset of the track directory (0xE8), one offset a track.
// A track begins "HMI-MIDITRACK" and holds at 0x57 the offset of its events
// from its start; it runs to the next track, the last one to its
// end-of-track event, where the piece ends. Delays are written as in a
// Standard MIDI File, and a note-on carries its duration instead of a
// note-off. The devices a track is meant for are not looked at: every
// track is converted.
#include "formats/hmi.h"

#include <string_view>
#include <vector>

#include "formats/clocked_track.h"

namespace {

constexpr std::string_view SongSignature("HMI-MIDISONG061595\0", 19);
constexpr std::string_view TrackSignature("HMI-MIDITRACK", 13);
constexpr size_t RateField = 0xD4;
constexpr size_t CountField = 0xE4;
constexpr size_t DirectoryField = 0xE8;
constexpr size_t HeaderEnd = DirectoryField + 4;
constexpr size_t EventsField = 0x57;
// A track's header holds at least its signature and the events' offset.
constexpr size_t TrackHeaderEnd = EventsField + 4;
constexpr uint32_t MaxTracks = 128;

struct HmiHeader {
  SmfClock clock;
  uint32_t tracks = 0;
  size_t directory = 0;
  size_t directoryEnd = 0;
};

bool Fail(std::string& problem, std::string why) {
  problem = std::move(why);
  return false;
}

bool ReadHeader(const uint8_t* bytes, size_t count, uint64_t remaining, HmiHeader& header,
                std::string& problem) {
  if (count < HeaderEnd) return Fail(problem, "the header is cut");
  if (std::string_view(reinterpret_cast<const char*>(bytes), SongSignature.size()) !=
      SongSignature) {
    return Fail(problem, "no HMI signature");
  }
  const uint32_t ticksPerSecond = Le16(bytes + RateField);
  const std::optional<SmfClock> clock = ExactClock(ticksPerSecond, ticksPerSecond);
  if (!clock) {
    return Fail(problem, "no exact Standard MIDI File clock for " + std::to_string(ticksPerSecond) +
                             " ticks per second");
  }
  header.clock = *clock;
  header.tracks = Le16(bytes + CountField);
  if (header.tracks == 0 || header.tracks > MaxTracks) {
    return Fail(problem, "a track count of " + std::to_string(header.tracks));
  }
  header.directory = Le32(bytes + DirectoryField);
  if (header.directory < HeaderEnd) return Fail(problem, "the track directory overlaps the header");
  header.directoryEnd = header.directory + size_t{4} * header.tracks;
  if (header.directoryEnd > remaining) {
    return Fail(problem, "the track directory runs past the end of the data");
  }
  return true;
}

// Where track index begins, checked against the directory's end, the track
// before it and the data there is; end is where its bytes stop.
bool TrackPlace(const uint8_t* bytes, const HmiHeader& header, uint64_t remaining, uint32_t index,
                size_t& start, size_t& end, std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  const uint8_t* entry = bytes + header.directory + size_t{4} * index;
  start = Le32(entry);
  if (start < header.directoryEnd || (index > 0 && start <= Le32(entry - 4))) {
    return Fail(problem, which + " overlaps the directory or the track before it");
  }
  const bool last = index + 1 == header.tracks;
  end = last ? remaining : Le32(entry + 4);
  if (!last && end <= start) return Fail(problem, which + " overlaps the track after it");
  if (end > remaining) end = remaining;
  if (start >= end || end - start < TrackHeaderEnd) return Fail(problem, which + " is cut");
  return true;
}

bool TrackHeaderFits(const uint8_t* bytes, size_t start, size_t end, uint32_t index, size_t& events,
                     std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  if (std::string_view(reinterpret_cast<const char*>(bytes + start), TrackSignature.size()) !=
      TrackSignature) {
    return Fail(problem, which + " has no track signature");
  }
  const uint32_t offset = Le32(bytes + start + EventsField);
  if (offset < TrackHeaderEnd || offset >= end - start) {
    return Fail(problem, which + "'s events begin outside it");
  }
  events = start + offset;
  return true;
}

}  // namespace

PieceProbe ProbeHmi(const uint8_t* bytes, size_t count, uint64_t remaining) {
  PieceProbe probe;
  HmiHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, remaining, header, problem)) return probe;
  // What of the directory and the first track the probe sees must hold.
  if (header.directoryEnd <= count) {
    for (uint32_t index = 0; index < header.tracks; ++index) {
      size_t start, end;
      if (!TrackPlace(bytes, header, remaining, index, start, end, problem)) return probe;
      if (index == 0 && end <= count) {
        size_t events;
        if (!TrackHeaderFits(bytes, start, end, index, events, problem)) return probe;
      }
    }
  }
  probe.plausible = true;
  probe.readLength = ProbeBound(remaining);
  return probe;
}

Conversion ConvertHmi(const uint8_t* bytes, size_t count) {
  HmiHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, count, header, problem)) return RefusedPiece(problem);
  std::vector<SmfTrack> tracks(header.tracks);
  tracks[0].Tempo(0, header.clock.usPerQuarter);
  size_t extent = 0;
  for (uint32_t index = 0; index < header.tracks; ++index) {
    size_t start, end, events;
    if (!TrackPlace(bytes, header, count, index, start, end, problem) ||
        !TrackHeaderFits(bytes, start, end, index, events, problem)) {
      return RefusedPiece(problem);
    }
    const TrackSource source{bytes, events, end, {.noteDurations = true, .hmiEvents = true}};
    const TrackReading reading = ReadClockedTrack(source, tracks[index]);
    if (!reading.ok) {
      return RefusedPiece("track " + std::to_string(index + 1) + ": " + reading.problem);
    }
    extent = reading.end;
  }
  Conversion conversion;
  conversion.whole = true;
  conversion.extent = extent;
  conversion.songs.push_back(BuildSmf(header.clock.division, tracks));
  return conversion;
}
