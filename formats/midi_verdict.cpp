// Owns the structural verdict on a written file (midi_verdict.h): the walk
// over the header chunk, the chunks after it and the events of each track,
// and the verdict with its reason and notes.
//
// A chunk is a four-byte tag, a four-byte big-endian length and that many
// bytes. Track chunks ("MTrk") count towards the header's track count and
// their bytes are walked as events; chunks of other tags are passed over by
// their length, as readers of the format do. A chunk header whose tag is not
// printable text is no chunk at all: the bytes from there on are what
// follows the tracks.
//
// The event walk is as lenient as players are: running status goes on
// across meta and system-exclusive events. What no player can read breaks
// it: a status byte that no file holds (F1 to F6, F8 to FE), a data byte
// with the top bit set, a data byte before any status, a meta type with the
// top bit set, a number of more than four bytes, an end-of-track event with
// a body. A track that breaks off is passed over by its length from there.
#include "formats/midi_verdict.h"

#include <algorithm>
#include <cstring>

#include "formats/smf.h"

namespace {

constexpr size_t HeaderSize = SmfHeaderBytes;
constexpr size_t ChunkHeadSize = SmfChunkHeadBytes;

uint32_t BigEndian(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t k = 0; k < count; ++k) value = (value << 8) | bytes[k];
  return value;
}

// Header fields are checked as soon as their bytes are there, so that a
// header the input cuts short is still refused for what it does show.
void CheckHeader(MidiWalk& w) {
  if (w.fault != MidiWalk::Fault::None) return;
  if (w.headerHave >= 4 && std::memcmp(w.header.data(), SmfHeaderTag.data(), 4) != 0) {
    w.fault = MidiWalk::Fault::Tag;
  } else if (w.headerHave >= 8 && BigEndian(w.header.data() + 4, 4) != SmfHeaderLength) {
    w.fault = MidiWalk::Fault::Length;
  } else if (w.headerHave >= 10 && BigEndian(w.header.data() + SmfFormatAt, 2) > SmfHighestFormat) {
    w.fault = MidiWalk::Fault::Format;
  } else if (w.headerHave >= 12 && BigEndian(w.header.data() + SmfTracksAt, 2) == 0) {
    w.fault = MidiWalk::Fault::NoTracks;
  }
  if (w.headerHave >= 12)
    w.tracksDeclared = static_cast<uint16_t>(BigEndian(w.header.data() + SmfTracksAt, 2));
}

bool IsTagText(const uint8_t* tag) {
  return std::all_of(tag, tag + 4, [](uint8_t ch) { return ch >= 0x20 && ch <= 0x7E; });
}

void BeginTrackEvents(MidiWalk& w) {
  w.ev.step = MidiWalk::Step::Delta;
  w.ev.running = 0;
  w.ev.dataLeft = 0;
  w.ev.numberBytes = 0;
  w.ev.number = 0;
  w.ev.bodyLeft = 0;
  w.ev.endEvent = false;
  w.ev.ended = false;
  w.afterEnd = false;
  w.brokeHere = false;
}

// The events of the track break off at offset at, on byte.
void BreakOff(MidiWalk& w, uint64_t at, uint8_t byte, bool pastLength) {
  w.brokeHere = true;
  w.ev.step = MidiWalk::Step::Skip;
  if (w.damaged) return;
  w.damaged = true;
  w.damagePastLength = pastLength;
  w.damageTrack = w.tracksDone + 1;
  w.damageAt = at;
  w.damageByte = byte;
}

void EndChunk(MidiWalk& w) {
  if (w.chunkIsTrack) {
    ++w.tracksDone;
    if (!w.brokeHere && (!w.ev.ended || w.afterEnd)) {
      if (w.withoutEnd == 0) {
        w.firstWithoutEnd = w.tracksDone;
        w.firstWithoutEndAt = w.total;
      }
      ++w.withoutEnd;
    }
  }
  w.chunkHeadHave = 0;
  w.overrunning = false;
  w.overHave = 0;
}

void StartNumber(MidiWalk::Events& e) {
  e.number = 0;
  e.numberBytes = 0;
}

// One byte of a variable-length number: false when the number runs past
// four bytes; done is set by its last byte.
[[gnu::always_inline]] inline bool NumberByte(MidiWalk::Events& e, uint8_t byte, bool& done) {
  e.number = (e.number << 7) | (byte & 0x7Fu);
  ++e.numberBytes;
  done = (byte & 0x80) == 0;
  return done || e.numberBytes < 4;
}

void EventDone(MidiWalk::Events& e) {
  if (e.endEvent) {
    e.ended = true;
    e.step = MidiWalk::Step::Skip;
  } else {
    e.step = MidiWalk::Step::Delta;
    StartNumber(e);
  }
}

// One byte of the events (not of a body): false when it breaks them off.
[[gnu::always_inline]] inline bool EventByte(MidiWalk::Events& e, uint8_t byte) {
  using Step = MidiWalk::Step;
  bool done = false;
  switch (e.step) {
    case Step::Delta:
      if (!NumberByte(e, byte, done)) return false;
      if (done) e.step = Step::Status;
      return true;
    case Step::Status:
      if (byte < 0x80) {
        if (e.running == 0) return false;
        e.dataLeft = static_cast<uint8_t>((e.running & 0xE0) == 0xC0 ? 0 : 1);
        e.step = e.dataLeft == 0 ? Step::Delta : Step::Data;
        StartNumber(e);
        return true;
      }
      if (byte < 0xF0) {
        e.running = byte;
        e.dataLeft = static_cast<uint8_t>((byte & 0xE0) == 0xC0 ? 1 : 2);
        e.step = Step::Data;
        return true;
      }
      if (byte == 0xF0 || byte == 0xF7) {
        e.endEvent = false;
        e.step = Step::BodyLength;
        StartNumber(e);
        return true;
      }
      if (byte == 0xFF) {
        e.step = Step::MetaType;
        return true;
      }
      return false;
    case Step::Data:
      if (byte >= 0x80) return false;
      if (--e.dataLeft == 0) {
        e.step = Step::Delta;
        StartNumber(e);
      }
      return true;
    case Step::MetaType:
      if (byte >= 0x80) return false;
      e.endEvent = byte == 0x2F;
      e.step = Step::BodyLength;
      StartNumber(e);
      return true;
    case Step::BodyLength:
      if (!NumberByte(e, byte, done)) return false;
      if (!done) return true;
      if (e.endEvent && e.number != 0) return false;
      e.bodyLeft = e.number;
      if (e.bodyLeft == 0) {
        EventDone(e);
      } else {
        e.step = Step::Body;
      }
      return true;
    case Step::Body:
      if (--e.bodyLeft == 0) EventDone(e);
      return true;
    case Step::Skip:
      return true;
  }
  return true;
}

// A track's declared end, reached: it ends there, or its events are walked
// on past it in search of its end-of-track event.
void DeclaredEnd(MidiWalk& w) {
  if (!w.chunkIsTrack || w.brokeHere || w.ev.ended) {
    EndChunk(w);
    return;
  }
  w.overrunning = true;
  w.overFromBoundary = w.ev.step == MidiWalk::Step::Delta && w.ev.numberBytes == 0;
  w.overHave = 0;
}

// No end-of-track event within the slack: the track ends at its declared
// length after all, and the bytes looked at are walked again as what
// follows it. A last event cut by the length breaks the track off there.
void GiveUpOverrun(MidiWalk& w) {
  const std::array<uint8_t, MaxLengthSlack> bytes = w.over;
  const size_t count = w.overHave;
  w.total -= count;
  if (!w.overFromBoundary) BreakOff(w, w.total, 0, true);
  EndChunk(w);
  WalkMidi(w, bytes.data(), count);
}

// One byte past the declared end.
void OverrunByte(MidiWalk& w, uint8_t byte) {
  w.over[w.overHave++] = byte;
  ++w.total;
  if (!EventByte(w.ev, byte)) {
    GiveUpOverrun(w);
    return;
  }
  if (w.ev.ended) {
    ++w.lengthsOff;
    if (w.lengthsOff == 1) {
      w.firstLengthOff = w.tracksDone + 1;
      w.firstLengthOffBy = w.overHave;
    }
    if (w.lengthOff != nullptr) {
      const uint32_t declared = BigEndian(w.chunkHead.data() + 4, 4);
      w.lengthOff->push_back({w.tracksDone + 1, w.chunkAt + 4, declared,
                              declared + static_cast<uint32_t>(w.overHave)});
    }
    EndChunk(w);
    return;
  }
  if (w.overHave == MaxLengthSlack) GiveUpOverrun(w);
}

// The data bytes of a track, up to its declared end.
void WalkEvents(MidiWalk& w, const uint8_t* bytes, size_t count) {
  // A copy of its own: stores into the walk's record could be stores into
  // the bytes, as far as the compiler knows, and would be made byte by byte.
  MidiWalk::Events e = w.ev;
  size_t at = 0;
  while (at < count) {
    if (e.step == MidiWalk::Step::Skip) {
      if (e.ended) w.afterEnd = true;
      break;
    }
    if (e.step == MidiWalk::Step::Body) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(count - at, e.bodyLeft));
      e.bodyLeft -= take;
      at += take;
      if (e.bodyLeft == 0) EventDone(e);
      continue;
    }
    if (!EventByte(e, bytes[at])) {
      w.ev = e;
      BreakOff(w, w.total + at, bytes[at], false);
      e = w.ev;
    }
    ++at;
  }
  w.ev = e;
}

std::string Bytes(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string Of(uint32_t track, uint32_t tracks) {
  return "track " + std::to_string(track) + " of " + std::to_string(tracks);
}

void Join(std::string& to, const std::string& part) {
  if (part.empty()) return;
  if (!to.empty()) to += "; ";
  to += part;
}

std::string Hex(uint8_t byte) {
  constexpr char Digits[] = "0123456789ABCDEF";
  return std::string("0x") + Digits[byte >> 4] + Digits[byte & 15];
}

// Why the file is cut short of its declared tracks.
std::string CutReason(const MidiWalk& w) {
  const uint32_t declared = w.tracksDeclared;
  const uint32_t next = w.tracksDone + 1;
  const std::string present =
      std::to_string(w.tracksDone) + " of " + std::to_string(declared) + " tracks present";
  if (w.noChunk) {
    return present + ", then " + Bytes(w.after) + " that are no chunk, from file offset " +
           std::to_string(w.noChunkAt);
  }
  if (w.chunkHeadHave == 0) {
    if (next == declared) return Of(next, declared) + " missing";
    return "tracks " + std::to_string(next) + " to " + std::to_string(declared) + " of " +
           std::to_string(declared) + " missing";
  }
  const bool tagKnown = w.chunkHeadHave >= 4;
  if (tagKnown && !w.chunkIsTrack) {
    const std::string tag(w.chunkHead.begin(), w.chunkHead.begin() + 4);
    const std::string what = "chunk \"" + tag + "\" after " + present;
    if (w.chunkHeadHave < ChunkHeadSize) {
      return what + ": its header lacks " + Bytes(ChunkHeadSize - w.chunkHeadHave);
    }
    return what + ": " + Bytes(w.chunkLeft) + " missing";
  }
  if (w.chunkHeadHave < ChunkHeadSize) {
    return Of(next, declared) + ": its chunk header lacks " +
           Bytes(ChunkHeadSize - w.chunkHeadHave);
  }
  return Of(next, declared) + ": " + Bytes(w.chunkLeft) + " missing";
}

std::string DamageReason(const MidiWalk& w) {
  const std::string where = "file offset " + std::to_string(w.damageAt);
  if (w.damagePastLength) {
    return Of(w.damageTrack, w.tracksDeclared) +
           ": its last event runs on past its declared length, at " + where;
  }
  return Of(w.damageTrack, w.tracksDeclared) + ": its events break off at " + where + " (byte " +
         Hex(w.damageByte) + ")";
}

std::string LengthOffReason(const MidiWalk& w) {
  if (w.lengthsOff == 1) {
    return Of(w.firstLengthOff, w.tracksDeclared) + ": its end-of-track event ends " +
           Bytes(w.firstLengthOffBy) + " past its declared length";
  }
  return std::to_string(w.lengthsOff) +
         " tracks' end-of-track events end past their declared lengths, the first track " +
         std::to_string(w.firstLengthOff) + " by " + Bytes(w.firstLengthOffBy);
}

// The walk as it would stand if the file ended here: a search past a
// declared end that found nothing is given up.
MidiWalk Settled(const MidiWalk& walk) {
  MidiWalk w = walk;
  while (w.overrunning) GiveUpOverrun(w);
  return w;
}

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Complete:
      return "complete";
    case Verdict::LengthOff:
      return "length-off";
    case Verdict::Extra:
      return "extra";
    case Verdict::Damaged:
      return "damaged";
    case Verdict::Cut:
      return "cut";
    case Verdict::NotMidi:
      return "not-midi";
  }
  return "?";
}

void WalkMidi(MidiWalk& w, const uint8_t* bytes, size_t count) {
  const auto consume = [&](size_t n) {
    bytes += n;
    count -= n;
    w.total += n;
  };
  while (count > 0) {
    if (w.headerHave < HeaderSize) {
      const size_t take = std::min(count, HeaderSize - w.headerHave);
      std::memcpy(w.header.data() + w.headerHave, bytes, take);
      w.headerHave += take;
      consume(take);
      CheckHeader(w);
      continue;
    }
    // A file that is not MIDI is not walked further; one whose declared
    // tracks are all there, or whose chunks have stopped, only counts on.
    if (w.fault != MidiWalk::Fault::None) {
      w.total += count;
      return;
    }
    if (w.overrunning) {
      const uint8_t byte = *bytes;
      ++bytes;
      --count;
      OverrunByte(w, byte);  // counts the byte itself
      continue;
    }
    if (w.noChunk || w.tracksDone >= w.tracksDeclared) {
      w.after += count;
      w.total += count;
      return;
    }
    if (w.chunkHeadHave < ChunkHeadSize) {
      if (w.chunkHeadHave == 0) w.chunkAt = w.total;
      const size_t take = std::min(count, ChunkHeadSize - w.chunkHeadHave);
      std::memcpy(w.chunkHead.data() + w.chunkHeadHave, bytes, take);
      const size_t had = w.chunkHeadHave;
      w.chunkHeadHave += take;
      consume(take);
      if (had < 4 && w.chunkHeadHave >= 4) {
        if (!IsTagText(w.chunkHead.data())) {
          w.noChunk = true;
          w.noChunkAt = w.chunkAt;
          w.after = w.chunkHeadHave;
          continue;
        }
        w.chunkIsTrack = std::memcmp(w.chunkHead.data(), SmfTrackTag.data(), 4) == 0;
      }
      if (w.chunkHeadHave == ChunkHeadSize) {
        w.chunkLeft = BigEndian(w.chunkHead.data() + 4, 4);
        w.chunkSeen = 0;
        BeginTrackEvents(w);
        if (w.chunkLeft == 0) DeclaredEnd(w);
      }
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, w.chunkLeft));
    if (w.chunkIsTrack) WalkEvents(w, bytes, take);
    w.chunkLeft -= take;
    w.chunkSeen += take;
    consume(take);
    if (w.chunkLeft == 0) DeclaredEnd(w);
  }
}

Judgement JudgeWalk(const MidiWalk& walk, bool endedByInput) {
  const MidiWalk w = Settled(walk);
  Judgement j;
  switch (w.fault) {
    case MidiWalk::Fault::Tag:
      j = {Verdict::NotMidi, "no \"MThd\" tag"};
      break;
    case MidiWalk::Fault::Length:
      j = {Verdict::NotMidi,
           "header length " + std::to_string(BigEndian(w.header.data() + 4, 4)) + ", not 6"};
      break;
    case MidiWalk::Fault::Format:
      j = {Verdict::NotMidi,
           "format " + std::to_string(BigEndian(w.header.data() + SmfFormatAt, 2)) + ", above 2"};
      break;
    case MidiWalk::Fault::NoTracks:
      j = {Verdict::NotMidi, "no tracks declared"};
      break;
    case MidiWalk::Fault::None:
      if (w.headerHave < HeaderSize) {
        j = {Verdict::Cut, "header lacks " + Bytes(HeaderSize - w.headerHave)};
        break;
      }
      if (w.tracksDone < w.tracksDeclared) {
        // Bytes that are no chunk where a track should begin are foreign
        // bytes inside the file; a file that runs out is cut.
        j = {w.noChunk ? Verdict::Damaged : Verdict::Cut, CutReason(w)};
      } else if (w.after > 0) {
        // Bytes after the last track are extra only when every track ended
        // where its length says; else the tracks hold foreign bytes.
        const bool tracksWhole = !w.damaged && w.withoutEnd == 0;
        j = {tracksWhole ? Verdict::Extra : Verdict::Damaged,
             Bytes(w.after) + " after " + Of(w.tracksDeclared, w.tracksDeclared)};
      }
      if (w.damaged) {
        // Where the events broke off explains a damaged file first.
        if (j.verdict <= Verdict::Damaged) {
          std::string structure = j.reason;
          j.reason = DamageReason(w);
          Join(j.reason, structure);
        } else {
          Join(j.reason, DamageReason(w));
        }
        j.verdict = std::max(j.verdict, Verdict::Damaged);
      }
      if (w.lengthsOff > 0) {
        j.verdict = std::max(j.verdict, Verdict::LengthOff);
        Join(j.reason, LengthOffReason(w));
      }
      break;
  }
  if (endedByInput) {
    j.verdict = std::max(j.verdict, Verdict::Cut);
    Join(j.reason, "the input ends inside it");
  }
  if (j.verdict != Verdict::NotMidi && w.withoutEnd > 0) {
    if (w.withoutEnd == 1) {
      Join(j.reason, "track " + std::to_string(w.firstWithoutEnd) +
                         " does not end with its end-of-track event");
    } else {
      Join(j.reason, std::to_string(w.withoutEnd) +
                         " tracks do not end with their end-of-track event, the first track " +
                         std::to_string(w.firstWithoutEnd));
    }
  }
  return j;
}

Judgement JudgeMidi(const uint8_t* bytes, size_t count, bool endedByInput) {
  MidiWalk walk;
  WalkMidi(walk, bytes, count);
  return JudgeWalk(walk, endedByInput);
}

bool WalksWhole(const MidiWalk& walk) {
  const MidiWalk w = Settled(walk);
  return w.fault == MidiWalk::Fault::None && w.headerHave == HeaderSize &&
         w.tracksDone >= w.tracksDeclared && !w.noChunk && !w.damaged && w.after == 0 &&
         w.withoutEnd == 0;
}

uint64_t FirstFault(const MidiWalk& walk) {
  const MidiWalk w = Settled(walk);
  uint64_t at = w.total;
  if (w.damaged) at = std::min(at, w.damageAt);
  if (w.noChunk) at = std::min(at, w.noChunkAt);
  if (w.withoutEnd > 0) at = std::min(at, w.firstWithoutEndAt);
  return at;
}

void FindFurtherHeaders(FurtherHeaders& search, const uint8_t* bytes, size_t count) {
  const uint64_t at = search.seen;
  search.seen += count;
  if (search.offsets.size() >= FurtherHeaders::Most) return;
  std::vector<uint8_t> seam(search.carry.begin(),
                            search.carry.begin() + static_cast<std::ptrdiff_t>(search.carried));
  seam.insert(seam.end(), bytes, bytes + count);
  const uint64_t seamStart = at - search.carried;
  for (size_t k = 0; k + SmfHeaderStart.size() <= seam.size(); ++k) {
    if (seamStart + k == 0) continue;
    if (std::memcmp(seam.data() + k, SmfHeaderStart.data(), SmfHeaderStart.size()) == 0) {
      search.offsets.push_back(seamStart + k);
      if (search.offsets.size() == FurtherHeaders::Most) break;
    }
  }
  search.carried = std::min(search.carry.size(), seam.size());
  std::memcpy(search.carry.data(), seam.data() + (seam.size() - search.carried), search.carried);
}
