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
#include "formats/hmp.h"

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

// The chunk at at must be number index and lie inside count bytes.
bool ChunkFits(const uint8_t* bytes, size_t at, uint64_t count, uint32_t index,
               std::string& problem) {
  const std::string which = "track " + std::to_string(index + 1);
  if (at + ChunkHeader > count) {
    problem = which + " is cut";
    return false;
  }
  if (Le32(bytes + at) != index) {
    problem = which + " has the number " + std::to_string(Le32(bytes + at));
    return false;
  }
  const uint32_t length = Le32(bytes + at + 4);
  if (length < MinChunk) {
    problem = which + " is too short";
    return false;
  }
  if (length > count - at) {
    problem = which + " runs past the end of the data";
    return false;
  }
  return true;
}

}  // namespace

PieceProbe ProbeHmp(const uint8_t* bytes, size_t count, uint64_t remaining) {
  PieceProbe probe;
  HmpHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, header, problem)) return probe;
  // The first chunk's header lies within the bytes a probe sees.
  if (header.firstChunk + ChunkHeader > count) return probe;
  if (!ChunkFits(bytes, header.firstChunk, remaining, 0, problem)) return probe;
  probe.plausible = true;
  probe.readLength = ProbeBound(remaining);
  return probe;
}

Conversion ConvertHmp(const uint8_t* bytes, size_t count) {
  HmpHeader header;
  std::string problem;
  if (!ReadHeader(bytes, count, header, problem)) return RefusedPiece(problem);
  std::vector<SmfTrack> tracks(header.tracks);
  tracks[0].Tempo(0, header.clock.usPerQuarter);
  size_t at = header.firstChunk;
  for (uint32_t index = 0; index < header.tracks; ++index) {
    if (!ChunkFits(bytes, at, count, index, problem)) return RefusedPiece(problem);
    const size_t end = at + Le32(bytes + at + 4);
    const TrackSource source{
        bytes, at + ChunkHeader, end, {.reversedDelays = true, .hmiEvents = true}};
    const TrackReading reading = ReadClockedTrack(source, tracks[index]);
    if (!reading.ok) {
      return RefusedPiece("track " + std::to_string(index + 1) + ": " + reading.problem);
    }
    at = end;
  }
  Conversion conversion;
  conversion.whole = true;
  conversion.extent = at;
  conversion.songs.push_back(BuildSmf(header.clock.division, tracks));
  return conversion;
}
