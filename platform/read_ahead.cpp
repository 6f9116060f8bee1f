// Owns the read-ahead thread of an input and its ring of windows
// (read_ahead.h): the thread's loop, the hand-over of windows through
// atomics, and the sleeps and wake-ups when one side must wait.
#include "platform/read_ahead.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

namespace {

constexpr size_t SlotBytes = ReadAhead::KeepBytes + ReadAhead::ReadBytes;
constexpr std::align_val_t PageAlignment{4096};
// A window is scanned in a few microseconds, about as long as the kernel takes
// to copy the next one: the program waits for the thread up to this long by
// spinning, where a sleep and a wake-up would cost more than the wait. A spin
// that ended in a sleep all the same halves the next one (reads from a slow
// disk), one that was enough doubles it again.
constexpr auto MostSpin = std::chrono::microseconds(50);
constexpr auto LeastSpin = std::chrono::microseconds(2);
// The thread, finding the ring full, sleeps until this many windows are free:
// woken for each one it would sleep again at once, and woken only when half
// the ring is free, its wake-up (tens of microseconds on a busy machine)
// outlasts the scan of the windows still ahead.
constexpr uint64_t WakeFree = 2;
// How long the end of the program waits for a thread inside a call on the
// descriptor before it leaves the descriptor to it.
constexpr auto StopGrace = std::chrono::milliseconds(100);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Sleeps while word holds expected, at most timeoutMs. 0 when woken (or the
// word changed first), else -1 with errno: EINTR on a signal, whether or not
// its handler asked for restarted calls, since the wait has a timeout.
int FutexWait(std::atomic<uint32_t>& word, uint32_t expected, long timeoutMs) {
  timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000};
  const long result = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE,
                                expected, &timeout, nullptr, 0);
  if (result < 0 && errno == EAGAIN) return 0;
  return result < 0 ? -1 : 0;
}

void FutexWake(std::atomic<uint32_t>& word) {
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

struct PageFree {
  void operator()(uint8_t* bytes) const { ::operator delete[](bytes, PageAlignment); }
};

}  // namespace

struct ReadAhead::Ring {
  struct SlotInfo {
    int64_t start = 0;
    int64_t got = 0;
    int error = 0;
    bool seekFailed = false;
    uint32_t generation = 0;
  };

  Ring(HostCalls& callsIn, int fdIn, int64_t fdPosIn, int64_t at)
      : calls(&callsIn),
        fd(fdIn),
        fdPos(fdPosIn),
        bytes(static_cast<uint8_t*>(::operator new[](SlotBytes* Slots, PageAlignment))) {
    restartAt.store(at);
  }
  uint8_t* Slot(uint64_t index) { return bytes.get() + (index % Slots) * SlotBytes; }

  void Run() noexcept;

  // Used by the thread alone while it runs; calls and fd never after a stop.
  HostCalls* calls;
  int fd;
  int64_t fdPos;

  std::unique_ptr<uint8_t[], PageFree> bytes;
  std::array<SlotInfo, Slots> info{};
  std::atomic<uint64_t> filled{0};    // windows the thread handed over, in order
  std::atomic<uint64_t> released{0};  // windows the program gave back, in order
  std::atomic<uint32_t> generation{0};
  std::atomic<int64_t> restartAt{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> busy{false};  // the thread is in a call on the descriptor
  // A side that sleeps says so, and sleeps on its bell; the other rings the
  // bell and wakes it only then.
  std::atomic<bool> readerSleeps{false};
  std::atomic<uint32_t> readerBell{0};
  std::atomic<bool> takerSleeps{false};
  std::atomic<uint32_t> takerBell{0};
};

void ReadAhead::Ring::Run() noexcept {
  uint32_t current = generation.load();
  int64_t at = restartAt.load();
  bool parked = false;  // at the end or after a failure, until a restart
  uint64_t index = filled.load();
  for (;;) {
    const uint32_t bell = readerBell.load();
    if (stop.load()) return;
    const uint32_t latest = generation.load();
    if (latest != current) {
      current = latest;
      at = restartAt.load();
      parked = false;
    }
    if (parked || index - released.load() >= Slots) {
      readerSleeps.store(true);
      const bool go = stop.load() || generation.load() != current ||
                      (!parked && index - released.load() <= Slots - WakeFree);
      if (!go) FutexWait(readerBell, bell, 1000);
      readerSleeps.store(false);
      continue;
    }
    SlotInfo slot{at, -1, 0, false, current};
    busy.store(true);
    if (stop.load()) {
      busy.store(false);
      return;
    }
    if (fdPos != at) {
      if (calls->Lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
        slot.error = errno;
        slot.seekFailed = true;
      } else {
        fdPos = at;
      }
    }
    if (!slot.seekFailed) {
      ssize_t got;
      do {
        got = calls->Read(fd, Slot(index) + KeepBytes, ReadBytes);
      } while (got < 0 && errno == EINTR && !stop.load());
      slot.got = got;
      slot.error = got < 0 ? errno : 0;
      if (got > 0) fdPos += got;
    }
    busy.store(false);
    if (stop.load()) return;
    // A restart asked for meanwhile: this window is nobody's.
    if (generation.load() != current) continue;
    info[index % Slots] = slot;
    filled.store(++index);
    if (slot.got <= 0) {
      parked = true;
    } else {
      at += slot.got;
    }
    if (takerSleeps.load()) FutexWake(takerBell);
  }
}

ReadAhead::ReadAhead(std::shared_ptr<Ring> ringIn) : ring(std::move(ringIn)) {}

std::unique_ptr<ReadAhead> ReadAhead::Start(HostCalls& calls, int fd, int64_t fdPos,
                                            int64_t at) try {
  std::unique_ptr<ReadAhead> ahead(new ReadAhead(std::make_shared<Ring>(calls, fd, fdPos, at)));
  auto handed = std::make_unique<std::shared_ptr<Ring>>(ahead->ring);
  // The thread takes no signal: each goes to the program's own thread,
  // whose handlers and waits expect them.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        const std::unique_ptr<std::shared_ptr<Ring>> own(static_cast<std::shared_ptr<Ring>*>(arg));
        (*own)->Run();
        return nullptr;
      },
      handed.get());
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (created != 0) return nullptr;
  handed.release();  // the thread's now
  return ahead;
} catch (const std::bad_alloc&) {
  // Memory is short: the input is read as before, without a thread.
  return nullptr;
}

ReadAhead::Window ReadAhead::Take(const uint8_t* tail, size_t keep,
                                  const std::function<void()>& onInterrupt) {
  Ring& r = *ring;
  for (;;) {
    if (r.filled.load(std::memory_order_acquire) <= next) {
      const auto spinEnd = std::chrono::steady_clock::now() + spin;
      for (int turn = 1; r.filled.load(std::memory_order_acquire) <= next; ++turn) {
        Pause();
        if (turn % 64 == 0 && std::chrono::steady_clock::now() >= spinEnd) break;
      }
      spin = r.filled.load() > next ? std::min<std::chrono::nanoseconds>(2 * spin, MostSpin)
                                    : std::max<std::chrono::nanoseconds>(spin / 2, LeastSpin);
    }
    while (r.filled.load() <= next) {
      const uint32_t bell = r.takerBell.load();
      r.takerSleeps.store(true);
      if (r.filled.load() > next) {
        r.takerSleeps.store(false);
        break;
      }
      const int waited = FutexWait(r.takerBell, bell, 1000);
      const int error = errno;
      r.takerSleeps.store(false);
      if (waited < 0 && error == EINTR && onInterrupt) onInterrupt();
    }
    const Ring::SlotInfo& slot = r.info[next % Slots];
    if (slot.generation == generation) break;
    // Read before the last restart: given back unseen. Nothing is in use then.
    r.released.store(++next);
    if (r.readerSleeps.load()) FutexWake(r.readerBell);
  }
  const Ring::SlotInfo& slot = r.info[next % Slots];
  uint8_t* bytes = r.Slot(next) + KeepBytes;
  if (keep > 0) std::memmove(bytes - keep, tail, keep);
  // The window before is given back only now that its tail is copied.
  if (holding) {
    r.released.store(next);
    if (r.readerSleeps.load() && r.filled.load() - next <= Slots - WakeFree)
      FutexWake(r.readerBell);
  }
  holding = true;
  ++next;
  halted = slot.got <= 0;
  return Window{bytes, slot.start, slot.got, slot.error, slot.seekFailed};
}

void ReadAhead::Restart(int64_t at, const uint8_t* tail, size_t keep) {
  Ring& r = *ring;
  if (keep > 0) {
    if (kept == nullptr) kept = std::make_unique<uint8_t[]>(KeepBytes);
    std::memmove(kept.get(), tail, keep);
  }
  r.restartAt.store(at);
  generation = r.generation.fetch_add(1) + 1;
  if (holding) {
    r.released.store(next);
    holding = false;
  }
  halted = false;
  if (r.readerSleeps.load()) FutexWake(r.readerBell);
}

const uint8_t* ReadAhead::Kept() const {
  return kept.get();
}

bool ReadAhead::Stop() noexcept {
  if (ended) return true;
  ended = true;
  Ring& r = *ring;
  r.stop.store(true);
  FutexWake(r.readerBell);
  // After the stop the thread starts no call on the descriptor: once it is
  // out of the one it may be in, the descriptor is free.
  if (!r.busy.load()) return true;
  const auto deadline = std::chrono::steady_clock::now() + StopGrace;
  for (int turn = 1; r.busy.load(); ++turn) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (turn < 1000) {
      Pause();
    } else {
      const timespec nap{0, 200000};
      ::nanosleep(&nap, nullptr);
    }
  }
  return true;
}
