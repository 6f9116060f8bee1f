// Owns the boundary detector: where an embedded MIDI file begins, goes on and
// ends within one block. It keeps no state of its own; everything lives in
// the shared ScanBlock and ExtractState.
//
// A signature that may run across the end of the block is never matched in
// part: the block is cut before its first byte, and the run driver reads it
// again as position 1 of the next block. Only positions 1..fillCount hold
// this block's bytes; a pattern that would reach beyond fillCount does not
// stand there, whatever stale bytes lie behind it.
//
// Both scans make one forward pass over the block and look for their lead
// byte (4D, FF) with memchr; what is decided at each lead byte is the same
// as stepping through every position.
#include <cstring>

#include "app/context.h"

namespace {

// The last position at which the 5-byte header tag fits; a 4D beyond it cuts
// the block so that the tag is read whole in the next block.
constexpr uint16_t LastHeaderPosition = BlockSize - 4;  // 508
// The last position at which an end-of-track event leaves the five positions
// behind it, where a tag right after it would stand, inside the block.
constexpr uint16_t LastEndPosition = BlockSize - 7;  // 505

template <size_t N>
bool StandsAt(const ScanBlock& block, uint16_t p, const std::array<uint8_t, N>& pattern,
              uint16_t fill) {
  if (p + N - 1 > fill) return false;
  return std::memcmp(block.data.data() + (p - 1), pattern.data(), N) == 0;
}

// The next position at or after from, up to to, that holds byte; 0 if none.
uint16_t FindByte(const ScanBlock& block, uint16_t from, uint16_t to, uint8_t byte) {
  if (from > to) return 0;
  const uint8_t* start = block.data.data() + (from - 1);
  const void* hit = std::memchr(start, byte, static_cast<size_t>(to - from + 1));
  if (hit == nullptr) return 0;
  return static_cast<uint16_t>(static_cast<const uint8_t*>(hit) - block.data.data() + 1);
}

uint16_t Next(uint16_t p) {
  return static_cast<uint16_t>(p + 1);
}

}  // namespace

void ScanForHeader(Context& c, uint16_t from) {
  ScanBlock& b = c.block;
  ExtractState& x = c.extract;
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  for (uint16_t p = FindByte(b, from, n, 0x4D); p != 0; p = FindByte(b, Next(p), n, 0x4D)) {
    if (p > LastHeaderPosition) {
      b.fillCount = static_cast<uint16_t>(p - 1);
      return;
    }
    if (StandsAt(b, p, MidiSignatures::HeaderTag, n)) {
      x.headerFound = true;
      b.writeFrom = p;
      if (!x.outputOpen) OpenNextOutput(c);
      return;
    }
    if (x.outputOpen && StandsAt(b, p, MidiSignatures::TrackTag, n)) {
      x.trackFound = true;
      b.writeFrom = p;
      return;
    }
  }
  x.headerFound = false;
}

void ScanForEnd(Context& c, uint16_t from) {
  ScanBlock& b = c.block;
  ExtractState& x = c.extract;
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  for (uint16_t p = FindByte(b, from, n, 0xFF); p != 0; p = FindByte(b, Next(p), n, 0xFF)) {
    if (p > LastEndPosition) {
      // The event, or what may become one, is decided with the bytes after
      // it in view: cut before the FF.
      if (p == BlockSize) {
        b.fillCount = BlockSize - 1;
        return;
      }
      if (p == BlockSize - 1 && n == BlockSize && b.data[BlockSize - 1] == 0x2F) {
        b.fillCount = BlockSize - 2;
        return;
      }
      if (StandsAt(b, p, MidiSignatures::EndOfTrack, n)) {
        b.fillCount = static_cast<uint16_t>(p - 1);
        return;
      }
      continue;
    }
    if (!StandsAt(b, p, MidiSignatures::EndOfTrack, n)) continue;

    x.headerFound = false;
    x.trackFound = false;
    const uint16_t s = b.writeFrom;
    ScanForHeader(c, static_cast<uint16_t>(p + 3));
    if (x.trackFound) {
      // The file goes on with a further track. The range to write keeps
      // running from where it ran, so an output is always one contiguous run
      // of the input: bytes between the event and a later track tag stay in.
      b.writeFrom = s;
      continue;
    }
    // No track tag first after the event: the file ends with the event's
    // zero byte. A header the inner scan found, or a cut it made, is
    // forgotten; the bytes after the event are read again as the next block.
    x.headerFound = false;
    x.trackFound = false;
    x.finishFound = true;
    b.writeFrom = s;
    b.writeTo = static_cast<uint16_t>(p + 2);
    b.fillCount = static_cast<uint16_t>(p + 2);
    return;
  }
  b.writeTo = BlockSize;
  x.finishFound = false;
}
