// Owns the report of the files a run wrote (finds_report.h). Its columns:
//   name     the file's host path, as the shell opens it: from the directory
//            the program was started in when the output location was given
//            from there, else absolute; every component as the host spells it
//   offset   the input offset of its first byte (of its piece, for a song
//            converted from another format), in decimal
//   length   its length in bytes
//   verdict  complete, length-off, extra, damaged, cut or not-midi (or
//            unreadable); repaired for a file --repair mended
//   format   smf, mus, xmi, hmp, hmi or cmf; only in a converting run
//   member   the archive member of the input the find lies in, where the
//            input's directory names one
//   detail   why, and notes; empty for a complete file without notes; for
//            a file mended, what was left out and set right
// Every line after the header is a file or begins with "#": the pieces that
// did not convert, then the totals. What is read back (each file's verdict,
// the input's archive directory) comes from engine/finds_readback.h; this
// file only lays out the rows. The files come in input order, so one sweep
// over the archive's members names them all.
#include "app/finds_report.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/shell_quote.h"
#include "archive/archive_members.h"
#include "archive/member_sweep.h"
#include "engine/finds_readback.h"

namespace {

constexpr size_t ReadPiece = 64 * 1024;

// A report's field holds no tab and no line end.
std::string Field(std::string text) {
  for (char& ch : text) {
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = '?';
  }
  return text;
}

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The directory of the outputs as the shell reaches it from where the
// program was started, or absolute.
std::string ShellDir(const ReportPlace& place, const std::string& hostDir) {
  if (!place.relative || place.startDir.empty()) return hostDir;
  const std::filesystem::path relative =
      std::filesystem::path(hostDir).lexically_relative(place.startDir);
  if (relative.empty()) return hostDir;
  return relative == "." ? std::string() : relative.string();
}

}  // namespace

std::string FindsReport(const FindsRecord& finds, DosServices& dos, const ReportPlace& place) {
  const bool inputs = !finds.inputs.empty();
  std::string out =
      inputs ? "name\tinput\toffset\tlength\tverdict\t" : "name\toffset\tlength\tverdict\t";
  if (place.convert) out += "format\t";
  out += "member\tdetail\n";
  // A run over several streams named each find's member itself; a run
  // over one input names them from the input's directory.
  const ArchiveDirectory directory = finds.membersRecorded
                                         ? ArchiveDirectory{}
                                         : InputDirectory(dos, place.input, place.inputSize);
  MemberSweep members(directory);
  std::vector<uint8_t> buffer(ReadPiece);
  uint64_t bytes = 0;
  uint64_t complete = 0;
  uint64_t repaired = 0;
  uint64_t unnamed = 0;  // finds past the part of a tar's directory that was read
  const std::string dir = ShellDir(place, finds.hostDir);
  for (const WrittenFile& file : finds.files) {
    if (place.stop && place.stop()) return {};
    WrittenVerdict judged = JudgeWrittenFile(dos, file, buffer);
    if (!file.repaired.empty() && judged.complete) {
      judged = {"repaired", file.repaired, false};
      ++repaired;
    }
    const std::string name = dir.empty() ? file.hostName : dir + "/" + file.hostName;
    out += (place.terminal ? ShellQuotedName(name) : Field(name)) + "\t";
    if (inputs) {
      const std::string& input = finds.inputs.at(file.input);
      out += (place.terminal ? ShellQuotedName(input) : Field(input)) + "\t";
    }
    out += std::to_string(file.offset) + "\t" + std::to_string(file.length) + "\t" +
           judged.verdict + "\t";
    if (place.convert) out += std::string(MusicFormatName(file.format)) + "\t";
    const auto offset = static_cast<uint64_t>(file.offset);
    const std::string_view member =
        finds.membersRecorded ? std::string_view(file.member) : members.At(offset);
    if (member.empty() && directory.notRead != nullptr && directory.entriesNotRead == 0 &&
        offset >= directory.notReadFrom) {
      ++unnamed;
    }
    out += Field(std::string(member)) + "\t" + Field(judged.detail) + "\n";
    bytes += file.length;
    if (judged.complete) ++complete;
  }
  for (const RefusedPiece& piece : finds.refused) {
    out += "# not converted: " + std::string(MusicFormatName(piece.format)) +
           " piece at input offset " + std::to_string(piece.offset) + ": " + Field(piece.problem) +
           "\n";
  }
  if (finds.refusedCount > finds.refused.size()) {
    out += "# not converted: " + std::to_string(finds.refusedCount - finds.refused.size()) +
           " more pieces\n";
  }
  if (finds.budgetSpentAt >= 0) {
    out += "# not converted from input offset " + std::to_string(finds.budgetSpentAt) +
           " on: the converters looked at " + Counted(finds.budget, "byte", "bytes") +
           ", all a run allows\n";
  }
  for (const std::string& hint : finds.packedInputs) out += "# not searched: " + Field(hint) + "\n";
  out += "# " + Counted(finds.files.size(), "file", "files") + ", " +
         Counted(bytes, "byte", "bytes") + ", " + std::to_string(complete) + " complete";
  if (place.repair) out += ", " + std::to_string(repaired) + " repaired";
  if (place.convert)
    out += ", " + Counted(finds.refusedCount, "piece", "pieces") + " not converted";
  if (directory.notRead != nullptr && directory.entriesNotRead > 0) {
    out += ", " + Counted(directory.entriesNotRead, "member", "members") + " not named (" +
           directory.notRead + ")";
  } else if (unnamed > 0) {
    out += ", " + Counted(unnamed, "find", "finds") + " in members not named (" +
           directory.notRead + ")";
  }
  return out + "\n";
}
