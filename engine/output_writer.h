// Owns the output writer: the numbered output names, the creation of each
// output, the per-block write, closing and discarding, and the record of
// the files written (FindsRecord) when the run is to be listed. The open
// file and its name live in ExtractState.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/dos_services.h"
#include "engine/records.h"

// What the writer works with: the settings that name the outputs, the
// run's options (whether it keeps the record), the block whose range it
// writes, the state that holds the open file, the record of the files
// written, and the DOS services.
struct OutputWriter {
  const RunSettings& settings;
  const RunOptions& options;
  DosServices& dos;
  ScanBlock& block;
  ExtractState& extract;
  FindsRecord& finds;
};

// The next number's output, created; its header tag's "M" at writeFrom.
void OpenNextOutput(OutputWriter w);
void WriteRange(OutputWriter w);
// The bytes of a run of blocks passed over inside a file (the block loop's
// fast path), appended to the open output with one write.
void WritePassed(OutputWriter w, const uint8_t* bytes, size_t count);
void CloseOutput(OutputWriter w);
// A song converted from a piece at offset, whole: the next output opened,
// written and closed, recorded with the piece's offset and its format.
void WriteSong(OutputWriter w, const std::vector<uint8_t>& song, int64_t offset,
               MusicFormat format);
void DiscardOutput(OutputWriter w);
