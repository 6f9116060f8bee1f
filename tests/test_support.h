// Test support: temporary directories, and a rig that assembles the real
// console (cells, no terminal) and the real DOS services over temporary
// directories, with scripted keys, a fake clock and a recording speaker.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/context.h"
#include "platform/console.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return root; }
  std::filesystem::path operator/(const std::string& rel) const { return root / rel; }
  // Writes a file (creating its directories) and returns its path.
  std::filesystem::path Write(const std::string& rel, const std::string& bytes) const;
  std::filesystem::path Write(const std::string& rel, const std::vector<uint8_t>& bytes) const;
  std::filesystem::path MakeDir(const std::string& rel) const;

 private:
  std::filesystem::path root;
};

std::string ReadFileBytes(const std::filesystem::path& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> ListNames(const std::filesystem::path& dir);

// A drive table with the given letters mapped to host directories; the lowest
// letter is current, each with its root as current directory unless the
// map's value names "root|relative/current".
DriveTable MakeDrives(const std::map<char, std::string>& mounts);

struct TestRig {
  // words: the command-line words as the host would hand them over.
  explicit TestRig(DriveTable drives, std::vector<std::string> words = {},
                   const HostCalls& calls = RealHostCalls());

  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  NullBackend backend;
  TextScreen screen{backend, keys, speaker, clock, true};
  std::unique_ptr<DosServices> dos;
  std::unique_ptr<Context> context;

  Context& c() { return *context; }
  // Runs fn, catching the ProgramEnd it ends with, as main() does (partial
  // files removed, the report written); returns the exit code, or -1 when fn
  // returned normally.
  template <typename Fn>
  int Run(Fn&& fn) {
    try {
      fn(c());
    } catch (const ProgramEnd& end) {
      FinishLikeMain(end);
      return end.code;
    }
    return -1;
  }
  void FinishLikeMain(const ProgramEnd& end);
  // Screen text of a row (UTF-8), trailing blanks removed.
  std::string Row(int row) const;
};
