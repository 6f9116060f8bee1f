// Owns path splitting and the output-location test: a path as typed becomes
// an absolute drive, directory and name, and the output parameter becomes the
// output drive, directory, mask and extension once its directory has been
// entered and left again. Every drive's current directory is as it was after.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/cli.h"

namespace {

// DOS holds a drive's current directory in 67 characters: its drive, the
// root and 64 more.
constexpr size_t DosCurrentDirLength = 67;

char UpperAscii(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// The full current directory of a drive (D:\GAMES, D:\ at a root). Only the
// letters A to Z are asked about; any other character before a colon names no
// drive and gets the root form, as a missing drive does.
std::string DriveCurrentDir(DosServices& dos, const PathParts& parts) {
  if (parts.driveNumber >= 1 && parts.driveNumber <= 26) return dos.CurrentDir(parts.driveNumber);
  return parts.drive + "\\";
}

}  // namespace

std::optional<PathParts> SplitPath(DosServices& dos, std::string_view text) {
  PathParts parts;
  std::string p(text);

  const size_t colon = p.find(':');
  if (colon == 1) {
    parts.drive = {UpperAscii(p[0]), ':'};
    p.erase(0, 2);
  } else if (colon == std::string::npos) {
    parts.drive = dos.CurrentDir(0).substr(0, 2);
  } else {
    return std::nullopt;
  }
  parts.driveNumber = static_cast<uint8_t>(static_cast<uint8_t>(parts.drive[0]) - 64);

  if (p.empty() || p[0] != '\\') {
    // Relative: it continues from the drive's current directory.
    std::string current = DriveCurrentDir(dos, parts).substr(2);
    if (!current.empty() && current.back() == '\\') current.pop_back();
    parts.dir = current;
    parts.fromCurrent = current.size();
  }
  const size_t firstSlash = p.find('\\');
  if (firstSlash != std::string::npos && firstSlash >= 1) parts.dir += '\\';
  for (size_t slash = p.find('\\'); slash != std::string::npos; slash = p.find('\\')) {
    parts.dir += p.substr(0, slash + 1);
    p.erase(0, slash + 1);
  }
  if (parts.dir.size() > 1 && parts.dir.back() == '\\') parts.dir.pop_back();
  parts.name = p.substr(0, 12);
  return parts;
}

PathParts SplitPathOrStop(StartUp up, std::string_view text) {
  std::optional<PathParts> parts = SplitPath(up.dos, text);
  if (!parts) ParameterErrorExit(up, 16, {"Parameter error: ", "output path ", "is wrong!"});
  return *std::move(parts);
}

void SetOutputLocation(StartUp up, std::string_view text, bool hostPath) {
  const PathParts parts = SplitPathOrStop(up, text);

  DosServices& dos = up.dos;
  const std::string startDir = dos.CurrentDir(0);
  const std::string outputDriveDir = DriveCurrentDir(dos, parts);
  // With an empty directory only the drive is tested.
  if (dos.ChangeDir(parts.drive + parts.dir) != DosCode::Ok) {
    ParameterErrorExit(up, 32, {"I/O error: ", "output path ", "not found!"}, startDir);
  }
  dos.ChangeDirOrStop(outputDriveDir, "SetOutputLocation");
  dos.ChangeDirOrStop(startDir, "SetOutputLocation");

  RunSettings& run = up.settings;
  run.outputRelative =
      text.find(':') == std::string_view::npos && (text.empty() || text[0] != '\\');
  run.outputDrive = parts.drive;
  run.outputDir = parts.dir == "\\" ? std::string() : parts.dir;
  // What the DOS rules count of a name: what was typed, and the drive's
  // current directory only as far as DOS could hold one; the host nests
  // directories deeper, and a host absolute path is the host's alone.
  const size_t current = std::min(parts.drive.size() + parts.fromCurrent, DosCurrentDirLength);
  run.outputDirCounted =
      hostPath ? 0
               : current + run.outputDir.size() - std::min(parts.fromCurrent, run.outputDir.size());
  const std::string& name = parts.name;
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    run.outputExt = name.substr(dot);
    run.outputMask = name.substr(0, dot);
  } else {
    run.outputExt = ".MID";
    // A dotless name is a mask only while it leaves room for a number.
    run.outputMask = name.size() > 6 ? std::string() : name;
  }
}
