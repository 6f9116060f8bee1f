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
//
// A piece the input ends inside (its outermost chunk claims more bytes than
// there are) is read as far as the input goes, as a Standard MIDI File the
// input cuts: the songs before the end are written whole, the song the end
// falls in is written up to its last whole event where it gives a note, and
// the last song written is cut, saying where the input ends; the songs
// after it are missing.
#include "formats/xmi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// A chunk inside a parent whose bytes end at end: its data, and where the
// next chunk begins (after the pad byte of an odd length, unless the parent
// ends first).
struct Chunk {
  const uint8_t* tag = nullptr;
  size_t data = 0;
  // The bytes of its data there are: all of them, or up to the input's end.
  size_t length = 0;
  size_t next = 0;
  // Where its data ends as its length says: past the bytes there are where
  // the input ends inside it.
  uint64_t claimedEnd = 0;

  bool Clipped() const { return claimedEnd > data + length; }
};

// claimed: where the parent ends as its own length says; past end only
// where the input ends inside the parent, and then a chunk may be clipped
// by the input's end too, never run past its parent.
bool ReadChunk(const uint8_t* bytes, size_t at, size_t end, uint64_t claimed, Chunk& chunk) {
  if (at > end || end - at < 8 || !Printable(bytes + at)) return false;
  const uint32_t length = Be32(bytes + at + 4);
  if (length > claimed - at - 8) return false;
  chunk.tag = bytes + at;
  chunk.data = at + 8;
  chunk.claimedEnd = uint64_t{chunk.data} + length;
  chunk.length = static_cast<size_t>(std::min<uint64_t>(length, end - chunk.data));
  chunk.next = static_cast<size_t>(std::min<uint64_t>(chunk.claimedEnd + (length & 1), end));
  return true;
}

bool ReadChunk(const uint8_t* bytes, size_t at, size_t end, Chunk& chunk) {
  return ReadChunk(bytes, at, end, end, chunk);
}

// Where a piece's songs stand, from its first bytes.
struct Layout {
  bool directory = false;
  uint16_t songsDeclared = 1;
  // The bytes that hold the song forms (the catalogue's, after its type),
  // or for a lone song its form's chunks, as the outermost chunk's length
  // says.
  size_t songsBegin = 0;
  uint64_t songsEnd = 0;
  // Bytes from the signature to the end of the outermost chunk, with its
  // pad byte where one stands; where the input ends inside the piece, to
  // the input's end.
  uint64_t extent = 0;
  // Bytes of the outermost chunk past the end of the input; 0 for a whole
  // piece.
  uint64_t missing = 0;
  // The input ends before the bytes a piece it cuts must hold.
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
// lengths must nest. A piece the input ends inside must hold the header of
// its first song's first chunk. Empty when it passes, else the problem.
std::string ReadLayout(const uint8_t* bytes, size_t count, uint64_t remaining, Layout& layout) {
  if (count < 12 || !IsTag(bytes, "FORM")) return "form cut";
  const uint64_t formLength = Be32(bytes + 4);
  if (IsTag(bytes + 8, "XMID")) {
    // A lone song: its type, then at least the header of its events.
    if (formLength < 4 + 8) return "song form too short";
    if (8 + formLength > MaxPieceBytes) return "piece too long";
    if (8 + formLength > remaining && count < 20) {
      layout.pastTheInput = true;
      return "song form runs past the input";
    }
    if (count >= 20 && (!Printable(bytes + 12) || Be32(bytes + 16) > formLength - 12)) {
      return "song form holds no chunk";
    }
    layout.directory = false;
    layout.songsBegin = 12;
    layout.songsEnd = 8 + formLength;
    if (layout.songsEnd > remaining) {
      layout.missing = layout.songsEnd - remaining;
      layout.extent = remaining;
    } else {
      layout.extent = WithPad(bytes, count, 8 + formLength, formLength, remaining);
    }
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
  if (end > MaxPieceBytes) return "piece too long";
  if (end > remaining && count < at + 24) {
    layout.pastTheInput = true;
    return "catalogue runs past the input";
  }
  if (at + 24 <= count && (!IsTag(bytes + at + 12, "FORM") || !IsTag(bytes + at + 20, "XMID"))) {
    return "catalogue holds no song form";
  }
  layout.directory = true;
  layout.songsBegin = at + 12;
  layout.songsEnd = end;
  if (end > remaining) {
    layout.missing = end - remaining;
    layout.extent = remaining;
  } else {
    layout.extent = WithPad(bytes, count, end, catalogueLength, remaining);
  }
  return {};
}

// Where the reading of one song's events stands.
struct EventReader {
  EventReader(const uint8_t* eventBytes, size_t eventLength, SmfTrack& out,
              const std::string& inputEnds)
      : events(eventBytes), length(eventLength), track(out), inputEnd(inputEnds) {}

  const uint8_t* events;
  size_t length;
  SmfTrack& track;
  // Why the events end where their bytes do, when the input ends inside
  // them; empty for events whole.
  const std::string& inputEnd;
  size_t at = 0;
  uint64_t tick = 0;
  bool ended = false;
  std::string problem;

  bool Fail(const std::string& why) {
    problem = why;
    return false;
  }

  // The events break off at the end of their bytes.
  bool Short(const char* why) { return Fail(inputEnd.empty() ? why : inputEnd); }

  bool Byte(uint8_t& value) {
    if (at >= length) return Short("the events end inside an event");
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
    uint8_t type = 0;
    uint64_t size = 0;
    if (!Byte(type) || !Number(size)) return false;
    if (type >= 0x80) return Fail("a meta event type past 127");
    if (size > length - at) return Short("a meta event runs past its events");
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
    uint64_t size = 0;
    if (!Number(size)) return false;
    if (size > length - at) return Short("a system-exclusive event runs past its events");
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
      if (ended) return true;
      // Events without their end-of-track end with their chunk, but not
      // with the input.
      if (at >= length) return inputEnd.empty() || Fail(inputEnd);
      if (!Step()) return false;
    }
  }

  uint64_t wholeTick = 0;
};

// One song form's chunks: its bytes from begin to end, its length saying
// it ends at claimed (past end where the input ends inside it).
struct SongForm {
  size_t begin = 0;
  size_t end = 0;
  uint64_t claimed = 0;
};

// How a piece the input ends inside is read: which song is the last one
// written and what its cut says.
struct InputCut {
  // Where the input ends inside a song's events, what their cut says.
  std::string inside;
  // The song written last (the index of its form), cut for this.
  uint32_t lastSong = UINT32_MAX;
  std::string last;
};

// Takes nothing: what a piece the input ends inside gives, before any song
// of it is written.
class NoSongs : public SongSink {
 public:
  void BeginSong(uint16_t, uint16_t) override {}
  void AddTrack(const std::vector<uint8_t>&) override {}
  void EndSong(const std::string&, const std::string&) override {}
};

// One song form's chunks: the events chunk once, and any others (timbres,
// branch offsets) passed over. Appends the song to sink, within what budget
// still allows, counting it in songs, or gives the problem; byInput says
// the song gives nothing because the input ends inside it.
std::string ConvertSong(const uint8_t* bytes, const SongForm& form, const InputCut& input,
                        size_t& budget, SongSink& sink, uint32_t& songs, bool& byInput) {
  const bool clipped = form.claimed > form.end;
  const uint8_t* events = nullptr;
  size_t length = 0;
  bool eventsClipped = false;
  for (size_t at = form.begin; at < form.end;) {
    Chunk chunk;
    if (!ReadChunk(bytes, at, form.end, form.claimed, chunk)) {
      // The input ends inside a chunk's header.
      if (clipped && form.end - at < 8) break;
      return "song chunk broken";
    }
    if (IsTag(chunk.tag, "EVNT")) {
      if (events != nullptr) return "song with two event chunks";
      events = bytes + chunk.data;
      length = chunk.length;
      eventsClipped = chunk.Clipped();
    }
    at = chunk.next;
  }
  if (events == nullptr) {
    byInput = clipped;
    return clipped ? "the input ends before the song's events" : "song without events";
  }
  const bool last = songs == input.lastSong;
  SmfTrack track(std::min(budget, SongLimit));
  track.Tempo(0, UsPerQuarter);
  static const std::string Whole;
  EventReader reader(events, length, track, eventsClipped ? input.inside : Whole);
  std::string cut;
  if (reader.Run()) {
    track.End(reader.tick);
    if (last) cut = input.last;
  } else {
    cut = reader.problem;
    // A song that breaks off before the input ends says both.
    if (last && cut != input.last) cut += "; " + input.last;
    track.EndEarly(reader.wholeTick);
  }
  if (!track.Ok() || !track.Ended()) return "the song is too large to write";
  if (!reader.problem.empty() && track.Notes() == 0) {
    byInput = eventsClipped && reader.problem == input.inside;
    return reader.problem;
  }
  sink.BeginSong(1, Division);
  sink.AddTrack(track.Data());
  sink.EndSong(cut, {});
  ++songs;
  budget -= std::min(budget, track.Data().size());
  return {};
}

// Where the reading of a piece's songs ended.
struct SongsRead {
  uint32_t songs = 0;
  // The last song form read gave nothing because the input ends inside it.
  bool byInput = false;
  // The input ends inside the form of the last song given.
  bool lastClipped = false;
};

// The songs of a piece's catalogue, in order, each to sink; the first
// problem, or empty. Where the input ends inside the catalogue, the songs
// stop there.
std::string ConvertCatalogue(const uint8_t* bytes, size_t count, const Layout& layout,
                             const InputCut& input, SongSink& sink, SongsRead& read) {
  const auto songsEnd = static_cast<size_t>(std::min<uint64_t>(layout.songsEnd, count));
  size_t budget = PieceLimit;
  if (!layout.directory) {
    read.lastClipped = layout.missing != 0;
    return ConvertSong(bytes, {layout.songsBegin, songsEnd, layout.songsEnd}, input, budget, sink,
                       read.songs, read.byInput);
  }
  const bool cut = layout.missing != 0;
  for (size_t at = layout.songsBegin; at < songsEnd;) {
    Chunk chunk;
    if (!ReadChunk(bytes, at, songsEnd, layout.songsEnd, chunk)) {
      if (cut && songsEnd - at < 8) return {};
      return "catalogue chunk broken";
    }
    // The input ends inside the form's type.
    if (chunk.Clipped() && chunk.length < 4) return {};
    if (!IsTag(chunk.tag, "FORM") || chunk.length < 4 || !IsTag(bytes + chunk.data, "XMID")) {
      return "catalogue holds other than song forms";
    }
    if (read.songs == layout.songsDeclared) {
      return "catalogue holds more songs than its directory says";
    }
    const std::string problem =
        ConvertSong(bytes, {chunk.data + 4, chunk.data + chunk.length, chunk.claimedEnd}, input,
                    budget, sink, read.songs, read.byInput);
    if (!problem.empty()) return read.byInput ? std::string() : problem;
    read.lastClipped = chunk.Clipped();
    at = chunk.next;
  }
  if (!cut && read.songs != layout.songsDeclared) {
    return "catalogue holds " + std::to_string(read.songs) + " of " +
           std::to_string(layout.songsDeclared) + " songs";
  }
  return {};
}

// What the songs of a piece the input ends inside say: the song the input
// ends in, and the last one written. The songs are read once first, into
// nothing, to learn which song is the last: a song's cut is handed over as
// it ends, before the songs after it are read.
std::string ReadInputCut(const uint8_t* bytes, size_t count, const Layout& layout,
                         InputCut& input) {
  const std::string missing =
      std::to_string(layout.missing) + (layout.missing == 1 ? " byte missing" : " bytes missing");
  if (!layout.directory) {
    input.inside = "the input ends inside the song: " + missing;
    input.last = input.inside;
    input.lastSong = 0;
    return {};
  }
  const std::string of = " of " + std::to_string(layout.songsDeclared);
  NoSongs none;
  SongsRead read;
  InputCut first;
  first.inside = "the input ends inside a song: " + missing;
  const std::string problem = ConvertCatalogue(bytes, count, layout, first, none, read);
  if (!problem.empty()) return problem;
  if (read.songs == 0) return "the input ends before the first song's first note: " + missing;
  const std::string number = std::to_string(read.songs) + of;
  input.lastSong = read.songs - 1;
  input.inside = "the input ends inside song " + number + ": " + missing;
  // The song written last holds the input's end, or the input ends after
  // it, inside a song that gives nothing or between two.
  input.last = read.lastClipped
                   ? input.inside
                   : "the input ends inside the piece after song " + number + ": " + missing;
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
  const bool cut = layout.missing != 0;
  InputCut input;
  if (cut) problem = ReadInputCut(bytes, count, layout, input);
  SongsRead read;
  if (problem.empty()) problem = ConvertCatalogue(bytes, count, layout, input, sink, read);
  if (problem.empty() && read.songs == 0) problem = "no song";
  if (!problem.empty()) return Refused(problem, layout.extent, cut);
  Conversion result;
  result.extent = layout.extent;
  result.examined = layout.extent;
  result.songCount = read.songs;
  result.ranOut = cut;
  return result;
}

Conversion ConvertXmi(const uint8_t* bytes, size_t count) {
  return ConvertPiece(MusicFormat::Xmi, bytes, count);
}
