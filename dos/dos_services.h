// Owns the operating-system services as the program sees them: DOS drives,
// paths and directory searches mapped onto the host file system, files in
// 1-byte records with 64-bit offsets, the command-line words, the clock, and
// the rule by which a failing call ends the program. This is the one header
// the subsystems use; the pieces behind it have rooms of their own:
// dos_names.h (the name rules), host_calls.h (the host system calls),
// dos_paths.h (drives, DOS names of host entries, path resolution) and
// open_files.h (the file slots and their buffers).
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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/dos_codes.h"
#include "dos/dos_paths.h"
#include "dos/host_calls.h"
#include "dos/open_files.h"

// The attribute bits of a directory entry.
namespace DosAttr {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t VolumeLabel = 0x08;
constexpr uint8_t Directory = 0x10;
constexpr uint8_t Archive = 0x20;
}  // namespace DosAttr

// What the host said of the last operation that failed, for a line of the
// program's own after its text: the host path the operation was about, as
// the services resolved it (absolute, in host names, so aliases and
// capitals are undone), and why, in the system's words for errno or in the
// services' own when they refused it themselves ("a directory", "not a
// regular file", "the input itself").
struct HostFailure {
  std::string path;  // empty: the failure has no host side (no such drive, a DOS rule)
  std::string reason;
  bool stopped = false;  // an *OrStop ended the program with it
};

// State of one directory search (FindFirst / FindNext).
struct SearchRec {
  std::string name;  // DOS name, 8.3 with its dot, capitals
  uint8_t attr = 0;
  int64_t size = 0;
  // Where the search stands; owned by DosServices.
  struct Entry {
    std::string name;
    uint8_t attr = 0;
    int64_t size = 0;
  };
  std::vector<Entry> pending;
  size_t next = 0;
};

class DosServices {
 public:
  DosServices(DriveTable drives, std::vector<std::string> hostWords, Clock& clock,
              HostCalls& calls = RealHostCalls());
  ~DosServices();  // closes (and flushes) every open file
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  // --- Parameters: the host words converted to DOS form once, as the
  // drives stood when the services were made, the first time they are asked
  // for (a signal that arrives meanwhile is acted on there).
  int ParamCount();
  std::string ParamStr(int k);  // 1-based; empty beyond the count
  // The word was a host absolute path ("/tmp/x/game.wad"), put on its drive
  // in DOS form: its length is the host's, not one of the DOS rules.
  bool ParamIsHostPath(int k);

  // --- Drives and directories ---
  // drive: 0 the current drive, 1 A, 2 B, ... Full form in capitals: "C:\TMP"
  // or "C:\" at a root; a drive that does not exist gives its root form.
  std::string CurrentDir(int drive = 0);
  int CurrentDrive() const;  // 1 A, 2 B, ...
  // Reports its code: 0, 15 no such drive, 3 no such directory, 152/161
  // medium errors. "X:" alone only selects the drive. A path of any length:
  // it is made of a current directory, which the host may nest deeper than
  // DOS could, and of what was typed, which the parameter scan bounds.
  [[nodiscard]] int ChangeDir(std::string_view path);
  // A change that must succeed (back to a directory that was current, say).
  void ChangeDirOrStop(std::string_view path, const char* where);

  // --- Directory search, in the current directory unless the pattern names
  // one. Codes: 0 found, 18 no more entries, 5 access denied, 3 no such path.
  [[nodiscard]] int FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec);
  [[nodiscard]] int FindNext(SearchRec& rec);

  // --- Files, 1-byte records. Stopping calls take the name of the operation
  // that the run-time error report shows.
  // Reporting: 0, or 2/3/5/... An input must be a regular file or a block
  // device; anything else fails with 5 and never blocks.
  [[nodiscard]] int OpenRead(std::string_view path, FileId& file);
  FileId OpenReadOrStop(std::string_view path, const char* where);
  // The same rules for a file named by its host path, as the host spells it
  // (a file found by walking the host's directories), without the cost of
  // resolving a DOS path name by name.
  [[nodiscard]] int OpenHostRead(const std::string& hostPath, FileId& file);
  // An output, written under a temporary name of its own (or none) in the
  // directory of path, which is held open for the run. An entry that had
  // the name when the directory was first looked at is replaced, when
  // mayReplace, once the output is closed whole; a name taken since, and
  // any without mayReplace, is never replaced: CloseOutputOrStop says so.
  FileId CreateOrStop(std::string_view path, const char* where, bool mayReplace = true);
  // Opens the file as text and closes it again; reports the code.
  [[nodiscard]] int TestOpen(std::string_view path);
  // The path names a directory (a link to one counts).
  bool IsDirectory(std::string_view path);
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
  // The first offset at or after offset at which an input holds data, as
  // the file system reports its holes; offset itself where it cannot tell.
  int64_t DataFrom(FileId file, int64_t offset);
  // Reads an input ahead on a thread of its own, where the host calls and
  // the file allow it; every read and its faults are met as without it.
  // mapper maps each window on that thread (read_ahead.h), its map then
  // given by WindowMap while the window is the input's.
  void ReadAhead(FileId file, std::shared_ptr<const WindowMapper> mapper = nullptr);
  bool WindowMap(FileId file, int64_t& start, size_t& count, const uint64_t*& words) const;
  // The same from any offset the read-ahead window holds.
  size_t BufferedAt(FileId file, int64_t offset, const uint8_t*& bytes) const;
  // Reads up to count bytes of an input at offset, leaving the file's own
  // offset where it stands; how many came (fewer only at the end).
  size_t ReadAtOrStop(FileId file, int64_t offset, uint8_t* buffer, size_t count,
                      const char* where);
  // Moves an input's offset on over count of those bytes, as a read of them
  // would; count at most what BufferedAhead gave.
  void SkipBuffered(FileId file, size_t count);
  // Closes a file; an output is renamed from its temporary name onto its
  // DOS name, replacing an entry of that name.
  void CloseOrStop(FileId file, const char* where);
  // The entries of the directory of path (an output's) are, from now on,
  // the ones an output may replace: those another program adds later are
  // passed over. Nothing happens where the directory cannot be found.
  void HoldOutputNames(std::string_view path);
  // Closes an output under its name: true. False when another file has
  // the name that the output may not replace: the output stays open, its
  // bytes stored, for RenameOutputOrStop and another try.
  [[nodiscard]] bool CloseOutputOrStop(FileId file, const char* where);
  // Another DOS name, in the output's own directory, for an output left
  // open by CloseOutputOrStop; it replaces nothing.
  void RenameOutputOrStop(FileId file, std::string_view path, const char* where);
  // Closes an output and deletes it: its temporary name, and only while
  // that name is still the file this run made.
  void DiscardOrStop(FileId file, const char* where);
  // The host name an output takes in its directory when it is closed.
  std::string OutputHostName(FileId file) const;
  // The host path of the output directory held for the run; empty before
  // the first output.
  std::string OutputHostDir() const;
  // Reads up to count bytes of an input at offset without moving its
  // offset and without ending the program: 0, or the code of the failure.
  [[nodiscard]] int ReadAt(FileId file, int64_t offset, uint8_t* buffer, size_t count,
                           size_t& done);
  // Opens for reading a closed output by that host name, in the output
  // directory held for the run (never through a link, never blocking):
  // the descriptor, or -1 with errno set.
  int OpenClosedOutput(const std::string& hostName);
  // Reads a closed output, opened as OpenClosedOutput opens it, from its
  // first byte to its end in pieces of at most buffer's size, each handed to
  // piece as it comes: 0, or the errno of the open or of the read that
  // failed.
  int ReadClosedOutput(const std::string& hostName, std::vector<uint8_t>& buffer,
                       const std::function<void(const uint8_t*, size_t)>& piece);
  // Gives a closed output of that host name, in the output directory held
  // for the run, the count bytes as its whole content: written to a file of
  // a name of its own beside it and renamed onto it once whole, so that the
  // name holds the old bytes or the new, never a mixture. 0, or -1 with
  // errno set and the output as it was.
  int ReplaceClosedOutput(const std::string& hostName, const uint8_t* bytes, size_t count);
  void EraseOrStop(std::string_view path, const char* where);

  // The last failure of an operation that reported a code other than 0
  // (18, no more entries, is no failure) or stopped the program; a success
  // leaves it as it was.
  const HostFailure& LastFailure() const;
  // For an end of the program that no failure of the services caused, which
  // the last one must not be taken to explain.
  void ForgetFailure();

  // Deletes every file still open for writing: partial copies, on a break,
  // a signal or a run-time error. Never throws.
  void DiscardPartialFiles() noexcept;
  // Flushes and closes every file still open (an output the input ended
  // in); the code of the first failure (101 for bytes not stored), or 0.
  // The destructor does the same but cannot report.
  [[nodiscard]] int CloseAllFiles() noexcept;

  // How a signal that interrupted a blocking call (a read of an input that
  // blocks) is acted on: as the console acts on it between blocks, which may
  // end the program. Without it the call is simply tried again.
  void ActOnSignalsWith(std::function<void()> act);

  // --- Clock ---
  ClockTime TimeOfDay() { return clock.TimeOfDay(); }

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
