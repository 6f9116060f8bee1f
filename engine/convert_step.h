// Owns the converting run's step (--convert): in a block read while
// searching, the pieces of the converted formats that begin before the
// first header tag (or before the end of what the block consumes), in
// input order, each probed from its header, read whole and converted. The
// first that converts has its songs written as numbered outputs, and the
// block loop goes on after its last byte: no signature inside it is looked
// at. A piece whose header passes its probe but that does not convert
// whole is noted in the record of finds and written nowhere; the search
// goes on after its signature.
#pragma once

#include <cstdint>

#include "engine/run_driver.h"

struct TakenPiece {
  uint16_t at = 0;      // the block's position where the piece begins; 0: none taken
  uint64_t extent = 0;  // its bytes from there
};

// The pieces that begin at positions 1..limit of the block just read.
// A run over several input streams: the budget grows by each one's bytes
// as it opens.
void AddStreamToBudget(ExtractRun& run, uint64_t bytes);

TakenPiece TakePiece(ExtractRun& run, uint16_t limit);

// The run converts, and its converters' budget is not spent: the piece
// signatures are still looked for.
bool ConvertingGoesOn(const ExtractRun& run);
