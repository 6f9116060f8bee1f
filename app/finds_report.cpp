// Owns the report of the files a run wrote (finds_report.h). Its columns:
//   name     the DOS name the file was written under
//   offset   the input offset of its first byte, in decimal
//   length   its length in bytes
//   verdict  complete, extra, cut or not-midi (or unreadable)
//   detail   why, and notes; empty for a complete file without notes
// and a last line "N files", "", total bytes, "K complete", "". Files are read
// back from the host in pieces, so a file of any size is judged in bounded
// memory.
#include "app/finds_report.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/midi_verdict.h"

namespace {

constexpr size_t ReadPiece = 64 * 1024;

// The verdict's name and detail of one written file, or "unreadable" and
// the reason it could not be read back.
std::pair<std::string, std::string> JudgeWrittenFile(DosServices& dos, const WrittenFile& file,
                                                     std::vector<uint8_t>& buffer) {
  // Where it was written, not whatever the directory's path names by now.
  const int fd = dos.OpenClosedOutput(file.hostName);
  if (fd < 0) return {"unreadable", std::strerror(errno)};
  MidiWalk walk;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return {"unreadable", std::strerror(error)};
    }
    if (n == 0) break;
    WalkMidi(walk, buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  const Judgement j = JudgeWalk(walk, file.endedByInput);
  return {VerdictName(j.verdict), j.reason};
}

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string FindsReport(const FindsRecord& finds, DosServices& dos) {
  std::string out = "name\toffset\tlength\tverdict\tdetail\n";
  std::vector<uint8_t> buffer(ReadPiece);
  uint64_t bytes = 0;
  uint64_t complete = 0;
  for (const WrittenFile& file : finds.files) {
    const auto [verdict, detail] = JudgeWrittenFile(dos, file, buffer);
    out += file.name + "\t" + std::to_string(file.offset) + "\t" + std::to_string(file.length) +
           "\t" + verdict + "\t" + detail + "\n";
    bytes += file.length;
    if (verdict == VerdictName(Verdict::Complete)) ++complete;
  }
  out += Counted(finds.files.size(), "file", "files") + "\t\t" + std::to_string(bytes) + "\t" +
         std::to_string(complete) + " complete\t\n";
  return out;
}
