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
#include "formats/smf.h"
#include "formats/smf_builder.h"

namespace {

// Stands for bytes beyond the end of the input: no strong signature holds
// with it.
constexpr uint8_t PastTheEnd = 0xFF;

// count bytes of the input from offset: in place in the window, or in
// buffer, which must hold count.
const uint8_t* InputBytes(ExtractRun& run, int64_t offset, size_t count, uint8_t* buffer,
                          size_t& got) {
  const uint8_t* bytes = nullptr;
  const size_t held = run.In().BufferedAt(offset, bytes);
  if (held >= count) {
    got = count;
    return bytes;
  }
  got = run.In().ReadAt(offset, buffer, count);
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

// The first bytes a converter is handed where its probe gives only a bound
// of the piece's extent; each time the conversion runs out of them it is
// handed four times as many, up to the bound, so that the bytes read and
// parsed follow what the piece holds, not what the bound allows.
constexpr size_t FirstRead = size_t{4} << 10;
// The budget of a run, in bytes read: the input's size and this much more.
// A piece that converts costs the bytes its converter looked at. One
// refused costs what its attempt takes in time against reading bytes: at
// least RefusedCost, and ParseWeight for each byte its converter looked at
// (parsing a byte takes up to as long as reading that many). So an input of
// headers that pass their probes and convert to nothing, however long their
// events run, costs about one more reading of it before the budget is
// spent; the pieces of real data, which convert, draw on it as they read.
constexpr uint64_t BudgetFloor = uint64_t{8} << 20;
constexpr uint64_t RefusedCost = uint64_t{16} << 10;
constexpr uint64_t ParseWeight = 128;

uint64_t& BudgetLeft(ExtractRun& run) {
  ConvertState& c = run.convert;
  if (!c.budgetSet) {
    c.budgetSet = true;
    c.budgetLeft = c.streamBytes + BudgetFloor;
    run.finds.budget = c.budgetLeft;
  }
  return c.budgetLeft;
}

}  // namespace

void AddStreamToBudget(ExtractRun& run, uint64_t bytes) {
  ConvertState& c = run.convert;
  c.streamBytes += bytes;
  if (!c.budgetSet) return;
  c.budgetLeft += bytes;
  run.finds.budget += bytes;
}

namespace {

// Takes cost from the run's budget; false when it is spent, noting where.
bool Charge(ExtractRun& run, int64_t offset, uint64_t cost) {
  uint64_t& left = BudgetLeft(run);
  if (cost < left) {
    left -= cost;
    return true;
  }
  left = 0;
  if (run.finds.budgetSpentAt < 0) run.finds.budgetSpentAt = offset;
  return false;
}

// Takes nothing of the songs: what a conversion costs and whether it
// converts, before its songs are written.
class NoSongs : public SongSink {
 public:
  void BeginSong(uint16_t, uint16_t) override {}
  void AddTrack(const std::vector<uint8_t>&) override {}
  void EndSong(const std::string&, const std::string&) override {}
};

// Writes each song of the piece at offset to an output of its own, a track
// at a time.
class OutputSongs : public SongSink {
 public:
  OutputSongs(ExtractRun& r, int64_t at, MusicFormat f) : run(r), offset(at), format(f) {}
  void BeginSong(uint16_t tracks, uint16_t division) override {
    OpenSong(run.Writer(), offset, format);
    const std::array<uint8_t, SmfHeaderBytes> header = SmfHeaderChunk(tracks, division);
    WritePassed(run.Writer(), header.data(), header.size());
  }
  void AddTrack(const std::vector<uint8_t>& events) override {
    const std::array<uint8_t, SmfChunkHeadBytes> head = SmfTrackChunkHead(events.size());
    WritePassed(run.Writer(), head.data(), head.size());
    WritePassed(run.Writer(), events.data(), events.size());
  }
  void EndSong(const std::string& cut, const std::string& note) override {
    CloseSong(run.Writer(), cut, note);
    run.observer.OutputOpened(run.extract);
  }

 private:
  ExtractRun& run;
  int64_t offset;
  MusicFormat format;
};

// The piece of format at offset, converted and written when it converts:
// its extent, or 0.
uint64_t TryPiece(ExtractRun& run, MusicFormat format, int64_t offset) {
  ExtractState& x = run.extract;
  if (BudgetLeft(run) == 0) return 0;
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
  Conversion conversion;
  uint64_t spent = 0;
  bool refused = false;
  // A header that states its extent is read whole at once.
  for (size_t want = probe.exact ? length : std::min(length, FirstRead);;
       want = std::min(length, want * 4)) {
    // No conversion looks at more than the budget still allows, nor, after
    // one that gave nothing, at more than it allows a refused one.
    const uint64_t allowed = BudgetLeft(run) / (refused ? ParseWeight : 1);
    const size_t given = static_cast<size_t>(std::min<uint64_t>(want, allowed));
    const uint8_t* bytes = nullptr;
    if (run.In().BufferedAt(offset, bytes) < given) {
      buffer.resize(given);
      bytes = InputBytes(run, offset, given, buffer.data(), seen);
    } else {
      seen = given;
    }
    NoSongs none;
    conversion = ConvertPieceInto(format, bytes, seen, none);
    // A piece that converts costs what its last attempt looked at: the ones
    // before it, each a quarter of the next, cost a third more at most.
    if (!conversion.Converted()) {
      const uint64_t cost = conversion.examined * ParseWeight;
      if (!Charge(run, offset, cost)) return 0;
      spent += cost;
    }
    if (!conversion.ranOut || seen < given || given == length) break;
    if (given < want) {
      // The budget ends where the piece might go on.
      BudgetLeft(run) = 0;
      run.finds.budgetSpentAt = offset;
      return 0;
    }
    // One refused after parsing what it was handed is what an input of
    // headers that convert to nothing holds; one refused at a header that
    // reaches past its bytes only asks for more.
    refused = !conversion.Converted() && conversion.examined * 2 >= seen;
  }
  const uint64_t extent = conversion.extent;
  if (conversion.Converted() && !Charge(run, offset, conversion.examined)) return 0;
  if (!conversion.Converted() || extent == 0 || extent > seen) {
    if (buffer.capacity() > (size_t{1} << 20)) std::vector<uint8_t>().swap(buffer);
    if (spent < RefusedCost && !Charge(run, offset, RefusedCost - spent)) return 0;
    NoteRefused(run.options, run.finds, offset, format,
                conversion.problem.empty() ? "not converted" : conversion.problem);
    return 0;
  }
  // The same bytes again, now written: the songs are known to convert, so
  // none is begun to be thrown away, and what is held is one track at a
  // time, never a song. The window, or the buffer, still holds them.
  const uint8_t* bytes = buffer.data();
  if (run.In().BufferedAt(offset, bytes) < seen) bytes = buffer.data();
  OutputSongs outputs(run, offset, format);
  ConvertPieceInto(format, bytes, seen, outputs);
  // A piece's buffer as large as the largest piece would stay for the whole
  // run; one of the common sizes is kept.
  if (buffer.capacity() > (size_t{1} << 20)) std::vector<uint8_t>().swap(buffer);
  return extent;
}

}  // namespace

bool ConvertingGoesOn(const ExtractRun& run) {
  return run.options.convert && !(run.convert.budgetSet && run.convert.budgetLeft == 0);
}

TakenPiece TakePiece(ExtractRun& run, uint16_t limit) {
  const ScanBlock& b = run.block;
  const ExtractState& x = run.extract;
  if (limit == 0 || limit > b.fillCount) return {};
  // Once the budget is spent no piece is tried: the signatures cost nothing.
  if (BudgetLeft(run) == 0) return {};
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
