// Owns the structural verdict on a written file (midi_verdict.h): the walk
// over the header chunk and the chunks after it, and the verdict with its
// reason and notes.
//
// A chunk is a four-byte tag, a four-byte big-endian length and that many
// bytes. Track chunks ("MTrk") count towards the header's track count;
// chunks of other tags are passed over by their length, as readers of the
// format do. A chunk header whose tag is not printable text is no chunk at
// all: the bytes from there on are what follows the tracks.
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

void EndChunk(MidiWalk& w) {
  if (w.chunkIsTrack) {
    ++w.tracksDone;
    const bool ends = w.chunkSeen >= w.tail.size() &&
                      std::memcmp(w.tail.data(), SmfEndOfTrack.data(), w.tail.size()) == 0;
    if (!ends) {
      if (w.withoutEnd == 0) w.firstWithoutEnd = w.tracksDone;
      ++w.withoutEnd;
    }
  }
  w.chunkHeadHave = 0;
}

// Keeps the last three data bytes of the chunk.
void KeepTail(MidiWalk& w, const uint8_t* bytes, size_t count) {
  const size_t kept = w.tail.size();
  if (count >= kept) {
    std::memcpy(w.tail.data(), bytes + count - kept, kept);
    return;
  }
  for (size_t k = 0; k < count; ++k) {
    w.tail[0] = w.tail[1];
    w.tail[1] = w.tail[2];
    w.tail[2] = bytes[k];
  }
}

std::string Bytes(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string Of(uint32_t track, uint32_t tracks) {
  return "track " + std::to_string(track) + " of " + std::to_string(tracks);
}

void Join(std::string& to, const std::string& part) {
  if (!to.empty()) to += "; ";
  to += part;
}

// Why the file is cut short of its declared tracks.
std::string CutReason(const MidiWalk& w) {
  const uint32_t declared = w.tracksDeclared;
  const uint32_t next = w.tracksDone + 1;
  const std::string present =
      std::to_string(w.tracksDone) + " of " + std::to_string(declared) + " tracks present";
  if (w.noChunk) return present + ", then " + Bytes(w.after) + " that are no chunk";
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

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Complete:
      return "complete";
    case Verdict::Extra:
      return "extra";
    case Verdict::Cut:
      return "cut";
    case Verdict::NotMidi:
      return "not-midi";
  }
  return "?";
}

void WalkMidi(MidiWalk& w, const uint8_t* bytes, size_t count) {
  w.total += count;
  while (count > 0) {
    if (w.headerHave < HeaderSize) {
      const size_t take = std::min(count, HeaderSize - w.headerHave);
      std::memcpy(w.header.data() + w.headerHave, bytes, take);
      w.headerHave += take;
      bytes += take;
      count -= take;
      CheckHeader(w);
      continue;
    }
    // A file that is not MIDI is not walked further; one whose declared
    // tracks are all there, or whose chunks have stopped, only counts on.
    if (w.fault != MidiWalk::Fault::None) return;
    if (w.noChunk || w.tracksDone >= w.tracksDeclared) {
      w.after += count;
      return;
    }
    if (w.chunkHeadHave < ChunkHeadSize) {
      const size_t take = std::min(count, ChunkHeadSize - w.chunkHeadHave);
      std::memcpy(w.chunkHead.data() + w.chunkHeadHave, bytes, take);
      const size_t had = w.chunkHeadHave;
      w.chunkHeadHave += take;
      bytes += take;
      count -= take;
      if (had < 4 && w.chunkHeadHave >= 4) {
        if (!IsTagText(w.chunkHead.data())) {
          w.noChunk = true;
          w.after = w.chunkHeadHave;
          continue;
        }
        w.chunkIsTrack = std::memcmp(w.chunkHead.data(), SmfTrackTag.data(), 4) == 0;
      }
      if (w.chunkHeadHave == ChunkHeadSize) {
        w.chunkLeft = BigEndian(w.chunkHead.data() + 4, 4);
        w.chunkSeen = 0;
        if (w.chunkLeft == 0) EndChunk(w);
      }
      continue;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, w.chunkLeft));
    KeepTail(w, bytes, take);
    w.chunkLeft -= take;
    w.chunkSeen += take;
    bytes += take;
    count -= take;
    if (w.chunkLeft == 0) EndChunk(w);
  }
}

Judgement JudgeWalk(const MidiWalk& w, bool endedByInput) {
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
      } else if (w.tracksDone < w.tracksDeclared) {
        j = {Verdict::Cut, CutReason(w)};
      } else if (w.after > 0) {
        j = {Verdict::Extra, Bytes(w.after) + " after " + Of(w.tracksDeclared, w.tracksDeclared)};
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
