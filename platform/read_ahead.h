// Owns the reading ahead of one input on a thread of its own: a ring of
// page-aligned windows that the thread fills in order with whole reads while
// the program scans and writes the window before them, the hand-over of each
// window, and the restart of the reading at another offset.
//
// The thread and the program hand windows over through atomics alone while
// both run; a side that has nothing to do spins briefly, then sleeps, and is
// woken only when it said it sleeps. The thread blocks every signal, so that
// handlers run on the program's own thread, where a wait for a window returns
// on a signal as a blocking read does.
//
// The ring, the descriptor's use and the thread's state are shared between
// the two sides: the program can let go at any time, even while the thread
// sits in a read that never returns, and the thread then touches nothing but
// what they share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/host_calls.h"

class ReadAhead {
 public:
  // One read's size, and the room in front of each window into which the
  // tail of the window before it is copied (a cut block steps back into it).
  static constexpr size_t ReadBytes = size_t{128} << 10;
  static constexpr size_t KeepBytes = 4096;
  // Windows read ahead at most, the one being scanned included.
  static constexpr size_t Slots = 8;

  // A window as the thread read it: start is the offset of its first byte
  // read; got is what the read returned (0 at the end, below 0 for a failed
  // seek or read, with error its errno).
  struct Window {
    uint8_t* bytes = nullptr;  // the first byte read; KeepBytes of room lie in front
    int64_t start = 0;
    int64_t got = 0;
    int error = 0;
    bool seekFailed = false;
  };

  // Starts a thread reading fd through calls from offset at; fdPos is where
  // the descriptor stands. Null when no thread could be started (the caller
  // then reads as before). The caller must not use the descriptor's offset
  // while the thread runs, and calls must outlive any call the thread is
  // in (a thread left in a read after Stop returns from it into calls).
  static std::unique_ptr<ReadAhead> Start(HostCalls& calls, int fd, int64_t fdPos, int64_t at);
  ~ReadAhead() { Stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next window in order, waiting for it while the thread reads it.
  // keep bytes at tail (the end of the window now in use, which stays valid
  // until this returns) are copied in front of it. A wait interrupted by a
  // signal calls onInterrupt, which may throw, and waits on.
  Window Take(const uint8_t* tail, size_t keep, const std::function<void()>& onInterrupt);
  // The thread reads on from offset at: the windows read so far, the one in
  // use included, are given up. The keep bytes at tail are kept aside for the
  // next Take; Kept() is where they are until then.
  void Restart(int64_t at, const uint8_t* tail, size_t keep);
  const uint8_t* Kept() const;
  // The last window taken was the end or a failure, after which the thread
  // reads no more: only a Restart reads on.
  bool WaitsForRestart() const { return halted; }

  // Ends the thread. True when the descriptor is free again (the thread left
  // it or is sure to); false when the thread still sits in a call on it after
  // a short wait: the descriptor must then stay open, left to the thread.
  bool Stop() noexcept;

  struct Ring;  // shared with the thread

 private:
  explicit ReadAhead(std::shared_ptr<Ring> ringIn);

  std::shared_ptr<Ring> ring;
  uint64_t next = 0;     // the index of the next window to take
  bool holding = false;  // window next - 1 is in use
  bool halted = false;
  bool ended = false;
  std::chrono::nanoseconds spin{std::chrono::microseconds(50)};  // the next wait's spin
  uint32_t generation = 0;
  std::unique_ptr<uint8_t[]> kept;  // the tail kept across a restart
};
