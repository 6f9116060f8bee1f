// Fuzz target of the structural verdict on a written file: the bytes after
// the first are the file, the first byte's low bits the size of the pieces
// it is walked in and its top bit whether the input ended inside it.
//
// The walk must never read outside what it is given, and must come to the
// same verdict and reason however the file is cut into pieces; a reason
// never holds a tab or a line end, which would break the report's table.
// The search for further headers finds in the pieces the same as in the
// whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] & 0x3F) + 1;
  const bool endedByInput = (data[0] & 0x80) != 0;
  ++data;
  --size;
  const Judgement whole = JudgeMidi(data, size, endedByInput);
  MidiWalk walk;
  for (size_t at = 0; at < size; at += piece) {
    WalkMidi(walk, data + at, size - at < piece ? size - at : piece);
  }
  const Judgement pieces = JudgeWalk(walk, endedByInput);
  if (pieces.verdict != whole.verdict || pieces.reason != whole.reason) {
    std::fprintf(stderr, "whole: %s %s\npieces of %zu: %s %s\n", VerdictName(whole.verdict),
                 whole.reason.c_str(), piece, VerdictName(pieces.verdict), pieces.reason.c_str());
    std::abort();
  }
  if (whole.reason.find_first_of("\t\n\r") != std::string::npos) std::abort();
  FurtherHeaders further;
  for (size_t at = 0; at < size; at += piece) {
    FindFurtherHeaders(further, data + at, size - at < piece ? size - at : piece);
  }
  std::vector<uint64_t> expected;
  for (size_t at = 1; at + SmfHeaderStart.size() <= size; ++at) {
    if (expected.size() == FurtherHeaders::Most) break;
    if (std::memcmp(data + at, SmfHeaderStart.data(), SmfHeaderStart.size()) == 0) {
      expected.push_back(at);
    }
  }
  if (further.offsets != expected) std::abort();
  if (endedByInput && whole.verdict < Verdict::Cut) std::abort();
  return 0;
}
