// Owns the run driver: start-up, the set-up of the input, the block loop, the
// status line, the ESC poll and the closing line.
//
// The loop reads one block of at most 512 bytes per turn, lets the detector
// find where MIDI files begin, go on and end, writes the open file's share of
// the block, and consumes the block only up to writeTo: when the detector cut
// the block before a signature that may run on, or a file ended inside it,
// the input steps back to position and the rest is read again as the next
// block. Nothing is allocated per block.
#include "app/context.h"
#include "cli/cli.h"
#include "picker/picker.h"
#include "screen/screen.h"

namespace {

constexpr int StatusColumn = 65;
constexpr int StatusRow = 6;
constexpr int MessageColumn = 29;
constexpr int MessageRow = 6;
constexpr int EscapeKey = 27;
// At most this many blocks are passed over between two ends of a block.
constexpr size_t FastRunBlocks = 256;

void ShowStatusEntry(TextScreen& screen, uint8_t mark, unsigned colour, const char* text) {
  screen.SetTextColour(colour);
  screen.WriteChar(mark);
  screen.SetTextColour(7);
  screen.WriteChar(' ');
  screen.WriteText(text);
}

void EndRun(Context& c) {
  ExtractState& x = c.extract;
  // The input ended inside a MIDI file: the partial file is kept, with every
  // byte up to the end of the input, and closed (flushed) before the closing
  // line so that a failing close is still reported.
  if (x.outputOpen) {
    CloseOutput(c);
    x.outputOpen = false;
  }
  c.screen.MoveTo(1, c.settings.visualDump ? 19 : 10);
  RestoreCursorAndColours(c);
  c.screen.WriteText("Please, send me any bug reports. Thanx for using this software.\n\r");
  c.screen.WriteLineEnd();
}

}  // namespace

[[noreturn]] void RunExtraction(Context& c) {
  c.screen.RestoreStartColours();
  SetCursorVisible(c, false);
  c.screen.SetTextColour(7);
  c.screen.SetBackColour(0);
  ParseParameters(c);
  c.extract.fastPath = true;
  ExtractAll(c);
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
    if (x.fastPath && !x.outputOpen && !x.headerFound && !x.trackFound && !x.finishFound) {
      // Searching: the full blocks ahead in the read-ahead window that hold
      // nothing the header scan would act on are passed over in one run,
      // with the steps that end a block done once for the run. Between two
      // frames nobody sees the blocks in between, so the screens and the
      // files are those of the block by block walk. The block that stops
      // the run goes the ordinary way.
      const uint8_t* ahead = nullptr;
      size_t blocks = c.dos.BufferedAhead(x.input, ahead) / BlockSize;
      if (blocks > FastRunBlocks) blocks = FastRunBlocks;
      const size_t plain = blocks == 0 ? 0 : PlainBlocks(ahead, blocks);
      if (plain > 0) {
        if (c.settings.visualDump) ShowBlockDumps(c, ahead, plain);
        c.dos.SkipBuffered(x.input, plain * BlockSize);
        x.position += static_cast<int64_t>(plain * BlockSize);
        ShowPosition(c);
        ShowTimes(c);
        if (PollEscape(c)) break;  // no output is open
        if (c.dos.AtEnd(x.input)) break;
        if (plain == blocks) continue;
      }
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
    ShowPosition(c);
    ShowTimes(c);
    if (PollEscape(c)) {
      if (x.outputOpen) {
        DiscardOutput(c);
        x.outputOpen = false;
      }
      break;
    }
    if (c.dos.AtEnd(x.input)) break;
  }
  EndRun(c);
  EndProgram(0);
} catch (const ProgramEnd& end) {
  if (!end.report.empty()) c.screen.MoveTo(1, c.settings.visualDump ? 19 : 10);
  throw;
}

void OpenInput(Context& c) {
  ExtractState& x = c.extract;
  const RunSettings& s = c.settings;
  if (s.inputPath.empty()) Fail(DosCode::FileNotFound, "OpenInput");
  x.input = c.dos.OpenReadOrStop(s.inputPath, "OpenInput");
  x.inputSize = c.dos.SizeOrStop(x.input, "OpenInput");
  x.headerFound = false;
  x.trackFound = false;
  x.finishFound = false;
  // A start offset outside the input is ignored: the search starts at 0.
  x.position = 0;
  if (s.startOffset >= 0 && s.startOffset < x.inputSize) {
    x.position = s.startOffset;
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

void StatusEntry::DrawLate(TextScreen& screen) {
  screen.MoveTo(StatusColumn, StatusRow);
  ShowStatusEntry(screen, mark, colour, text);
}

void ShowStatus(Context& c) {
  ExtractState& x = c.extract;
  const int set = int{x.headerFound} + int{x.trackFound} + int{x.finishFound};
  if (set == 0) return;
  TextScreen& screen = c.screen;
  screen.MoveTo(StatusColumn, StatusRow);
  if (set > 1) {
    if (x.headerFound) ShowStatusEntry(screen, 0xFB, 12, "Start found ");
    if (x.trackFound) ShowStatusEntry(screen, 0xFE, 14, "Track found ");
    if (x.finishFound) ShowStatusEntry(screen, 0x04, 10, "Finish found");
    return;
  }
  // One entry, as between blocks there always is: it covers the last one
  // whole, so it may wait until it can be seen. The cursor and the colours
  // are left as writing it leaves them.
  StatusEntry& entry = x.status;
  if (x.headerFound) {
    entry.mark = 0xFB;
    entry.colour = 12;
    entry.text = "Start found ";
  } else if (x.trackFound) {
    entry.mark = 0xFE;
    entry.colour = 14;
    entry.text = "Track found ";
  } else {
    entry.mark = 0x04;
    entry.colour = 10;
    entry.text = "Finish found";
  }
  if (screen.DrawLate(entry)) return;
  screen.SetTextColour(7);
  screen.MoveTo(StatusColumn + 14, StatusRow);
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
      screen.MoveTo(MessageColumn, MessageRow);
      screen.SetTextColour(12);
      screen.WriteText("ESC: process aborted");
      screen.SetTextColour(7);
      Beep(c);
      return true;
    }
  }
  return false;
}
