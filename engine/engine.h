// Owns the extraction engine's records and operations: the block loop and
// its set-up (run driver), the recognition of where embedded MIDI files
// begin, go on and end (boundary detector), and the numbered output files
// (output writer). Positions in a block are 1-based: position p is
// block.data[p - 1].
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "dos/dos_services.h"

struct Context;

constexpr uint16_t BlockSize = 512;

// The instructions the scans map a block with: the best this processor has,
// or a lesser one a test asks for. Every path decides the same.
enum class ScanPath : uint8_t { Plain, Sse2, Avx2 };
ScanPath BestScanPath();

// The block under examination; one for the whole run.
struct ScanBlock {
  std::array<uint8_t, BlockSize> data{};
  uint16_t fillCount =
      0;  // bytes the last read placed at positions 1..fillCount; cut by the detector
  uint16_t writeFrom = 1;  // first position of the open output not yet written
  uint16_t writeTo = 0;    // last position to write; also the count consumed
};

// The run's flags and counters; all false or zero at start.
struct ExtractState {
  bool headerFound = false;  // "Start found "
  bool trackFound = false;   // "Track found "
  bool finishFound = false;  // "Finish found": the output is closed after this block
  bool outputOpen = false;
  // 64-bit so that a run never wraps the count (and never reuses a name).
  uint64_t foundCount = 0;
  // 64-bit offsets: an input past 2 GiB must neither wrap nor fail to step back.
  int64_t position = 0;   // input offset of the first byte not yet consumed
  int64_t inputSize = 0;  // taken once when the input is opened
  FileId input = NoFile;
  FileId output = NoFile;
  std::string outputName;
  // Full blocks that neither begin nor end a file are passed over in runs
  // (ExtractAll). RunExtraction switches it on; a test that calls ExtractAll
  // itself walks block by block, one key poll a block, unless it switches
  // it on.
  bool fastPath = false;
  ScanPath scanPath = BestScanPath();
};

// One file the output writer wrote and closed.
struct WrittenFile {
  std::string name;     // outputName, the DOS name it was written under
  int64_t offset = 0;   // input offset of its first byte
  uint64_t length = 0;  // bytes written
  // The input ended inside it: it was closed without the end that the
  // detector looks for.
  bool endedByInput = false;
  // The host name it took in the output directory held for the run, where
  // it is read back even when the directory's path names another by then.
  std::string hostName;
};

// The record of the files written, kept by the output writer when the run
// is to be listed: each file is added when it is closed, in the order
// written; a file discarded on ESC is never added.
struct FindsRecord {
  bool keep = false;               // set before the run
  std::vector<WrittenFile> files;  // closed, in the order written
  WrittenFile open;                // the file being written
};

namespace MidiSignatures {
constexpr std::array<uint8_t, 5> HeaderTag = {0x4D, 0x54, 0x68, 0x64, 0x00};  // "MThd", 0
constexpr std::array<uint8_t, 4> TrackTag = {0x4D, 0x54, 0x72, 0x6B};         // "MTrk"
constexpr std::array<uint8_t, 3> EndOfTrack = {0xFF, 0x2F, 0x00};
}  // namespace MidiSignatures

// --- Run driver ---
// The main routine: start-up, parameters, then ExtractAll. Ends the program
// (throws ProgramEnd) with exit code 0 or an earlier code.
[[noreturn]] void RunExtraction(Context& c);
// Everything after the parameters: panel, input, block loop, closing line.
// Ends the program with exit code 0.
[[noreturn]] void ExtractAll(Context& c);
void OpenInput(Context& c);
void ReadBlock(Context& c);
// ESC waiting: the abort message is shown, the beep sounded, true returned.
[[nodiscard]] bool PollEscape(Context& c);

// --- Boundary detector ---
void ScanForHeader(Context& c, uint16_t from);
void ScanForEnd(Context& c, uint16_t from);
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
struct PassedRun {
  size_t blocks = 0;
  size_t bytes = 0;
};
PassedRun PlainRun(const uint8_t* data, size_t available, size_t blocks, bool inFile, ScanPath path,
                   bool& tracked, uint16_t* steps);
// A full block read at the top of a block inside a file (writeFrom 1): the
// number of positions ScanForEnd(1) would consume (505 to 512) when the file
// does not end in it, or 0 when it does. tracked is set when an
// end-of-track event in it was followed by a further track (the file is
// then "Track found"); else it is left as it was.
uint16_t PassInFile(const uint8_t* block, ScanPath path, bool& tracked);

// --- Output writer ---
void OpenNextOutput(Context& c);
void WriteRange(Context& c);
// The bytes of a run of blocks passed over inside a file (the block loop's
// fast path), appended to the open output with one write.
void WritePassed(Context& c, const uint8_t* bytes, size_t count);
void CloseOutput(Context& c);
void DiscardOutput(Context& c);
