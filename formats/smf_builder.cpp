// Owns the Standard MIDI File builder (smf_builder.h).
#include "formats/smf_builder.h"

#include <algorithm>
#include <array>

#include "formats/smf.h"

namespace {

// The largest delta time a variable-length number holds.
constexpr uint64_t MaxDelta = SmfMaxVarLength;

void PutBig(std::vector<uint8_t>& out, uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Pushed a byte at a time: GCC 12 at -O3 takes an initializer-list insert
// into a reserved empty vector for an overflow (-Wstringop-overflow).
void PutTag(std::vector<uint8_t>& out, const std::array<uint8_t, 4>& tag) {
  for (const uint8_t byte : tag) out.push_back(byte);
}

}  // namespace

void SmfTrack::Put(uint8_t byte) {
  if (bytes.size() >= limit) {
    ok = false;
    return;
  }
  bytes.push_back(byte);
}

void SmfTrack::PutLength(size_t count) {
  // A length is a variable-length number as well; lengths past 2^28 are
  // refused like a delta time that cannot be written.
  if (count > MaxDelta) {
    ok = false;
    return;
  }
  uint8_t groups[4];
  int n = 0;
  auto value = static_cast<uint32_t>(count);
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) Put(static_cast<uint8_t>(groups[--n] | 0x80));
  Put(groups[0]);
}

void SmfTrack::Mark() {
  if (!ok) return;
  wholeBytes = bytes.size();
  wholeLast = last;
}

bool SmfTrack::Delta(uint64_t tick) {
  if (!ok || ended) return false;
  if (tick < last || tick - last > MaxDelta) {
    ok = false;
    return false;
  }
  PutLength(static_cast<size_t>(tick - last));
  last = tick;
  return ok;
}

void SmfTrack::FlushOffsUntil(uint64_t tick) {
  while (!offs.empty() && offs.top().tick <= tick) {
    const PendingOff off = offs.top();
    offs.pop();
    if (!Delta(off.tick)) return;
    Put(static_cast<uint8_t>(0x80 | (off.channel & 0x0F)));
    Put(off.note & 0x7F);
    Put(0x40);
    Mark();
  }
}

void SmfTrack::Event(uint64_t tick, uint8_t status, uint8_t data1) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(status);
  Put(data1 & 0x7F);
  Mark();
}

void SmfTrack::Event(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(status);
  Put(data1 & 0x7F);
  Put(data2 & 0x7F);
  if ((status & 0xF0) == 0x90 && (data2 & 0x7F) != 0) ++notes;
  Mark();
}

void SmfTrack::Meta(uint64_t tick, uint8_t type, const uint8_t* data, size_t count) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(0xFF);
  Put(type & 0x7F);
  PutLength(count);
  for (size_t k = 0; k < count && ok; ++k) Put(data[k]);
  Mark();
}

void SmfTrack::Tempo(uint64_t tick, uint32_t usPerQuarter) {
  const uint8_t data[3] = {static_cast<uint8_t>(usPerQuarter >> 16),
                           static_cast<uint8_t>(usPerQuarter >> 8),
                           static_cast<uint8_t>(usPerQuarter)};
  if (usPerQuarter == 0 || usPerQuarter > 0xFFFFFF) {
    ok = false;
    return;
  }
  Meta(tick, 0x51, data, sizeof data);
}

void SmfTrack::Sysex(uint64_t tick, uint8_t status, const uint8_t* data, size_t count) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(status == 0xF7 ? 0xF7 : 0xF0);
  PutLength(count);
  for (size_t k = 0; k < count && ok; ++k) Put(data[k]);
  Mark();
}

void SmfTrack::NoteOffAt(uint64_t tick, uint8_t channel, uint8_t note) {
  // Each note-off that waits takes at least four bytes of the track once
  // written; a track that could not hold them fails now, so that what waits
  // is bounded by the track's bound and not by the source's note count.
  if (tick < last || bytes.size() + 4 * (offs.size() + 1) > limit) {
    ok = false;
    return;
  }
  offs.push({tick, offOrder++, channel, note});
}

void SmfTrack::End(uint64_t tick) {
  uint64_t at = tick;
  while (!offs.empty()) {
    if (offs.top().tick > at) at = offs.top().tick;
    FlushOffsUntil(offs.top().tick);
    if (!ok) return;
  }
  if (at < last) at = last;
  if (!Delta(at)) return;
  for (const uint8_t byte : SmfEndOfTrack) Put(byte);
  ended = ok;
}

void SmfTrack::EndEarly(uint64_t tick) {
  if (ended) return;
  if (ok) {
    End(tick);
    if (ended) return;
  }
  // What failed is undone; the offs that wait are what could not be
  // written, and the end-of-track event has room of its own: at tick where
  // a delta time reaches it, else at the last whole event.
  const auto undo = [this] {
    bytes.resize(wholeBytes);
    last = wholeLast;
    offs = {};
    ok = true;
    limit = bytes.size() + 8;
  };
  undo();
  if (tick >= last) {
    End(tick);
    if (ended) return;
    undo();
  }
  End(last);
}

std::array<uint8_t, SmfHeaderBytes> SmfHeaderChunk(uint16_t tracks, uint16_t division) {
  std::vector<uint8_t> out;
  out.reserve(SmfHeaderBytes);
  PutTag(out, SmfHeaderTag);
  PutBig(out, SmfHeaderLength, 4);
  PutBig(out, tracks == 1 ? 0 : 1, 2);
  PutBig(out, tracks, 2);
  PutBig(out, division, 2);
  std::array<uint8_t, SmfHeaderBytes> header{};
  std::copy(out.begin(), out.end(), header.begin());
  return header;
}

std::array<uint8_t, SmfChunkHeadBytes> SmfTrackChunkHead(size_t count) {
  std::vector<uint8_t> out;
  out.reserve(SmfChunkHeadBytes);
  PutTag(out, SmfTrackTag);
  PutBig(out, static_cast<uint32_t>(count), 4);
  std::array<uint8_t, SmfChunkHeadBytes> head{};
  std::copy(out.begin(), out.end(), head.begin());
  return head;
}

std::vector<uint8_t> BuildSmf(uint16_t division, const std::vector<SmfTrack>& tracks) {
  std::vector<uint8_t> out;
  size_t total = SmfHeaderBytes;
  for (const SmfTrack& track : tracks) total += SmfChunkHeadBytes + track.Data().size();
  out.reserve(total);
  const auto header = SmfHeaderChunk(static_cast<uint16_t>(tracks.size()), division);
  out.insert(out.end(), header.begin(), header.end());
  for (const SmfTrack& track : tracks) {
    const auto head = SmfTrackChunkHead(track.Data().size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), track.Data().begin(), track.Data().end());
  }
  return out;
}
