// Owns the exact clock and the event-stream reader that the HMP, HMI and
// CMF converters share (clocked_track.h).
#include "formats/clocked_track.h"

#include <numeric>

#include "formats/smf.h"

namespace {

constexpr uint32_t MaxDivision = 0x7FFF;
constexpr uint32_t MaxTempo = 0xFFFFFF;
// Notes that wait for their off at once in one track: far more than a
// player could hold, few enough that a piece of durations alone stays small.
constexpr size_t MaxHeldNotes = 16384;

struct Reader {
  const uint8_t* bytes;
  size_t at;
  size_t limit;
  TrackGrammar grammar;
  bool limitIsDataEnd;
  SmfTrack& out;
  uint64_t tick = 0;
  uint8_t running = 0;
  // Where the last whole event ends, and its tick.
  size_t wholeAt = 0;
  uint64_t wholeTick = 0;
  bool ranOut = false;
  std::string problem;

  bool Fail(std::string why) {
    problem = std::move(why);
    return false;
  }
  bool PastTheEnd() {
    ranOut = limitIsDataEnd;
    return Fail(limitIsDataEnd ? "the data ends inside its events"
                               : "the events run past the end of the track");
  }
  bool Byte(uint8_t& b) {
    if (at >= limit) return PastTheEnd();
    b = bytes[at++];
    return true;
  }
  // A number of up to four groups of seven bits, in the SMF order (high
  // group first, a clear top bit ends it) or HMP's (low group first, a set
  // top bit ends it).
  bool Number(bool reversed, uint32_t& value) {
    if (!reversed) {
      const VarLengthRead read = ReadVarLength(bytes, limit, at, value);
      uint8_t none;
      // Cut short, the events end where Byte says so.
      if (read == VarLengthRead::Short) return Byte(none);
      if (read == VarLengthRead::Done) return true;
      return Fail("a number longer than four bytes");
    }
    value = 0;
    for (int k = 0; k < 4; ++k) {
      uint8_t b;
      if (!Byte(b)) return false;
      value |= static_cast<uint32_t>(b & 0x7F) << (7 * k);
      if ((b & 0x80) != 0) return true;
    }
    return Fail("a number longer than four bytes");
  }
  bool Length(size_t& length) {
    uint32_t value;
    if (!Number(false, value)) return false;
    if (value > limit - at) return PastTheEnd();
    length = value;
    return true;
  }
  bool DataByte(uint8_t& b) {
    if (!Byte(b)) return false;
    if (b >= 0x80) return Fail(HexText("a status byte ", b, " where a data byte belongs"));
    return true;
  }
  static std::string HexText(const char* before, uint8_t b, const char* after) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string(before) + digits[b >> 4] + digits[b & 0x0F] + after;
  }
  bool Held() {
    if (!out.Ok()) return Fail("a delay or a track too long for a Standard MIDI File");
    if (out.PendingOffs() > MaxHeldNotes) return Fail("too many notes held at once");
    return true;
  }

  bool ChannelEvent(uint8_t status, uint8_t data1) {
    const uint8_t kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) {
      out.Event(tick, status, data1);
      return Held();
    }
    uint8_t data2;
    if (!Byte(data2)) return false;
    if (data2 >= 0x80) {
      // HMP and HMI loop controllers carry 128 and 255; a controller's
      // value goes to the SMF as the highest it can hold.
      if (kind != 0xB0) return Fail(HexText("a status byte ", data2, " where a data byte belongs"));
      data2 = 0x7F;
    }
    // A note-on is written only once its duration is read whole.
    uint32_t duration = 0;
    const bool timed = kind == 0x90 && grammar.noteDurations;
    if (timed && !Number(false, duration)) return false;
    out.Event(tick, status, data1, data2);
    if (timed && data2 != 0) out.NoteOffAt(tick + duration, status & 0x0F, data1);
    return Held();
  }

  bool MetaEvent(bool& ended) {
    uint8_t type = 0;
    if (!Byte(type)) return false;
    if (type >= 0x80) return Fail(HexText("a meta event of type ", type, ""));
    size_t length = 0;
    if (!Length(length)) return false;
    const uint8_t* data = bytes + at;
    at += length;
    if (type == SmfEndOfTrack[1]) {
      if (length != 0) return Fail("an end-of-track event with data");
      out.End(tick);
      ended = true;
    } else if (type != 0x51) {
      out.Meta(tick, type, data, length);
    }
    return Held();
  }

  bool SysexEvent(uint8_t status) {
    size_t length = 0;
    if (!Length(length)) return false;
    out.Sysex(tick, status, bytes + at, length);
    at += length;
    running = 0;
    return Held();
  }

  // FE, then its kind and the kind's fixed layout; nothing of it is kept.
  // The kinds are the loop and branch points of HMI's sound system: 10 a
  // branch point (a 2-byte id, a count, as many bytes, 4 more), 11 a jump
  // to a track's branch (2 + 4), 12 and 14 a track's and the song's loop
  // start (a count, twice), 13 and 15 their loop ends (2 + 4), 16 a jump to
  // a song's branch (2).
  bool HmiEvent() {
    uint8_t kind;
    if (!Byte(kind)) return false;
    size_t skip;
    switch (kind) {
      case 0x10: {
        if (limit - at < 3) return PastTheEnd();
        skip = 3 + size_t{bytes[at + 2]} + 4;
        break;
      }
      case 0x12:
      case 0x14:
      case 0x16:
        skip = 2;
        break;
      case 0x11:
      case 0x13:
      case 0x15:
        skip = 6;
        break;
      default:
        return Fail(HexText("an event FE ", kind, " of unknown layout"));
    }
    if (skip > limit - at) return PastTheEnd();
    at += skip;
    return true;
  }

  bool Run() {
    for (;;) {
      wholeAt = at;
      wholeTick = tick;
      uint32_t delay;
      if (!Number(grammar.reversedDelays, delay)) return false;
      tick += delay;
      uint8_t status;
      if (!Byte(status)) return false;
      if (status < 0x80) {
        if (running == 0) return Fail("a data byte with no status before it");
        if (!ChannelEvent(running, status)) return false;
      } else if (status < 0xF0) {
        running = status;
        uint8_t data1;
        if (!DataByte(data1) || !ChannelEvent(status, data1)) return false;
      } else if (status == 0xFF) {
        bool ended = false;
        if (!MetaEvent(ended)) return false;
        if (ended) return true;
      } else if (status == 0xF0 || status == 0xF7) {
        if (!SysexEvent(status)) return false;
      } else if (status == 0xFE && grammar.hmiEvents) {
        if (!HmiEvent()) return false;
      } else {
        return Fail(HexText("a status byte ", status, " no track may hold"));
      }
    }
  }
};

}  // namespace

std::optional<SmfClock> ExactClock(uint32_t ticksPerSecond, uint32_t wantedDivision) {
  if (ticksPerSecond == 0) return std::nullopt;
  // One SMF tick lasts tempo/division microseconds: that ratio must be
  // 1e6/ticksPerSecond, so division is a multiple of its reduced
  // denominator and tempo the same multiple of its numerator.
  const uint32_t common = std::gcd(uint32_t{1000000}, ticksPerSecond);
  const uint32_t numerator = 1000000 / common;
  const uint32_t denominator = ticksPerSecond / common;
  if (denominator > MaxDivision) return std::nullopt;
  uint32_t multiple = wantedDivision / denominator;
  if (multiple == 0) multiple = 1;
  if (multiple > MaxDivision / denominator) multiple = MaxDivision / denominator;
  if (multiple > MaxTempo / numerator) multiple = MaxTempo / numerator;
  SmfClock clock;
  clock.division = static_cast<uint16_t>(denominator * multiple);
  clock.usPerQuarter = numerator * multiple;
  return clock;
}

TrackReading ReadClockedTrack(const TrackSource& source, SmfTrack& track) {
  TrackReading reading;
  if (source.begin > source.limit) {
    reading.cut = "the track begins past its end";
    track.EndEarly(0);
    return reading;
  }
  Reader reader{source.bytes,
                source.begin,
                source.limit,
                source.grammar,
                source.limitIsDataEnd,
                track,
                0,
                0,
                0,
                0,
                false,
                {}};
  if (reader.Run()) {
    reading.ended = true;
    reading.end = reader.at;
    reading.examined = reader.at;
    return reading;
  }
  track.EndEarly(reader.wholeTick);
  reading.end = reader.wholeAt;
  reading.examined = reader.at;
  reading.cut = std::move(reader.problem);
  reading.ranOut = reader.ranOut;
  return reading;
}
