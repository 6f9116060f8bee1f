// Owns the operating-system services as the program sees them: DOS drives,
// paths and directory searches mapped onto the host file system, files in
// 1-byte records with 64-bit offsets, the command-line words, the clock, and
// the rule by which a failing call ends the program.
//
// The host contract:
// - A drive letter maps to a host directory (its root); by default only C:,
//   the host root "/", whose current directory is the process's working
//   directory. Tests hand in their own drive table.
// - A DOS path uses backslashes. Each component resolves against the host
//   directory case-insensitively (an exact match first), or by its alias.
// - Every host entry has a DOS name: the name in capitals when it is a valid
//   8.3 name that stays unique in capitals, otherwise an alias BASE~N.EXT,
//   stable for the life of the process.
// - Every host system call goes through HostCalls, so tests can inject faults.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/program_end.h"

// DOS result codes the services report.
namespace DosCode {
constexpr int Ok = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;  // a FileId that names no open file
constexpr int InvalidDrive = 15;
constexpr int NoMoreFiles = 18;
constexpr int SeekError = 25;        // a negative offset
constexpr int DiskWriteFault = 101;  // a write that stored fewer bytes than asked
constexpr int WriteProtected = 150;  // a read-only file system
constexpr int DriveNotReady = 152;
constexpr int ReadFault = 161;
}  // namespace DosCode

// Attribute bits of a directory entry.
namespace DosAttr {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t VolumeLabel = 0x08;
constexpr uint8_t Directory = 0x10;
constexpr uint8_t Archive = 0x20;
}  // namespace DosAttr

// The host system calls, one table, so that a test can make any of them fail.
struct HostCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t n);
  ssize_t (*write)(int fd, const void* buf, size_t n);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*unlink)(const char* path);
  int (*access)(const char* path, int mode);
  // Lists a directory's entry names ("." and ".." left out); returns 0 or an
  // errno value.
  int (*listDir)(const char* path, std::vector<std::string>* names);
  int (*fcntl)(int fd, int cmd, int arg);
  int (*ftruncate)(int fd, off_t length);
};
const HostCalls& RealHostCalls();

struct DriveMount {
  std::string hostRoot;     // absolute host directory, without a trailing "/" ("" for "/")
  std::string hostCurrent;  // current directory, relative to hostRoot ("" at the root)
  // A code that every access to the drive's medium gives (152 drive not
  // ready, 161 read fault), for removable media and for tests; 0 for none.
  int mediumError = 0;
};
struct DriveTable {
  std::array<std::optional<DriveMount>, 26> mounts;  // index 0 A, 1 B, ...
  int current = 3;                                   // 1 A, 2 B, 3 C, ...
};

// C: is the host root, its current directory the process's working directory.
DriveTable DefaultDriveTable();

// State of one directory search (FindFirst / FindNext).
struct SearchRec {
  std::string name;  // DOS name, 8.3 with its dot, capitals
  uint8_t attr = 0;
  int64_t size = 0;
  // Where the search stands; owned by DosServices.
  std::vector<std::pair<std::string, uint8_t>> pending;
  std::vector<int64_t> pendingSizes;  // beside pending, one size per entry
  size_t next = 0;
};

using FileId = int;
constexpr FileId NoFile = -1;

class DosServices {
 public:
  DosServices(DriveTable drives, std::vector<std::string> hostWords, Clock& clock,
              const HostCalls& calls = RealHostCalls());
  ~DosServices();  // closes (and flushes) every open file
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  // --- Parameters: the host words converted to DOS form once, at start ---
  int ParamCount() const;
  std::string ParamStr(int k) const;  // 1-based; empty beyond the count

  // --- Drives and directories ---
  // drive: 0 the current drive, 1 A, 2 B, ... Full form in capitals: "C:\TMP"
  // or "C:\" at a root; a drive that does not exist gives its root form.
  std::string CurrentDir(int drive = 0);
  int CurrentDrive() const;  // 1 A, 2 B, ...
  // Reports its code: 0, 15 no such drive, 3 no such directory, 152/161
  // medium errors. "X:" alone only selects the drive. Paths are cut to 127.
  int ChangeDir(std::string_view path);

  // --- Directory search, in the current directory unless the pattern names
  // one. Codes: 0 found, 18 no more entries, 5 access denied, 3 no such path.
  int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
  int FindNext(SearchRec& rec);

  // --- Files, 1-byte records. Stopping calls take the name of the operation
  // that the run-time error report shows.
  // Reporting: 0, or 2/3/5/... An input must be a regular file or a block
  // device; anything else fails with 5 and never blocks.
  int OpenRead(std::string_view path, FileId& file);
  FileId OpenReadOrStop(std::string_view path, const char* where);
  FileId CreateOrStop(std::string_view path, const char* where);  // empties an existing file
  // Opens the file as text and closes it again; reports the code.
  int TestOpen(std::string_view path);
  size_t ReadOrStop(FileId file, uint8_t* buffer, size_t count, const char* where);
  // A write that stores fewer bytes than asked stops with code 101.
  void WriteOrStop(FileId file, const uint8_t* data, size_t count, const char* where);
  void SeekOrStop(FileId file, int64_t offset, const char* where);
  int64_t SizeOrStop(FileId file, const char* where);
  int64_t Offset(FileId file) const;
  bool AtEnd(FileId file) const;  // offset at or beyond the size
  // An input's read-ahead bytes from its offset on, as ReadOrStop would hand
  // them out, without a read or a copy: their count (0 when the window does
  // not hold the offset), and in bytes where they start. The pointer holds
  // until the next operation on the file.
  size_t BufferedAhead(FileId file, const uint8_t*& bytes) const;
  // Moves an input's offset on over count of those bytes, as a read of them
  // would; count at most what BufferedAhead gave.
  void SkipBuffered(FileId file, size_t count);
  void CloseOrStop(FileId file, const char* where);
  void EraseOrStop(std::string_view path, const char* where);

  // Deletes every file still open for writing: partial copies, on a break,
  // a signal or a run-time error. Never throws.
  void DiscardPartialFiles() noexcept;
  // Flushes and closes every file still open (an output the input ended
  // in); the code of the first failure (101 for bytes not stored), or 0.
  // The destructor does the same but cannot report.
  int CloseAllFiles() noexcept;

  // --- Clock ---
  ClockTime TimeOfDay() { return clock.TimeOfDay(); }

  // --- Ending the program ---
  [[noreturn]] void Fail(int code, const char* where);  // "Runtime error N at X."
  [[noreturn]] static void EndProgram(int code);

  // Host path of a DOS path (for tests and diagnostics); empty when a
  // directory on the way does not exist.
  std::string HostPath(std::string_view dosPath);
  // DOS name of a host entry in a host directory (for tests).
  std::string DosNameOf(const std::string& hostDir, const std::string& hostName);

  Clock& clock;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
