// Owns the converting run's step (convert_step.h). The bytes a probe or a
// converter looks at come from the read-ahead window where it holds them,
// else they are read from the input without moving the block loop's
// offset.
#include "engine/convert_step.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/output_writer.h"
#include "engine/piece_signatures.h"

namespace {

// Stands for bytes beyond the end of the input: no strong signature holds
// with it.
constexpr uint8_t PastTheEnd = 0xFF;

// count bytes of the input from offset: in place in the window, or in
// buffer, which must hold count.
const uint8_t* InputBytes(ExtractRun& run, int64_t offset, size_t count, uint8_t* buffer,
                          size_t& got) {
  const uint8_t* bytes = nullptr;
  const size_t held = run.dos.BufferedAt(run.extract.input, offset, bytes);
  if (held >= count) {
    got = count;
    return bytes;
  }
  got = run.dos.ReadAtOrStop(run.extract.input, offset, buffer, count, "ExtractAll");
  return buffer;
}

void NoteRefused(const RunOptions& options, FindsRecord& finds, int64_t offset, MusicFormat format,
                 std::string problem) {
  if (!options.keep) return;
  ++finds.refusedCount;
  if (finds.refused.size() < FindsRecord::RefusedKept) {
    finds.refused.push_back({offset, format, std::move(problem)});
  }
}

// The piece of format at offset, converted and written when it converts
// whole: its extent, or 0.
uint64_t TryPiece(ExtractRun& run, MusicFormat format, int64_t offset) {
  ExtractState& x = run.extract;
  const auto remaining = static_cast<uint64_t>(x.inputSize - offset);
  std::array<uint8_t, ProbeBytes> head;
  size_t seen = 0;
  const uint8_t* probeBytes =
      InputBytes(run, offset, static_cast<size_t>(std::min<uint64_t>(ProbeBytes, remaining)),
                 head.data(), seen);
  const PieceProbe probe = ProbePiece(format, probeBytes, seen, remaining);
  if (!probe.plausible) return 0;
  const auto length = static_cast<size_t>(std::min({probe.readLength, remaining, MaxPieceBytes}));
  std::vector<uint8_t>& buffer = run.convert.piece;
  const uint8_t* bytes = nullptr;
  if (run.dos.BufferedAt(x.input, offset, bytes) < length) {
    buffer.resize(length);
    bytes = InputBytes(run, offset, length, buffer.data(), seen);
  } else {
    seen = length;
  }
  const Conversion conversion = ConvertPiece(format, bytes, seen);
  if (!conversion.whole || conversion.songs.empty() || conversion.extent == 0 ||
      conversion.extent > seen) {
    NoteRefused(run.options, run.finds, offset, format,
                conversion.problem.empty() ? "not converted" : conversion.problem);
    return 0;
  }
  for (const std::vector<uint8_t>& song : conversion.songs) {
    WriteSong(run.Writer(), song, offset, format);
    run.observer.OutputOpened(x);
  }
  // A piece's buffer as large as the largest piece would stay for the whole
  // run; one of the common sizes is kept.
  if (buffer.capacity() > (size_t{1} << 20)) std::vector<uint8_t>().swap(buffer);
  return conversion.extent;
}

}  // namespace

TakenPiece TakePiece(ExtractRun& run, uint16_t limit) {
  const ScanBlock& b = run.block;
  const ExtractState& x = run.extract;
  if (limit == 0 || limit > b.fillCount) return {};
  // The block and the bytes after it, so that a signature at its tail is
  // seen whole.
  std::array<uint8_t, BlockSize + PieceLookAhead> bytes;
  std::memcpy(bytes.data(), b.data.data(), b.fillCount);
  std::fill(bytes.begin() + b.fillCount, bytes.end(), PastTheEnd);
  const int64_t after = x.position + b.fillCount;
  if (after < x.inputSize) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(PieceLookAhead, x.inputSize - after));
    size_t got = 0;
    const uint8_t* next = InputBytes(run, after, want, bytes.data() + b.fillCount, got);
    if (next != bytes.data() + b.fillCount) std::memcpy(bytes.data() + b.fillCount, next, got);
  }
  for (int from = 0;;) {
    const PieceCandidate candidate = FirstPieceCandidate(bytes.data(), from, limit - 1, x.scanPath);
    if (candidate.index < 0) return {};
    const uint64_t extent = TryPiece(run, candidate.format, x.position + candidate.index);
    if (extent != 0) return {static_cast<uint16_t>(candidate.index + 1), extent};
    from = candidate.index + 1;
  }
}
