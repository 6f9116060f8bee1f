// Owns the mending of the files a run wrote (finds_repair.h). A file is read
// back from where it was written, never from the input: what it holds is
// what the run copied, and its first byte's input offset places the blocks
// of the file system the input is an image of.
#include "engine/finds_repair.h"

#include <string>
#include <vector>

#include "formats/midi_repair.h"

namespace {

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

void RepairFinds(FindsRecord& finds, DosServices& dos, const std::function<bool()>& stop) {
  std::vector<uint8_t> buffer(64 * 1024);
  std::vector<uint8_t> bytes;
  for (WrittenFile& file : finds.files) {
    if (stop()) return;
    if (file.format != MusicFormat::Smf || file.endedByInput || file.length > MaxMendedFile) {
      continue;
    }
    bytes.clear();
    bool tooLong = false;
    const int error =
        dos.ReadClosedOutput(file.hostName, buffer, [&](const uint8_t* piece, size_t count) {
          tooLong = tooLong || bytes.size() + count > MaxMendedFile;
          if (!tooLong) bytes.insert(bytes.end(), piece, piece + count);
        });
    if (error != 0 || tooLong) continue;
    const MidiRepair repair =
        FindRepair(bytes.data(), bytes.size(), static_cast<uint64_t>(file.offset));
    if (!repair.mended) continue;
    const std::vector<uint8_t> mended = MendedBytes(bytes.data(), bytes.size(), repair);
    if (dos.ReplaceClosedOutput(file.hostName, mended.data(), mended.size()) != 0) continue;
    file.length = mended.size();
    file.repaired = Told(file, repair);
  }
}
