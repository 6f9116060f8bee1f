// Owns what the report of finds reads back (finds_readback.h).
#include "engine/finds_readback.h"

#include <cstring>

#include "formats/midi_verdict.h"

namespace {

// Walks the file from offset from to its end; the further headers are
// looked for when further is given. 0, or the errno of the failure.
int WalkFile(DosServices& dos, const WrittenFile& file, uint64_t from, MidiWalk& walk,
             std::vector<uint8_t>& buffer, FurtherHeaders* further) {
  // Counts the bytes of the pieces before this one, those passed over included, so that from is
  // met at the right byte.
  uint64_t at = 0;
  return dos.ReadClosedOutput(file.hostName, buffer, [&](const uint8_t* bytes, size_t count) {
    // With from 100 and pieces of 64 bytes, the piece at 0 is passed over, the one at 64 is walked
    // after its first 36 bytes, and the one at 128 is walked whole.
    if (at + count > from) {
      const size_t skip = at >= from ? 0 : static_cast<size_t>(from - at);
      WalkMidi(walk, bytes + skip, count - skip);
    }
    if (further != nullptr) FindFurtherHeaders(*further, bytes, count);
    at += count;
  });
}

}  // namespace

WrittenVerdict JudgeWrittenFile(DosServices& dos, const WrittenFile& file,
                                std::vector<uint8_t>& buffer) {
  MidiWalk walk;
  FurtherHeaders further;
  // One reading both walks the file and gathers the offsets of further headers for the loop below.
  int error = WalkFile(dos, file, 0, walk, buffer, &further);
  if (error != 0) return {"unreadable", std::strerror(error)};
  const Judgement j = JudgeWalk(walk, file.endedByInput);
  WrittenVerdict judged{VerdictName(j.verdict), j.reason, j.verdict == Verdict::Complete};
  std::string named;
  // Each offset tried reads the file again from its start, so a complete file tries none.
  for (const uint64_t at : judged.complete ? std::vector<uint64_t>{} : further.offsets) {
    MidiWalk rest;
    error = WalkFile(dos, file, at, rest, buffer, nullptr);
    // A failed reading here marks this header alone; the verdict of the first walk stands.
    std::string there = "unreadable";
    bool whole = false;
    if (error == 0) {
      const Judgement k = JudgeWalk(rest, file.endedByInput);
      whole = k.verdict == Verdict::Complete;
      there = VerdictName(k.verdict);
      if (!k.reason.empty()) there += ": " + k.reason;
    }
    // at counts from the file's first byte: a header 300 bytes into a file found at 1000 is named
    // as 1300.
    const std::string text = "a further header at input offset " +
                             std::to_string(file.offset + static_cast<int64_t>(at)) +
                             " (from there " + there + ")";
    if (named.empty() || whole) named = text;
    if (whole) break;
  }
  if (!named.empty()) {
    if (!judged.detail.empty()) judged.detail += "; ";
    judged.detail += named;
  }
  if (!file.cut.empty()) {
    // A converted song whose source ends early: whole as a file, cut as
    // music, its reason first.
    if (j.verdict == Verdict::Complete || j.verdict == Verdict::Extra) {
      // Any other verdict, such as damaged, is kept, and the cut only joins its detail.
      judged.verdict = VerdictName(Verdict::Cut);
      judged.complete = false;
    }
    judged.detail = judged.detail.empty() ? file.cut : file.cut + "; " + judged.detail;
  }
  if (!file.note.empty()) {
    judged.detail = judged.detail.empty() ? file.note : judged.detail + "; " + file.note;
  }
  return judged;
}

ArchiveDirectory InputDirectory(DosServices& dos, FileId input, int64_t inputSize) {
  if (input == NoFile || inputSize <= 0) return {};
  return ReadArchiveDirectory(
      [&dos, input](uint64_t offset, uint8_t* bytes, size_t count) -> size_t {
        size_t done = 0;
        // A read that fails counts as no bytes, whatever done holds by then.
        if (dos.ReadAt(input, static_cast<int64_t>(offset), bytes, count, done) != 0) return 0;
        return done;
      },
      static_cast<uint64_t>(inputSize));
}
