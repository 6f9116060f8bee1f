// Owns the report of the files a run wrote (finds_report.h). Its columns:
//   name     the file's host path, as the shell opens it: from the directory
//            the program was started in when the output location was given
//            from there, else absolute; every component as the host spells it
//   offset   the input offset of its first byte (of its piece, for a song
//            converted from another format), in decimal
//   length   its length in bytes
//   verdict  complete, extra, cut or not-midi (or unreadable)
//   format   smf, mus, xmi, hmp, hmi or cmf; only in a converting run
//   member   the archive member of the input the find lies in, where the
//            input's directory names one
//   detail   why, and notes; empty for a complete file without notes
// Every line after the header is a file or begins with "#": the pieces that
// did not convert, then the totals. Files are read back from the host in
// pieces, so a file of any size is judged in bounded memory.
#include "app/finds_report.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "archive/archive_members.h"
#include "formats/midi_verdict.h"

namespace {

constexpr size_t ReadPiece = 64 * 1024;
// What a further file's header begins with: "MThd" and the length 6.
constexpr std::array<uint8_t, 8> InnerHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
// The further headers of one file that are walked from, at most: a
// program's code may hold many that are no music.
constexpr size_t InnerHeadersTried = 16;

struct Judged {
  std::string verdict;
  std::string detail;
  bool complete = false;
};

// Reads the file at fd to its end, walked from offset from; the offsets of
// the first further headers at or after 1 are noted in inner, when given.
// 0, or the errno of a failed read.
int WalkFile(int fd, uint64_t from, MidiWalk& walk, std::vector<uint8_t>& buffer,
             std::vector<uint64_t>* inner) {
  uint64_t at = 0;
  // The last bytes of the piece before, so that a header across two reads
  // is seen.
  std::array<uint8_t, InnerHeader.size() - 1> carry{};
  size_t carried = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    const auto got = static_cast<size_t>(n);
    if (at + got > from) {
      const size_t skip = at >= from ? 0 : static_cast<size_t>(from - at);
      WalkMidi(walk, buffer.data() + skip, got - skip);
    }
    if (inner != nullptr && inner->size() < InnerHeadersTried) {
      std::vector<uint8_t> seam(carry.begin(),
                                carry.begin() + static_cast<std::ptrdiff_t>(carried));
      seam.insert(seam.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
      const uint64_t seamStart = at - carried;
      for (size_t k = 0; k + InnerHeader.size() <= seam.size(); ++k) {
        if (seamStart + k == 0) continue;
        if (std::memcmp(seam.data() + k, InnerHeader.data(), InnerHeader.size()) == 0) {
          inner->push_back(seamStart + k);
          if (inner->size() == InnerHeadersTried) break;
        }
      }
      carried = std::min(carry.size(), seam.size());
      std::memcpy(carry.data(), seam.data() + (seam.size() - carried), carried);
    }
    at += got;
  }
}

// The verdict's name and detail of one written file, or "unreadable" and
// the reason it could not be read back. A file that is not complete and
// holds a further header names that header's input offset and what the
// walk from there says, so that a run can start there: the first from
// which the rest is complete, else the first of them.
Judged JudgeWrittenFile(DosServices& dos, const WrittenFile& file, std::vector<uint8_t>& buffer) {
  // Where it was written, not whatever the directory's path names by now.
  const int fd = dos.OpenClosedOutput(file.hostName);
  if (fd < 0) return {"unreadable", std::strerror(errno)};
  MidiWalk walk;
  std::vector<uint64_t> inner;
  int error = WalkFile(fd, 0, walk, buffer, &inner);
  if (error != 0) {
    ::close(fd);
    return {"unreadable", std::strerror(error)};
  }
  const Judgement j = JudgeWalk(walk, file.endedByInput);
  Judged judged{VerdictName(j.verdict), j.reason, j.verdict == Verdict::Complete};
  std::string named;
  for (const uint64_t at : judged.complete ? std::vector<uint64_t>{} : inner) {
    MidiWalk rest;
    error = WalkFile(fd, at, rest, buffer, nullptr);
    std::string there = "unreadable";
    bool whole = false;
    if (error == 0) {
      const Judgement k = JudgeWalk(rest, file.endedByInput);
      whole = k.verdict == Verdict::Complete;
      there = VerdictName(k.verdict);
      if (!k.reason.empty()) there += ": " + k.reason;
    }
    const std::string text = "a further header at input offset " +
                             std::to_string(file.offset + static_cast<int64_t>(at)) +
                             " (from there " + there + ")";
    if (named.empty() || whole) named = text;
    if (whole) break;
  }
  if (!named.empty()) {
    if (!judged.detail.empty()) judged.detail += "; ";
    judged.detail += named;
  }
  ::close(fd);
  return judged;
}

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

// The input's directory, read within its size as the run saw it; a read
// that fails gives fewer members, never an error.
ArchiveDirectory InputDirectory(DosServices& dos, const ReportPlace& place) {
  if (place.input == NoFile || place.inputSize <= 0) return {};
  return ReadArchiveDirectory(
      [&dos, input = place.input](uint64_t offset, uint8_t* bytes, size_t count) -> size_t {
        size_t done = 0;
        if (dos.ReadAt(input, static_cast<int64_t>(offset), bytes, count, done) != 0) return 0;
        return done;
      },
      static_cast<uint64_t>(place.inputSize));
}

}  // namespace

std::string FindsReport(const FindsRecord& finds, DosServices& dos, const ReportPlace& place) {
  std::string out = "name\toffset\tlength\tverdict\t";
  if (place.convert) out += "format\t";
  out += "member\tdetail\n";
  const ArchiveDirectory directory = InputDirectory(dos, place);
  std::vector<uint8_t> buffer(ReadPiece);
  uint64_t bytes = 0;
  uint64_t complete = 0;
  const std::string dir = ShellDir(place, finds.hostDir);
  for (const WrittenFile& file : finds.files) {
    const Judged judged = JudgeWrittenFile(dos, file, buffer);
    const std::string name = dir.empty() ? file.hostName : dir + "/" + file.hostName;
    out += Field(name) + "\t" + std::to_string(file.offset) + "\t" + std::to_string(file.length) +
           "\t" + judged.verdict + "\t";
    if (place.convert) out += std::string(MusicFormatName(file.format)) + "\t";
    out += std::string(MemberHolding(directory, static_cast<uint64_t>(file.offset))) + "\t" +
           Field(judged.detail) + "\n";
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
  out += "# " + Counted(finds.files.size(), "file", "files") + ", " +
         Counted(bytes, "byte", "bytes") + ", " + std::to_string(complete) + " complete";
  if (place.convert)
    out += ", " + Counted(finds.refusedCount, "piece", "pieces") + " not converted";
  return out + "\n";
}
