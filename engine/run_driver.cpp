// Owns the run driver (run_driver.h): the set-up of the input, the block
// loop and the end of the run.
//
// The loop reads one block of at most 512 bytes per turn, lets the detector
// find where MIDI files begin, go on and end, writes the open file's share of
// the block, and consumes the block only up to writeTo: when the detector cut
// the block before a signature that may run on, or a file ended inside it,
// the input steps back to position and the rest is read again as the next
// block. Nothing is allocated per block.
#include "engine/run_driver.h"

#include <algorithm>
#include <array>

#include "base/program_end.h"
#include "engine/boundary_detector.h"
#include "engine/convert_step.h"
#include "engine/window_summary.h"

namespace {

// At most this many blocks are passed over between two ends of a block:
// more than a read-ahead window holds even when every block is cut.
constexpr size_t FastRunBlocks = 512;

void EndRun(ExtractRun& run) {
  ExtractState& x = run.extract;
  // The input ended inside a MIDI file: the partial file is kept, with every
  // byte up to the end of the input, and closed (flushed) before the closing
  // line so that a failing close is still reported.
  if (x.outputOpen) {
    CloseOutput(run.Writer());
    x.outputOpen = false;
  }
  run.observer.RunEnded(x);
}

// The last steps of a block, or of a run of blocks: ESC ends the run, the
// partial output deleted; so does the end of the input.
bool StoppedOrAtEnd(ExtractRun& run, RunEnd& end) {
  ExtractState& x = run.extract;
  if (run.observer.StopWanted()) {
    if (x.outputOpen) {
      DiscardOutput(run.Writer());
      x.outputOpen = false;
    }
    end = RunEnd::Aborted;
    return true;
  }
  return run.dos.AtEnd(x.input);
}

// Passes over the full blocks ahead in the read-ahead window that neither
// begin nor end a file, the steps that end a block done once for the run:
// while searching, blocks without a header tag; inside a file, blocks in
// which it does not end, their bytes written with one write. A block cut
// before a signature that may run on is passed as well, and the next one
// read from the cut, as the walk reads it. Between two frames nobody sees
// the blocks in between, so the screens and the files are those of the
// block by block walk. The block that stops the run goes the ordinary
// way. True when any block was passed over; ESC and the end of the input
// are then for the caller to test.
bool PassBlocks(ExtractRun& run) {
  ExtractState& x = run.extract;
  const bool searching = !x.outputOpen && !x.headerFound && !x.trackFound;
  const bool inFile = x.outputOpen && (x.headerFound || x.trackFound) && run.block.writeFrom == 1;
  if (x.finishFound || (!searching && !inFile)) return false;
  const uint8_t* ahead = nullptr;
  const size_t available = run.dos.BufferedAhead(x.input, ahead);
  std::array<uint16_t, FastRunBlocks> steps;  // what each block passed consumed
  size_t at = 0;
  size_t k = 0;
  bool tracked = false;
  for (;;) {
    // Most blocks pass the cheap test, in runs; inside a file the one that
    // stops a run is decided in full, and the run goes on after it when
    // the file does not end in it. While searching it holds a header tag.
    const RunPass pass{inFile, ConvertingGoesOn(run), x.scanPath};
    // While searching, a window the thread reading ahead has summarized is
    // looked up there rather than read again here (window_summary.h).
    int64_t mapStart = 0;
    size_t mapCount = 0;
    const uint64_t* map = nullptr;
    const bool mapped = searching && run.dos.WindowMap(x.input, mapStart, mapCount, map) &&
                        x.position + static_cast<int64_t>(at) >= mapStart;
    const PassedRun passed =
        mapped ? SummaryRun(ahead + at, available - at, FastRunBlocks - k, pass, map,
                            static_cast<size_t>(x.position + static_cast<int64_t>(at) - mapStart),
                            mapCount, steps.data() + k)
               : PlainRun(ahead + at, available - at, FastRunBlocks - k, pass, tracked,
                          steps.data() + k);
    at += passed.bytes;
    k += passed.blocks;
    if (searching || k == FastRunBlocks || available - at < BlockSize) break;
    const uint16_t more = PassInFile(ahead + at, x.scanPath, tracked);
    if (more == 0) break;
    steps[k++] = more;
    at += more;
    if (k == FastRunBlocks) break;
  }
  if (at == 0) return false;
  run.observer.BlocksPassed(ahead, steps.data(), k);
  if (inFile) {
    WritePassed(run.Writer(), ahead, at);
    if (tracked) {
      x.headerFound = false;
      x.trackFound = true;
    }
    run.observer.StatusChanged(x);
  }
  run.dos.SkipBuffered(x.input, at);
  x.position += static_cast<int64_t>(at);
  run.observer.PositionMoved(x);
  return true;
}

// While searching, the whole blocks of a hole that the file system reports
// are passed over unread: each would be 512 zeros, consumed whole, so the
// blocks after the hole begin where they would have begun. A signature that
// ends in the hole is still found, in the block read before it; inside a
// file and with the dump every block is read.
bool PassHole(ExtractRun& run) {
  ExtractState& x = run.extract;
  if (x.outputOpen || x.headerFound || x.trackFound || x.finishFound || run.settings.visualDump) {
    return false;
  }
  const int64_t data = std::min(run.dos.DataFrom(x.input, x.position), x.inputSize);
  const int64_t blocks = (data - x.position) / BlockSize;
  if (blocks <= 0) return false;
  x.position += blocks * BlockSize;
  run.dos.SeekOrStop(x.input, x.position, "ExtractAll");
  run.observer.PositionMoved(x);
  return true;
}

}  // namespace

RunEnd ExtractAll(ExtractRun& run) {
  ScanBlock& b = run.block;
  ExtractState& x = run.extract;
  RunObserver& observer = run.observer;
  observer.RunStarting();
  OpenInput(run);
  observer.InputOpened(x);
  RunEnd end = RunEnd::Completed;
  for (;;) {
    if (run.options.fastPath && PassHole(run)) {
      if (StoppedOrAtEnd(run, end)) break;
      continue;
    }
    if (run.options.fastPath && PassBlocks(run)) {
      if (StoppedOrAtEnd(run, end)) break;
      continue;
    }
    ReadBlock(run);
    observer.BlockRead(b);
    uint64_t skip = 0;
    if (!x.headerFound && !x.trackFound) {
      ScanForHeader(b, x, 1);
      if (ConvertingGoesOn(run) && !x.outputOpen) {
        // A piece before the header, or before the block's end, comes first
        // in the input; a header inside it is no file.
        const TakenPiece piece =
            TakePiece(run, x.headerFound ? static_cast<uint16_t>(b.writeFrom - 1) : b.fillCount);
        if (piece.at != 0) {
          x.headerFound = false;
          b.fillCount = b.writeTo = static_cast<uint16_t>(piece.at - 1);
          skip = piece.extent;
        }
      }
      if (x.headerFound && !x.outputOpen) {
        OpenNextOutput(run.Writer());
        observer.OutputOpened(x);
      }
    }
    if (x.headerFound || x.trackFound) ScanForEnd(b, x, b.writeFrom);
    // Once a block, with what both scans decided: a flag the header scan
    // set and the end scan cleared again would be drawn over in the same
    // block.
    observer.StatusChanged(x);
    if (b.writeTo > b.fillCount) b.writeTo = b.fillCount;
    if (x.outputOpen) {
      WriteRange(run.Writer());
      if (x.finishFound) {
        CloseOutput(run.Writer());
        x.outputOpen = false;
        x.finishFound = false;
      }
    }
    x.position += b.writeTo + static_cast<int64_t>(skip);
    // A block consumed only in part is read again from the first byte not
    // consumed, and the block after a converted piece from its end; after a
    // full block consumed whole the input is already there.
    if (b.writeTo < BlockSize || skip != 0) run.dos.SeekOrStop(x.input, x.position, "ExtractAll");
    // Reads that met the end early (the input cut short while it is read)
    // end the run there as the end of the input does, end display and all.
    if (x.position < x.inputSize && run.dos.AtEnd(x.input)) x.inputSize = x.position;
    observer.PositionMoved(x);
    if (StoppedOrAtEnd(run, end)) break;
  }
  EndRun(run);
  return end;
}

void OpenInput(ExtractRun& run) {
  ExtractState& x = run.extract;
  const RunSettings& settings = run.settings;
  DosServices& dos = run.dos;
  if (settings.inputPath.empty()) Fail(DosCode::FileNotFound, "OpenInput");
  x.input = dos.OpenReadOrStop(settings.inputPath, "OpenInput");
  // The reads go on ahead while the blocks are decided and written.
  dos.ReadAhead(x.input, SearchSummaryMapper(run.options.convert, x.scanPath));
  x.inputSize = dos.SizeOrStop(x.input, "OpenInput");
  x.headerFound = false;
  x.trackFound = false;
  x.finishFound = false;
  // A start offset outside the input is ignored: the search starts at 0.
  const int64_t start = run.options.startAt >= 0 ? run.options.startAt : settings.startOffset;
  x.position = 0;
  if (start >= 0 && start < x.inputSize) {
    x.position = start;
    dos.SeekOrStop(x.input, x.position, "OpenInput");
  }
  x.foundCount = 0;
}

void ReadBlock(ExtractRun& run) {
  ScanBlock& b = run.block;
  b.fillCount = static_cast<uint16_t>(
      run.dos.ReadOrStop(run.extract.input, b.data.data(), BlockSize, "ReadBlock"));
  b.writeTo = b.fillCount;
}
