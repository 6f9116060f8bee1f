// Owns the search for a mend of a damaged Standard MIDI File found in a
// disk image: which whole blocks of the file system, left out, make every
// track walk to its end-of-track event at its declared length, and which
// declared lengths are a few bytes short of their end-of-track event. A
// pure function over the file's bytes; it does no I/O.
//
// A file system stores a file in blocks and may put blocks of its own (an
// ext2 indirect block) or of other files (a FAT volume's other clusters)
// between them; a find copied from the image then holds them inside its
// tracks. Such a block stands on a multiple of its size in the image, so
// only blocks of 512, 1,024, 2,048 or 4,096 bytes that begin on a multiple
// of their size in the input, between the file's start and the place where
// its walk goes wrong, are tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/midi_verdict.h"

constexpr size_t RepairBlockSizes[] = {512, 1024, 2048, 4096};
// More blocks than one are tried by a search in depth, each one leaving the
// walk further on than the last, within these bounds.
constexpr size_t MaxBlocksLeftOut = 64;
constexpr size_t RepairBranches = 3;
constexpr uint64_t RepairWalkBudget = uint64_t{64} << 20;  // bytes walked in all

// A block of the damaged file left out: its offset in the file and length.
struct LeftOutBlock {
  uint64_t at = 0;
  uint64_t length = 0;
};

struct MidiRepair {
  // The blocks left out and the lengths set right make a file that walks
  // whole (WalksWhole).
  bool mended = false;
  std::vector<LeftOutBlock> leftOut;    // in file order
  std::vector<LengthOffTrack> lengths;  // offsets in the mended file
  uint64_t walked = 0;                  // bytes the search walked
};

// The mend of the count bytes of a file whose first byte stood at
// inputOffset in the input; not mended when the file walks whole as it is,
// is no MIDI file, is cut, or no blocks within the bounds explain it.
MidiRepair FindRepair(const uint8_t* bytes, size_t count, uint64_t inputOffset);
// The file's bytes with the blocks left out and the lengths set right.
std::vector<uint8_t> MendedBytes(const uint8_t* bytes, size_t count, const MidiRepair& repair);
