// Owns the files the DOS services hold open: sixteen slots, each an input
// with a page-aligned read-ahead window or an output with a write buffer;
// reads, writes, seeks, flushes and closes on them, and the removal of
// partial outputs. Every operation reports a DOS code; none ends the program
// (DosServices decides that).
//
// Invariants:
// - Every host system call goes through the HostCalls handed in.
// - Memory per open file is fixed when the file is taken into a slot
//   (132 KiB read-ahead for an input, and four windows more while it is
//   read ahead on a thread; 128 KiB for an output); nothing grows with the
//   data.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "base/dos_codes.h"
#include "dos/host_calls.h"
#include "dos/read_ahead.h"

using FileId = int;
constexpr FileId NoFile = -1;

class OpenFiles {
 public:
  static constexpr size_t MaxOpenFiles = 16;

  explicit OpenFiles(HostCalls& callsIn) : calls(callsIn) {}
  ~OpenFiles() { CloseAll(); }  // flushes and closes every open file
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // A free slot, or NoFile when all sixteen are in use.
  [[nodiscard]] FileId FreeSlot() const;
  // The host file (by device and inode) is one of those open for reading.
  [[nodiscard]] bool IsOpenInput(const struct stat& st);
  // Puts an opened descriptor into a free slot; the slot owns it from now.
  void AddInput(FileId slot, int fd, const struct stat& st);
  // An output is written in the directory dirFd (held by the caller for as
  // long as the file is open) and appears under finalName only when it is
  // closed whole. Unnamed (tempName empty), fd is a file made without a
  // name (HostCalls::OpenUnnamed) and is linked under finalName; otherwise
  // the file is written under tempName, a name of the run's own. replaces
  // says the output may take the place of an entry of that name (the
  // caller decides: one had it when the run began, and the run replaces
  // such): it is then renamed onto it. Otherwise the name is taken by a
  // link, which the system refuses where any file has it by then; Close
  // reports that as FileExists and leaves the output open, flushed, for
  // another name (Rename). So the link itself decides, and a file that
  // appeared meanwhile is never replaced.
  void AddOutput(FileId slot, int fd, int dirFd, std::string tempName, std::string finalName,
                 bool replaces = false);
  // Gives an output that Close left open for a taken name another final
  // name, in the same directory, one it never replaces.
  void Rename(FileId id, std::string finalName);
  // The next temporary name of the run: ".ferrolan-PID-N.tmp", hidden from
  // directory searches and the picker by the leading dot, and unique among
  // runs at once by the process number (the caller settles a name left by
  // an earlier process by trying the next).
  std::string NextTemporaryName();
  // The path by which a file known only by its descriptor is linked under
  // a name (as open(2) describes for O_TMPFILE).
  static std::string DescriptorPath(int fd);
  // The name an output takes when it is closed; empty for no output.
  std::string FinalName(FileId id) const;

  // Reads up to count bytes at the file's offset into buffer; done is how
  // many came (fewer only at the end). 0 or the code of the failure.
  [[nodiscard]] int Read(FileId id, uint8_t* buffer, size_t count, size_t& done);
  // A write that stores fewer bytes than asked reports 101.
  [[nodiscard]] int Write(FileId id, const uint8_t* data, size_t count);
  [[nodiscard]] int Seek(FileId id, int64_t offset);
  [[nodiscard]] int Size(FileId id, int64_t& size);
  int64_t Offset(FileId id) const;
  bool AtEnd(FileId id) const;  // offset at or beyond the size; true for no file
  // An input's read-ahead bytes from its offset on, as Read would hand them
  // out, without a read or a copy: their count (0 when the window does not
  // hold the offset), and in bytes where they start. The pointer holds until
  // the next operation on the file.
  size_t BufferedAhead(FileId id, const uint8_t*& bytes) const;
  // Reads the input ahead on a thread of its own from its next whole window
  // on, where the host calls allow it and the input is a regular file: the
  // windows then come as Read would read them, each fault with them met
  // where Read would meet it (read_ahead.h).
  // mapper, when given, maps each window read ahead on the thread; the map
  // goes with its window (WindowMap).
  void ReadAheadOn(FileId id, std::shared_ptr<const WindowMapper> mapper = nullptr);
  // The map of the input's window, when its last read was read ahead and
  // mapped: the bytes it maps begin at offset start (the read's, behind the
  // bytes kept in front of it) and are count many. False otherwise.
  bool WindowMap(FileId id, int64_t& start, size_t& count, const uint64_t*& words) const;
  // The same from any offset the window holds, behind the file's offset or
  // ahead of it.
  size_t BufferedAt(FileId id, int64_t offset, const uint8_t*& bytes) const;
  // Moves an input's offset on over count of those bytes, as a read of them
  // would; count at most what BufferedAhead gave.
  void SkipBuffered(FileId id, size_t count);
  // The first offset at or after offset at which an input holds data, as
  // the file system reports its holes (SEEK_DATA): offset itself where it
  // holds data there or the file system cannot tell, the file's size where
  // only a hole follows. The data extent found is kept, so that asking
  // again inside it costs no system call.
  int64_t DataFrom(FileId id, int64_t offset);
  // Flushes an output, gives it its final name (replacing the entry of that
  // name where it may, never writing into it) and closes the file. An
  // output whose bytes could not be stored, that could not be named (its
  // temporary name or its directory gone), or whose name another file has
  // and that may not replace it (FileExists), stays open (a partial file to
  // discard, or to Rename).
  [[nodiscard]] int Close(FileId id);

  // The host's errno behind the code of the last operation that failed; 0
  // when the code is a rule of the slots alone (no such file, a negative
  // offset) or a write stored less and the host said nothing more.
  int LastError() const { return lastError; }

  // Called when a read was interrupted by a signal, before it is tried
  // again; it may end the program by throwing. Empty: the read is retried.
  std::function<void()> onInterrupt;

  // Closes an output and deletes its temporary name, if that name is still
  // the file this run made (an unnamed output goes with its descriptor).
  // 0 or the code of the failure.
  [[nodiscard]] int Discard(FileId id);
  // Discards every file still open for writing. Never throws.
  void DiscardPartials() noexcept;
  // Flushes and closes every file still open, an output renamed onto its
  // final name; the code of the first failure (101 for bytes not stored), or 0.
  int CloseAll() noexcept;

 private:
  // A file's buffer starts on a page of its own (PageBuffer): the kernel
  // then copies whole pages into a window that lies in step with them. A
  // window sixteen bytes off the page grid made every read of the page cache
  // several times as slow on some processors, depending on where the
  // allocator happened to put it.
  struct OpenFile {
    bool inUse = false;
    bool writing = false;
    int fd = -1;
    int dirFd = -1;         // an output's directory, not owned
    std::string tempName;   // an output's name while it is written; empty: none
    std::string finalName;  // and when it is whole
    bool replaces = false;  // the output may take the place of an entry of its final name
    int64_t size = 0;       // an input's size as last seen; an output's logical size
    int64_t offset = 0;     // the file's DOS offset
    int64_t fdPos = 0;      // where the host descriptor stands
    // An input's read-ahead window, or an output's pending bytes, which
    // belong at bufStart.
    PageBuffer buffer;
    size_t bufBase = 0;  // where an input's window begins in buffer
    int64_t bufStart = 0;
    size_t bufLen = 0;
    // The input's data extent last reported, [dataStart, dataEnd); and
    // whether the file system tells holes at all.
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    bool holesUnknown = false;
    // An input read ahead on a thread: wanted (ReadAheadOn), and the
    // thread's reads, started after a read that filled a whole window.
    bool readAhead = false;
    bool regular = false;
    int aheadLags = 0;
    std::shared_ptr<const WindowMapper> mapper;
    std::unique_ptr<ReadAhead> ahead;
    // The map of the window's read (WindowMap); mapStart -1: none.
    std::vector<uint64_t> mapWords;
    int64_t mapStart = -1;
    size_t mapCount = 0;
  };
  static const uint8_t* Window(const OpenFile& file) { return file.buffer.get() + file.bufBase; }

  OpenFile* File(FileId id);
  const OpenFile* File(FileId id) const;
  // Stores an output's pending bytes; 0 or the code of the failure.
  int Flush(OpenFile& file);
  // One write of count bytes at fdPos; storing fewer is a write fault.
  int WriteAll(OpenFile& file, const uint8_t* data, size_t count);
  // The output's temporary name still names the file written.
  bool NamesWritten(const OpenFile& file) noexcept;
  // Gives a flushed output its final name; 0 or the code.
  int Publish(OpenFile& file);
  // Links an unnamed output under name; 0, or -1 with errno set.
  int LinkUnnamed(const OpenFile& file, const std::string& name);
  // Links an unnamed output under its final name, or where an entry has
  // that name, under a temporary name renamed onto it; 0 or the code.
  int PublishUnnamed(OpenFile& file);
  // Removes an output's temporary name unless another file has it now.
  void RemoveTemporary(OpenFile& file) noexcept;
  // An output's buffer is kept for the next output: one of its size would
  // otherwise be mapped and unmapped afresh for every file.
  void Release(OpenFile& file) {
    if (file.writing && spareWriteBuffer == nullptr) spareWriteBuffer = std::move(file.buffer);
    file = OpenFile{};
  }

  HostCalls& calls;
  std::array<OpenFile, MaxOpenFiles> files;
  PageBuffer spareWriteBuffer;
  long pid = ::getpid();
  unsigned temporaries = 0;
  bool emptyPathRefused = false;  // a link by the descriptor alone was refused
  int lastError = 0;
  // A link found the final name taken: no failure of the host, and the
  // output is kept open for another name.
  int NameTaken() {
    lastError = EEXIST;
    return DosCode::FileExists;
  }
  // The code of a host call that failed, its errno kept for LastError.
  int HostFailed(int missingCode) {
    lastError = errno;
    return CodeOfErrno(errno, missingCode);
  }
};
