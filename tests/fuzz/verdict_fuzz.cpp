// Fuzz target of the structural verdict on a written file and of the search
// for its mend: the bytes after the first are the file, the first byte's low
// bits the size of the pieces it is walked in, its top bit whether the input
// ended inside it, and the bit below whether the file begins on a block of
// the input (else just before the end of one).
//
// The walk must never read outside what it is given, and must come to the
// same verdict and reason however the file is cut into pieces; a reason
// never holds a tab or a line end, which would break the report's table.
// A mend must leave out only whole blocks that stand on their size in the
// input, in order, within the search's budget, and the file it makes must
// be complete.
// The search for further headers finds in the pieces the same as in the
// whole file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/midi_repair.h"
#include "formats/midi_verdict.h"
#include "formats/smf.h"

namespace {

void CheckRepair(const uint8_t* data, size_t size, uint64_t inputOffset) {
  const MidiRepair repair = FindRepair(data, size, inputOffset);
  if (repair.walked > RepairWalkBudget + size) std::abort();
  if (!repair.mended) return;
  uint64_t next = 0;
  for (const LeftOutBlock& block : repair.leftOut) {
    bool sized = false;
    for (const size_t s : RepairBlockSizes) sized = sized || block.length == s;
    if (!sized || block.at < next || block.length > size - block.at ||
        (inputOffset + block.at) % block.length != 0) {
      std::abort();
    }
    next = block.at + block.length;
  }
  const std::vector<uint8_t> mended = MendedBytes(data, size, repair);
  const Judgement j = JudgeMidi(mended.data(), mended.size());
  if (j.verdict != Verdict::Complete || !j.reason.empty()) {
    std::fprintf(stderr, "mended: %s %s\n", VerdictName(j.verdict), j.reason.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] & 0x3F) + 1;
  const bool endedByInput = (data[0] & 0x80) != 0;
  const uint64_t inputOffset = (data[0] & 0x40) != 0 ? 4096 : 4096 - piece;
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
  CheckRepair(data, size, inputOffset);
  return 0;
}
