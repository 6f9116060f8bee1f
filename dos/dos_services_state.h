// Owns the state behind the façade of the DOS services (dos_services.h),
// shared by its two files: the held output directory, the rooms the façade
// drives (paths, open files), the command-line words, and the record of the
// last failure with the operations that make it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_end.h"
#include "dos/dos_services.h"

namespace DosReasons {

// The services' own reasons, where they refuse what the host would allow.
inline constexpr const char* ADirectory = "a directory";
inline constexpr const char* NotRegular = "not a regular file";
inline constexpr const char* TheInput = "the input itself";
// A write that stored less, where the host said nothing more.
inline constexpr const char* FewerStored = "fewer bytes stored than written";

}  // namespace DosReasons

// The output directory, open for the run: outputs are created, renamed and
// deleted relative to it, so they stay in the directory that was named even
// when it is renamed or replaced (by a link, say) while the run goes on.
struct HeldDir {
  explicit HeldDir(HostCalls& callsIn) : calls(callsIn) {}
  ~HeldDir() {
    if (fd >= 0) calls.Close(fd);
  }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;

  // The descriptor of the host directory path, opened the first time it is
  // asked for; -1 with errno set when it cannot be opened.
  int Of(const std::string& dir) {
    if (fd >= 0 && dir == path) return fd;
    const int opened = calls.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened < 0) return -1;
    if (fd >= 0) calls.Close(fd);
    fd = opened;
    path = dir;
    unnamed = true;
    return fd;
  }

  HostCalls& calls;
  int fd = -1;
  std::string path;     // as resolved when it was opened
  bool unnamed = true;  // unnamed files not refused there (yet)
};

struct DosServices::Impl {
  Impl(DriveTable drives, HostCalls& callsIn)
      : calls(callsIn), paths(std::move(drives), callsIn), outputDirFd(callsIn), files(callsIn) {}

  HostCalls& calls;
  DosPaths paths;
  HeldDir outputDirFd;  // before files: an output open in it goes first
  OpenFiles files;
  bool procSeen = false;  // /proc is there to link unnamed files by
  // The host words, converted to DOS form the first time they are asked
  // for, as the drives stood at the start: a word that names a directory of
  // many entries lists it, and that belongs in the run, where a signal or
  // memory running out ends the program the one way.
  std::vector<std::string> hostWords;
  DriveTable startDrives;
  std::vector<std::string> params;
  std::vector<bool> hostPathParams;
  bool converted = false;
  ResolvedDir outputDir;  // where the last output went
  HostFailure failure;
  // The host path of each open file, for the failures of the calls on it.
  std::array<std::string, OpenFiles::MaxOpenFiles> slotPaths;

  // Each records the failure of the operation under way and returns its
  // code: the host's errno on a host path, the services' own reason, the
  // place where a resolution stopped, or the errno of a call on an open file.
  int Failed(int code, std::string path, int error) {
    failure = {error != 0 ? std::move(path) : std::string(),
               error != 0 ? std::strerror(error) : std::string(), false};
    return code;
  }
  int Refused(int code, std::string path, const char* reason) {
    failure = {std::move(path), reason, false};
    return code;
  }
  int Stuck(int code) { return Failed(code, paths.trouble.path, paths.trouble.error); }
  int FailedOn(int code, FileId file) {
    const int error = files.LastError();
    const bool known = file >= 0 && static_cast<size_t>(file) < slotPaths.size();
    const std::string path = known ? slotPaths[static_cast<size_t>(file)] : std::string();
    if (error == 0 && code == DosCode::DiskWriteFault)
      return Refused(code, path, DosReasons::FewerStored);
    return Failed(code, path, error);
  }
  // Ends the program with the failure just recorded.
  [[noreturn]] void Stop(int code, const char* where) {
    failure.stopped = true;
    Fail(code, where);
  }

  // Opens an input: a regular file or a block device; anything else is
  // refused before a read could block on it.
  int OpenForReading(std::string_view path, int& fd, struct stat& st, std::string& hostPath);
  // The same for a host path, as the host spells it.
  int OpenHostForReading(const std::string& hostPath, int& fd, struct stat& st);
  // Puts an opened input into a free slot; the code of a failure.
  int TakeInput(int fd, const struct stat& st, std::string hostPath, FileId& file);
  // An output made without a name in the held directory, or -1
  // (dos_file_services.cpp says when).
  int OpenUnnamed();

  std::string ConvertWord(const std::string& word);
  // No option holds a second slash, so "/tmp/x/game.wad" (or what the shell
  // makes of "~/game.wad") can only be a host absolute path. A word of one
  // component such as "/data.bin" stays an option; C:/data.bin names that file.
  static bool IsHostAbsolute(const std::string& word) {
    return !word.empty() && word.front() == '/' && word.find('/', 1) != std::string::npos;
  }
  // The host words in DOS form, converted the first time they are asked for.
  const std::vector<std::string>& Params();
  // A host absolute path on the drive whose root holds it, the deepest such
  // root (by default C:, the host root): "C:/tmp/x". C: when none does.
  std::string OnItsDrive(const std::string& hostPath) const;
};
