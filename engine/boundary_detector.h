// Owns the boundary detector: where an embedded MIDI file begins, goes on
// and ends within one block, decided from the block's bytes and the run's
// flags alone. It keeps no state of its own, opens no file and draws
// nothing; the block loop acts on what it marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records.h"

// The header scan from position from: the first header tag (or, with an
// output open, track tag) in the block sets headerFound (trackFound) and
// writeFrom to its position; the block is cut before a 4D at 509..512.
// It opens nothing: the block loop opens the output for a header found.
void ScanForHeader(ScanBlock& b, ExtractState& x, uint16_t from);
// The end scan from position from: an end-of-track event that no track tag
// follows as the next signature in the block ends the file (finishFound,
// writeTo at its last byte); else the block is consumed whole, or cut
// before an event at its tail that is decided with the next block.
void ScanForEnd(ScanBlock& b, ExtractState& x, uint16_t from);
// The full blocks at data that a cheap test shows to have no effect but the
// count of positions the scan consumes, each read where the one before it
// stopped being consumed, as the block loop reads them: at most blocks of
// them, each whole within available bytes. While searching (inFile false)
// a block has no header tag at 1..508 and is cut before a 4D at 509..512;
// inside a file (writeFrom 1) each end-of-track event at 1..505 is
// followed at once by a track tag, and the block is cut before an FF at
// 506..512 that is or may be the start of one. steps[k] is set to what
// block k consumed (505 to 512); tracked is set when a block passed held
// an event (as PassInFile sets it). The block that stops the run is for
// PassInFile, or the block loop, to decide.
// While converting (convert set, searching), a block in which a piece of a
// converted format may begin among the positions it consumes stops the run
// as well, and every block passed has its next sixteen bytes available.
struct PassedRun {
  size_t blocks = 0;
  size_t bytes = 0;
};
struct RunPass {
  bool inFile = false;
  bool convert = false;
  ScanPath path = BestScanPath();
};
PassedRun PlainRun(const uint8_t* data, size_t available, size_t blocks, const RunPass& pass,
                   bool& tracked, uint16_t* steps);
// A full block read at the top of a block inside a file (writeFrom 1): the
// number of positions ScanForEnd(1) would consume (505 to 512) when the file
// does not end in it, or 0 when it does. tracked is set when an
// end-of-track event in it was followed by a further track (the file is
// then "Track found"); else it is left as it was.
uint16_t PassInFile(const uint8_t* block, ScanPath path, bool& tracked);
