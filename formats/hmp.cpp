// Owns the probe and the converter of HMP pieces (hmp.h): HMI's
// "HMIMIDIP" songs of 1994 (track chunks from 0x308) and of 31 January 1995
// ("HMIMIDIP013195", from 0x388).
//
// The header holds the track count (0x30), ticks per quarter note (0x34)
// and the timer's ticks per second (0x38). Each chunk is its number (0, 1,
// ... in order), its length with the 12 bytes of its own header, a word
// this converter has no use for, and the events, whose delays are written
// low group first. The piece ends with its last chunk; a branch table that
// a later piece may hold after the chunks is not counted in its extent.
// Where the data ends inside a chunk, its track ends after its last whole
// event and the tracks after it are missing: the song is cut.
#include "formats/hmp.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "formats/clocked_track.h"

namespace {

constexpr size_t CountField = 0x30;
constexpr size_t QuarterField = 0x34;
constexpr size_t RateField = 0x38;
constexpr size_t ChunkHeader = 12;
// Descent's player holds at most 32 tracks; no HMP has more.
constexpr uint32_t MaxTracks = 32;
// A delay and FF 2F 00 at the least.
constexpr uint32_t MinChunk = ChunkHeader + 4;

struct HmpHeader {
  size_t firstChunk = 0;
  uint32_t tracks = 0;
  uint32_t ticksPerQuarter = 0;
  uint32_t ticksPerSecond = 0;
  SmfClock clock;
};

bool AllZero(const uint8_t* bytes, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    if (bytes[k] != 0) return false;
  }
  return true;
}

// The header's fields, checked; problem says why not.
bool ReadHeader(const uint8_t* bytes, size_t count, HmpHeader& header, std::string& problem) {
  if (count < RateField + 4) {
    problem = "the header is cut";
    return false;
  }
  static constexpr char Dated[] = "013195";
  if (std::string_view(reinterpret_cast<const char*>(bytes), 8) != "HMIMIDIP") {
    problem = "no HMP signature";
    return false;
  }
  if (bytes[8] == 0) {
    header.firstChunk = 0x308;
  } else if (std::string_view(reinterpret_cast<const char*>(bytes + 8), 6) == Dated) {
    header.firstChunk = 0x388;
  } else {
    problem = "an HMP signature of an unknown date";
    return false;
  }
  // The rest of the signature's field is zeros in every piece.
  if (!AllZero(bytes, header.firstChunk == 0x308 ? 8 : 14, 0x20)) {
    problem = "no zeros after the signature";
    return false;
  }
  header.tracks = Le32(bytes + CountField);
  header.ticksPerQuarter = Le32(bytes + QuarterField);
  header.ticksPerSecond = Le32(bytes + RateField);
  if (header.tracks == 0 || header.tracks > MaxTracks) {
    problem = "a track count of " + std::to_string(header.tracks);
    return false;
  }
  const uint32_t wanted = header.ticksPerQuarter != 0 && header.ticksPerQuarter <= 0x7FFF
                              ? header.ticksPerQuarter
                              : header.ticksPerSecond;
  const std::optional<SmfClock> clock = ExactClock(header.ticksPerSecond, wanted);
  if (!clock) {
    problem = "no exact Standard MIDI File clock for " + std::to_string(header.ticksPerSecond) +
              " ticks per second";
    return false;
  }
  header.clock = *clock;
  return true;
}

enum class ChunkFit : uint8_t { Fits, PastTheData, Broken };

// The chunk at at must be number index and lie inside count bytes.
ChunkFit FitChunk(const uint8_t* bytes, size_t at, uint64_t count, uint32_t index,
                  std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  if (at + ChunkHeader > count) {
    problem = which + " is cut";
    return ChunkFit::PastTheData;
  }
  if (Le32(bytes + at) != index) {
    problem = which + " has the number " + std::to_string(Le32(bytes + at));
    return ChunkFit::Broken;
  }
  const uint32_t length = Le32(bytes + at + 4);
  if (length < MinChunk) {
    problem = which + " is too short";
    return ChunkFit::Broken;
  }
  if (length > count - at) {
    problem = which + " runs past the end of the data";
    return ChunkFit::PastTheData;
  }
  return ChunkFit::Fits;
}

}  // namespace

PieceProbe ProbeHmp(const uint8_t* bytes, size_t count, uint64_t remaining) {
  HmpHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, header, problem)) return {};
  // The first chunk's header lies within the bytes a probe sees.
  if (header.firstChunk + ChunkHeader > count) return {};
  if (FitChunk(bytes, header.firstChunk, remaining, 0, problem) != ChunkFit::Fits) return {};
  return BoundedProbe(remaining);
}

Conversion ConvertHmpInto(const uint8_t* bytes, size_t count, SongSink& sink) {
  HmpHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, header, problem)) {
    return Refused(problem, std::min(count, ProbeBytes), count < RateField + 4);
  }
  // The chunks there are, from their headers alone, so that the song's
  // header can be written before its first track: a chunk the data ends
  // inside is the last, one it ends before is missing with the rest.
  std::string cut;
  bool ranOut = false;
  uint32_t present = 0;
  for (size_t at = header.firstChunk; present < header.tracks; ++present) {
    const ChunkFit fit = FitChunk(bytes, at, count, present, problem);
    if (fit == ChunkFit::Broken) return Refused(problem, at + ChunkHeader);
    if (at + ChunkHeader > count) {
      cut = "track " + std::to_string(present + 1) + " of " + std::to_string(header.tracks) +
            ": the data ends before it";
      ranOut = true;
      break;
    }
    if (fit == ChunkFit::PastTheData) {
      ++present;
      break;
    }
    at += Le32(bytes + at + 4);
  }
  if (present == 0) return Refused(cut, std::min(count, header.firstChunk + ChunkHeader), true);
  sink.BeginSong(static_cast<uint16_t>(present), header.clock.division);
  uint64_t notes = 0;
  size_t at = header.firstChunk;
  size_t examined = at;
  std::string broken;
  for (uint32_t index = 0; index < present; ++index) {
    const std::string which =
        "track " + std::to_string(index + 1) + " of " + std::to_string(header.tracks);
    const bool pastTheData = FitChunk(bytes, at, count, index, problem) == ChunkFit::PastTheData;
    const size_t end = pastTheData ? count : at + Le32(bytes + at + 4);
    SmfTrack track;
    if (index == 0) track.Tempo(0, header.clock.usPerQuarter);
    const TrackSource source{
        bytes, at + ChunkHeader, end, {.reversedDelays = true, .hmiEvents = true}, pastTheData};
    const TrackReading reading = ReadClockedTrack(source, track);
    sink.AddTrack(track.Data());
    notes += track.Notes();
    examined = std::max(examined, reading.examined);
    if (!reading.ended && broken.empty()) broken = which + ": " + reading.cut;
    if (pastTheData) {
      if (reading.ended && broken.empty()) broken = which + ": the data ends inside it";
      ranOut = true;
      at = reading.end;
      break;
    }
    at = end;
  }
  // A track that breaks off is named before the tracks missing after it.
  if (!broken.empty()) cut = broken;
  if (!cut.empty() && notes == 0) return Refused(cut, examined, ranOut);
  sink.EndSong(cut, {});
  Conversion conversion;
  conversion.songCount = 1;
  conversion.extent = at;
  conversion.examined = std::max(examined, at);
  conversion.ranOut = ranOut;
  return conversion;
}

Conversion ConvertHmp(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Hmp, bytes, count);
}
