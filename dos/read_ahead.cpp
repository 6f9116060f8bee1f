// Owns the read-ahead thread (read_ahead.h): its ring of windows, the
// thread's loop, and the waits of both sides.
//
// One side fills the slots in turn and the other empties them in turn, each
// slot handed over by its state alone. The thread spins a little before it
// sleeps for a free slot, since the reader most often frees one within some
// microseconds, and a sleeper costs the reader a system call to wake it.
// The reader never sleeps: a window that is not there after its spin (the
// machine busy, the thread not running, a slow file) is read by the reader
// itself, and the input is read without the thread from then on, as it was
// read before it.
#include "dos/read_ahead.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Windows read ahead at most: enough that the reads go on while the block
// loop writes an output's pieces, few enough that the memory stays small.
constexpr size_t RingSlots = 4;
// Turns of the thread's spin before it sleeps: some tens of microseconds.
constexpr int SpinTurns = 4000;
// How long the reader waits for a window the thread has not read yet: some
// window reads; the first window, the time a thread takes to start as well.
constexpr auto WindowPatience = std::chrono::microseconds(100);
constexpr auto StartPatience = std::chrono::milliseconds(2);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// A counter that a side sleeps on until the other moves it.
struct Doorbell {
  std::atomic<uint32_t> rings{0};
  std::atomic<bool> sleeping{false};

  void Ring() {
    rings.fetch_add(1);
    if (sleeping.load()) {
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&rings), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
              nullptr, 0);
    }
  }
  // Waits until ready() holds.
  template <typename Ready>
  void WaitFor(Ready ready) {
    for (int turn = 0; turn < SpinTurns; ++turn) {
      if (ready()) return;
      Pause();
    }
    for (;;) {
      const uint32_t seen = rings.load();
      sleeping.store(true);
      if (!ready()) {
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&rings), FUTEX_WAIT_PRIVATE, seen, nullptr,
                nullptr, 0);
      }
      sleeping.store(false);
      if (ready()) return;
    }
  }
};

enum : uint32_t { Empty, Full };

struct Slot {
  std::atomic<uint32_t> state{Empty};
  PageBuffer buffer;
  std::vector<uint64_t> words;
  int64_t offset = 0;
  ssize_t got = 0;
  int error = 0;
};

bool MoreThanOneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

}  // namespace

PageBuffer NewPageBuffer(size_t bytes) {
  return PageBuffer(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t{4096})));
}

// What the thread and the reader share; the last of them to let go frees it.
struct ReadAhead::Shared {
  HostCalls* calls = nullptr;
  int fd = -1;  // the thread's own, closed by it
  size_t readAt = 0;
  size_t readBytes = 0;
  std::shared_ptr<const WindowMapper> mapper;
  std::array<Slot, RingSlots> slots;
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};  // no slot is filled any more
  Doorbell toThread;
  size_t taken = 0;      // the reader's slot, in turn
  bool started = false;  // the reader has had a window

  void Run(int64_t offset) {
    for (size_t k = 0; !stop.load(); k = (k + 1) % RingSlots) {
      Slot& slot = slots[k];
      toThread.WaitFor([&] { return stop.load() || slot.state.load() == Empty; });
      if (stop.load()) break;
      ssize_t got;
      do {
        got = calls->Pread(fd, slot.buffer.get() + readAt, readBytes, static_cast<off_t>(offset));
      } while (got < 0 && errno == EINTR);
      slot.error = got < 0 ? errno : 0;
      if (mapper != nullptr && got > 0) {
        const auto count = static_cast<size_t>(got);
        slot.words.resize(mapper->Words(count));
        mapper->Map(slot.buffer.get() + readAt, count, slot.words.data());
      }
      slot.offset = offset;
      slot.got = got;
      slot.state.store(Full);
      // A read that returned nothing, or failed, is the last: what comes
      // after it is the reader's to decide.
      if (got <= 0) {
        ended.store(true);
        break;
      }
      offset += got;
    }
    calls->Close(fd);
  }
};

std::unique_ptr<ReadAhead> ReadAhead::Start(HostCalls& calls, int fd, int64_t offset,
                                            size_t bufferBytes, size_t readAt, size_t readBytes,
                                            std::shared_ptr<const WindowMapper> mapper) {
  if (!MoreThanOneProcessor()) return nullptr;
  auto shared = std::make_shared<Shared>();
  shared->calls = &calls;
  shared->readAt = readAt;
  shared->readBytes = readBytes;
  if (mapper != nullptr) {
    for (Slot& slot : shared->slots) slot.words.reserve(mapper->Words(readBytes));
  }
  shared->mapper = std::move(mapper);
  for (Slot& slot : shared->slots) slot.buffer = NewPageBuffer(bufferBytes);
  shared->fd = calls.Fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (shared->fd < 0) return nullptr;
  // The thread takes every signal blocked from this one while it starts.
  sigset_t all;
  sigset_t was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  std::unique_ptr<ReadAhead> ahead;
  try {
    ahead.reset(new ReadAhead(shared));
    ahead->thread = std::thread([shared, offset] { shared->Run(offset); });
  } catch (const std::system_error&) {
    calls.Close(shared->fd);
    ahead.reset();
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return ahead;
}

ReadAhead::~ReadAhead() {
  // The thread sees stop before its next read, and is gone before the host
  // calls it uses may be.
  shared->stop.store(true);
  shared->toThread.Ring();
  if (thread.joinable()) thread.join();
}

uint8_t* ReadAhead::Next(int64_t offset, ssize_t& got, int& error, bool& lagged) {
  Shared& s = *shared;
  Slot& slot = s.slots[s.taken];
  lagged = false;
  if (slot.state.load() != Full) {
    // The first window waits for the thread to start as well.
    const auto patience = s.started ? WindowPatience : StartPatience;
    s.started = true;
    const auto until = std::chrono::steady_clock::now() + patience;
    for (int turn = 1; slot.state.load() != Full; ++turn) {
      // The thread marks the end only after its last slot is full: a slot
      // not full then is never filled.
      if (s.ended.load() && slot.state.load() != Full) return nullptr;
      if (turn % 64 == 0 && std::chrono::steady_clock::now() > until) {
        lagged = true;
        return nullptr;
      }
      Pause();
    }
  }
  s.started = true;
  if (slot.offset != offset) return nullptr;
  got = slot.got;
  error = slot.error;
  return slot.buffer.get();
}

void ReadAhead::Take(PageBuffer& buffer, std::vector<uint64_t>& words) {
  Shared& s = *shared;
  Slot& slot = s.slots[s.taken];
  buffer.swap(slot.buffer);
  words.swap(slot.words);
  s.taken = (s.taken + 1) % RingSlots;
  slot.state.store(Empty);
  s.toThread.Ring();
}
