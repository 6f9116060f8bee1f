// Owns the probe and the converter of HMI pieces (hmi.h): HMI's
// "HMI-MIDISONG061595" songs.
//
// The header holds the timer's ticks per second (0xD4), the track count
// (0xE4) and the offset of the track directory (0xE8), one offset a track.
// A track begins "HMI-MIDITRACK" and holds at 0x57 the offset of its events
// from its start; it runs to the next track, the last one to its
// end-of-track event, where the piece ends. Delays are written as in a
// Standard MIDI File, and a note-on carries its duration instead of a
// note-off.
//
// A track's header names at 0x99 the devices it is meant for, up to eight
// words ended by 0. A song commonly holds one part twice, for General MIDI
// and for an FM chip; as HMI's sound system plays a song on a General MIDI
// device (an MPU-401), only the tracks meant for it are written: those that
// name 0xA000 (General MIDI) or 0xA001 (MPU-401), and those that name no
// device at all. Where no track is meant for it, every track is written.
//
// Where the data ends inside a track, or its events break off, the track
// ends after its last whole event and the song is cut; a track the data
// ends before is missing.
#include "formats/hmi.h"

#include <algorithm>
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
constexpr size_t DevicesField = 0x99;
constexpr size_t MaxDevices = 8;
constexpr uint16_t GeneralMidi = 0xA000;
constexpr uint16_t Mpu401 = 0xA001;

struct HmiHeader {
  SmfClock clock;
  uint32_t tracks = 0;
  size_t directory = 0;
  size_t directoryEnd = 0;
};

bool ReadHeader(const uint8_t* bytes, size_t count, uint64_t remaining, HmiHeader& header,
                std::string& problem) {
  if (count < HeaderEnd) return Refuse(problem, "the header is cut");
  if (std::string_view(reinterpret_cast<const char*>(bytes), SongSignature.size()) !=
      SongSignature) {
    return Refuse(problem, "no signature");
  }
  const uint32_t ticksPerSecond = Le16(bytes + RateField);
  const std::optional<SmfClock> clock = ExactClock(ticksPerSecond, ticksPerSecond);
  if (!clock) {
    return Refuse(problem, "no exact Standard MIDI File clock for " +
                               std::to_string(ticksPerSecond) + " ticks per second");
  }
  header.clock = *clock;
  header.tracks = Le16(bytes + CountField);
  if (header.tracks == 0 || header.tracks > MaxTracks) {
    return Refuse(problem, "a track count of " + std::to_string(header.tracks));
  }
  header.directory = Le32(bytes + DirectoryField);
  if (header.directory < HeaderEnd)
    return Refuse(problem, "the track directory overlaps the header");
  header.directoryEnd = header.directory + size_t{4} * header.tracks;
  if (header.directoryEnd > remaining) {
    return Refuse(problem, "the track directory runs past the end of the data");
  }
  return true;
}

// Where track index begins, checked against the directory's end, the track
// before it and the data there is; end is where its bytes stop (the end of
// the data where that comes first).
bool TrackPlace(const uint8_t* bytes, const HmiHeader& header, uint64_t remaining, uint32_t index,
                size_t& start, size_t& end, std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  const uint8_t* entry = bytes + header.directory + size_t{4} * index;
  start = Le32(entry);
  if (start < header.directoryEnd || (index > 0 && start <= Le32(entry - 4))) {
    return Refuse(problem, which + " overlaps the directory or the track before it");
  }
  const bool last = index + 1 == header.tracks;
  end = last ? remaining : Le32(entry + 4);
  if (!last && end <= start) return Refuse(problem, which + " overlaps the track after it");
  if (end > remaining) end = remaining;
  if (start >= end || end - start < TrackHeaderEnd) return Refuse(problem, which + " is cut");
  return true;
}

bool TrackHeaderFits(const uint8_t* bytes, size_t start, size_t end, uint32_t index, size_t& events,
                     std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  if (std::string_view(reinterpret_cast<const char*>(bytes + start), TrackSignature.size()) !=
      TrackSignature) {
    return Refuse(problem, which + " has no track signature");
  }
  const uint32_t offset = Le32(bytes + start + EventsField);
  // Events that begin where the data ends are a track the data ends inside.
  if (offset < TrackHeaderEnd || offset > end - start) {
    return Refuse(problem, which + "'s events begin outside it");
  }
  events = start + offset;
  return true;
}

size_t TrackStart(const uint8_t* bytes, const HmiHeader& header, uint32_t index) {
  return Le32(bytes + header.directory + size_t{4} * index);
}

// The data ends before track index's events begin: before its header's
// events field, or before the events that field names.
bool EventsPastTheData(const uint8_t* bytes, const HmiHeader& header, uint32_t index,
                       size_t count) {
  const size_t start = TrackStart(bytes, header, index);
  if (start >= count || count - start < TrackHeaderEnd) return true;
  return Le32(bytes + start + EventsField) > count - start;
}

// The track is played on a General MIDI device. Its header holds the
// device words only where its events begin after them.
bool ForGeneralMidi(const uint8_t* bytes, size_t start, size_t events) {
  if (events - start < DevicesField + 2 * MaxDevices) return true;
  const uint8_t* devices = bytes + start + DevicesField;
  if (Le16(devices) == 0) return true;
  for (size_t k = 0; k < MaxDevices; ++k) {
    const uint16_t device = Le16(devices + 2 * k);
    if (device == 0) break;
    if (device == GeneralMidi || device == Mpu401) return true;
  }
  return false;
}

std::string TracksText(size_t count) {
  return std::to_string(count) + (count == 1 ? " track" : " tracks");
}

}  // namespace

PieceProbe ProbeHmi(const uint8_t* bytes, size_t count, uint64_t remaining) {
  HmiHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, remaining, header, problem)) return {};
  // What of the directory and the first track the probe sees must hold.
  if (header.directoryEnd <= count) {
    for (uint32_t index = 0; index < header.tracks; ++index) {
      // A track the input ends before is missing from a piece the input
      // cuts; the tracks before it decide.
      if (index > 0 && TrackStart(bytes, header, index) >= remaining) break;
      size_t start, end;
      if (!TrackPlace(bytes, header, remaining, index, start, end, problem)) return {};
      if (index == 0 && end <= count) {
        size_t events;
        if (!TrackHeaderFits(bytes, start, end, index, events, problem)) return {};
      }
    }
  }
  return BoundedProbe(remaining);
}

Conversion ConvertHmiInto(const uint8_t* bytes, size_t count, SongSink& sink) {
  HmiHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, count, header, problem)) {
    return Refused(problem, std::min(count, ProbeBytes),
                   count < HeaderEnd || header.directory + 4 > count);
  }
  // Each track's place first: what is not there is known before any is
  // read, and so are the tracks a General MIDI device plays.
  struct Place {
    size_t start, end, events;
    bool played;
  };
  std::vector<Place> places;
  std::string cut;
  bool ranOut = false;
  for (uint32_t index = 0; index < header.tracks; ++index) {
    Place place{};
    if (!TrackPlace(bytes, header, count, index, place.start, place.end, problem) ||
        !TrackHeaderFits(bytes, place.start, place.end, index, place.events, problem)) {
      const bool dataEnds = EventsPastTheData(bytes, header, index, count);
      if (!dataEnds || index == 0) {
        return Refused(problem, std::min(count, header.directoryEnd), dataEnds);
      }
      cut = "track " + std::to_string(index + 1) + " of " + std::to_string(header.tracks) +
            ": the data ends before its events";
      ranOut = true;
      break;
    }
    place.played = ForGeneralMidi(bytes, place.start, place.events);
    places.push_back(place);
  }
  const auto played = static_cast<size_t>(
      std::count_if(places.begin(), places.end(), [](const Place& p) { return p.played; }));
  const bool every = played == 0;
  const size_t written = every ? places.size() : played;
  if (written == 0) return Refused(cut.empty() ? "no track" : cut, HeaderEnd, ranOut);
  sink.BeginSong(static_cast<uint16_t>(written), header.clock.division);
  size_t begun = 0;
  uint64_t notes = 0;
  size_t extent = 0;
  size_t examined = HeaderEnd;
  for (size_t index = 0; index < places.size(); ++index) {
    const Place& place = places[index];
    const bool last = index + 1 == header.tracks;
    // The piece ends with its last track's events, whether they are played.
    if (!every && !place.played && !last) continue;
    const bool kept = every || place.played;
    SmfTrack track;
    if (kept && begun++ == 0) track.Tempo(0, header.clock.usPerQuarter);
    const bool dataEnds =
        place.end == count && (last || Le32(bytes + header.directory + 4 * index + 4) > count);
    const TrackSource source{
        bytes, place.events, place.end, {.noteDurations = true, .hmiEvents = true}, dataEnds};
    const TrackReading reading = ReadClockedTrack(source, track);
    examined = std::max(examined, reading.examined);
    if (kept) {
      sink.AddTrack(track.Data());
      notes += track.Notes();
    }
    if (!reading.ended && cut.empty()) {
      cut = "track " + std::to_string(index + 1) + " of " + std::to_string(header.tracks) + ": " +
            reading.cut;
    }
    if (reading.ranOut) ranOut = true;
    extent = reading.end;
  }
  if (!cut.empty() && notes == 0) return Refused(cut, examined, ranOut);
  if (places.size() < header.tracks) extent = count;
  Conversion conversion;
  conversion.extent = extent;
  conversion.examined = std::max<uint64_t>(examined, extent);
  conversion.ranOut = ranOut;
  std::string note;
  if (!every && played < places.size()) {
    note = TracksText(places.size() - played) + " for other devices left out";
  } else if (every && !places.empty()) {
    note = "no track for General MIDI: every track written";
  }
  sink.EndSong(cut, note);
  conversion.songCount = 1;
  return conversion;
}

Conversion ConvertHmi(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Hmi, bytes, count);
}
