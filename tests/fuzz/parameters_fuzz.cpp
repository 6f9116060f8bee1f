// Fuzz target of the command line: arbitrary words through the parameter
// scan over two temporary drives, and each word through SplitPath. The words
// are the pieces of the data between NUL bytes (a host word cannot hold a
// NUL); what follows a double NUL is a key script, which ends, so that the
// picker option cannot wait for ever.
//
// The scan must return or end with one of its own codes (1, 2, 4, 8, 16, 32,
// or 255 when the keys run out in the picker); on return the settings must be
// whole, and every drive's current directory must be as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/program_end.h"
#include "cli/cli.h"
#include "tests/support/console_doubles.h"
#include "tests/support/files.h"
#include "tests/support/fuzz_dir.h"

namespace {

namespace fs = std::filesystem;

struct FuzzDrives : FuzzDir {
  FuzzDrives() : FuzzDir("parameters") {
    for (const char* dir : {"d/games/sub", "d/games/out", "d/long directory name", "e/out"}) {
      fs::create_directories(root / dir);
    }
    for (const char* file : {"d/games/in.dat", "d/in.dat", "d/games/freedoom1.wad", "e/x.dat"}) {
      FILE* f = std::fopen((root / file).c_str(), "wb");
      if (f != nullptr) std::fclose(f);
    }
  }
  DriveTable Table() const {
    return MakeDrives({{'D', (root / "d").string() + "|games"}, {'E', (root / "e").string()}});
  }
};

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "parameters fuzz: %s\n", what.c_str());
  std::abort();
}

bool IsScanCode(int code) {
  switch (code) {
    case -1:
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 255:
      return true;
    default:
      return false;
  }
}

struct Directories {
  int drive;
  std::string d, e;
  bool operator==(const Directories&) const = default;
};

Directories Now(DosServices& dos) {
  return {dos.CurrentDrive(), dos.CurrentDir(4), dos.CurrentDir(5)};
}

// The start-up over the fuzz drives, on a console of cells.
struct Scan {
  Scan(const FuzzDrives& drives, const std::vector<std::string>& words)
      : dos(drives.Table(), words, console.clock) {}
  QuietConsole console;
  DosServices dos;
  RunSettings settings;
  DirListing listing;
  StartUp Up() { return {console.screen, dos, settings, listing}; }
  // The exit code the operation ended the program with, or -1.
  template <typename Fn>
  int Run(Fn&& fn) {
    try {
      fn();
    } catch (const ProgramEnd& end) {
      return end.code;
    }
    return -1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDrives drives;
  std::vector<std::string> words;
  std::vector<int> keys;
  std::string word;
  size_t i = 0;
  for (; i < size; ++i) {
    if (data[i] != 0) {
      word += static_cast<char>(data[i]);
      continue;
    }
    words.push_back(word);
    word.clear();
    if (i + 1 < size && data[i + 1] == 0) break;
  }
  if (i >= size && !word.empty()) words.push_back(word);
  for (i += 2; i < size && keys.size() < 64; ++i) keys.push_back(data[i]);
  if (words.size() > 12) words.resize(12);

  {
    Scan scan(drives, words);
    for (const int key : keys) scan.console.keys.Add(key);
    DosServices& dos = scan.dos;
    const Directories before = Now(dos);
    const int code = scan.Run([&] { ParseParameters(scan.Up()); });
    if (!IsScanCode(code)) Fault("the scan ended with code " + std::to_string(code));
    // Keys that run out inside the picker end the program where it stands.
    if (code != 255 && !(Now(dos) == before)) Fault("the scan left another current directory");
    if (code == -1) {
      const RunSettings& s = scan.settings;
      if (s.inputPath.empty()) Fault("no input after the scan");
      if (s.outputDrive.size() != 2 || s.outputDrive[1] != ':') Fault("bad output drive");
      if (s.outputExt.empty() || s.outputExt[0] != '.') Fault("bad output extension");
      // A separator in the mask or the extension would put outputs elsewhere.
      if (s.outputMask.find_first_of("\\/") != std::string::npos ||
          s.outputExt.find_first_of("\\/") != std::string::npos) {
        Fault("a separator in the output name");
      }
      if (s.outputMask.size() + s.outputExt.size() > 12) Fault("output name longer than 12");
      // What the DOS rules count of the output directory: a drive's current
      // directory as DOS could hold it and a parameter of a DOS string.
      if (s.outputDirCounted > 67 + 255) Fault("more counted than the DOS rules allow");
    }
  }

  // Each word as the host gives it and as the program sees it.
  Scan scan(drives, words);
  std::vector<std::string> texts = words;
  for (int k = 1; k <= scan.dos.ParamCount(); ++k) texts.push_back(scan.dos.ParamStr(k));
  for (const std::string& text : texts) {
    PathParts parts;
    const int code = scan.Run([&] { parts = SplitPathOrStop(scan.Up(), text); });
    if (code != -1 && code != 16) Fault("SplitPath ended with code " + std::to_string(code));
    if (code == 16) continue;
    if (parts.drive.size() != 2 || parts.drive[1] != ':') Fault("bad drive from SplitPath");
    if (!parts.dir.empty() && parts.dir[0] != '\\') Fault("a directory not from the root");
    if (parts.name.size() > 12 || parts.name.find('\\') != std::string::npos) Fault("bad name");
  }
  return 0;
}
