// Owns the search for a mend of a damaged file (midi_repair.h).
//
// The walk is the verdict's own. It is taken once from the start, with a
// copy of its state kept at every offset that stands on 512 bytes in the
// input; a block tried is left out by going on from the copy at its start
// with the bytes after it, so that a trial walks only what follows the
// block, and stops at the first fault. A trial that walks whole is the mend;
// one that gets further than the walk before it is a step on the way for
// the search in depth, best first.
#include "formats/midi_repair.h"

#include <algorithm>
#include <cstring>

#include "formats/smf.h"

namespace {

constexpr uint64_t SnapshotStep = RepairBlockSizes[0];

struct Snapshot {
  uint64_t at = 0;  // offset in the file
  MidiWalk walk;    // having walked everything before at, less the blocks left out
};

struct Search {
  const uint8_t* bytes = nullptr;
  uint64_t count = 0;
  uint64_t inputOffset = 0;
  uint64_t walked = 0;
  std::vector<LeftOutBlock> leftOut;
  uint64_t shift = 0;  // bytes left out so far

  bool OverBudget() const { return walked > RepairWalkBudget; }
};

// The next offset after at that stands on SnapshotStep in the input.
uint64_t NextStep(const Search& s, uint64_t at) {
  const uint64_t input = s.inputOffset + at;
  return at + (SnapshotStep - input % SnapshotStep);
}

bool OnStep(const Search& s, uint64_t at) {
  return (s.inputOffset + at) % SnapshotStep == 0;
}

bool Broken(const MidiWalk& w) {
  return w.damaged || w.noChunk || w.fault != MidiWalk::Fault::None;
}

// Walks on from at to the end of the file or its first break, keeping a
// copy of the walk at each step when asked.
MidiWalk WalkOn(Search& s, MidiWalk walk, uint64_t at, std::vector<Snapshot>* snapshots) {
  while (at < s.count && !s.OverBudget()) {
    if (snapshots != nullptr && OnStep(s, at)) snapshots->push_back({at, walk});
    const uint64_t next = std::min(s.count, NextStep(s, at));
    WalkMidi(walk, s.bytes + at, static_cast<size_t>(next - at));
    s.walked += next - at;
    at = next;
    if (Broken(walk)) break;
  }
  return walk;
}

struct Step {
  const Snapshot* from = nullptr;
  uint64_t length = 0;
  uint64_t reach = 0;  // where the walk without the block first goes wrong, in file offsets
  int look = 0;        // BlockLook of the block
};

// How much the block at at looks like a file system's own block rather than
// music, for blocks that all explain the file, as music may when its events
// walk on over foreign bytes that happen to read as events: 2 for a block of
// block numbers (ext2's indirect blocks: increasing little-endian 32-bit
// numbers, then zeros) whose first names the block after it, as where a
// file's blocks follow each other in the image; 1 for block numbers or
// zeros alone; 0 for anything else.
int BlockLook(const Search& s, uint64_t at, uint64_t length) {
  const uint8_t* block = s.bytes + at;
  const auto number = [block](uint64_t k) {
    return uint32_t{block[4 * k]} | uint32_t{block[4 * k + 1]} << 8 |
           uint32_t{block[4 * k + 2]} << 16 | uint32_t{block[4 * k + 3]} << 24;
  };
  const uint64_t numbers = length / 4;
  uint64_t k = 0;
  while (k < numbers && number(k) != 0 && (k == 0 || number(k) > number(k - 1))) ++k;
  const uint64_t named = k;
  while (k < numbers && number(k) == 0) ++k;
  if (k != numbers) return 0;
  if (named > 0 && number(0) == (s.inputOffset + at) / length + 1) return 2;
  return 1;
}

bool SearchFrom(Search& s, const MidiWalk& start, uint64_t from, size_t depth);

// Goes on from each step in turn, best first; true when one leads to a mend.
// Blocks of a file system's look are taken in file order, the largest at a
// place first: the first of them in the file is the first to go. Others by
// how far the walk gets after them.
bool SearchSteps(Search& s, std::vector<Step> steps, size_t depth) {
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    if (a.look != b.look) return a.look > b.look;
    if (a.look > 0) {
      return a.from->at != b.from->at ? a.from->at < b.from->at : a.length > b.length;
    }
    // Bytes that read as events after the block: a larger block reaches
    // further by its size alone.
    const uint64_t aWalks = a.reach - a.from->at - a.length;
    const uint64_t bWalks = b.reach - b.from->at - b.length;
    return aWalks != bWalks ? aWalks > bWalks : a.length < b.length;
  });
  if (steps.size() > RepairBranches) steps.resize(RepairBranches);
  for (const Step& step : steps) {
    s.leftOut.push_back({step.from->at, step.length});
    s.shift += step.length;
    if (SearchFrom(s, step.from->walk, step.from->at + step.length, depth + 1)) return true;
    s.shift -= step.length;
    s.leftOut.pop_back();
    if (s.OverBudget()) return false;
  }
  return false;
}

// Tries the blocks between from and the walk's first fault; true, with the
// blocks in s.leftOut, when some of them mend the file. Blocks that look
// like a file system's come first, alone or with more after them; then a
// single block of any look, the one nearest the fault; then more of those.
bool SearchFrom(Search& s, const MidiWalk& start, uint64_t from, size_t depth) {
  std::vector<Snapshot> snapshots;
  const MidiWalk walk = WalkOn(s, start, from, &snapshots);
  if (WalksWhole(walk) && walk.total + s.shift == s.count) return !s.leftOut.empty();
  if (depth == MaxBlocksLeftOut || s.OverBudget()) return false;
  const uint64_t fault = FirstFault(walk) + s.shift;
  std::vector<Step> steps[2];  // of no look, and of a file system's look
  bool found = false;
  Step best;
  for (auto snapshot = snapshots.rbegin(); snapshot != snapshots.rend() && !s.OverBudget();
       ++snapshot) {
    if (snapshot->at > fault) continue;
    for (const size_t size : RepairBlockSizes) {
      const uint64_t at = snapshot->at;
      if ((s.inputOffset + at) % size != 0 || size > s.count - at) continue;
      const MidiWalk trial = WalkOn(s, snapshot->walk, at + size, nullptr);
      const int look = BlockLook(s, at, size);
      if (WalksWhole(trial) && trial.total + s.shift + size == s.count) {
        if (!found || look > best.look) best = {&*snapshot, size, s.count, look};
        found = true;
        continue;
      }
      const uint64_t reach = FirstFault(trial) + s.shift + size;
      // A block of a file system's look is a step even where the walk
      // without it goes wrong no later: bytes that read as events may
      // follow it.
      if (reach > fault || (look > 0 && reach == fault)) {
        steps[look > 0 ? 1 : 0].push_back({&*snapshot, size, reach, look});
      }
      if (s.OverBudget()) break;
    }
  }
  const auto take = [&s](const Step& step) {
    s.leftOut.push_back({step.from->at, step.length});
    return true;
  };
  if (found && best.look > 0) return take(best);
  if (s.OverBudget()) return false;
  if (SearchSteps(s, steps[1], depth)) return true;
  if (found) return take(best);
  return !s.OverBudget() && SearchSteps(s, steps[0], depth);
}

std::vector<uint8_t> WithoutBlocks(const uint8_t* bytes, size_t count,
                                   const std::vector<LeftOutBlock>& leftOut) {
  std::vector<uint8_t> out;
  out.reserve(count);
  uint64_t at = 0;
  for (const LeftOutBlock& block : leftOut) {
    out.insert(out.end(), bytes + at, bytes + block.at);
    at = block.at + block.length;
  }
  out.insert(out.end(), bytes + at, bytes + count);
  return out;
}

uint32_t Big32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The file's chunks follow each other by their lengths to its very end and
// every track ends with its end-of-track event: no bytes were put between
// its own, for those would push every chunk after them off its place, so
// there is nothing to leave out. Looks at the chunk headers alone, so that
// a file that needs no mend costs next to nothing.
bool ChunksChainToTheEnd(const uint8_t* bytes, uint64_t count) {
  if (count < SmfHeaderBytes || std::memcmp(bytes, SmfHeaderTag.data(), 4) != 0 ||
      Big32(bytes + 4) != SmfHeaderLength) {
    return false;
  }
  const uint32_t declared = uint32_t{bytes[SmfTracksAt]} << 8 | bytes[SmfTracksAt + 1];
  uint32_t tracks = 0;
  uint64_t at = SmfHeaderBytes;
  while (at < count) {
    if (count - at < SmfChunkHeadBytes) return false;
    const uint64_t length = Big32(bytes + at + 4);
    const bool track = std::memcmp(bytes + at, SmfTrackTag.data(), 4) == 0;
    if (!std::all_of(bytes + at, bytes + at + 4,
                     [](uint8_t c) { return c >= 0x20 && c <= 0x7E; })) {
      return false;
    }
    at += SmfChunkHeadBytes;
    if (length > count - at) return false;
    at += length;
    if (track) {
      if (length < 3 || std::memcmp(bytes + at - 3, SmfEndOfTrack.data(), 3) != 0) return false;
      ++tracks;
    }
  }
  return tracks == declared;
}

}  // namespace

MidiRepair FindRepair(const uint8_t* bytes, size_t count, uint64_t inputOffset) {
  MidiRepair repair;
  if (ChunksChainToTheEnd(bytes, count)) return repair;
  Search s;
  s.bytes = bytes;
  s.count = count;
  s.inputOffset = inputOffset;
  MidiWalk first;
  MidiWalk walk;
  WalkMidi(walk, bytes, count);
  const bool whole = WalksWhole(walk);
  // Only a file that breaks off is searched: one that is no MIDI file, or
  // is cut short, is not made whole by leaving bytes out.
  const Judgement judged = JudgeWalk(walk, false);
  if (!whole && judged.verdict == Verdict::Damaged) {
    s.walked = 0;
    repair.mended = SearchFrom(s, first, 0, 0);
    repair.leftOut = s.leftOut;
  }
  repair.walked = s.walked;
  if (!repair.mended && (!whole || walk.lengthsOff == 0)) return repair;
  const std::vector<uint8_t> kept = WithoutBlocks(bytes, count, repair.leftOut);
  MidiWalk lengths;
  lengths.lengthOff = &repair.lengths;
  WalkMidi(lengths, kept.data(), kept.size());
  repair.mended = repair.mended || !repair.lengths.empty();
  return repair;
}

std::vector<uint8_t> MendedBytes(const uint8_t* bytes, size_t count, const MidiRepair& repair) {
  std::vector<uint8_t> out = WithoutBlocks(bytes, count, repair.leftOut);
  for (const LengthOffTrack& track : repair.lengths) {
    for (size_t k = 0; k < 4; ++k) {
      out[track.fieldAt + k] = static_cast<uint8_t>(track.actual >> (24 - 8 * k));
    }
  }
  return out;
}
