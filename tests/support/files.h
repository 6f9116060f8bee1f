// Test support below the program's object: temporary directories, reading
// what files and descriptors hold, starting the real program (and running it
// to its end with its streams apart), the outputs
// being written, drive tables over temporary directories, and host calls
// that a fault-injecting double derives from. Uses the DOS services alone.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos_services.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Its name is long and plain, or with
// Dos a valid 8.3 name ("flXXXXXX"), so that its DOS form is not an alias and
// a path under it is as long in DOS form as on the host.
class TempDir {
 public:
  enum class Name { Plain, Dos };
  explicit TempDir(Name name = Name::Plain);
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
// What fd gives until its end or an error, going on after interruptions; for
// a descriptor that does not block, what it has for now.
std::string ReadAll(int fd);
// In a forked child: becomes the program at path with words as its
// arguments; exits with 127 where it cannot be started.
[[noreturn]] void ExecProgram(const char* path, const std::vector<std::string>& words);

// How RunSplit starts a program.
struct SplitOptions {
  std::string keys{};  // the bytes of standard input, which then ends
  // Run as the user nobody when the tests run as root, for whom permissions
  // never fail; the run ends with 126 where nobody cannot reach the program
  // or the directory.
  bool asNobody = false;
};
// What a program run to its end did.
struct SplitRun {
  int code = -1;    // the exit code; -1 unless it exited
  std::string out;  // standard output
  std::string err;  // standard error
};
// Runs the program at path in dir with words as its arguments, standard
// output and standard error pipes of their own, both read as they come.
SplitRun RunSplit(const char* path, const std::filesystem::path& dir,
                  const std::vector<std::string>& words, const SplitOptions& options = {});

// Names of the entries of a directory, sorted.
std::vector<std::string> ListNames(const std::filesystem::path& dir);
// The outputs that process pid is writing in dir without a name (made
// with O_TMPFILE): the paths of their descriptors under /proc/PID/fd.
std::vector<std::filesystem::path> UnnamedOutputs(const std::filesystem::path& dir,
                                                  pid_t pid = ::getpid());
// A file an output is being written to in dir by process pid: under its
// temporary name (a hidden ".ferrolan-PID-N.tmp"), or unnamed, by its
// descriptor; an empty path when there is none.
std::filesystem::path OutputInProgress(const std::filesystem::path& dir, pid_t pid = ::getpid());

// A drive table with the given letters mapped to host directories; the lowest
// letter is current, each with its root as current directory unless the
// map's value names "root|relative/current".
DriveTable MakeDrives(const std::map<char, std::string>& mounts);

// Host calls that do what the system's do: a fault-injecting double derives
// from it, overrides the calls it needs and keeps its state in its members.
struct ForwardingHostCalls : HostCalls {
  int Open(const char* path, int flags, mode_t mode) override {
    return real.Open(path, flags, mode);
  }
  int Close(int fd) override { return real.Close(fd); }
  ssize_t Read(int fd, void* buf, size_t n) override { return real.Read(fd, buf, n); }
  ssize_t Write(int fd, const void* buf, size_t n) override { return real.Write(fd, buf, n); }
  off_t Lseek(int fd, off_t offset, int whence) override { return real.Lseek(fd, offset, whence); }
  int Fstat(int fd, struct stat* st) override { return real.Fstat(fd, st); }
  int Stat(const char* path, struct stat* st) override { return real.Stat(path, st); }
  int Lstat(const char* path, struct stat* st) override { return real.Lstat(path, st); }
  int Unlink(const char* path) override { return real.Unlink(path); }
  int Access(const char* path, int mode) override { return real.Access(path, mode); }
  int ListDir(const char* path, std::vector<std::string>* names) override {
    return real.ListDir(path, names);
  }
  int Fcntl(int fd, int cmd, int arg) override { return real.Fcntl(fd, cmd, arg); }
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override {
    return real.Openat(dirFd, name, flags, mode);
  }
  int Fstatat(int dirFd, const char* name, struct stat* st, int flags) override {
    return real.Fstatat(dirFd, name, st, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to) override {
    return real.Renameat(fromDirFd, from, toDirFd, to);
  }
  int Unlinkat(int dirFd, const char* name, int flags) override {
    return real.Unlinkat(dirFd, name, flags);
  }
  int Fadvise(int fd, off_t offset, off_t length, int advice) override {
    return real.Fadvise(fd, offset, length, advice);
  }
  // Reads ahead only where a double says so (ReadsAhead): a double's own
  // Read stays the only way in otherwise.
  ssize_t Pread(int fd, void* buf, size_t n, off_t offset) override {
    return real.Pread(fd, buf, n, offset);
  }
  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    if (refuseUnnamed != 0) {
      errno = refuseUnnamed;
      return -1;
    }
    return real.OpenUnnamed(dirFd, flags, mode);
  }
  int Linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override {
    return real.Linkat(fromDirFd, from, toDirFd, to, flags);
  }

  SystemHostCalls real;
  // Set, an unnamed file is refused with this errno, as a file system
  // without them refuses it (EOPNOTSUPP): the outputs take temporary names.
  int refuseUnnamed = 0;
};
