// Owns the structural verdict on a written file: whether its bytes are a
// whole Standard MIDI File, judged from the file's own structure (the header
// chunk, then every chunk by its declared length, and the events of every
// track), not from how the file was found. The walk takes the bytes in
// pieces of any size and keeps only a chunk header, the state of the event
// under way and the few bytes looked at past a track's declared end, so a
// file of any length is judged in bounded memory; it does no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/smf.h"

// Worst last, so that the worse of two verdicts is the greater.
enum class Verdict : uint8_t { Complete, LengthOff, Extra, Damaged, Cut, NotMidi };

// "complete", "length-off", "extra", "damaged", "cut", "not-midi".
const char* VerdictName(Verdict verdict);

struct Judgement {
  Verdict verdict = Verdict::Complete;
  // Why (empty for a complete file without notes), then the notes, each
  // part joined by "; ". Never holds a tab or a line end.
  std::string reason;
};

// How far past its declared length a track's end-of-track event may stand
// and still be taken for the track's end: writers that leave out the final
// event's bytes from the length are common.
constexpr size_t MaxLengthSlack = 16;

// A track whose end-of-track event ends past its declared length: where its
// chunk's length field stands in the bytes walked, what it says and what
// it should say.
struct LengthOffTrack {
  uint32_t track = 0;  // its number, from 1
  uint64_t fieldAt = 0;
  uint32_t declared = 0;
  uint32_t actual = 0;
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
  uint64_t chunkAt = 0;    // offset of the chunk's header
  uint64_t chunkLeft = 0;  // data bytes of the chunk still to come
  uint64_t chunkSeen = 0;  // data bytes of the chunk so far

  // The events of the track under way, apart so that the walk keeps them
  // where its stores cannot be taken for stores into the bytes it reads.
  enum class Step : uint8_t { Delta, Status, Data, MetaType, BodyLength, Body, Skip };
  struct Events {
    Step step = Step::Delta;
    uint8_t running = 0;      // the running status, 0 before the first channel message
    uint8_t dataLeft = 0;     // data bytes of the channel message under way
    uint8_t numberBytes = 0;  // bytes of the variable-length number under way
    uint32_t number = 0;
    uint64_t bodyLeft = 0;  // bytes of the meta or system-exclusive body under way
    bool endEvent = false;  // the meta event under way is the end-of-track
    bool ended = false;     // the track's end-of-track event has been walked
  } ev;
  bool afterEnd = false;   // bytes of the track follow its end-of-track event
  bool brokeHere = false;  // the events of the track under way broke off
  // Past a track's declared end, the bytes walked as events in search of its
  // end-of-track event; given back to the chunks when none is found.
  bool overrunning = false;
  bool overFromBoundary = false;  // the declared end fell between two events
  std::array<uint8_t, MaxLengthSlack> over{};
  size_t overHave = 0;

  // Before every declared track was complete, a chunk header whose tag is
  // no text: from its first byte on, nothing more is a chunk.
  bool noChunk = false;
  uint64_t noChunkAt = 0;
  uint64_t after = 0;  // bytes after the last declared track, or after noChunk

  // The first track whose events broke off, where and on what byte.
  bool damaged = false;
  bool damagePastLength = false;  // its last event runs on past its declared length
  uint32_t damageTrack = 0;
  uint64_t damageAt = 0;
  uint8_t damageByte = 0;

  uint32_t firstWithoutEnd = 0;    // first complete track not ending with its end-of-track event
  uint64_t firstWithoutEndAt = 0;  // where its declared length ends
  uint32_t withoutEnd = 0;         // how many

  uint32_t lengthsOff = 0;  // tracks whose end-of-track event ends past their declared length
  uint32_t firstLengthOff = 0;
  uint64_t firstLengthOffBy = 0;
  // When given, every such track is noted here too.
  std::vector<LengthOffTrack>* lengthOff = nullptr;

  uint64_t total = 0;  // bytes walked
};

// Walks on over the next count bytes of the file.
void WalkMidi(MidiWalk& walk, const uint8_t* bytes, size_t count);
// The verdict on the bytes walked. endedByInput: the input ended inside the
// file, so it was kept without the end it would have had; it is then cut
// whatever its structure says.
Judgement JudgeWalk(const MidiWalk& walk, bool endedByInput);
// The verdict on a whole file held in memory.
Judgement JudgeMidi(const uint8_t* bytes, size_t count, bool endedByInput = false);
// The bytes walked are a whole file whose every declared track walks to its
// end-of-track event, at its declared length or a few bytes past it, and
// nothing follows: complete or length-off without a note.
bool WalksWhole(const MidiWalk& walk);
// Where the walk first went wrong in a way that bytes left out before it may
// explain: the offset where a track's events broke off, where the bytes that
// are no chunk begin, or where the first track without its end-of-track
// event ends; the bytes walked when none of these happened.
uint64_t FirstFault(const MidiWalk& walk);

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
