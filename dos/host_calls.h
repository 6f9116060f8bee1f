// Owns the host system calls the DOS services make, behind one interface so
// that a test can stand in for any of them (and keep what it counts in its
// own members), and the mapping of a host errno value to a DOS result code.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Each call behaves as the POSIX call of its name: a result below 0 with
// errno set on failure.
struct HostCalls {
  virtual ~HostCalls() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buf, size_t n) = 0;
  virtual ssize_t Write(int fd, const void* buf, size_t n) = 0;
  virtual off_t Lseek(int fd, off_t offset, int whence) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  virtual int Stat(const char* path, struct stat* st) = 0;
  virtual int Lstat(const char* path, struct stat* st) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int Access(const char* path, int mode) = 0;
  // Lists a directory's entry names ("." and ".." left out); returns 0 or an
  // errno value.
  virtual int ListDir(const char* path, std::vector<std::string>* names) = 0;
  virtual int Fcntl(int fd, int cmd, int arg) = 0;
  // Relative to an open directory: the output directory, held for the run.
  virtual int Openat(int dirFd, const char* name, int flags, mode_t mode) = 0;
  virtual int Fstatat(int dirFd, const char* name, struct stat* st, int flags) = 0;
  virtual int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to) = 0;
  virtual int Unlinkat(int dirFd, const char* name, int flags) = 0;
  // openat(dirFd, ".", O_TMPFILE | flags, mode): a file in the directory
  // that has no name until Linkat gives it one, and is gone with its last
  // descriptor if it never gets one.
  virtual int OpenUnnamed(int dirFd, int flags, mode_t mode) = 0;
  virtual int Linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) = 0;
  // posix_fadvise: 0 or an errno value (advice is only ever a hint).
  virtual int Fadvise(int fd, off_t offset, off_t length, int advice) = 0;
  // pread, for an input read ahead on a thread of its own (read_ahead.h),
  // which these calls allow only where ReadsAhead says so: calls that stand
  // in for the system's keep every read on the reading thread, in Read.
  virtual ssize_t Pread(int fd, void* buf, size_t n, off_t offset);
  virtual bool ReadsAhead() const { return false; }
};

// The calls of the running system.
class SystemHostCalls final : public HostCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buf, size_t n) override;
  ssize_t Write(int fd, const void* buf, size_t n) override;
  off_t Lseek(int fd, off_t offset, int whence) override;
  int Fstat(int fd, struct stat* st) override;
  int Stat(const char* path, struct stat* st) override;
  int Lstat(const char* path, struct stat* st) override;
  int Unlink(const char* path) override;
  int Access(const char* path, int mode) override;
  int ListDir(const char* path, std::vector<std::string>* names) override;
  int Fcntl(int fd, int cmd, int arg) override;
  int Openat(int dirFd, const char* name, int flags, mode_t mode) override;
  int Fstatat(int dirFd, const char* name, struct stat* st, int flags) override;
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to) override;
  int Unlinkat(int dirFd, const char* name, int flags) override;
  int OpenUnnamed(int dirFd, int flags, mode_t mode) override;
  int Linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override;
  int Fadvise(int fd, off_t offset, off_t length, int advice) override;
  ssize_t Pread(int fd, void* buf, size_t n, off_t offset) override;
  bool ReadsAhead() const override { return true; }
};

// One stateless instance of the system's calls, for every DosServices that
// is handed no others.
HostCalls& RealHostCalls();

// The DOS code of a host errno value; missingCode is the one ENOENT gives
// (2 for the last component of a path, 3 for a directory on the way).
//   ENOENT                      missingCode
//   ENOTDIR, ENAMETOOLONG       3  path not found
//   EMFILE, ENFILE              4  too many open files
//   EACCES, EPERM, EISDIR,      5  access denied (ELOOP: a symbolic link where an
//   ELOOP, ENXIO, ETXTBSY,         output is created; ENXIO: a FIFO without reader)
//   EBUSY, EEXIST, EAGAIN
//   ENOSPC, EFBIG, EDQUOT     101  disk write fault (any write that stores less)
//   EROFS                     150  write-protected medium
//   ENOMEDIUM, ENODEV         152  drive not ready
//   EIO                       161  read fault
//   anything else               5
[[nodiscard]] int CodeOfErrno(int error, int missingCode);
