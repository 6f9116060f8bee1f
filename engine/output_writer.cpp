// Owns the output writer: numbered output names, creation, the per-block
// write, closing and discarding, and the record of the files written
// (FindsRecord) when the run is to be listed. The open file and its name
// live in ExtractState.
#include <string>
#include <utility>

#include "app/context.h"
#include "screen/screen.h"

namespace {

constexpr size_t MaxNameLength = 255;
// Mask and number together are padded with zeros to at least this length.
constexpr size_t NamePartLength = 8;

}  // namespace

void OpenNextOutput(Context& c) {
  ExtractState& x = c.extract;
  const RunSettings& settings = c.settings;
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
  if (x.outputName.size() > MaxNameLength) Fail(DosCode::PathNotFound, "OpenNextOutput");
  x.output = c.dos.CreateOrStop(x.outputName, "OpenNextOutput");
  x.outputOpen = true;
  if (c.finds.keep) {
    // The header tag's "M" stands at writeFrom, where the detector found it.
    c.finds.open = {x.outputName, x.position + (c.block.writeFrom - 1), 0, false,
                    c.dos.OutputHostName(x.output)};
  }
  ShowFoundCount(c);
}

void WriteRange(Context& c) {
  ScanBlock& b = c.block;
  // Written straight from writeFrom: the same single write of the same bytes
  // as moving them down to position 1 first, without the move.
  if (b.writeFrom >= 1 && b.writeFrom <= b.writeTo) {
    const size_t count = static_cast<size_t>(b.writeTo - b.writeFrom + 1);
    c.dos.WriteOrStop(c.extract.output, b.data.data() + (b.writeFrom - 1), count, "WriteRange");
    c.finds.open.length += count;
  }
  b.writeFrom = 1;
}

void WritePassed(Context& c, const uint8_t* bytes, size_t count) {
  c.dos.WriteOrStop(c.extract.output, bytes, count, "WriteRange");
  c.finds.open.length += count;
}

void CloseOutput(Context& c) {
  c.dos.CloseOrStop(c.extract.output, "CloseOutput");
  c.extract.output = NoFile;
  if (c.finds.keep) {
    // The block loop closes a file in the block where its end was found; a
    // file closed without that is one the input ended inside.
    c.finds.open.endedByInput = !c.extract.finishFound;
    c.finds.files.push_back(std::move(c.finds.open));
  }
  c.finds.open = {};
}

void DiscardOutput(Context& c) {
  // The file this run wrote, not whatever has its name by now.
  c.dos.DiscardOrStop(c.extract.output, "DiscardOutput");
  c.extract.output = NoFile;
  c.finds.open = {};
}
