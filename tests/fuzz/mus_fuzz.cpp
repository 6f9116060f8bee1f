// Fuzz target of the MUS probe and converter: the input is what follows
// the signature "MUS" 1A. The probe sees at most its window of it, and the
// converter gets the bytes the probe asks for, as a converting run would
// hand them over; the converter also gets the whole input on its own.
//
// Neither may read outside what it is given. The probe never asks for more
// than the input holds; a whole conversion spans at most the bytes it got
// and gives songs that the structural verdict and an independent reader
// both take whole; a refused one gives no song and a problem of one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/midi_verdict.h"
#include "engine/music_formats.h"
#include "tests/support/smf_events.h"

namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "mus fuzz: %s\n", what.c_str());
  std::abort();
}

void CheckConversion(const Conversion& c, size_t count) {
  if (c.problem.find_first_of("\t\r\n") != std::string::npos) Fault("problem of several lines");
  if (!c.whole) {
    if (!c.songs.empty()) Fault("songs of a piece that is not whole");
    if (c.problem.empty()) Fault("refused without a problem");
    return;
  }
  if (c.extent == 0 || c.extent > count) Fault("extent outside the bytes given");
  if (c.songs.empty()) Fault("whole piece without a song");
  for (const std::vector<uint8_t>& song : c.songs) {
    const Judgement j = JudgeMidi(song.data(), song.size());
    if (j.verdict != Verdict::Complete) Fault("song judged " + j.reason);
    const SmfEvents::Reading r = SmfEvents::Read(song);
    if (!r.ok) Fault("song not read: " + r.why);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input = {'M', 'U', 'S', 0x1A};
  input.insert(input.end(), data, data + size);
  // Each part is handed over in a buffer of its own size, so that a read
  // past it is caught.
  const size_t window = input.size() < ProbeBytes ? input.size() : ProbeBytes;
  const std::vector<uint8_t> seen(input.begin(), input.begin() + static_cast<long>(window));
  const PieceProbe probe = ProbeMus(seen.data(), seen.size(), input.size());
  if (probe.readLength > input.size() || probe.readLength > MaxPieceBytes) {
    Fault("probe asks for more than the input holds");
  }
  if (probe.plausible) {
    const auto count = static_cast<size_t>(probe.readLength);
    const std::vector<uint8_t> piece(input.begin(), input.begin() + static_cast<long>(count));
    CheckConversion(ConvertMus(piece.data(), piece.size()), count);
  }
  const std::vector<uint8_t> whole(input.begin(), input.end());
  CheckConversion(ConvertMus(whole.data(), whole.size()), whole.size());
  return 0;
}
