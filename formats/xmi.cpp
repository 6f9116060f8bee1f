// Owns the probe and the converter of XMI pieces (xmi.h): the
// Extended MIDI of the Miles sound system, an IFF piece of one or more
// songs, either a directory form ("FORM" "XDIR" with the song count) and
// the catalogue after it ("CAT " "XMID", one "FORM" "XMID" per song), or one
// song's form alone. Each song becomes a one-track Standard MIDI File at
// 60 ticks a quarter note and 500,000 microseconds a quarter: XMI plays at
// 120 ticks a second whatever tempo events it holds, so every source tick
// is one file tick and the source's tempo events are dropped.
//
// The layout is read as the fixed levels it has (directory, catalogue,
// song form, song chunks), never by recursion, so a piece that nests forms
// any deeper is refused rather than followed.
//
// Controllers 110 to 120 are the Miles driver's own, never sent to a
// General MIDI synthesizer as they are (120 to 127 are a synthesizer's
// channel mode messages, 120 All Sound Off): 114, patch bank select, becomes
// bank select (controller 0) with its value; the others (channel lock and
// lock protect, voice and timbre protect, the indirect controller prefix,
// the FOR and NEXT loop points, clear beat/bar count, the callback trigger,
// the sequence branch index) are left out, and so are controllers 121 to
// 127 of the source: the song plays once through, as a loop it holds is not
// repeated. An event list that breaks off (cut by the end of its chunk, an
// event no song may hold) ends the song after its last whole event: the
// song is cut.
#include "formats/xmi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/byte_order.h"
#include "formats/smf.h"
#include "formats/smf_builder.h"

namespace {

constexpr uint16_t Division = 60;
constexpr uint32_t UsPerQuarter = 500000;
// Every tick of a song, note-offs included, stays below what one delta
// time can hold.
constexpr uint64_t MaxTicks = 0x0FFFFFFF;
constexpr size_t SongLimit = size_t{8} << 20;
// All the songs of one piece together.
constexpr size_t PieceLimit = size_t{64} << 20;
// The first of the Miles driver's controllers; from it on no controller of
// the source is written, but patch bank select as bank select.
constexpr uint8_t MilesFirst = 110;
constexpr uint8_t PatchBankSelect = 114;

bool IsTag(const uint8_t* p, const char* tag) {
  return std::memcmp(p, tag, 4) == 0;
}

// IFF tags are four printable characters; anything else is not a chunk.
bool Printable(const uint8_t* p) {
  for (int k = 0; k < 4; ++k) {
    if (p[k] < 0x20 || p[k] > 0x7E) return false;
  }
  return true;
}

// A chunk inside a parent that ends at end: its data, and where the next
// chunk begins (after the pad byte of an odd length, unless the parent
// ends first).
struct Chunk {
  const uint8_t* tag = nullptr;
  size_t data = 0;
  size_t length = 0;
  size_t next = 0;
};

bool ReadChunk(const uint8_t* bytes, size_t at, size_t end, Chunk& chunk) {
  if (at > end || end - at < 8 || !Printable(bytes + at)) return false;
  const uint32_t length = Be32(bytes + at + 4);
  if (length > end - at - 8) return false;
  chunk.tag = bytes + at;
  chunk.data = at + 8;
  chunk.length = length;
  chunk.next = chunk.data + length + (length & 1);
  if (chunk.next > end) chunk.next = end;
  return true;
}

// Where a piece's songs stand, from its first bytes.
struct Layout {
  bool directory = false;
  uint16_t songsDeclared = 1;
  // The bytes that hold the song forms (the catalogue's, after its type),
  // or for a lone song its form's chunks.
  size_t songsBegin = 0;
  uint64_t songsEnd = 0;
  // Bytes from the signature to the end of the outermost chunk, with its
  // pad byte where one stands.
  uint64_t extent = 0;
  // The piece's chunks end past the bytes seen.
  bool pastTheInput = false;
};

// The end of an outermost chunk whose data ends at end: one byte more for
// the pad of an odd length, when the input still has it and it is zero. A
// writer that packs pieces back to back may leave the pad out, and the
// byte is then the first of whatever follows; where the byte lies past
// the count seen, it is counted, as a bound.
uint64_t WithPad(const uint8_t* bytes, size_t count, uint64_t end, uint64_t length,
                 uint64_t remaining) {
  if ((length & 1) == 0 || end >= remaining) return end;
  if (end < count && bytes[end] != 0) return end;
  return end + 1;
}

// The checks a piece's start can pass from its first count bytes, of a
// piece with remaining bytes from its signature on. "FORM" begins every
// IFF file (AIFF, ILBM, 8SVX...), so the form's type decides, then the
// lengths must nest and end inside the input. Empty when it passes, else
// the problem.
std::string ReadLayout(const uint8_t* bytes, size_t count, uint64_t remaining, Layout& layout) {
  if (count < 12 || !IsTag(bytes, "FORM")) return "form cut";
  const uint64_t formLength = Be32(bytes + 4);
  if (IsTag(bytes + 8, "XMID")) {
    // A lone song: its type, then at least the header of its events.
    if (formLength < 4 + 8) return "song form too short";
    if (8 + formLength > remaining) {
      layout.pastTheInput = true;
      return "song form runs past the input";
    }
    if (8 + formLength > MaxPieceBytes) return "piece too long";
    if (count >= 20 && (!Printable(bytes + 12) || Be32(bytes + 16) > formLength - 12)) {
      return "song form holds no chunk";
    }
    layout.directory = false;
    layout.songsBegin = 12;
    layout.songsEnd = 8 + formLength;
    layout.extent = WithPad(bytes, count, 8 + formLength, formLength, remaining);
    return {};
  }
  if (!IsTag(bytes + 8, "XDIR")) return "FORM of another kind";
  // The directory is a few bytes; it and the catalogue's header must lie
  // in what a probe sees.
  if (formLength < 4 + 8 + 2) return "directory too short";
  const uint64_t catalogue = 8 + formLength + (formLength & 1);
  if (catalogue + 12 > count) return "directory too long or cut";
  const auto directoryEnd = static_cast<size_t>(8 + formLength);
  bool counted = false;
  for (size_t at = 12; at < directoryEnd;) {
    Chunk chunk;
    if (!ReadChunk(bytes, at, directoryEnd, chunk)) return "directory chunk broken";
    if (IsTag(chunk.tag, "INFO") && chunk.length >= 2 && !counted) {
      layout.songsDeclared = static_cast<uint16_t>(bytes[chunk.data] | bytes[chunk.data + 1] << 8);
      counted = true;
    }
    at = chunk.next;
  }
  if (!counted) return "directory without its song count";
  if (layout.songsDeclared == 0) return "directory of no songs";
  const auto at = static_cast<size_t>(catalogue);
  if (!IsTag(bytes + at, "CAT ") || !IsTag(bytes + at + 8, "XMID")) {
    return "directory without its catalogue";
  }
  const uint64_t catalogueLength = Be32(bytes + at + 4);
  // Each song form takes at least 12 bytes of its header and 8 of its
  // events' header.
  if (catalogueLength < 4 + 20 * uint64_t{layout.songsDeclared}) {
    return "catalogue too short for " + std::to_string(layout.songsDeclared) + " songs";
  }
  const uint64_t end = catalogue + 8 + catalogueLength;
  if (end > remaining) {
    layout.pastTheInput = true;
    return "catalogue runs past the input";
  }
  if (end > MaxPieceBytes) return "piece too long";
  if (at + 24 <= count && (!IsTag(bytes + at + 12, "FORM") || !IsTag(bytes + at + 20, "XMID"))) {
    return "catalogue holds no song form";
  }
  layout.directory = true;
  layout.songsBegin = at + 12;
  layout.songsEnd = end;
  layout.extent = WithPad(bytes, count, end, catalogueLength, remaining);
  return {};
}

// Where the reading of one song's events stands.
struct EventReader {
  EventReader(const uint8_t* eventBytes, size_t eventLength, SmfTrack& out)
      : events(eventBytes), length(eventLength), track(out) {}

  const uint8_t* events;
  size_t length;
  SmfTrack& track;
  size_t at = 0;
  uint64_t tick = 0;
  bool ended = false;
  std::string problem;

  bool Fail(const std::string& why) {
    problem = why;
    return false;
  }

  bool Byte(uint8_t& value) {
    if (at >= length) return Fail("the events end inside an event");
    value = events[at++];
    return true;
  }

  bool Data(uint8_t& value) {
    if (!Byte(value)) return false;
    if (value >= 0x80) return Fail("an event's data byte past 127");
    return true;
  }

  // A length or a note's duration: a variable-length number of at most four
  // bytes, as in a Standard MIDI File.
  bool Number(uint64_t& value) {
    uint32_t number = 0;
    const VarLengthRead read = ReadVarLength(events, length, at, number);
    value = number;
    uint8_t none;
    // Cut short, the events end where Byte says so.
    if (read == VarLengthRead::Short) return Byte(none);
    if (read == VarLengthRead::Done) return true;
    return Fail("a number longer than four bytes");
  }

  // A run of bytes below 0x80 is one delay, their sum.
  bool Delay() {
    while (at < length && events[at] < 0x80) tick += events[at++];
    return tick <= MaxTicks || Fail("the song lasts too long");
  }

  bool Meta() {
    uint8_t type;
    uint64_t size;
    if (!Byte(type) || !Number(size)) return false;
    if (type >= 0x80) return Fail("a meta event type past 127");
    if (size > length - at) return Fail("a meta event runs past its events");
    const uint8_t* data = events + at;
    at += static_cast<size_t>(size);
    if (type == SmfEndOfTrack[1]) {
      ended = true;
    } else if (type != 0x51) {
      // Tempo events do not time an XMI song: the file's fixed tempo does.
      track.Meta(tick, type, data, static_cast<size_t>(size));
    }
    return true;
  }

  bool Sysex(uint8_t status) {
    uint64_t size;
    if (!Number(size)) return false;
    if (size > length - at) return Fail("a system-exclusive event runs past its events");
    track.Sysex(tick, status, events + at, static_cast<size_t>(size));
    at += static_cast<size_t>(size);
    return true;
  }

  // The note-on carries its duration where a Standard MIDI File would have
  // the note-off.
  bool NoteOn(uint8_t status) {
    uint8_t note;
    uint8_t velocity;
    uint64_t duration;
    if (!Data(note) || !Data(velocity) || !Number(duration)) return false;
    if (tick + duration > MaxTicks) return Fail("a note lasts too long");
    track.Event(tick, status, note, velocity);
    track.NoteOffAt(tick + duration, status & 0x0F, note);
    return true;
  }

  // One event, or one delay; false at the end or a fault (problem set).
  bool Step() {
    if (events[at] < 0x80) return Delay();
    const uint8_t status = events[at++];
    uint8_t a;
    uint8_t b;
    switch (status & 0xF0) {
      case 0x90:
        if (!NoteOn(status)) return false;
        break;
      case 0xB0:
        if (!Data(a) || !Data(b)) return false;
        if (a == PatchBankSelect) {
          track.Event(tick, status, 0, b);
        } else if (a < MilesFirst) {
          track.Event(tick, status, a, b);
        }
        break;
      case 0x80:
      case 0xA0:
      case 0xE0:
        if (!Data(a) || !Data(b)) return false;
        track.Event(tick, status, a, b);
        break;
      case 0xC0:
      case 0xD0:
        if (!Data(a)) return false;
        track.Event(tick, status, a);
        break;
      default:
        if (status == 0xFF) {
          if (!Meta()) return false;
        } else if (status == 0xF0 || status == 0xF7) {
          if (!Sysex(status)) return false;
        } else {
          return Fail("system event " + std::to_string(status) + " in a song");
        }
    }
    return track.Ok() || Fail("the song is too large to write");
  }

  bool Run() {
    for (;;) {
      wholeTick = tick;
      if (at >= length || ended) return true;
      if (!Step()) return false;
    }
  }

  uint64_t wholeTick = 0;
};

// One song form's chunks, from begin to end: the events chunk once, and
// any others (timbres, branch offsets) passed over. Appends the song to
// sink, within what budget still allows, counting it in songs, or gives the
// problem.
std::string ConvertSong(const uint8_t* bytes, size_t begin, size_t end, size_t& budget,
                        SongSink& sink, uint32_t& songs) {
  const uint8_t* events = nullptr;
  size_t length = 0;
  for (size_t at = begin; at < end;) {
    Chunk chunk;
    if (!ReadChunk(bytes, at, end, chunk)) return "song chunk broken";
    if (IsTag(chunk.tag, "EVNT")) {
      if (events != nullptr) return "song with two event chunks";
      events = bytes + chunk.data;
      length = chunk.length;
    }
    at = chunk.next;
  }
  if (events == nullptr) return "song without events";
  SmfTrack track(std::min(budget, SongLimit));
  track.Tempo(0, UsPerQuarter);
  EventReader reader(events, length, track);
  std::string cut;
  if (reader.Run()) {
    track.End(reader.tick);
  } else {
    cut = reader.problem;
    track.EndEarly(reader.wholeTick);
  }
  if (!track.Ok() || !track.Ended()) return "the song is too large to write";
  if (!cut.empty() && track.Notes() == 0) return cut;
  sink.BeginSong(1, Division);
  sink.AddTrack(track.Data());
  sink.EndSong(cut, {});
  ++songs;
  budget -= std::min(budget, track.Data().size());
  return {};
}

}  // namespace

PieceProbe ProbeXmi(const uint8_t* bytes, size_t count, uint64_t remaining) {
  Layout layout;
  if (!ReadLayout(bytes, count, remaining, layout).empty()) return {};
  return {true, layout.extent, true};
}

Conversion ConvertXmiInto(const uint8_t* bytes, size_t count, SongSink& sink) {
  Layout layout;
  std::string problem = ReadLayout(bytes, count, count, layout);
  if (!problem.empty()) {
    return Refused(problem, std::min<size_t>(count, ProbeBytes), layout.pastTheInput);
  }
  const auto songsEnd = static_cast<size_t>(layout.songsEnd);
  size_t budget = PieceLimit;
  uint32_t songs = 0;
  if (!layout.directory) {
    problem = ConvertSong(bytes, layout.songsBegin, songsEnd, budget, sink, songs);
  } else {
    for (size_t at = layout.songsBegin; at < songsEnd && problem.empty();) {
      Chunk chunk;
      if (!ReadChunk(bytes, at, songsEnd, chunk)) {
        problem = "catalogue chunk broken";
      } else if (!IsTag(chunk.tag, "FORM") || chunk.length < 4 ||
                 !IsTag(bytes + chunk.data, "XMID")) {
        problem = "catalogue holds other than song forms";
      } else if (songs == layout.songsDeclared) {
        problem = "catalogue holds more songs than its directory says";
      } else {
        problem =
            ConvertSong(bytes, chunk.data + 4, chunk.data + chunk.length, budget, sink, songs);
      }
      at = chunk.next;
    }
    if (problem.empty() && songs != layout.songsDeclared) {
      problem = "catalogue holds " + std::to_string(songs) + " of " +
                std::to_string(layout.songsDeclared) + " songs";
    }
  }
  if (!problem.empty()) return Refused(problem, layout.extent);
  Conversion result;
  result.extent = layout.extent;
  result.examined = layout.extent;
  result.songCount = songs;
  return result;
}

Conversion ConvertXmi(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Xmi, bytes, count);
}
