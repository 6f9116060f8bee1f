// Owns the search of a block for where a piece of a converted format may
// begin, at the strong signatures of the table of formats. Only an
// index where a strong signature stands is probed, so that bytes which
// merely begin like a signature ("MUS" 1A in a program, "FORM" in text, a
// block full of them) cost a vector compare and never a probe. Nothing here
// reads outside the bytes it is handed.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "formats/music_formats.h"

struct PieceCandidate {
  int index = -1;  // -1: none
  MusicFormat format = MusicFormat::Smf;
};

// The first index in from..to of bytes at which a strong signature stands;
// bytes must be readable up to index to + PieceLookAhead - 1. Every path
// finds the same.
PieceCandidate FirstPieceCandidate(const uint8_t* bytes, int from, int to, ScanPath path);
// Whether the first two bytes of any format's signature stand at an index
// in 0..511 of a block (the pair at 511 takes its second byte from index
// 512, which must be readable): the cheap test a block passed over while
// searching must pass as well.
bool AnyPiecePair(const uint8_t* block, ScanPath path);
