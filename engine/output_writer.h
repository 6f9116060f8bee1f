// Owns the output writer: the output names (numbered, or after the archive
// member a find lies in), the creation of each output, the per-block
// write, closing and discarding, and the record of the files written
// (FindsRecord) when the run is to be listed. The open file and its name
// live in ExtractState.
//
// A name is taken when the output is closed whole, by the link that gives
// it: where another file has it by then (another program wrote it while
// this run went on), the output takes the next number, or the next
// suffix, instead. Only a name that had an entry when the run first looked
// at the directory is replaced, and none with noClobber.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
  OutputNaming& naming;
};

// The next number's output, created; its header tag's "M" at writeFrom.
void OpenNextOutput(OutputWriter w);
void WriteRange(OutputWriter w);
// The bytes of a run of blocks passed over inside a file (the block loop's
// fast path), appended to the open output with one write.
void WritePassed(OutputWriter w, const uint8_t* bytes, size_t count);
void CloseOutput(OutputWriter w);
// A song converted from a piece at offset, written as it is made: the next
// output opened, recorded with the piece's offset and its format, then its
// bytes (WritePassed), then closed with what its converter says of it.
void OpenSong(OutputWriter w, int64_t offset, MusicFormat format);
void CloseSong(OutputWriter w, const std::string& cut, const std::string& note);
void DiscardOutput(OutputWriter w);
