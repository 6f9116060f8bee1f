// Owns the system's host calls (SystemHostCalls) and the errno-to-DOS-code
// table (CodeOfErrno), both declared in host_calls.h.
#include "dos/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/dos_codes.h"

// Hands each host call straight to the POSIX function behind it, so results and errno reach the
// caller unchanged. An interrupted call is not retried here: EINTR comes back, and the loops that
// read and write open files deal with it. ListDir does more, as it runs a whole directory scan and
// returns the error itself. CodeOfErrno then turns the errno of a failed call into the DOS code
// the services report.
int SystemHostCalls::Open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int SystemHostCalls::Close(int fd) {
  return ::close(fd);
}
ssize_t SystemHostCalls::Read(int fd, void* buf, size_t n) {
  return ::read(fd, buf, n);
}
ssize_t SystemHostCalls::Write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
off_t SystemHostCalls::Lseek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
int SystemHostCalls::Fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int SystemHostCalls::Stat(const char* path, struct stat* st) {
  return ::stat(path, st);
}
int SystemHostCalls::Lstat(const char* path, struct stat* st) {
  return ::lstat(path, st);
}
int SystemHostCalls::Unlink(const char* path) {
  return ::unlink(path);
}
int SystemHostCalls::Access(const char* path, int mode) {
  return ::access(path, mode);
}
int SystemHostCalls::Fcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}
int SystemHostCalls::Fadvise(int fd, off_t offset, off_t length, int advice) {
  return ::posix_fadvise(fd, offset, length, advice);
}

// The fallback for calls that do not override it, in line with ReadsAhead being false by default;
// a class that returns true there must supply its own Pread.
ssize_t HostCalls::Pread(int, void*, size_t, off_t) {
  errno = ENOSYS;
  return -1;
}
ssize_t SystemHostCalls::Pread(int fd, void* buf, size_t n, off_t offset) {
  return ::pread(fd, buf, n, offset);
}

int SystemHostCalls::Openat(int dirFd, const char* name, int flags, mode_t mode) {
  return ::openat(dirFd, name, flags, mode);
}

int SystemHostCalls::Fstatat(int dirFd, const char* name, struct stat* st, int flags) {
  return ::fstatat(dirFd, name, st, flags);
}

int SystemHostCalls::Renameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
  return ::renameat(fromDirFd, from, toDirFd, to);
}

int SystemHostCalls::Unlinkat(int dirFd, const char* name, int flags) {
  return ::unlinkat(dirFd, name, flags);
}

// The flags must ask for write access, or O_TMPFILE is refused with EINVAL; O_EXCL among them
// would bar a later Linkat.
int SystemHostCalls::OpenUnnamed(int dirFd, int flags, mode_t mode) {
  return ::openat(dirFd, ".", O_TMPFILE | flags, mode);
}

int SystemHostCalls::Linkat(int fromDirFd, const char* from, int toDirFd, const char* to,
                            int flags) {
  return ::linkat(fromDirFd, from, toDirFd, to, flags);
}

int SystemHostCalls::ListDir(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return errno;
  names->clear();
  for (;;) {
    // A null from readdir means either the end or a failure, and only errno tells them apart, so
    // it is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  // Saved first because closedir may change errno; 0 means the listing is complete, otherwise
  // names holds only the entries read so far.
  const int error = errno;
  ::closedir(dir);
  return error;
}

HostCalls& RealHostCalls() {
  static SystemHostCalls calls;
  return calls;
}

int CodeOfErrno(int error, int missingCode) {
  switch (error) {
    case ENOENT:
      return missingCode;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosCode::TooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DosCode::DiskWriteFault;
    case EROFS:
      return DosCode::WriteProtected;
    case ENOMEDIUM:
    case ENODEV:
      return DosCode::DriveNotReady;
    case EIO:
      return DosCode::ReadFault;
    // An error of 0 lands here too and gives 5, so success must be ruled out before asking.
    default:
      return DosCode::AccessDenied;
  }
}
