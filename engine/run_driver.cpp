// Owns the run driver: start-up, the set-up of the input, the block loop and
// the ESC poll. What the panel shows of them (status line, abort message,
// closing line) is drawn by screen/status_line.cpp.
//
// The loop reads one block of at most 512 bytes per turn, lets the detector
// find where MIDI files begin, go on and end, writes the open file's share of
// the block, and consumes the block only up to writeTo: when the detector cut
// the block before a signature that may run on, or a file ended inside it,
// the input steps back to position and the rest is read again as the next
// block. Nothing is allocated per block.
#include <algorithm>
#include <array>
#include <new>

#include "app/context.h"
#include "cli/cli.h"
#include "picker/picker.h"
#include "screen/screen.h"

namespace {

constexpr int EscapeKey = 27;
// At most this many blocks are passed over between two ends of a block:
// more than a read-ahead window holds even when every block is cut.
constexpr size_t FastRunBlocks = 512;

void EndRun(Context& c) {
  ExtractState& x = c.extract;
  // The input ended inside a MIDI file: the partial file is kept, with every
  // byte up to the end of the input, and closed (flushed) before the closing
  // line so that a failing close is still reported.
  if (x.outputOpen) {
    CloseOutput(c);
    x.outputOpen = false;
  }
  ShowClosingLine(c);
}

// The last steps of a block, or of a run of blocks: ESC ends the run, the
// partial output deleted; so does the end of the input.
bool AbortedOrAtEnd(Context& c) {
  ExtractState& x = c.extract;
  if (PollEscape(c)) {
    if (x.outputOpen) {
      DiscardOutput(c);
      x.outputOpen = false;
    }
    return true;
  }
  return c.dos.AtEnd(x.input);
}

// Shows each block passed over in the dump, as the walk shows each block
// it reads: whole, from where the one before it stopped being consumed.
// Blocks that lie back to back are shown together.
void ShowPassedDumps(Context& c, const uint8_t* ahead, const uint16_t* steps, size_t count) {
  size_t from = 0;
  size_t run = 0;
  size_t at = 0;
  for (size_t k = 0; k < count; ++k) {
    ++run;
    at += steps[k];
    if (steps[k] != BlockSize || k + 1 == count) {
      ShowBlockDumps(c, ahead + from, run);
      from = at;
      run = 0;
    }
  }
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
bool PassBlocks(Context& c) {
  ExtractState& x = c.extract;
  const bool searching = !x.outputOpen && !x.headerFound && !x.trackFound;
  const bool inFile = x.outputOpen && (x.headerFound || x.trackFound) && c.block.writeFrom == 1;
  if (x.finishFound || (!searching && !inFile)) return false;
  const uint8_t* ahead = nullptr;
  const size_t available = c.dos.BufferedAhead(x.input, ahead);
  std::array<uint16_t, FastRunBlocks> steps;  // what each block passed consumed
  size_t at = 0;
  size_t k = 0;
  bool tracked = false;
  for (;;) {
    // Most blocks pass the cheap test, in runs; inside a file the one that
    // stops a run is decided in full, and the run goes on after it when
    // the file does not end in it. While searching it holds a header tag.
    const PassedRun run = PlainRun(ahead + at, available - at, FastRunBlocks - k, inFile,
                                   x.scanPath, tracked, steps.data() + k);
    at += run.bytes;
    k += run.blocks;
    if (searching || k == FastRunBlocks || available - at < BlockSize) break;
    const uint16_t more = PassInFile(ahead + at, x.scanPath, tracked);
    if (more == 0) break;
    steps[k++] = more;
    at += more;
    if (k == FastRunBlocks) break;
  }
  if (at == 0) return false;
  if (c.settings.visualDump) ShowPassedDumps(c, ahead, steps.data(), k);
  if (inFile) {
    WritePassed(c, ahead, at);
    if (tracked) {
      x.headerFound = false;
      x.trackFound = true;
    }
    ShowStatus(c);
  }
  c.dos.SkipBuffered(x.input, at);
  x.position += static_cast<int64_t>(at);
  ShowPosition(c);
  ShowTimes(c);
  if (c.watcher != nullptr) c.watcher->BlockDone(c);
  return true;
}

}  // namespace

// Memory is taken only before the run (names of the directories looked
// at, the picker's listing); running out of it ends the program with its
// run-time error, as any failing operation does.
[[noreturn]] void RunExtraction(Context& c) try {
  // A read of an input that blocks returns on a signal; the signal ends the
  // run (or stops it, or redraws) there as it would between two blocks.
  c.dos.ActOnSignalsWith([&screen = c.screen] { screen.CheckSignals(); });
  c.screen.RestoreStartColours();
  SetCursorVisible(c, false);
  c.screen.SetTextColour(7);
  c.screen.SetBackColour(0);
  ParseParameters(c);
  c.extract.fastPath = true;
  ExtractAll(c);
} catch (const std::bad_alloc&) {
  HeapOverflow("RunExtraction");
}

// A run-time error during the run is reported where the closing line would
// stand, below the panel, not at whatever place of the panel was drawn last.
[[noreturn]] void ExtractAll(Context& c) try {
  ScanBlock& b = c.block;
  ExtractState& x = c.extract;
  DrawPanelFrame(c);
  OpenInput(c);
  DrawPanelText(c);
  for (;;) {
    if (x.fastPath && PassBlocks(c)) {
      if (AbortedOrAtEnd(c)) break;
      continue;
    }
    ReadBlock(c);
    ShowStatus(c);
    if (c.settings.visualDump) ShowBlockDump(c);
    if (!x.headerFound && !x.trackFound) ScanForHeader(c, 1);
    ShowStatus(c);
    if (x.headerFound || x.trackFound) ScanForEnd(c, b.writeFrom);
    ShowStatus(c);
    if (b.writeTo > b.fillCount) b.writeTo = b.fillCount;
    if (x.outputOpen) {
      WriteRange(c);
      if (x.finishFound) {
        CloseOutput(c);
        x.outputOpen = false;
        x.finishFound = false;
      }
    }
    x.position += b.writeTo;
    // A block consumed only in part is read again from the first byte not
    // consumed; after a full block consumed whole the input is already there.
    if (b.writeTo < BlockSize) c.dos.SeekOrStop(x.input, x.position, "ExtractAll");
    // Reads that met the end early (the input cut short while it is read)
    // end the run there as the end of the input does, end display and all.
    if (x.position < x.inputSize && c.dos.AtEnd(x.input)) x.inputSize = x.position;
    ShowPosition(c);
    ShowTimes(c);
    if (c.watcher != nullptr) c.watcher->BlockDone(c);
    if (AbortedOrAtEnd(c)) break;
  }
  EndRun(c);
  EndProgram(0);
} catch (const ProgramEnd& end) {
  if (!end.report.empty()) MoveBelowPanel(c);
  throw;
}

void OpenInput(Context& c) {
  ExtractState& x = c.extract;
  const RunSettings& settings = c.settings;
  if (settings.inputPath.empty()) Fail(DosCode::FileNotFound, "OpenInput");
  x.input = c.dos.OpenReadOrStop(settings.inputPath, "OpenInput");
  x.inputSize = c.dos.SizeOrStop(x.input, "OpenInput");
  x.headerFound = false;
  x.trackFound = false;
  x.finishFound = false;
  // A start offset outside the input is ignored: the search starts at 0.
  x.position = 0;
  if (settings.startOffset >= 0 && settings.startOffset < x.inputSize) {
    x.position = settings.startOffset;
    c.dos.SeekOrStop(x.input, x.position, "OpenInput");
  }
  x.foundCount = 0;
}

void ReadBlock(Context& c) {
  ScanBlock& b = c.block;
  b.fillCount = static_cast<uint16_t>(
      c.dos.ReadOrStop(c.extract.input, b.data.data(), BlockSize, "ReadBlock"));
  b.writeTo = b.fillCount;
}

bool PollEscape(Context& c) {
  TextScreen& screen = c.screen;
  while (screen.KeyWaiting()) {
    const int code = screen.GetKey();
    if (code == 0) {
      // The first half of an extended key: its scan code is no character,
      // even where it equals 27, so it is taken and dropped with it.
      if (screen.KeyWaiting()) screen.GetKey();
      continue;
    }
    if (code == EscapeKey) {
      ShowAbortMessage(c);
      Beep(c);
      return true;
    }
  }
  return false;
}
