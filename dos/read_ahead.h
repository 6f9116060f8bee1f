// Owns the reading of an input ahead of its reader, on a thread of its own:
// while the block loop decides one window and writes the outputs, the reads
// of the next windows (the kernel's copy of them, the larger part of a run's
// time) are already done. The thread reads in order from where it was
// started, into a ring of page-aligned buffers, and stops at the end of the
// file or the first failure; the reader of the input takes each window in
// turn by trading its own buffer for the one read, so that nothing is copied
// twice. What a read returned, a failure among it, goes to the reader as it
// came, to be acted on where the read would have been made: every fault is
// met at the same point of the run as without the thread.
//
// The thread runs every signal blocked, so that signals reach the reading
// thread as before; the reader never sleeps on the thread, and reads for
// itself when a window is late (Next), so that a read that blocks, and a
// signal during it, meet the reader in its own read as without the thread.
// Stopping waits for a read in progress to return (from the page cache, some
// microseconds) so that the thread is gone before the host calls it uses.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "dos/host_calls.h"

// A buffer that starts on a page of its own: the kernel then copies whole
// pages into a window that lies in step with them.
struct PageFree {
  void operator()(uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{4096}); }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageFree>;
PageBuffer NewPageBuffer(size_t bytes);

// What the thread works out of each window it reads, while the bytes are in
// its processor's cache, for the reader to look up instead of the bytes
// (the reader's layer knows what it means; this one only keeps it with its
// window). Map is called on the thread, and must keep no state.
struct WindowMapper {
  virtual ~WindowMapper() = default;
  // The words Map writes for count bytes.
  virtual size_t Words(size_t count) const = 0;
  virtual void Map(const uint8_t* bytes, size_t count, uint64_t* words) const = 0;
};

class ReadAhead {
 public:
  // Reads of readBytes each, from offset on, into buffers of bufferBytes at
  // readAt, through calls.Pread on a descriptor of its own, each mapped by
  // mapper where there is one; null where a thread cannot help: the process
  // may run on one processor only, or the thread or the descriptor cannot
  // be had.
  static std::unique_ptr<ReadAhead> Start(HostCalls& calls, int fd, int64_t offset,
                                          size_t bufferBytes, size_t readAt, size_t readBytes,
                                          std::shared_ptr<const WindowMapper> mapper);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The buffer of the next window, once read, when it was read at offset:
  // got and error as the read left them (got < 0: failed with error). Null
  // when the reads ahead are elsewhere or ended before it, or when the
  // thread lags (lagged set): it has not read the window after a short
  // spin. The caller then reads for itself.
  uint8_t* Next(int64_t offset, ssize_t& got, int& error, bool& lagged);
  // Trades buffer for the one Next gave, whose window the caller takes, and
  // words for its map (empty without a mapper); the old ones are used again.
  void Take(PageBuffer& buffer, std::vector<uint64_t>& words);

 private:
  struct Shared;
  explicit ReadAhead(std::shared_ptr<Shared> sharedIn) : shared(std::move(sharedIn)) {}
  std::shared_ptr<Shared> shared;
  std::thread thread;
};
