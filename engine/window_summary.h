// Owns the summary of a window of the input that the thread reading it
// ahead works out while the bytes are in its processor's cache: one bit for
// each 64 bytes, clear only where no signature the search stops at can
// begin (a header tag, and while converting the strong signature of any
// converted format), by a test of a byte or two beside each signature's
// first that every whole signature passes. While searching, a block whose
// bits are all clear is passed by its tail alone, so that the block loop
// need not read the bytes the thread has just read on another processor;
// a block with a bit set, or one the summary does not cover, is tested in
// full as before, and every block is decided as PlainRun decides it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dos/read_ahead.h"
#include "engine/boundary_detector.h"

// The mapper of a searching run's windows; null where the processor lacks
// the instructions it is written in (AVX-512BW).
std::shared_ptr<const WindowMapper> SearchSummaryMapper(bool convert, ScanPath path);

// The summary of count bytes, as the mapper writes it (for tests): bit k of
// word k / 64 for bytes 64 k .. 64 k + 63.
void SummarizeWindow(const uint8_t* bytes, size_t count, bool convert, uint64_t* words);

// PlainRun while searching (pass.inFile false), the blocks whose summary is
// clear passed by their tails: data is at offset at of the summarized bytes
// (count of them, in words), and available bytes from it are readable.
PassedRun SummaryRun(const uint8_t* data, size_t available, size_t blocks, const RunPass& pass,
                     const uint64_t* words, size_t at, size_t count, uint16_t* steps);
