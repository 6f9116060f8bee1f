// Owns the file operations of the DOS services (dos_services.h): the open
// and create rules for inputs and outputs, reads, writes and seeks, the close
// that makes an output whole and the discard that drops it, the erase, each
// *OrStop turning a failure into the end of the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_services.h"
#include "dos/dos_services_state.h"

using namespace DosNames;
using namespace DosReasons;

int DosServices::Impl::OpenForReading(std::string_view path, int& fd, struct stat& st,
                                      std::string& hostPath) {
  const PathTarget target = paths.Locate(path, true);
  if (target.code != 0) return Stuck(target.code);
  // A path that ends at a drive's root names that directory.
  if (target.leaf.empty()) return Refused(DosCode::FileNotFound, target.dir, ADirectory);
  hostPath = target.hostName == "." ? target.dir : target.Path();
  if (target.hostName.empty()) return Failed(DosCode::FileNotFound, hostPath, ENOENT);
  return OpenHostForReading(hostPath, fd, st);
}

int DosServices::Impl::OpenHostForReading(const std::string& hostPath, int& fd, struct stat& st) {
  fd = calls.Open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    return Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
  }
  int code = DosCode::Ok;
  if (calls.Fstat(fd, &st) != 0) {
    const int error = errno;
    code = Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
  } else if (S_ISDIR(st.st_mode)) {
    code = Refused(DosCode::AccessDenied, hostPath, ADirectory);
  } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    code = Refused(DosCode::AccessDenied, hostPath, NotRegular);
  } else if (calls.Fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    code = Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
  }
  if (code != 0) {
    calls.Close(fd);
    fd = -1;
  }
  return code;
}

// An output made without a name, in the held directory: it cannot be
// found, taken or left behind while it is written, not even by a run
// killed outright, and is linked under its name when whole. -1 where the
// file system has no such files (EOPNOTSUPP; EISDIR from a kernel without
// them; EINVAL), which is then asked no more, or where /proc is not there
// to link them by (looked at once); -1 too on any other failure, which
// the named create that follows reports as it always has.
int DosServices::Impl::OpenUnnamed() {
  if (!outputDirFd.unnamed) return -1;
  const int fd = calls.OpenUnnamed(outputDirFd.fd, O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) outputDirFd.unnamed = false;
    return -1;
  }
  struct stat st {};
  if (!procSeen && calls.Stat(OpenFiles::DescriptorPath(fd).c_str(), &st) != 0) {
    calls.Close(fd);
    outputDirFd.unnamed = false;
    return -1;
  }
  procSeen = true;
  return fd;
}

// --- Files ---

int DosServices::Impl::TakeInput(int fd, const struct stat& st, std::string hostPath,
                                 FileId& file) {
  const FileId slot = files.FreeSlot();
  if (slot == NoFile) {
    calls.Close(fd);
    return Failed(DosCode::TooManyOpenFiles, {}, 0);
  }
  files.AddInput(slot, fd, st);
  slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
  file = slot;
  return DosCode::Ok;
}

int DosServices::OpenRead(std::string_view path, FileId& file) {
  file = NoFile;
  if (impl->files.FreeSlot() == NoFile) return impl->Failed(DosCode::TooManyOpenFiles, {}, 0);
  int fd = -1;
  struct stat st {};
  std::string hostPath;
  const int code = impl->OpenForReading(path, fd, st, hostPath);
  if (code != 0) return code;
  return impl->TakeInput(fd, st, std::move(hostPath), file);
}

int DosServices::OpenHostRead(const std::string& hostPath, FileId& file) {
  file = NoFile;
  if (impl->files.FreeSlot() == NoFile) return impl->Failed(DosCode::TooManyOpenFiles, {}, 0);
  int fd = -1;
  struct stat st {};
  const int code = impl->OpenHostForReading(hostPath, fd, st);
  if (code != 0) return code;
  return impl->TakeInput(fd, st, hostPath, file);
}

FileId DosServices::OpenReadOrStop(std::string_view path, const char* where) {
  FileId file = NoFile;
  const int code = OpenRead(path, file);
  if (code != 0) impl->Stop(code, where);
  return file;
}

int DosServices::TestOpen(std::string_view path) {
  int fd = -1;
  struct stat st {};
  std::string hostPath;
  const int code = impl->OpenForReading(path, fd, st, hostPath);
  if (code == 0) impl->calls.Close(fd);
  return code;
}

bool DosServices::IsDirectory(std::string_view path) {
  const std::string host = HostPath(path);
  struct stat st {};
  return !host.empty() && impl->calls.Stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileId DosServices::CreateOrStop(std::string_view path, const char* where, bool mayReplace) {
  Impl& m = *impl;
  const FileId slot = m.files.FreeSlot();
  if (slot == NoFile) m.Stop(m.Failed(DosCode::TooManyOpenFiles, {}, 0), where);
  // A new file takes the name as given, unless a host entry equals it in
  // capitals; an alias never redirects an output to another file.
  const PathTarget target = m.paths.Locate(path, false, &m.outputDir);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty() || IsDotName(target.leaf)) {
    m.Stop(m.Refused(DosCode::AccessDenied, target.dir, ADirectory), where);
  }
  const int dirFd = m.outputDirFd.Of(target.dir);
  if (dirFd < 0) {
    const int error = errno;
    m.Stop(m.Failed(CodeOfErrno(error, DosCode::PathNotFound), target.dir, error), where);
  }
  const std::string finalName = target.hostName.empty() ? target.leaf : target.hostName;
  std::string hostPath = JoinHost(target.dir, finalName);
  // An output that replaces nothing takes its name by a link, which no
  // directory, device or input under the name can be harmed by.
  const bool replaces = mayReplace && !target.hostName.empty();
  if (replaces) {
    // An existing entry is replaced once the output is whole, its other
    // links untouched; but a link planted under the name, a directory or a
    // device is refused, and so is the input itself (an output named like
    // the input, or a hard link to it), which would be lost as it is read.
    struct stat st {};
    if (m.calls.Fstatat(dirFd, finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const char* refusal = S_ISDIR(st.st_mode)       ? ADirectory
                            : !S_ISREG(st.st_mode)    ? NotRegular
                            : m.files.IsOpenInput(st) ? TheInput
                                                      : nullptr;
      if (refusal != nullptr) m.Stop(m.Refused(DosCode::AccessDenied, hostPath, refusal), where);
    }
  }
  // Made without a name, or else under a name of the run's own, so that
  // the DOS name shows only whole files; a fresh empty regular file either
  // way, so it needs no test.
  int fd = m.OpenUnnamed();
  if (fd >= 0) {
    m.files.AddOutput(slot, fd, dirFd, {}, finalName, replaces);
    m.slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
    return slot;
  }
  std::string temporary;
  for (int tries = 0; fd < 0; ++tries) {
    temporary = m.files.NextTemporaryName();
    fd = m.calls.Openat(dirFd, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || tries >= 100)) {
      // Said of the output's own name: the temporary one is the run's affair.
      const int error = errno;
      m.Stop(m.Failed(CodeOfErrno(error, DosCode::PathNotFound), hostPath, error), where);
    }
  }
  m.files.AddOutput(slot, fd, dirFd, std::move(temporary), finalName, replaces);
  m.slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
  return slot;
}

size_t DosServices::ReadOrStop(FileId file, uint8_t* buffer, size_t count, const char* where) {
  size_t done = 0;
  const int code = impl->files.Read(file, buffer, count, done);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  return done;
}

void DosServices::WriteOrStop(FileId file, const uint8_t* data, size_t count, const char* where) {
  const int code = impl->files.Write(file, data, count);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

void DosServices::SeekOrStop(FileId file, int64_t offset, const char* where) {
  const int code = impl->files.Seek(file, offset);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

int64_t DosServices::SizeOrStop(FileId file, const char* where) {
  int64_t size = 0;
  const int code = impl->files.Size(file, size);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  return size;
}

int64_t DosServices::Offset(FileId file) const {
  return impl->files.Offset(file);
}

bool DosServices::AtEnd(FileId file) const {
  return impl->files.AtEnd(file);
}

size_t DosServices::BufferedAhead(FileId file, const uint8_t*& bytes) const {
  return impl->files.BufferedAhead(file, bytes);
}

int64_t DosServices::DataFrom(FileId file, int64_t offset) {
  return impl->files.DataFrom(file, offset);
}

size_t DosServices::BufferedAt(FileId file, int64_t offset, const uint8_t*& bytes) const {
  return impl->files.BufferedAt(file, offset, bytes);
}

size_t DosServices::ReadAtOrStop(FileId file, int64_t offset, uint8_t* buffer, size_t count,
                                 const char* where) {
  size_t done = 0;
  const int code = ReadAt(file, offset, buffer, count, done);
  if (code != 0) Fail(code, where);
  return done;
}

void DosServices::ReadAhead(FileId file, std::shared_ptr<const WindowMapper> mapper) {
  impl->files.ReadAheadOn(file, std::move(mapper));
}

bool DosServices::WindowMap(FileId file, int64_t& start, size_t& count,
                            const uint64_t*& words) const {
  return impl->files.WindowMap(file, start, count, words);
}

void DosServices::SkipBuffered(FileId file, size_t count) {
  impl->files.SkipBuffered(file, count);
}

void DosServices::CloseOrStop(FileId file, const char* where) {
  const std::string name = impl->files.FinalName(file);
  const int code = impl->files.Close(file);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  // The name appeared by the link or the rename: the next lookup need not
  // list again.
  if (!name.empty()) impl->paths.NoteCreated(impl->outputDirFd.path, name);
}

void DosServices::HoldOutputNames(std::string_view path) {
  Impl& m = *impl;
  const PathTarget target = m.paths.Locate(path, false, &m.outputDir);
  if (target.code == 0) m.paths.Hold(target.dir);
}

bool DosServices::CloseOutputOrStop(FileId file, const char* where) {
  Impl& m = *impl;
  const std::string name = m.files.FinalName(file);
  const int code = m.files.Close(file);
  if (code == DosCode::FileExists) {
    // Whatever has the name now stands in the index from here on.
    m.paths.NoteCreated(m.outputDirFd.path, name);
    return false;
  }
  if (code != 0) m.Stop(m.FailedOn(code, file), where);
  m.paths.NoteCreated(m.outputDirFd.path, name);
  return true;
}

void DosServices::RenameOutputOrStop(FileId file, std::string_view path, const char* where) {
  Impl& m = *impl;
  const PathTarget target = m.paths.Locate(path, false, &m.outputDir);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty() || IsDotName(target.leaf)) {
    m.Stop(m.Refused(DosCode::AccessDenied, target.dir, ADirectory), where);
  }
  std::string finalName = target.hostName.empty() ? target.leaf : target.hostName;
  m.slotPaths[static_cast<size_t>(file)] = JoinHost(target.dir, finalName);
  m.files.Rename(file, std::move(finalName));
}

void DosServices::DiscardOrStop(FileId file, const char* where) {
  const int code = impl->files.Discard(file);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

std::string DosServices::OutputHostName(FileId file) const {
  return impl->files.FinalName(file);
}

std::string DosServices::OutputHostDir() const {
  return impl->outputDirFd.path;
}

int DosServices::ReadAt(FileId file, int64_t offset, uint8_t* buffer, size_t count, size_t& done) {
  done = 0;
  const int64_t back = impl->files.Offset(file);
  int code = impl->files.Seek(file, offset);
  if (code == 0) code = impl->files.Read(file, buffer, count, done);
  const int returned = impl->files.Seek(file, back);
  return code != 0 ? code : returned;
}

int DosServices::OpenClosedOutput(const std::string& hostName) {
  if (impl->outputDirFd.fd < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = -1;
  do {
    fd = impl->calls.Openat(impl->outputDirFd.fd, hostName.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int DosServices::ReadClosedOutput(const std::string& hostName, std::vector<uint8_t>& buffer,
                                  const std::function<void(const uint8_t*, size_t)>& piece) {
  const int fd = OpenClosedOutput(hostName);
  if (fd < 0) return errno;
  int error = 0;
  for (;;) {
    const ssize_t n = impl->calls.Read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    piece(buffer.data(), static_cast<size_t>(n));
  }
  impl->calls.Close(fd);
  return error;
}

int DosServices::ReplaceClosedOutput(const std::string& hostName, const uint8_t* bytes,
                                     size_t count) {
  Impl& m = *impl;
  const int dir = m.outputDirFd.fd;
  if (dir < 0) {
    errno = ENOENT;
    return -1;
  }
  // Short, so that it fits beside a name of any length; the process's own.
  const std::string temporary = ".ferrolan-" + std::to_string(::getpid()) + ".new";
  int fd = -1;
  do {
    fd = m.calls.Openat(dir, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  size_t done = 0;
  int error = 0;
  while (done < count) {
    const ssize_t n = m.calls.Write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (m.calls.Close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && m.calls.Renameat(dir, temporary.c_str(), dir, hostName.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    m.calls.Unlinkat(dir, temporary.c_str(), 0);
    errno = error;
    return -1;
  }
  return 0;
}

void DosServices::EraseOrStop(std::string_view path, const char* where) {
  Impl& m = *impl;
  const PathTarget target = m.paths.Locate(path, true);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty()) m.Stop(m.Refused(DosCode::PathNotFound, target.dir, ADirectory), where);
  if (target.hostName.empty())
    m.Stop(m.Failed(DosCode::FileNotFound, target.Path(), ENOENT), where);
  // The index would still hold the name; the next lookup lists afresh.
  m.paths.Forget(target.dir);
  if (m.calls.Unlink(target.Path().c_str()) != 0) {
    const int error = errno;
    m.Stop(m.Failed(CodeOfErrno(error, DosCode::FileNotFound), target.Path(), error), where);
  }
}
