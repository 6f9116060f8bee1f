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
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/program_end.h"
#include "engine/boundary_detector.h"
#include "engine/convert_step.h"
#include "engine/finds_readback.h"
#include "engine/input_streams.h"
#include "engine/window_summary.h"

namespace {

// At most this many blocks are passed over between two ends of a block:
// more than a read-ahead window holds even when every block is cut.
constexpr size_t FastRunBlocks = 512;

// What the unpacking said of a member or an archive it could not read,
// for the line that names it once the run is done.
void NoteProblem(ExtractRun& run) {
  const std::string& where = run.unpacking->ProblemPath();
  run.skipped.push_back(
      {run.inputHostPath + (where.empty() ? "" : "!/" + where), run.unpacking->Problem(), false});
}

// A member that ended before its end, its reason noted.
void NoteFailedMember(ExtractRun& run) {
  const auto* member = dynamic_cast<const MemberStream*>(run.stream.get());
  if (member != nullptr && member->Failed()) NoteProblem(run);
}

void EndInput(ExtractRun& run) {
  ExtractState& x = run.extract;
  // The input ended inside a MIDI file: the partial file is kept, with every
  // byte up to the end of the input, and closed (flushed) before the closing
  // line so that a failing close is still reported.
  if (x.outputOpen) {
    CloseOutput(run.Writer());
    x.outputOpen = false;
  }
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
  return run.In().AtEnd();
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
  const size_t available = run.In().BufferedAhead(ahead);
  std::array<uint16_t, FastRunBlocks> steps;  // what each block passed consumed
  size_t at = 0;
  size_t k = 0;
  bool tracked = false;
  const RunPass pass{inFile, ConvertingGoesOn(run), x.scanPath};
  // While searching, a window the thread reading ahead has summarized is
  // looked up there rather than read again here (window_summary.h). A
  // search is one run, so the map is looked up once.
  int64_t mapStart = 0;
  size_t mapCount = 0;
  const uint64_t* map = nullptr;
  const bool mapped =
      searching && run.In().WindowMap(mapStart, mapCount, map) && x.position >= mapStart;
  for (;;) {
    // Most blocks pass the cheap test, in runs; inside a file the one that
    // stops a run is decided in full, and the run goes on after it when
    // the file does not end in it. While searching it holds a header tag.
    const PassedRun passed =
        mapped ? SummaryRun(ahead, available, FastRunBlocks, pass, map,
                            static_cast<size_t>(x.position - mapStart), mapCount, steps.data())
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
  run.In().SkipBuffered(at);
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
  const int64_t data = std::min(run.In().DataFrom(x.position), x.inputSize);
  const int64_t blocks = (data - x.position) / BlockSize;
  if (blocks <= 0) return false;
  x.position += blocks * BlockSize;
  run.In().Seek(x.position);
  run.observer.PositionMoved(x);
  return true;
}

// The block loop over the open input, to its end or to ESC.
RunEnd SearchInput(ExtractRun& run) {
  ScanBlock& b = run.block;
  ExtractState& x = run.extract;
  RunObserver& observer = run.observer;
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
    if (b.writeTo < BlockSize || skip != 0) run.In().Seek(x.position);
    // Reads that met the end early (the input cut short while it is read)
    // end the run there as the end of the input does, end display and all.
    if (x.position < x.inputSize && run.In().AtEnd()) x.inputSize = x.position;
    observer.PositionMoved(x);
    if (StoppedOrAtEnd(run, end)) break;
  }
  EndInput(run);
  return end;
}

}  // namespace

RunEnd ExtractAll(ExtractRun& run) {
  ExtractState& x = run.extract;
  run.observer.RunStarting();
  // The names that the outputs may replace are those there as the run
  // begins: one that another run adds meanwhile is passed over.
  if (!run.settings.outputExt.empty()) {
    run.dos.HoldOutputNames(run.settings.outputDrive + run.settings.outputDir + "\\" +
                            run.settings.outputMask + run.settings.outputExt);
  }
  RunEnd end = RunEnd::Completed;
  // Over several streams the end of each is not the run's: the final
  // times wait for the last, shown once it is done.
  const bool several = run.listed || run.options.unpack;
  x.lastInput = !several;
  x.shownOverall = several;
  // Over several streams each find's member is named as it is found; the
  // report of one input names them from its directory.
  run.finds.membersRecorded = several;
  for (const RunInput& input : run.inputs) x.shownTotal += input.size;
  while (end == RunEnd::Completed && OpenInput(run)) {
    run.observer.InputOpened(x);
    end = SearchInput(run);
    NoteFailedMember(run);
  }
  if (several && end == RunEnd::Completed) {
    x.lastInput = true;
    x.shownAll = true;
    run.observer.PositionMoved(x);
  }
  run.observer.RunEnded(x);
  return end;
}

namespace {

// The next file of the run: the settings' input the first time, or the
// next of the list; false when none follows. A file of the list that
// cannot be opened is passed over with its reason.
bool OpenNextFile(ExtractRun& run) {
  ExtractState& x = run.extract;
  DosServices& dos = run.dos;
  if (!run.listed) {
    if (run.filesOpened++ > 0) return false;
    if (run.settings.inputPath.empty()) Fail(DosCode::FileNotFound, "OpenInput");
    x.input = dos.OpenReadOrStop(run.settings.inputPath, "OpenInput");
    run.inputHostPath = dos.HostPath(run.settings.inputPath);
    run.fileName = run.settings.inputName;
    x.shownTotal = run.fileBytes = dos.SizeOrStop(x.input, "OpenInput");
    return true;
  }
  for (;;) {
    // The one before it is done with: sixteen files at most are open.
    if (x.input != NoFile) dos.CloseOrStop(x.input, "OpenInput");
    x.input = NoFile;
    if (run.filesOpened >= run.inputs.size()) return false;
    x.inputAt = run.filesOpened++;
    const RunInput& next = run.inputs[x.inputAt];
    // Its bytes, and those of every file before it, count once it is
    // reached, read or passed over.
    x.shownBefore = run.bytesBefore;
    run.bytesBefore += next.size;
    FileId file = NoFile;
    if (dos.OpenHostRead(next.hostPath, file) == 0) {
      x.input = file;
      x.inputName = run.fileName = next.shownName;
      run.inputHostPath = next.hostPath;
      run.fileBytes = next.size;
      return true;
    }
    run.skipped.push_back(dos.LastFailure());
  }
}

// Whether the file opened last is an archive or a compressed stream, as
// its first bytes say, and whether it is a tar without compression (which
// a search as it stands reads whole).
struct FileKind {
  bool packed = false;
  bool plainTar = false;
};

FileKind KindOfFile(ExtractRun& run) {
  // A hole is no archive, and is read nowhere.
  if (run.dos.DataFrom(run.extract.input, 0) > 0) return {};
  std::vector<uint8_t> head(40 * 1024);
  size_t got = 0;
  if (run.dos.ReadAt(run.extract.input, 0, head.data(), head.size(), got) != 0) return {};
  return {LooksPacked(head.data(), got), PlainTar(head.data(), got)};
}

// Searched as it stands, a compressed archive or stream yields little or
// nothing: the run says so, and that --unpack searches what it holds. A
// zip behind other bytes (a self-extracting program) is not said to be:
// --unpack reads archives from their start.
void NoteWhatIsPacked(ExtractRun& run, bool packed) {
  if (!packed) return;
  const size_t members = run.naming.members.packedMembers;
  std::string what;
  if (members > 0) {
    what = std::to_string(members) + (members == 1
                                          ? " member is compressed: --unpack searches it"
                                          : " members are compressed: --unpack searches them");
  } else if (std::string_view(run.naming.members.kind) != "zip") {
    what = "a compressed archive or stream: --unpack searches what it holds";
  }
  if (what.empty()) return;
  if (run.options.keep) run.finds.packedInputs.push_back(run.inputHostPath + ": " + what);
  run.hints.push_back({run.inputHostPath, what, false});
}

}  // namespace

bool OpenInput(ExtractRun& run) {
  ExtractState& x = run.extract;
  const RunSettings& settings = run.settings;
  DosServices& dos = run.dos;
  if (run.filesOpened == 0) x.foundCount = 0;
  run.naming.member.clear();
  run.naming.sweep.reset();
  run.naming.members = {};
  for (;;) {
    if (run.unpacking) {
      if (run.unpacking->Next()) {
        if (run.unpacking->ProblemOnly()) {
          NoteProblem(run);
          continue;
        }
        run.stream = std::make_unique<MemberStream>(*run.unpacking, x.packedRead);
        run.naming.member = run.unpacking->Path();
        x.inputName = run.fileName + "!/" + run.naming.member;
        const int64_t size = run.unpacking->Size();
        // A size the member does not declare is known at its end.
        x.inputSize = size >= 0 ? size : INT64_MAX;
        break;
      }
      run.unpacking.reset();
    }
    if (!OpenNextFile(run)) return false;
    const FileKind kind = KindOfFile(run);
    if (kind.packed && run.options.unpack && run.options.archive != nullptr) {
      const FileId file = x.input;
      run.unpacking = std::make_unique<UnpackedMembers>(
          *run.options.archive,
          [&dos, file](uint8_t* bytes, size_t count) -> ptrdiff_t {
            return static_cast<ptrdiff_t>(dos.ReadOrStop(file, bytes, count, "ExtractAll"));
          },
          std::filesystem::path(run.inputHostPath).filename().string());
      continue;
    }
    run.stream = std::make_unique<FileStream>(dos, x.input);
    x.packedRead = -1;
    // The reads go on ahead while the blocks are decided and written.
    dos.ReadAhead(x.input, SearchSummaryMapper(run.options.convert, x.scanPath));
    x.inputSize = dos.SizeOrStop(x.input, "OpenInput");
    // What finds are named and listed after, and what of an archive is
    // compressed: a directory that cannot be read names none, and the
    // outputs are numbered.
    if (run.options.names || run.finds.membersRecorded || kind.packed) {
      run.naming.members = InputDirectory(dos, x.input, x.inputSize);
      run.naming.sweep = std::make_unique<MemberSweep>(run.naming.members);
    }
    NoteWhatIsPacked(run, kind.packed && !kind.plainTar);
    break;
  }
  // A member of no declared size allows for what its archive packs.
  AddStreamToBudget(run,
                    static_cast<uint64_t>(x.inputSize != INT64_MAX ? x.inputSize : run.fileBytes));
  x.headerFound = false;
  x.trackFound = false;
  x.finishFound = false;
  // A start offset outside the input is ignored: the search starts at 0.
  const int64_t start = run.options.startAt >= 0 ? run.options.startAt : settings.startOffset;
  x.position = 0;
  if (start >= 0 && start < x.inputSize) {
    x.position = start;
    run.stream->Seek(x.position);
  }
  return true;
}

void ReadBlock(ExtractRun& run) {
  ScanBlock& b = run.block;
  b.fillCount = static_cast<uint16_t>(run.In().Read(b.data.data(), BlockSize));
  b.writeTo = b.fillCount;
}
