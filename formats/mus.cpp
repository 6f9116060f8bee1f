// Owns the probe and the converter of MUS pieces (mus.h): the
// score format of the DMX sound library (Doom and its kin), one song of up
// to 16 channels at 140 ticks a second, which becomes a one-track Standard
// MIDI File at 70 ticks a quarter note and 500,000 microseconds a quarter,
// so that every source tick is one file tick.
//
// A note's volume and a program above 127 keep their low seven bits, and a
// controller's value above 127 becomes 127, as the engines' own converter
// (Chocolate Doom's) writes them. A score that breaks off (its end event
// missing, an event of an unknown type) ends after its last whole event:
// the song is cut. So does a score the input ends inside (its header claims
// more bytes than there are), as a Standard MIDI File the input cuts: what
// was read is written, and the song is cut even where its end event came
// before the input's end, since the bytes after it are missing.
#include "formats/mus.h"

#include <algorithm>
#include <string>
#include <utility>

#include "formats/byte_order.h"
#include "formats/smf.h"
#include "formats/smf_builder.h"

namespace {

constexpr size_t HeaderBytes = 16;
constexpr uint16_t Division = 70;
constexpr uint32_t UsPerQuarter = 500000;
// Every tick of a song stays below what one delta time can hold, so no sum
// of delays can break the builder.
constexpr uint64_t MaxTicks = 0x0FFFFFFF;
// A score is at most 64 KiB of events, a few bytes of output each.
constexpr size_t TrackLimit = size_t{1} << 20;
constexpr uint8_t PercussionChannel = 15;

struct MusHeader {
  uint16_t scoreLength = 0;
  uint16_t scoreStart = 0;
  uint16_t primaryChannels = 0;
  uint16_t secondaryChannels = 0;
  uint16_t instruments = 0;
  // Bytes from the signature to the end of the score.
  uint64_t extent = 0;
  // Bytes of the score past the end of the input; 0 for a whole piece.
  uint64_t missing = 0;
  // The input ends before the score begins: more of it might hold one.
  bool endsBeforeScore = false;
};

// The checks a header can pass from its first count bytes, of a piece with
// remaining bytes from its signature on. "MUS" 1A turns up in program code
// (any program that looks for the format holds it), so every field is
// checked: the channel counts a DMX score can have, the zero word, the
// instrument list between the header and the score, and the score's start
// inside the input (a score that runs past it is cut, not refused). Empty
// when it passes, else the problem.
std::string CheckHeader(const uint8_t* bytes, size_t count, uint64_t remaining, MusHeader& header) {
  if (count < HeaderBytes || bytes[0] != 'M' || bytes[1] != 'U' || bytes[2] != 'S' ||
      bytes[3] != 0x1A) {
    return "header cut";
  }
  header.scoreLength = Le16(bytes + 4);
  header.scoreStart = Le16(bytes + 6);
  header.primaryChannels = Le16(bytes + 8);
  header.secondaryChannels = Le16(bytes + 10);
  header.instruments = Le16(bytes + 12);
  if (header.primaryChannels + header.secondaryChannels > 16) {
    return "more than 16 channels";
  }
  if (Le16(bytes + 14) != 0) return "reserved word not zero";
  if (header.scoreStart != HeaderBytes + 2 * size_t{header.instruments}) {
    return "score start " + std::to_string(header.scoreStart) + " is not after " +
           std::to_string(header.instruments) + " instruments";
  }
  if (header.scoreLength == 0) return "empty score";
  // GENMIDI's instruments are 0..127, its percussion 135..181; a number of
  // 256 or more is no instrument.
  for (size_t k = 0; k < header.instruments && HeaderBytes + 2 * k + 1 < count; ++k) {
    if (bytes[HeaderBytes + 2 * k + 1] != 0) return "instrument number past 255";
  }
  header.extent = uint64_t{header.scoreStart} + header.scoreLength;
  if (header.scoreStart >= remaining) {
    header.endsBeforeScore = true;
    return "the input ends before the score";
  }
  if (header.extent > remaining) header.missing = header.extent - remaining;
  return {};
}

// DMX's percussion channel is 15; General MIDI's is 9. The other channels
// keep their order around it, each on a MIDI channel of its own.
uint8_t MidiChannel(uint8_t musChannel) {
  if (musChannel == PercussionChannel) return 9;
  return musChannel < 9 ? musChannel : static_cast<uint8_t>(musChannel + 1);
}

// The MIDI controllers of MUS controllers 1..9 and of its system events
// 10..14; controller 0 is the program change.
constexpr uint8_t ControllerOf[15] = {0, 0, 1, 7, 10, 11, 91, 93, 64, 67, 120, 123, 126, 127, 121};

uint8_t ControllerValue(uint8_t value) {
  return value > 127 ? 127 : value;
}

// Where the reading of a score stands.
struct ScoreReader {
  ScoreReader(const uint8_t* scoreBytes, size_t scoreLength, std::string inputEnds)
      : score(scoreBytes), length(scoreLength), inputEnd(std::move(inputEnds)) {}

  const uint8_t* score;
  // The bytes of the score there are: all of it, or up to the input's end.
  size_t length;
  // Why the score ends where its bytes do, when the input ends inside it;
  // empty for a whole score.
  std::string inputEnd;
  size_t at = 0;
  uint64_t tick = 0;
  // The volume of each channel's last note that gave one.
  uint8_t volume[16] = {127, 127, 127, 127, 127, 127, 127, 127,
                        127, 127, 127, 127, 127, 127, 127, 127};
  SmfTrack track{TrackLimit};
  // The tick of the last whole event.
  uint64_t wholeTick = 0;
  std::string problem;

  bool Byte(uint8_t& value) {
    if (at >= length) {
      problem = inputEnd.empty() ? "the score ends inside an event" : inputEnd;
      return false;
    }
    value = score[at++];
    return true;
  }

  // The delay after an event with the last bit: a variable-length number
  // of at most four bytes.
  bool Delay() {
    uint32_t delay = 0;
    const VarLengthRead read = ReadVarLength(score, length, at, delay);
    uint8_t none;
    // Cut short, the score ends where Byte says so.
    if (read == VarLengthRead::Short) return Byte(none);
    if (read == VarLengthRead::Done) {
      tick += delay;
      if (tick > MaxTicks) {
        problem = "the score lasts too long";
        return false;
      }
      return true;
    }
    problem = "a delay longer than four bytes";
    return false;
  }

  // One event and the delay after it; false at the score's end or a fault
  // (problem set).
  bool Step(bool& ended) {
    wholeTick = tick;
    if (at >= length) {
      problem = inputEnd.empty() ? "the score ends without its end event" : inputEnd;
      return false;
    }
    const uint8_t head = score[at++];
    const bool last = (head & 0x80) != 0;
    const auto type = static_cast<uint8_t>(head >> 4 & 0x07);
    const auto source = static_cast<uint8_t>(head & 0x0F);
    const uint8_t channel = MidiChannel(source);
    // Set before every use; GCC 12 at -O3 cannot see that through Byte.
    uint8_t a = 0;
    uint8_t b = 0;
    switch (type) {
      case 0:  // release note
        if (!Byte(a)) return false;
        track.Event(tick, static_cast<uint8_t>(0x80 | channel), a & 0x7F, 0x40);
        break;
      case 1:  // play note, with a volume when the note's top bit says so
        if (!Byte(a)) return false;
        if ((a & 0x80) != 0) {
          if (!Byte(b)) return false;
          volume[source] = b & 0x7F;
        }
        track.Event(tick, static_cast<uint8_t>(0x90 | channel), a & 0x7F, volume[source]);
        break;
      case 2:  // pitch wheel: 0..255 with 128 at rest, the bend's top 8 bits
        if (!Byte(a)) return false;
        track.Event(tick, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>((a & 1) << 6),
                    static_cast<uint8_t>(a >> 1));
        break;
      case 3:  // system event
        if (!Byte(a)) return false;
        if (a < 10 || a > 14) {
          problem = "system event " + std::to_string(a) + " unknown";
          return false;
        }
        track.Event(tick, static_cast<uint8_t>(0xB0 | channel), ControllerOf[a], 0);
        break;
      case 4:  // controller
        if (!Byte(a) || !Byte(b)) return false;
        if (a == 0) {
          track.Event(tick, static_cast<uint8_t>(0xC0 | channel), b & 0x7F);
        } else if (a < 10) {
          track.Event(tick, static_cast<uint8_t>(0xB0 | channel), ControllerOf[a],
                      ControllerValue(b));
        } else {
          problem = "controller " + std::to_string(a) + " unknown";
          return false;
        }
        break;
      case 6:
        ended = true;
        return false;
      default:
        problem = "event type " + std::to_string(type) + " unknown";
        return false;
    }
    if (!track.Ok()) {
      problem = "the song is too large to write";
      return false;
    }
    return !last || Delay();
  }
};

}  // namespace

PieceProbe ProbeMus(const uint8_t* bytes, size_t count, uint64_t remaining) {
  MusHeader header;
  if (!CheckHeader(bytes, count, remaining, header).empty()) return {};
  return {true, header.extent - header.missing, true};
}

Conversion ConvertMusInto(const uint8_t* bytes, size_t count, SongSink& sink) {
  MusHeader header;
  std::string problem = CheckHeader(bytes, count, count, header);
  if (!problem.empty()) {
    return Refused(problem, std::min<size_t>(count, HeaderBytes), header.endsBeforeScore);
  }
  // The piece as far as the input holds it; more bytes might let it go on.
  const uint64_t extent = header.extent - header.missing;
  const bool ranOut = header.missing != 0;
  std::string inputEnd;
  if (ranOut) {
    inputEnd = "the input ends inside the score: " + std::to_string(header.missing) + " of its " +
               std::to_string(header.scoreLength) + " bytes missing";
  }
  ScoreReader reader(bytes + header.scoreStart, static_cast<size_t>(extent - header.scoreStart),
                     std::move(inputEnd));
  reader.track.Tempo(0, UsPerQuarter);
  bool ended = false;
  while (reader.Step(ended)) {
  }
  std::string cut;
  if (ended) {
    reader.track.End(reader.tick);
    cut = reader.inputEnd;
  } else {
    cut = reader.problem;
    reader.track.EndEarly(reader.wholeTick);
  }
  if (!reader.track.Ok() || !reader.track.Ended()) {
    return Refused("the song is too large to write", extent);
  }
  if (!cut.empty() && reader.track.Notes() == 0) return Refused(cut, extent, ranOut);
  sink.BeginSong(1, Division);
  sink.AddTrack(reader.track.Data());
  sink.EndSong(cut, {});
  Conversion result;
  result.songCount = 1;
  result.extent = extent;
  result.examined = extent;
  result.ranOut = ranOut;
  return result;
}

Conversion ConvertMus(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Mus, bytes, count);
}
