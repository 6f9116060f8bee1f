// Owns the output writer (output_writer.h): numbered output names,
// creation, the per-block write, closing and discarding, and the record of
// the files written.
#include "engine/output_writer.h"

#include <string>
#include <utility>

#include "base/program_end.h"

namespace {

constexpr size_t MaxNameLength = 255;
// Mask and number together are padded with zeros to at least this length.
constexpr size_t NamePartLength = 8;

}  // namespace

void OpenNextOutput(OutputWriter w) {
  ExtractState& x = w.extract;
  const RunSettings& settings = w.settings;
  ++x.foundCount;
  std::string number = std::to_string(x.foundCount);
  if (settings.outputMask.size() + number.size() < NamePartLength) {
    number.insert(0, NamePartLength - settings.outputMask.size() - number.size(), '0');
  }
  x.outputName = settings.outputDrive + settings.outputDir + "\\" + settings.outputMask + number +
                 settings.outputExt;
  // Cut to 255 characters, the name would no longer be the mask and the
  // number: two finds could share it, or the cut could end inside the
  // directory and name a file beside it. It is refused as too long a path.
  // Only what the DOS rules count counts: a current directory nested deeper
  // than DOS could, or a host absolute path, is bounded by the host alone.
  const size_t counted = settings.outputDirCounted + 1 + settings.outputMask.size() +
                         number.size() + settings.outputExt.size();
  if (counted > MaxNameLength) Fail(DosCode::PathNotFound, "OpenNextOutput");
  x.output = w.dos.CreateOrStop(x.outputName, "OpenNextOutput");
  x.outputOpen = true;
  if (w.options.keep) {
    // The header tag's "M" stands at writeFrom, where the detector found it.
    w.finds.open = {};
    w.finds.open.name = x.outputName;
    w.finds.open.offset = x.position + (w.block.writeFrom - 1);
    w.finds.open.hostName = w.dos.OutputHostName(x.output);
    if (w.finds.hostDir.empty()) w.finds.hostDir = w.dos.OutputHostDir();
  }
}

void WriteRange(OutputWriter w) {
  ScanBlock& b = w.block;
  // Written straight from writeFrom: the same single write of the same bytes
  // as moving them down to position 1 first, without the move.
  if (b.writeFrom >= 1 && b.writeFrom <= b.writeTo) {
    const size_t count = static_cast<size_t>(b.writeTo - b.writeFrom + 1);
    w.dos.WriteOrStop(w.extract.output, b.data.data() + (b.writeFrom - 1), count, "WriteRange");
    w.finds.open.length += count;
  }
  b.writeFrom = 1;
}

void WritePassed(OutputWriter w, const uint8_t* bytes, size_t count) {
  w.dos.WriteOrStop(w.extract.output, bytes, count, "WriteRange");
  w.finds.open.length += count;
}

namespace {

void Close(OutputWriter& w, bool endedByInput) {
  w.dos.CloseOrStop(w.extract.output, "CloseOutput");
  w.extract.output = NoFile;
  if (w.options.keep) {
    w.finds.open.endedByInput = endedByInput;
    w.finds.files.push_back(std::move(w.finds.open));
  }
  w.finds.open = {};
}

}  // namespace

void CloseOutput(OutputWriter w) {
  // The block loop closes a file in the block where its end was found; a
  // file closed without that is one the input ended inside.
  Close(w, !w.extract.finishFound);
}

void OpenSong(OutputWriter w, int64_t offset, MusicFormat format) {
  OpenNextOutput(w);
  if (w.options.keep) {
    w.finds.open.offset = offset;
    w.finds.open.format = format;
  }
}

void CloseSong(OutputWriter w, const std::string& cut, const std::string& note) {
  if (w.options.keep) {
    w.finds.open.cut = cut;
    w.finds.open.note = note;
  }
  Close(w, false);
  w.extract.outputOpen = false;
}

void DiscardOutput(OutputWriter w) {
  // The file this run wrote, not whatever has its name by now.
  w.dos.DiscardOrStop(w.extract.output, "DiscardOutput");
  w.extract.output = NoFile;
  w.finds.open = {};
}
