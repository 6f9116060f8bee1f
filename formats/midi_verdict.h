// Owns the structural verdict on a written file: whether its bytes are a
// whole Standard MIDI File, judged from the file's own structure (the header
// chunk, then every chunk by its declared length), not from how the file was
// found. The walk takes the bytes in pieces of any size and keeps only a
// chunk header and the last three bytes of a track, so a file of any length
// is judged in bounded memory; it does no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/smf.h"

// Worst last, so that the worse of two verdicts is the greater.
enum class Verdict : uint8_t { Complete, Extra, Cut, NotMidi };

// "complete", "extra", "cut", "not-midi".
const char* VerdictName(Verdict verdict);

struct Judgement {
  Verdict verdict = Verdict::Complete;
  // Why (empty for a complete file without notes), then the notes, each
  // part joined by "; ". Never holds a tab or a line end.
  std::string reason;
};

// Where a walk through a file's chunks stands.
struct MidiWalk {
  std::array<uint8_t, SmfHeaderBytes> header{};  // "MThd", length, format, tracks, division
  size_t headerHave = 0;
  enum class Fault : uint8_t { None, Tag, Length, Format, NoTracks } fault = Fault::None;

  uint16_t tracksDeclared = 0;
  uint32_t tracksDone = 0;  // track chunks complete so far

  std::array<uint8_t, SmfChunkHeadBytes> chunkHead{};  // tag and length of the chunk under way
  size_t chunkHeadHave = 0;
  bool chunkIsTrack = false;
  uint64_t chunkLeft = 0;  // data bytes of the chunk still to come
  uint64_t chunkSeen = 0;  // data bytes of the chunk so far
  std::array<uint8_t, SmfEndOfTrack.size()>
      tail{};  // the last data bytes of the chunk, oldest first

  // Before every declared track was complete, a chunk header whose tag is
  // no text: from its first byte on, nothing more is a chunk.
  bool noChunk = false;
  uint64_t after = 0;  // bytes after the last declared track, or after noChunk

  uint32_t firstWithoutEnd = 0;  // first complete track not ending with FF 2F 00
  uint32_t withoutEnd = 0;       // how many
  uint64_t total = 0;            // bytes walked
};

// Walks on over the next count bytes of the file.
void WalkMidi(MidiWalk& walk, const uint8_t* bytes, size_t count);
// The verdict on the bytes walked. endedByInput: the input ended inside the
// file, so it was kept without the end it would have had; it is then cut
// whatever its structure says.
Judgement JudgeWalk(const MidiWalk& walk, bool endedByInput);
// The verdict on a whole file held in memory.
Judgement JudgeMidi(const uint8_t* bytes, size_t count, bool endedByInput = false);

// The first further headers of a file (SmfHeaderStart, formats/smf.h) after
// its first byte, found in its bytes taken in pieces of any size: the
// offsets of at most Most of them, for a file that is not complete may hold
// a whole one from one of them on.
struct FurtherHeaders {
  // A program's code may hold many that are no music.
  static constexpr size_t Most = 16;
  std::vector<uint64_t> offsets;
  // The last bytes of the piece before, so that a header across two pieces
  // is seen.
  std::array<uint8_t, SmfHeaderStart.size() - 1> carry{};
  size_t carried = 0;
  uint64_t seen = 0;  // bytes taken so far
};
void FindFurtherHeaders(FurtherHeaders& search, const uint8_t* bytes, size_t count);
