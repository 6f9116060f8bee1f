// Owns the mending of the files a run wrote (finds_repair.h). A file is read
// back from where it was written, never from the input: what it holds is
// what the run copied, and its first byte's input offset places the blocks
// of the file system the input is an image of.
#include "app/finds_repair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/program_exit.h"
#include "formats/midi_repair.h"

namespace {

// The whole file at fd, or false when it cannot be read or is too long.
bool ReadWhole(int fd, std::vector<uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > MaxMendedFile) {
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What was done, in the input's offsets and the tracks' numbers.
std::string Told(const WrittenFile& file, const MidiRepair& repair) {
  std::string text;
  const auto join = [&text](const std::string& part) {
    if (!text.empty()) text += "; ";
    text += part;
  };
  for (const LeftOutBlock& block : repair.leftOut) {
    const uint64_t from = static_cast<uint64_t>(file.offset) + block.at;
    join("input bytes " + std::to_string(from) + " to " + std::to_string(from + block.length - 1) +
         " left out");
  }
  for (const LengthOffTrack& track : repair.lengths) {
    join("track " + std::to_string(track.track) + "'s length set from " +
         std::to_string(track.declared) + " to " + std::to_string(track.actual));
  }
  return text;
}

}  // namespace

void RepairFinds(FindsRecord& finds, DosServices& dos) {
  std::vector<uint8_t> bytes;
  for (WrittenFile& file : finds.files) {
    if (PendingEndingSignal() != 0) return;
    if (file.format != MusicFormat::Smf || file.endedByInput) continue;
    const int fd = dos.OpenClosedOutput(file.hostName);
    if (fd < 0) continue;
    const bool read = ReadWhole(fd, bytes);
    ::close(fd);
    if (!read) continue;
    const MidiRepair repair =
        FindRepair(bytes.data(), bytes.size(), static_cast<uint64_t>(file.offset));
    if (!repair.mended) continue;
    const std::vector<uint8_t> mended = MendedBytes(bytes.data(), bytes.size(), repair);
    if (dos.ReplaceClosedOutput(file.hostName, mended.data(), mended.size()) != 0) continue;
    file.length = mended.size();
    file.repaired = Told(file, repair);
  }
}
