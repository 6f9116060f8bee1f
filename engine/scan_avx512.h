// Owns the AVX-512BW forms of the block tests, 64 positions to a chunk, so
// that a block is eight chunks where AVX2 takes sixteen: the signature map
// of a block, the tests of one block that the block loop's runs and the
// search for the first piece use, and the runs of blocks themselves. Each
// decides exactly what the AVX2 form beside it in boundary_detector.cpp and
// piece_signatures.cpp decides; the detector calls them only where
// BestScanPath() says the processor (and the system, for the wide
// registers) has the instructions. Nothing reads outside the bytes its
// caller guarantees.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/boundary_detector.h"
#include "engine/piece_signatures.h"

namespace ScanAvx512 {

// The bits of the header tag with its zero byte, of the track tag and of
// the end-of-track event at indices 0..507 of a 512-byte block, one word
// per 64 indices (indices 508..511 hold no bit).
void Map(const uint8_t* d, uint64_t* header, uint64_t* track, uint64_t* end);
// Every end-of-track event at indices 0..504 is followed at once by a track
// tag; seen is set when there is any event there.
bool EventsTracked(const uint8_t* d, bool& seen);
// No byte pair first, second starts at indices 0..last (63 <= last <= 510).
bool NoPair(const uint8_t* d, int last, uint8_t first, uint8_t second);
// PlainRun on this path (boundary_detector.h), searching, converting or
// inside a file.
PassedRun Run(const uint8_t* data, size_t available, size_t blocks, bool inFile, bool convert,
              bool& tracked, uint16_t* steps);
// FirstPieceCandidate and AnyPiecePair on this path (piece_signatures.h).
PieceCandidate FirstPiece(const uint8_t* bytes, int from, int to);
bool AnyPiecePair(const uint8_t* block);

}  // namespace ScanAvx512
