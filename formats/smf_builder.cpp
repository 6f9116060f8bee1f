// Owns the Standard MIDI File builder (smf_builder.h).
#include "formats/smf_builder.h"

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
  }
}

void SmfTrack::Event(uint64_t tick, uint8_t status, uint8_t data1) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(status);
  Put(data1 & 0x7F);
}

void SmfTrack::Event(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(status);
  Put(data1 & 0x7F);
  Put(data2 & 0x7F);
}

void SmfTrack::Meta(uint64_t tick, uint8_t type, const uint8_t* data, size_t count) {
  FlushOffsUntil(tick);
  if (!Delta(tick)) return;
  Put(0xFF);
  Put(type & 0x7F);
  PutLength(count);
  for (size_t k = 0; k < count && ok; ++k) Put(data[k]);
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
  ended = true;
}

std::vector<uint8_t> BuildSmf(uint16_t division, const std::vector<SmfTrack>& tracks) {
  std::vector<uint8_t> out;
  size_t total = SmfHeaderBytes;
  for (const SmfTrack& track : tracks) total += SmfChunkHeadBytes + track.Data().size();
  out.reserve(total);
  PutTag(out, SmfHeaderTag);
  PutBig(out, SmfHeaderLength, 4);
  PutBig(out, tracks.size() == 1 ? 0 : 1, 2);
  PutBig(out, static_cast<uint32_t>(tracks.size()), 2);
  PutBig(out, division, 2);
  for (const SmfTrack& track : tracks) {
    PutTag(out, SmfTrackTag);
    PutBig(out, static_cast<uint32_t>(track.Data().size()), 4);
    out.insert(out.end(), track.Data().begin(), track.Data().end());
  }
  return out;
}
