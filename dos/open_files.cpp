// Owns the open files of the DOS services (open_files.h): the slots, the
// read-ahead window of an input, the write buffer of an output, and the
// codes their host calls come to.
#include "dos/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/dos_codes.h"

namespace {

// One read's size: small enough that the window the kernel copies into is
// still in the core's own cache when the blocks are taken out of it, and
// large enough that the reads cost no more than the copy (larger windows
// measured no faster).
constexpr size_t ReadBytes = size_t{128} << 10;
// On a refill after a sequential read, this much of the old window is kept in
// front of the new one, so that the step back after a cut block (at most 512
// bytes) never needs the file again, even across a window seam. The reads go
// in behind it, a page further on, so every read is whole and page-aligned.
constexpr size_t KeepBehindBytes = 4096;
constexpr size_t ReadBufferBytes = KeepBehindBytes + ReadBytes;
// The least of an input left to read for a thread to read it ahead.
constexpr int64_t AheadFromBytes = int64_t{4} << 20;
// The times the thread that reads an input ahead may lag (read_ahead.h)
// before the input is read without it.
constexpr int AheadLagsAllowed = 3;
// An output is written in whole aligned pieces of this size, each write
// beginning and ending where a piece does (but at the end of the file):
// the kernel then fills its page cache in large folios, where writes that
// begin and end anywhere cost it a third more. What falls short of a piece
// waits in the buffer.
constexpr size_t WriteBufferBytes = size_t{128} << 10;

}  // namespace

OpenFiles::OpenFile* OpenFiles::File(FileId id) {
  if (id < 0 || static_cast<size_t>(id) >= files.size()) return nullptr;
  OpenFile& file = files[static_cast<size_t>(id)];
  return file.inUse ? &file : nullptr;
}

const OpenFiles::OpenFile* OpenFiles::File(FileId id) const {
  if (id < 0 || static_cast<size_t>(id) >= files.size()) return nullptr;
  const OpenFile& file = files[static_cast<size_t>(id)];
  return file.inUse ? &file : nullptr;
}

FileId OpenFiles::FreeSlot() const {
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].inUse) return static_cast<FileId>(i);
  }
  return NoFile;
}

bool OpenFiles::IsOpenInput(const struct stat& st) {
  for (const OpenFile& file : files) {
    struct stat input {};
    if (file.inUse && !file.writing && calls.Fstat(file.fd, &input) == 0 &&
        input.st_dev == st.st_dev && input.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

void OpenFiles::AddInput(FileId slot, int fd, const struct stat& st) {
  OpenFile& open = files[static_cast<size_t>(slot)];
  open.inUse = true;
  open.fd = fd;
  open.size = static_cast<int64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    // A block device's size is where its end lies.
    const off_t end = calls.Lseek(fd, 0, SEEK_END);
    open.size = end > 0 ? static_cast<int64_t>(end) : 0;
    open.fdPos = open.size;
  }
  open.buffer = NewPageBuffer(ReadBufferBytes);
  open.regular = S_ISREG(st.st_mode);
  // The input is read front to back: the kernel may read further ahead and
  // drop what was read sooner (a hint only; a failure changes nothing).
  if (S_ISREG(st.st_mode)) calls.Fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void OpenFiles::AddOutput(FileId slot, int fd, int dirFd, std::string tempName,
                          std::string finalName, bool replaces) {
  OpenFile& open = files[static_cast<size_t>(slot)];
  open.inUse = true;
  open.writing = true;
  open.fd = fd;
  open.dirFd = dirFd;
  open.tempName = std::move(tempName);
  open.finalName = std::move(finalName);
  open.replaces = replaces;
  open.buffer =
      spareWriteBuffer != nullptr ? std::move(spareWriteBuffer) : NewPageBuffer(WriteBufferBytes);
}

std::string OpenFiles::NextTemporaryName() {
  return ".ferrolan-" + std::to_string(pid) + "-" + std::to_string(++temporaries) + ".tmp";
}

std::string OpenFiles::DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string OpenFiles::FinalName(FileId id) const {
  const OpenFile* file = File(id);
  return file == nullptr || !file->writing ? std::string() : file->finalName;
}

int OpenFiles::Read(FileId id, uint8_t* buffer, size_t count, size_t& done) {
  done = 0;
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (file->writing) return DosCode::AccessDenied;
  while (done < count) {
    const int64_t windowEnd = file->bufStart + static_cast<int64_t>(file->bufLen);
    if (file->offset >= file->bufStart && file->offset < windowEnd) {
      const size_t n = std::min(count - done, static_cast<size_t>(windowEnd - file->offset));
      std::memcpy(buffer + done, Window(*file) + (file->offset - file->bufStart), n);
      done += n;
      file->offset += static_cast<int64_t>(n);
      continue;
    }
    // Refill at the offset; after a sequential read keep the tail of the old
    // window in front. A window read ahead at the offset is taken as the
    // read; read ahead elsewhere, the reads ahead end here.
    ssize_t got = 0;
    int aheadError = 0;
    uint8_t* readAhead = nullptr;
    if (file->ahead != nullptr) {
      bool lagged = false;
      readAhead = file->ahead->Next(file->offset, got, aheadError, lagged);
      if (readAhead == nullptr) file->ahead.reset();
      // A thread that cannot keep up costs more than it saves: after a few
      // lags the input is read without it.
      if (lagged && ++file->aheadLags >= AheadLagsAllowed) file->readAhead = false;
    }
    uint8_t* const fill = readAhead != nullptr ? readAhead : file->buffer.get();
    size_t keep = 0;
    if (file->offset == windowEnd && file->bufLen > 0) {
      keep = std::min(KeepBehindBytes, file->bufLen);
      std::memmove(fill + (KeepBehindBytes - keep), Window(*file) + (file->bufLen - keep), keep);
    }
    file->mapStart = -1;
    if (readAhead != nullptr) {
      file->ahead->Take(file->buffer, file->mapWords);
      errno = aheadError;
      if (got > 0 && !file->mapWords.empty()) {
        file->mapStart = file->offset;
        file->mapCount = static_cast<size_t>(got);
      }
    }
    file->bufBase = KeepBehindBytes - keep;
    if (readAhead == nullptr) {
      if (file->fdPos != file->offset) {
        if (calls.Lseek(file->fd, static_cast<off_t>(file->offset), SEEK_SET) < 0) {
          file->bufLen = 0;
          return HostFailed(DosCode::SeekError);
        }
        file->fdPos = file->offset;
      }
      for (;;) {
        got = calls.Read(file->fd, file->buffer.get() + KeepBehindBytes, ReadBytes);
        if (got >= 0 || errno != EINTR) break;
        // A read that blocks (a stalled network or FUSE mount, a pipe-like
        // file) returns on a signal, which is acted on here as between
        // blocks; the read is tried again unless that ended the program.
        // The window is the kept tail meanwhile, so the file is whole
        // either way.
        file->bufStart = file->offset - static_cast<int64_t>(keep);
        file->bufLen = keep;
        if (onInterrupt) onInterrupt();
      }
    }
    if (got < 0) {
      file->bufLen = 0;
      return HostFailed(DosCode::ReadFault);
    }
    file->bufStart = file->offset - static_cast<int64_t>(keep);
    file->bufLen = keep + static_cast<size_t>(got);
    if (readAhead == nullptr) {
      file->fdPos += got;
      // Reads that fill whole windows go on ahead from here; a source that
      // gives less (a pipe-like file, the end) is read when it is needed,
      // and so is the rest of a small file, which would wait for the thread
      // to start longer than it takes to read.
      if (file->readAhead && static_cast<size_t>(got) == ReadBytes &&
          file->size - (file->offset + got) >= AheadFromBytes) {
        file->ahead = ReadAhead::Start(calls, file->fd, file->offset + got, ReadBufferBytes,
                                       KeepBehindBytes, ReadBytes, file->mapper);
      }
    }
    if (got == 0) {
      // The end came sooner than the size said (the file shrank): the size
      // follows, so that the end test holds and a reader cannot loop forever.
      file->size = file->offset;
      break;
    }
    file->size = std::max(file->size, file->offset + got);
  }
  return DosCode::Ok;
}

int OpenFiles::Write(FileId id, const uint8_t* data, size_t count) {
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (!file->writing) return DosCode::AccessDenied;
  if (count == 0) return DosCode::Ok;
  if (file->bufLen > 0 && file->offset != file->bufStart + static_cast<int64_t>(file->bufLen)) {
    const int code = Flush(*file);
    if (code != 0) return code;
  }
  while (count > 0) {
    const size_t toPiece = WriteBufferBytes - static_cast<size_t>(file->offset) % WriteBufferBytes;
    size_t n;
    if (file->bufLen == 0 && toPiece == WriteBufferBytes && count >= WriteBufferBytes) {
      // Whole pieces go straight from the caller's bytes.
      n = count - count % WriteBufferBytes;
      if (file->fdPos != file->offset) {
        if (calls.Lseek(file->fd, static_cast<off_t>(file->offset), SEEK_SET) < 0) {
          return HostFailed(DosCode::SeekError);
        }
        file->fdPos = file->offset;
      }
      const int code = WriteAll(*file, data, n);
      if (code != 0) return code;
    } else {
      // Up to the end of the piece, which the buffer always has room for:
      // it begins inside it.
      if (file->bufLen == 0) file->bufStart = file->offset;
      n = std::min(count, toPiece);
      std::memcpy(file->buffer.get() + file->bufLen, data, n);
      file->bufLen += n;
      if (n == toPiece) {
        const int code = Flush(*file);
        if (code != 0) return code;
      }
    }
    data += n;
    count -= n;
    file->offset += static_cast<int64_t>(n);
    file->size = std::max(file->size, file->offset);
  }
  return DosCode::Ok;
}

int OpenFiles::Seek(FileId id, int64_t offset) {
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (offset < 0) return DosCode::SeekError;
  // An input moves only its offset; the next read decides whether the file
  // is needed at all.
  file->offset = offset;
  return DosCode::Ok;
}

int64_t OpenFiles::DataFrom(FileId id, int64_t offset) {
  OpenFile* file = File(id);
  if (file == nullptr || file->writing || file->holesUnknown) return offset;
  if (offset >= file->dataStart && offset < file->dataEnd) return offset;
  const off_t data = calls.Lseek(file->fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) {
    // ENXIO: nothing but a hole up to the end. Anything else: the file
    // system (or the device) cannot say, and every byte is read.
    if (errno == ENXIO) return std::max(offset, file->size);
    file->holesUnknown = true;
    return offset;
  }
  file->fdPos = data;
  off_t hole = calls.Lseek(file->fd, data, SEEK_HOLE);
  if (hole < 0) {
    hole = static_cast<off_t>(std::max<int64_t>(data, file->size));
  } else {
    file->fdPos = hole;
  }
  file->dataStart = data;
  file->dataEnd = std::max<int64_t>(hole, data + 1);
  return data;
}

int OpenFiles::Size(FileId id, int64_t& size) {
  size = 0;
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (!file->writing) {
    struct stat st {};
    if (calls.Fstat(file->fd, &st) != 0) return HostFailed(DosCode::ReadFault);
    if (S_ISREG(st.st_mode)) file->size = static_cast<int64_t>(st.st_size);
  }
  size = file->size;
  return DosCode::Ok;
}

int64_t OpenFiles::Offset(FileId id) const {
  const OpenFile* file = File(id);
  return file == nullptr ? 0 : file->offset;
}

bool OpenFiles::AtEnd(FileId id) const {
  const OpenFile* file = File(id);
  return file == nullptr || file->offset >= file->size;
}

size_t OpenFiles::BufferedAhead(FileId id, const uint8_t*& bytes) const {
  const OpenFile* file = File(id);
  return BufferedAt(id, file == nullptr ? 0 : file->offset, bytes);
}

void OpenFiles::ReadAheadOn(FileId id, std::shared_ptr<const WindowMapper> mapper) {
  OpenFile* file = File(id);
  if (file != nullptr && !file->writing && file->regular && calls.ReadsAhead()) {
    file->readAhead = true;
    file->mapper = std::move(mapper);
  }
}

bool OpenFiles::WindowMap(FileId id, int64_t& start, size_t& count, const uint64_t*& words) const {
  const OpenFile* file = File(id);
  if (file == nullptr || file->writing || file->mapStart < 0) return false;
  start = file->mapStart;
  count = file->mapCount;
  words = file->mapWords.data();
  return true;
}

size_t OpenFiles::BufferedAt(FileId id, int64_t offset, const uint8_t*& bytes) const {
  bytes = nullptr;
  const OpenFile* file = File(id);
  if (file == nullptr || file->writing || file->buffer == nullptr) return 0;
  const int64_t windowEnd = file->bufStart + static_cast<int64_t>(file->bufLen);
  if (offset < file->bufStart || offset >= windowEnd) return 0;
  bytes = Window(*file) + (offset - file->bufStart);
  return static_cast<size_t>(windowEnd - offset);
}

void OpenFiles::SkipBuffered(FileId id, size_t count) {
  OpenFile* file = File(id);
  if (file == nullptr || file->writing) return;
  file->offset += static_cast<int64_t>(count);
}

int OpenFiles::Close(FileId id) {
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (file->writing) {
    const int code = Flush(*file);
    if (code != 0) return code;
    const int published = Publish(*file);
    if (published != 0) return published;
  }
  const int fd = file->fd;
  Release(*file);
  if (calls.Close(fd) != 0 && errno != EINTR) return HostFailed(DosCode::DiskWriteFault);
  return DosCode::Ok;
}

int OpenFiles::Discard(FileId id) {
  lastError = 0;
  OpenFile* file = File(id);
  if (file == nullptr) return DosCode::InvalidHandle;
  if (!file->writing) return DosCode::AccessDenied;
  RemoveTemporary(*file);
  const int fd = file->fd;
  Release(*file);
  if (calls.Close(fd) != 0 && errno != EINTR) return HostFailed(DosCode::DiskWriteFault);
  return DosCode::Ok;
}

void OpenFiles::DiscardPartials() noexcept {
  for (OpenFile& file : files) {
    if (!file.inUse || !file.writing) continue;
    RemoveTemporary(file);
    calls.Close(file.fd);
    Release(file);
  }
}

bool OpenFiles::NamesWritten(const OpenFile& file) noexcept {
  struct stat written {};
  struct stat named {};
  return calls.Fstat(file.fd, &written) == 0 &&
         calls.Fstatat(file.dirFd, file.tempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         written.st_dev == named.st_dev && written.st_ino == named.st_ino;
}

void OpenFiles::Rename(FileId id, std::string finalName) {
  OpenFile* file = File(id);
  if (file == nullptr || !file->writing) return;
  file->finalName = std::move(finalName);
  file->replaces = false;
}

int OpenFiles::Publish(OpenFile& file) {
  if (file.tempName.empty()) return PublishUnnamed(file);
  // The temporary name is renamed only while it is the file written: one
  // put there by someone else never passes for the output, and an output
  // whose name was removed meanwhile (its directory too) is lost however
  // well it was written: a failure, not a find.
  if (!NamesWritten(file)) {
    lastError = ENOENT;
    return DosCode::FileNotFound;
  }
  if (!file.replaces) {
    // A second link, which no entry of the name survives being refused;
    // then the run's own name goes.
    if (calls.Linkat(file.dirFd, file.tempName.c_str(), file.dirFd, file.finalName.c_str(), 0) !=
        0) {
      return errno == EEXIST ? NameTaken() : HostFailed(DosCode::FileNotFound);
    }
    calls.Unlinkat(file.dirFd, file.tempName.c_str(), 0);
    file.tempName.clear();
    return DosCode::Ok;
  }
  if (calls.Renameat(file.dirFd, file.tempName.c_str(), file.dirFd, file.finalName.c_str()) != 0) {
    // ENOENT: someone removed the temporary name, and the file with it.
    return HostFailed(DosCode::FileNotFound);
  }
  return DosCode::Ok;
}

int OpenFiles::LinkUnnamed(const OpenFile& file, const std::string& name) {
  // By the descriptor itself, which skips resolving a path in /proc, where
  // the kernel allows it (recent kernels; before them, only with
  // CAP_DAC_READ_SEARCH, refused with ENOENT); else by /proc. A directory
  // removed meanwhile refuses both with ENOENT.
  if (!emptyPathRefused) {
    if (calls.Linkat(file.fd, "", file.dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  const std::string self = DescriptorPath(file.fd);
  if (calls.Linkat(AT_FDCWD, self.c_str(), file.dirFd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return -1;
  }
  emptyPathRefused = true;
  return 0;
}

int OpenFiles::PublishUnnamed(OpenFile& file) {
  // An unnamed file needs no test that it is still the file written: no
  // one else can reach it by a name. A link that finds the name taken
  // (EEXIST: someone put a file there meanwhile) leaves it to the caller.
  if (!file.replaces) {
    if (LinkUnnamed(file, file.finalName) == 0) return DosCode::Ok;
    // ENOENT: the directory was removed, and the output with it.
    return errno == EEXIST ? NameTaken() : HostFailed(DosCode::FileNotFound);
  }
  // A link cannot replace an entry: the file is linked under a name of the
  // run's own and renamed onto the final name, which so never goes missing.
  // The name is taken only a moment before the rename, so, as for the
  // rename of a named output after its test, nothing is asked between.
  std::string temporary;
  for (int tries = 0;; ++tries) {
    temporary = NextTemporaryName();
    if (LinkUnnamed(file, temporary) == 0) break;
    if (errno != EEXIST || tries >= 100) return HostFailed(DosCode::FileNotFound);
  }
  // From now on a named output: a failure below leaves the name to remove.
  file.tempName = std::move(temporary);
  if (calls.Renameat(file.dirFd, file.tempName.c_str(), file.dirFd, file.finalName.c_str()) != 0) {
    return HostFailed(DosCode::FileNotFound);
  }
  return DosCode::Ok;
}

void OpenFiles::RemoveTemporary(OpenFile& file) noexcept {
  // An unnamed output goes with its descriptor.
  if (file.tempName.empty()) return;
  // Whatever has the name now is removed only if it is the file written: a
  // name is never taken from a file this run did not make.
  if (NamesWritten(file)) calls.Unlinkat(file.dirFd, file.tempName.c_str(), 0);
}

int OpenFiles::CloseAll() noexcept {
  int first = DosCode::Ok;
  for (OpenFile& file : files) {
    if (!file.inUse) continue;
    int code = file.writing ? Flush(file) : DosCode::Ok;
    // What the input ended inside is kept under its name, as written.
    if (file.writing && code == DosCode::Ok) code = Publish(file);
    if (file.writing && code != DosCode::Ok) RemoveTemporary(file);
    const bool closed = calls.Close(file.fd) == 0 || errno == EINTR;
    Release(file);
    if (first == DosCode::Ok) first = code != 0 ? code : closed ? 0 : DosCode::DiskWriteFault;
  }
  return first;
}

int OpenFiles::Flush(OpenFile& file) {
  if (file.bufLen == 0) return DosCode::Ok;
  const size_t count = file.bufLen;
  file.bufLen = 0;  // a failed flush is not tried again
  if (file.fdPos != file.bufStart) {
    if (calls.Lseek(file.fd, static_cast<off_t>(file.bufStart), SEEK_SET) < 0) {
      return HostFailed(DosCode::SeekError);
    }
    file.fdPos = file.bufStart;
  }
  return WriteAll(file, file.buffer.get(), count);
}

int OpenFiles::WriteAll(OpenFile& file, const uint8_t* data, size_t count) {
  ssize_t stored;
  do {
    stored = calls.Write(file.fd, data, count);
  } while (stored < 0 && errno == EINTR);
  if (stored > 0) file.fdPos += stored;
  if (stored == static_cast<ssize_t>(count)) return DosCode::Ok;
  lastError = errno;
  if (stored >= 0) {
    // A write that stores less says nothing of why; the rest, tried once
    // more, has the host say it (no space, the file-size limit, the quota).
    // The file is a partial one to discard either way.
    const size_t done = static_cast<size_t>(stored);
    ssize_t again;
    do {
      again = calls.Write(file.fd, data + done, count - done);
    } while (again < 0 && errno == EINTR);
    if (again > 0) file.fdPos += again;
    lastError = again < 0 ? errno : 0;
  }
  return DosCode::DiskWriteFault;
}
