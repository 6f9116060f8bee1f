// Owns the extraction engine's records: the parameters of the run
// (RunSettings, written only before the run by the parameter scan), the
// block under examination (ScanBlock), the run's flags, counters and files
// (ExtractState), and the record of the files written (FindsRecord).
// Positions in a block are 1-based: position p is block.data[p - 1].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_members.h"
#include "archive/member_sweep.h"
#include "dos/dos_services.h"
#include "formats/music_formats.h"

// Written only before the run, by the parameter scan; read afterwards.
struct RunSettings {
  std::string inputPath;    // D:\GAMES\MUSIC.DAT, or what the browser returned
  std::string inputName;    // name part, at most 12 characters
  std::string outputDrive;  // letter and colon
  std::string outputDir;    // from the root, leading "\", no trailing one; empty at the root
  std::string outputMask;   // may be empty
  std::string outputExt;    // with its dot; empty until an output parameter was handled
  // How many characters of outputDrive and outputDir count against the 255
  // of an output name under the DOS rules (the parameter scan decides).
  size_t outputDirCounted = 0;
  int32_t startOffset = 0;  // /S, as typed: signed 32-bit
  bool visualDump = false;  // /V
  // The input may be a folder, whose files are searched one after the
  // other (-r): set before the scan, which then takes a folder for input.
  bool recursive = false;
  // The output parameter named its directory from where the program was
  // started (no drive, not from the root): the report names the outputs
  // from there too.
  bool outputRelative = false;
};

// How a run goes, given when it is made (ExtractRun) and read only after:
// what it keeps, whether it converts, where it starts, and whether it
// passes over blocks in runs.
struct RunOptions {
  bool keep = false;     // the record of the files written is kept (--list, --repair)
  bool convert = false;  // pieces of the converted formats are found as well (--convert)
  // Where the search starts when the host asked (--start), in place of the
  // start offset of the settings; -1 when it did not.
  int64_t startAt = -1;
  // Full blocks that neither begin nor end a file, and the holes of a
  // sparse input, are passed over in runs (ExtractAll); a test that walks
  // block by block, one key poll a block, turns it off.
  bool fastPath = true;
  // How outputs take their names: none replaced that the run did not make
  // (--no-clobber), named after the members finds lie in (--names).
  bool noClobber = false;
  bool names = false;
  // Archives and compressed streams are searched for what they hold, each
  // member its own input stream (--unpack).
  bool unpack = false;
};

constexpr uint16_t BlockSize = 512;

// The instructions the scans map a block with: the best this processor has,
// or a lesser one a test asks for. Every path decides the same.
enum class ScanPath : uint8_t { Plain, Sse2, Avx2, Avx512 };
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
  // The name the panel shows for one input of several.
  std::string inputName;
  // Which of the run's inputs is searched, and whether none follows it:
  // its end is then the run's.
  size_t inputAt = 0;
  bool lastInput = true;
  // A run over several streams (-r, --unpack) shows its progress over all
  // of them (RunPosition, RunSize): the bytes of the run's files before
  // this one, this file's bytes read while its members are unpacked (a
  // member's own offset tells nothing of how far the file is), and the
  // bytes of all the run's files; all of them once the run is done.
  bool shownOverall = false;
  int64_t shownBefore = 0;
  int64_t packedRead = -1;  // -1: the stream is the file itself
  int64_t shownTotal = 0;
  bool shownAll = false;
  ScanPath scanPath = BestScanPath();
};

// Where the run stands, as the panel and the progress line show it: the
// input's position and size, or over a run of several streams the bytes
// of all its files.
inline int64_t RunSize(const ExtractState& x) {
  return x.shownOverall ? x.shownTotal : x.inputSize;
}
inline int64_t RunPosition(const ExtractState& x) {
  if (!x.shownOverall) return x.position;
  if (x.shownAll) return x.shownTotal;
  const int64_t at = x.shownBefore + (x.packedRead >= 0 ? x.packedRead : x.position);
  return at < x.shownTotal ? at : x.shownTotal;
}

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
  // The archive member of the input its first byte lies in, where the
  // input's directory names one; and which of the run's inputs it came
  // from (an index into FindsRecord::inputs).
  std::string member;
  size_t input = 0;
  // The format it was found in: a Standard MIDI File copied, or a song
  // converted from a piece of another format, whose offset is the piece's.
  MusicFormat format = MusicFormat::Smf;
  // A converted song's: why it ends before its source does (empty when
  // whole), and what of the source was left out.
  std::string cut;
  std::string note;
  // What --repair did to it, said as the report says it; empty when nothing.
  std::string repaired = {};
};

// A piece of a converted format whose header passed its probe but that did
// not convert whole: nothing of it was written.
struct RefusedPiece {
  int64_t offset = 0;
  MusicFormat format = MusicFormat::Smf;
  std::string problem;
};

// The record of the files written, kept by the output writer when the run
// keeps it (RunOptions): each file is added when it is closed, in the order
// written; a file discarded on ESC is never added.
struct FindsRecord {
  // The most refused pieces kept; beyond it they are counted only.
  static constexpr size_t RefusedKept = 10000;
  std::vector<WrittenFile> files;  // closed, in the order written
  WrittenFile open;                // the file being written
  std::vector<RefusedPiece> refused;
  uint64_t refusedCount = 0;
  // Where the converting budget ran out (the signature no converter was
  // handed any more), and the budget; -1 while it lasts.
  int64_t budgetSpentAt = -1;
  uint64_t budget = 0;
  // The host directory the outputs were written in, held for the run.
  std::string hostDir;
  // The inputs of a run over several, as the report names them; empty for
  // a run over one.
  std::vector<std::string> inputs;
  // The run named each find's member itself (a run over several streams):
  // WrittenFile::member holds it.
  bool membersRecorded = false;
  // What of the inputs was searched as it stands though it is compressed
  // ("PATH: WHAT"), for a note above the totals.
  std::vector<std::string> packedInputs;
};

// What the output writer keeps of the names it gives.
struct OutputNaming {
  // The number the last numbered name took; the next takes at least the
  // found count, and one past a name found taken.
  uint64_t number = 0;
  int64_t openAt = 0;  // the input offset of the open output's find
  // The input's archive directory, read when outputs are named after it or
  // listed; or the member the input stream is (--unpack).
  ArchiveDirectory members;
  std::string member;
  // The look-ups in members, one sweep for the finds of one stream, which
  // come in input order (rebuilt with members).
  std::unique_ptr<MemberSweep> sweep;
  // The names this run gave (in capitals, as the DOS names compare), which
  // a later find never replaces.
  std::set<std::string> made;
};

// A converting run's own state (--convert): the buffer a piece is read into
// where the read-ahead window does not hold it whole, kept for the next
// piece, and what the converters may still look at: a budget of bytes for
// the run, about one more reading of the input, so that an input of
// plausible headers costs time linear in its size.
struct ConvertState {
  std::vector<uint8_t> piece;
  bool budgetSet = false;
  uint64_t budgetLeft = 0;
  // The bytes of the run's input streams so far that the budget allows
  // for (OpenInput adds each; a member of no declared size adds its
  // archive's packed size).
  uint64_t streamBytes = 0;
};
