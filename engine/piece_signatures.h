// Owns where a piece of a converted format may begin: for each format the
// bytes of its header that are fixed or bounded by what its probe accepts
// (its strong signature: "MUS" 1A with the high bytes of its channel
// counts and its reserved word zero; "FORM" and a form type "X?I?"; the
// first sixteen bytes of "HMIMIDIP" and "HMI-MIDISONG061595"; "CTMF" and a
// version 1.0 or 1.1). Only an index where a strong signature stands is
// probed, so that bytes which merely begin like a signature ("MUS" 1A in a
// program, "FORM" in text, a block full of them) cost a vector compare and
// never a probe. Nothing here reads outside the bytes it is handed.
#pragma once

#include <cstdint>

#include "engine/music_formats.h"
#include "engine/records.h"

// The bytes a test at an index reads from that index on.
constexpr int PieceLookAhead = 16;

struct PieceCandidate {
  int index = -1;  // -1: none
  MusicFormat format = MusicFormat::Smf;
};

// The strong signature at p, which holds PieceLookAhead readable bytes.
bool PieceSignatureAt(const uint8_t* p, MusicFormat& format);
// The first index in from..to of bytes at which a strong signature stands;
// bytes must be readable up to index to + PieceLookAhead - 1. Every path
// finds the same.
PieceCandidate FirstPieceCandidate(const uint8_t* bytes, int from, int to, ScanPath path);
// Whether the first two bytes of any format's signature stand at an index
// in 0..511 of a block (the pair at 511 takes its second byte from index
// 512, which must be readable): the cheap test a block passed over while
// searching must pass as well.
bool AnyPiecePair(const uint8_t* block, ScanPath path);
