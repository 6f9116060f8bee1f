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
// The decisions are made from the maps of where each signature stands
// (signature_maps.h), never by stepping through the block.
#include "engine/boundary_detector.h"

#include <algorithm>
#include <cstring>

#include "engine/piece_signatures.h"
#include "engine/scan_avx512.h"
#include "engine/signature_maps.h"

namespace {

// The map of the block, limited to what stands within its fillCount n, the
// end-of-track events to those from position from on.
void MapBlock(const ScanBlock& b, ScanPath path, uint16_t from, SignatureMap& map) {
  const int n = b.fillCount;
  MapSignatures(b.data.data(), path, map);
  KeepIndices(map.header, 0, std::min(LastHeaderPosition - 1, n - 5));
  KeepIndices(map.track, 0, std::min(LastHeaderPosition - 1, n - 4));
  KeepIndices(map.end, from - 1, std::min(LastEndPosition - 1, n - 3));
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

// A full block, in a file: how many positions the end scan consumes when no
// end-of-track event at 1..505 ends the file: the block is cut before an FF
// at 506..512 that is or may be the start of an event.
uint16_t EndTailConsumed(const uint8_t* d) {
  for (int p = LastEndPosition + 1; p <= BlockSize; ++p) {
    if (d[p - 1] != End0) continue;
    if (p == BlockSize) return BlockSize - 1;
    if (p == BlockSize - 1 && d[BlockSize - 1] == End1) return BlockSize - 2;
    if (p + 2 <= BlockSize && d[p] == End1 && d[p + 1] == End2) return static_cast<uint16_t>(p - 1);
  }
  return BlockSize;
}

}  // namespace

ScanPath BestScanPath() {
#if defined(__SSE2__)
  // The AVX-512 test asks the system too: it keeps the wide registers only
  // where it saves them.
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
    return ScanPath::Avx512;
  }
  return __builtin_cpu_supports("avx2") ? ScanPath::Avx2 : ScanPath::Sse2;
#else
  return ScanPath::Plain;
#endif
}

PassedRun PlainRun(const uint8_t* data, size_t available, size_t blocks, const RunPass& pass,
                   bool& tracked, uint16_t* steps) {
  const bool inFile = pass.inFile;
  const ScanPath path = pass.path;
  const bool convert = pass.convert && !inFile;
#if defined(__SSE2__)
  if (path == ScanPath::Avx512) {
    return ScanAvx512::Run(data, available, blocks, inFile, convert, tracked, steps);
  }
  if (path == ScanPath::Avx2) {
    return PlainRunAvx2(data, available, blocks, inFile, convert, tracked, steps);
  }
#endif
  // The other paths test a block with the tests the passes use.
  const size_t reach = BlockSize + (convert ? PieceLookAhead : 0);
  PassedRun run;
  while (run.blocks < blocks && available - run.bytes >= reach) {
    const uint8_t* d = data + run.bytes;
    uint16_t consumed;
    if (inFile) {
      bool seen = false;
      if (!EventsTracked(d, path, seen)) break;
      tracked |= seen;
      consumed = EndTailConsumed(d);
    } else {
      if (!NoPair(d, path, LastHeaderPosition - 1, Tag0, Tag1)) {
        SignatureMap map;
        MapSignatures(d, path, map);
        if (std::any_of(map.header.begin(), map.header.end(), [](uint64_t w) { return w != 0; }))
          break;
      }
      consumed = HeaderTailConsumed(d);
      if (convert && AnyPiecePair(d, path) &&
          FirstPieceCandidate(d, 0, consumed - 1, path).index >= 0)
        break;
    }
    steps[run.blocks++] = consumed;
    run.bytes += consumed;
  }
  return run;
}

uint16_t PassInFile(const uint8_t* block, ScanPath path, bool& tracked) {
  // Where every event is followed at once by a track tag, only the tail
  // can cut.
  bool seen = false;
  if (EventsTracked(block, path, seen)) {
    if (seen) tracked = true;
    return EndTailConsumed(block);
  }
  SignatureMap map;
  MapSignatures(block, path, map);
  KeepIndices(map.end, 0, LastEndPosition - 1);
  // The first signature after each event must be a track tag. Where one
  // begins right after the event (three on from its FF) that holds at
  // once; only the other events are followed to their next signature.
  BlockBits next;
  uint64_t any = 0;
  uint64_t carry = 0;
  for (size_t w = 0; w < next.size(); ++w) {
    next[w] = map.header[w] | map.track[w];
    const uint64_t after = map.end[w] << 3 | carry;
    carry = map.end[w] >> 61;
    map.end[w] = after & ~map.track[w];
    any |= after;
  }
  for (int w = 0; w < Words; ++w) {
    for (uint64_t rest = map.end[static_cast<size_t>(w)]; rest != 0; rest &= rest - 1) {
      const int q = FirstIndex(next, w * 64 + __builtin_ctzll(rest));
      if (q < 0 || !Has(map.track, q)) return 0;
    }
  }
  if (any != 0) tracked = true;
  return EndTailConsumed(block);
}

void ScanForHeader(ScanBlock& b, ExtractState& x, uint16_t from) {
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  if (from <= LastHeaderPosition && from <= n) {
    SignatureMap map;
    MapBlock(b, x.scanPath, from, map);
    BlockBits tags = map.header;
    if (x.outputOpen) {
      for (size_t w = 0; w < tags.size(); ++w) tags[w] |= map.track[w];
    }
    const int q = FirstIndex(tags, from - 1);
    if (q >= 0) {
      const auto p = static_cast<uint16_t>(q + 1);
      b.writeFrom = p;
      if (Has(map.header, q)) {
        // The block loop opens the output of a header found while none is.
        x.headerFound = true;
      } else {
        // A track tag met while no output file is open is passed over.
        x.trackFound = true;
      }
      return;
    }
  }
  // A 4D beyond 508 may begin a tag that runs on into the next block.
  const uint16_t cut =
      FindByte(b, from > LastHeaderPosition ? from : Next(LastHeaderPosition), n, Tag0);
  if (cut != 0) {
    b.fillCount = static_cast<uint16_t>(cut - 1);
    return;
  }
  x.headerFound = false;
}

void ScanForEnd(ScanBlock& b, ExtractState& x, uint16_t from) {
  const uint16_t n = b.fillCount;
  if (from < 1) from = 1;
  SignatureMap map;
  MapBlock(b, x.scanPath, from, map);
  BlockBits next;
  for (size_t w = 0; w < next.size(); ++w) next[w] = map.header[w] | map.track[w];
  for (int w = 0; w < Words; ++w) {
    for (uint64_t ends = map.end[static_cast<size_t>(w)]; ends != 0; ends &= ends - 1) {
      const int e = w * 64 + __builtin_ctzll(ends);
      const auto p = static_cast<uint16_t>(e + 1);
      x.headerFound = false;
      x.trackFound = false;
      const uint16_t s = b.writeFrom;
      // The rest of the block, from the byte after the event, is searched for
      // the next signature. A track tag first lets the file go on; anything
      // else is decided by the header scan itself.
      const int after = e + 3;
      const int q = Has(map.track, after) ? after : FirstIndex(next, after);
      if (q >= 0 && x.outputOpen && Has(map.track, q)) {
        x.trackFound = true;
      } else {
        ScanForHeader(b, x, static_cast<uint16_t>(p + 3));
      }
      if (x.trackFound) {
        // The file goes on with a further track. The range to write keeps
        // running from where it ran, so an output is always one contiguous
        // run of the input: bytes between the event and a later track tag
        // stay in.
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
  }
  // Beyond 505 the event, or what may become one, is decided with the bytes
  // after it in view: cut before the FF.
  const uint16_t tailFrom = from > LastEndPosition ? from : Next(LastEndPosition);
  for (uint16_t p = FindByte(b, tailFrom, n, End0); p != 0; p = FindByte(b, Next(p), n, End0)) {
    if (p == BlockSize) {
      b.fillCount = BlockSize - 1;
      return;
    }
    if (p == BlockSize - 1 && n == BlockSize && b.data[BlockSize - 1] == End1) {
      b.fillCount = BlockSize - 2;
      return;
    }
    if (p + 2 <= n && b.data[p] == End1 && b.data[p + 1] == End2) {
      b.fillCount = static_cast<uint16_t>(p - 1);
      return;
    }
  }
  b.writeTo = BlockSize;
  x.finishFound = false;
}
