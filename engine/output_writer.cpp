// Owns the output writer (output_writer.h): numbered output names,
// creation, the per-block write, closing and discarding, and the record of
// the files written.
#include "engine/output_writer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "base/program_end.h"

namespace {

constexpr size_t MaxNameLength = 255;
// Mask and number together are padded with zeros to at least this length.
constexpr size_t NamePartLength = 8;
// A member's name is cut to this many bytes: room for a suffix and an
// extension within the host's 255 of a name.
constexpr size_t MemberBaseBytes = 200;

// What the DOS rules count of a name in the output directory.
size_t Counted(const OutputWriter& w, const std::string& leaf) {
  return w.settings.outputDirCounted + 1 + leaf.size();
}

std::string InOutputDir(const OutputWriter& w, const std::string& leaf) {
  return w.settings.outputDrive + w.settings.outputDir + "\\" + leaf;
}

// The mask and the next number: at least the found count, and past every
// number given before.
std::string NumberedLeaf(OutputWriter& w) {
  const RunSettings& settings = w.settings;
  w.naming.number = std::max(w.naming.number + 1, w.extract.foundCount);
  std::string number = std::to_string(w.naming.number);
  if (settings.outputMask.size() + number.size() < NamePartLength) {
    number.insert(0, NamePartLength - settings.outputMask.size() - number.size(), '0');
  }
  const std::string leaf = settings.outputMask + number + settings.outputExt;
  // Cut to 255 characters, the name would no longer be the mask and the
  // number: two finds could share it, or the cut could end inside the
  // directory and name a file beside it. It is refused as too long a path.
  // Only what the DOS rules count counts: a current directory nested deeper
  // than DOS could, or a host absolute path, is bounded by the host alone.
  if (Counted(w, leaf) > MaxNameLength) Fail(DosCode::PathNotFound, "OpenNextOutput");
  return leaf;
}

// The member the find at offset lies in: the input stream's own, or the
// one the input's directory names.
std::string MemberOf(const OutputWriter& w, int64_t offset) {
  if (!w.naming.member.empty()) return w.naming.member;
  if (!w.naming.sweep) return {};
  return std::string(w.naming.sweep->At(static_cast<uint64_t>(offset)));
}

// A member's name as a name of the host: its last component, without its
// extension, every byte that a path or a DOS name gives a meaning to (and
// every control byte) made "_", a leading dot too; other bytes kept, so
// the host's spelling stays. Empty when nothing is left.
std::string MemberBase(std::string_view member) {
  const size_t slash = member.find_last_of("/\\");
  if (slash != std::string_view::npos) member.remove_prefix(slash + 1);
  const size_t dot = member.rfind('.');
  if (dot != std::string_view::npos && dot > 0) member = member.substr(0, dot);
  std::string base;
  for (const char ch : member) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool special = byte < 0x20 || byte == 0x7F ||
                         std::string_view(":*?\"<>|").find(ch) != std::string_view::npos;
    base += special ? '_' : ch;
  }
  if (!base.empty() && base[0] == '.') base[0] = '_';
  if (base.size() > MemberBaseBytes) {
    size_t cut = MemberBaseBytes;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base;
}

std::string Capitals(std::string text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return text;
}

// The member's name with the mask's extension, or with "-2", "-3", ...
// before it where this run gave the name already: the first that is
// neither, or "" for a find in no member (or one the rules cannot name).
std::string MemberLeaf(OutputWriter& w, int64_t offset, unsigned& suffix) {
  const std::string base = MemberBase(MemberOf(w, offset));
  if (base.empty()) return {};
  for (;; ++suffix) {
    const std::string leaf =
        base + (suffix > 1 ? "-" + std::to_string(suffix) : "") + w.settings.outputExt;
    if (Counted(w, leaf) > MaxNameLength) return {};
    if (!w.naming.made.contains(Capitals(leaf))) return leaf;
  }
}

// The name of the find at offset, after its member where the run names
// so, else numbered; suffix is where a member's suffixes go on from.
std::string LeafFor(OutputWriter& w, int64_t offset, unsigned& suffix) {
  if (w.options.names) {
    std::string leaf = MemberLeaf(w, offset, suffix);
    if (!leaf.empty()) return leaf;
  }
  return NumberedLeaf(w);
}

// The next output, for a find whose first byte is at offset.
void OpenOutputAt(OutputWriter& w, int64_t offset) {
  ExtractState& x = w.extract;
  ++x.foundCount;
  w.naming.openAt = offset;
  unsigned suffix = 1;
  x.outputName = InOutputDir(w, LeafFor(w, offset, suffix));
  x.output = w.dos.CreateOrStop(x.outputName, "OpenNextOutput", !w.options.noClobber);
  x.outputOpen = true;
  if (w.options.keep) {
    w.finds.open = {};
    w.finds.open.name = x.outputName;
    w.finds.open.offset = offset;
    w.finds.open.hostName = w.dos.OutputHostName(x.output);
    if (w.finds.membersRecorded) w.finds.open.member = MemberOf(w, offset);
    w.finds.open.input = x.inputAt;
    if (w.finds.hostDir.empty()) w.finds.hostDir = w.dos.OutputHostDir();
  }
}

}  // namespace

void OpenNextOutput(OutputWriter w) {
  // The header tag's "M" stands at writeFrom, where the detector found it.
  OpenOutputAt(w, w.extract.position + (w.block.writeFrom - 1));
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
  ExtractState& x = w.extract;
  // Another file took the name meanwhile: it is left alone, and the output
  // takes the next name the link finds free.
  unsigned suffix = 1;
  while (!w.dos.CloseOutputOrStop(x.output, "CloseOutput")) {
    if (w.options.names) w.naming.made.insert(Capitals(w.dos.OutputHostName(x.output)));
    ++suffix;
    x.outputName = InOutputDir(w, LeafFor(w, w.naming.openAt, suffix));
    w.dos.RenameOutputOrStop(x.output, x.outputName, "CloseOutput");
    if (w.options.keep) {
      w.finds.open.name = x.outputName;
      w.finds.open.hostName = w.dos.OutputHostName(x.output);
    }
  }
  if (w.options.names)
    w.naming.made.insert(Capitals(x.outputName.substr(x.outputName.rfind('\\') + 1)));
  x.output = NoFile;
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
  OpenOutputAt(w, offset);
  if (w.options.keep) w.finds.open.format = format;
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
