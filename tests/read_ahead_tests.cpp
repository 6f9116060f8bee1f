// Tests of an input read ahead on a thread of its own: what a read gives and
// where it stops are those of reads made in turn, whatever window of the
// ring the thread has reached (a failed read later in the file, an input that
// shrinks or grows, seeks and steps back across window seams), a signal while
// the program waits for a window is acted on, and the end of the program
// never waits for a thread stuck in a read. Real files in temporary
// directories; faults and stalls come through the host calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/dos_codes.h"
#include "platform/open_files.h"
#include "platform/program_end.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
constexpr int64_t Window = static_cast<int64_t>(ReadAhead::ReadBytes);

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

// Where two byte strings part, "" when they are equal: what a failure
// prints, rather than megabytes of both.
std::string Parting(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(at.first - got.begin());
}

// An input taken into slot 0 of files, as the DOS services open one.
int AddInputFile(OpenFiles& files, const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  files.AddInput(0, fd, st);
  return fd;
}

// Reads of the input that start at failAt fail with EIO.
struct FailingCalls final : ForwardingHostCalls {
  ssize_t Read(int fd, void* buf, size_t n) override {
    if (fd == inputFd && real.Lseek(fd, 0, SEEK_CUR) == failAt.load()) {
      errno = EIO;
      return -1;
    }
    return real.Read(fd, buf, n);
  }
  int inputFd = -1;
  std::atomic<int64_t> failAt{-1};
};

// Reads of the input from stallAt on wait until the test opens the gate, as
// reads of a stalled mount do.
struct StallingCalls final : ForwardingHostCalls {
  StallingCalls() {
    if (::pipe(gate) != 0) gate[0] = gate[1] = -1;
  }
  ~StallingCalls() override {
    ::close(gate[0]);
    if (gate[1] >= 0) ::close(gate[1]);
  }
  ssize_t Read(int fd, void* buf, size_t n) override {
    ++inside;
    if (fd == inputFd && real.Lseek(fd, 0, SEEK_CUR) >= stallAt) {
      ++stalled;
      char go;
      while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
      }
    }
    const ssize_t got = real.Read(fd, buf, n);
    --inside;
    return got;
  }
  // Every stalled read goes on, and every later one (the gate's reads meet
  // its end); waits until no call is left inside.
  void Drain() {
    if (gate[1] >= 0) ::close(gate[1]);
    gate[1] = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (inside.load() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int inputFd = -1;
  int64_t stallAt = 0;
  int gate[2] = {-1, -1};
  std::atomic<int> inside{0};
  std::atomic<int> stalled{0};
};

// A handler that only returns: a wait it interrupts returns EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &old);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &old, nullptr); }

 private:
  struct sigaction old {};
};

struct FaultCase {
  const char* name;
  int64_t window;  // the failing read's window, 0 the first
};

class ReadAheadFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ReadAheadFault, AFailedReadIsReportedWhereItFailedAndTriedAgainThere) {
  TempDir dir;
  const std::string data = Pattern(24 * ReadAhead::ReadBytes + 1000);
  const fs::path path = dir.Write("IN.DAT", data);
  FailingCalls calls;
  const int64_t failAt = GetParam().window * Window;
  calls.failAt = failAt;
  OpenFiles files(calls);
  calls.inputFd = AddInputFile(files, path);
  ASSERT_GE(calls.inputFd, 0);

  std::string got;
  uint8_t block[512];
  size_t done = 0;
  int code = DosCode::Ok;
  while (code == DosCode::Ok && !files.AtEnd(0)) {
    code = files.Read(0, block, sizeof block, done);
    got.append(reinterpret_cast<char*>(block), done);
  }
  EXPECT_EQ(code, 161);
  EXPECT_EQ(files.Offset(0), failAt);
  EXPECT_EQ(Parting(got, data.substr(0, static_cast<size_t>(failAt))), "");

  // The fault gone, the same read gives what the file holds there, and the
  // rest follows.
  calls.failAt = -1;
  while (!files.AtEnd(0)) {
    ASSERT_EQ(files.Read(0, block, sizeof block, done), DosCode::Ok);
    got.append(reinterpret_cast<char*>(block), done);
  }
  EXPECT_EQ(Parting(got, data), "");
}

INSTANTIATE_TEST_SUITE_P(Each, ReadAheadFault,
                         testing::Values(FaultCase{"FirstWindow", 0},
                                         FaultCase{"FirstWindowReadAhead", 1},
                                         FaultCase{"InsideTheRing", 5},
                                         FaultCase{"AfterTheRingWrapped", 20}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReadAhead, AnInputThatShrinksEndsWhereItEndsNowAndOneThatGrowsReadsOn) {
  TempDir dir;
  const std::string data = Pattern(32 * ReadAhead::ReadBytes);
  const fs::path path = dir.Write("IN.DAT", data);
  OpenFiles files(RealHostCalls());
  ASSERT_GE(AddInputFile(files, path), 0);
  std::string got(static_cast<size_t>(2 * Window), '\0');
  size_t done = 0;
  ASSERT_EQ(files.Read(0, reinterpret_cast<uint8_t*>(got.data()), got.size(), done), 0);
  ASSERT_EQ(done, got.size());
  // Beyond what the ring can hold ahead of the window in use.
  const size_t shortSize = 20 * ReadAhead::ReadBytes + 100;
  fs::resize_file(path, shortSize);
  uint8_t block[512];
  while (!files.AtEnd(0)) {
    ASSERT_EQ(files.Read(0, block, sizeof block, done), DosCode::Ok);
    got.append(reinterpret_cast<char*>(block), done);
  }
  EXPECT_EQ(Parting(got, data.substr(0, shortSize)), "");
  EXPECT_EQ(files.Offset(0), static_cast<int64_t>(shortSize));
  ASSERT_EQ(files.Read(0, block, sizeof block, done), DosCode::Ok);
  EXPECT_EQ(done, 0u);

  // A cut block steps back into the tail kept at the end.
  ASSERT_EQ(files.Seek(0, static_cast<int64_t>(shortSize) - 300), 0);
  ASSERT_EQ(files.Read(0, block, sizeof block, done), DosCode::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), done), data.substr(shortSize - 300, 300));

  {
    std::ofstream more(path, std::ios::binary | std::ios::app);
    more << "grown";
  }
  ASSERT_EQ(files.Read(0, block, sizeof block, done), DosCode::Ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), done), "grown");
  EXPECT_TRUE(files.AtEnd(0));
}

TEST(ReadAhead, SeeksAndStepsBackAnywhereGiveTheFileAsItIs) {
  TempDir dir;
  const std::string data = Pattern(20 * ReadAhead::ReadBytes + 777);
  const fs::path path = dir.Write("IN.DAT", data);
  OpenFiles files(RealHostCalls());
  ASSERT_GE(AddInputFile(files, path), 0);
  std::mt19937 random(16);
  const int64_t size = static_cast<int64_t>(data.size());
  int64_t at = 0;
  std::string block(5000, '\0');
  for (int turn = 0; turn < 3000; ++turn) {
    const auto choice = random() % 10;
    if (choice == 0) {
      at = static_cast<int64_t>(random() % data.size());  // anywhere
    } else if (choice == 1) {
      // Close to a window seam, on either side.
      at = (static_cast<int64_t>(random() % 21)) * Window - 600 +
           static_cast<int64_t>(random() % 1200);
      at = std::clamp<int64_t>(at, 0, size);
    } else if (choice < 5) {
      at = std::max<int64_t>(0, at - static_cast<int64_t>(random() % 513));  // a cut block
    }
    if (choice < 5) {
      ASSERT_EQ(files.Seek(0, at), 0);
    }
    const size_t count = 1 + random() % block.size();
    size_t done = 0;
    ASSERT_EQ(files.Read(0, reinterpret_cast<uint8_t*>(block.data()), count, done), DosCode::Ok);
    const size_t expected =
        static_cast<size_t>(std::min<int64_t>(size - at, static_cast<int64_t>(count)));
    ASSERT_EQ(done, expected) << "turn " << turn << " at " << at;
    ASSERT_EQ(Parting(block.substr(0, done), data.substr(static_cast<size_t>(at), done)), "")
        << "turn " << turn << " at " << at;
    at += static_cast<int64_t>(done);
    if (at >= size) at = 0;
    ASSERT_EQ(files.Seek(0, at), 0);
  }
}

// The program waits for a window the thread cannot read yet: a signal
// interrupts the wait, is acted on, and the wait goes on until the window comes.
TEST(ReadAhead, ASignalDuringTheWaitForAWindowIsActedOnAndTheWaitGoesOn) {
  TempDir dir;
  const std::string data = Pattern(6 * ReadAhead::ReadBytes);
  const fs::path path = dir.Write("IN.DAT", data);
  StallingCalls calls;
  calls.stallAt = 2 * Window;
  InterruptingSignal signal;
  std::atomic<int> interrupts{0};
  {
    OpenFiles files(calls);
    calls.inputFd = AddInputFile(files, path);
    ASSERT_GE(calls.inputFd, 0);
    files.onInterrupt = [&] { ++interrupts; };
    const pthread_t waiting = pthread_self();
    std::thread sender([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (interrupts.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      calls.Drain();
    });
    std::string got(data.size(), '\0');
    size_t done = 0;
    const int code = files.Read(0, reinterpret_cast<uint8_t*>(got.data()), got.size(), done);
    sender.join();
    EXPECT_EQ(code, DosCode::Ok);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(Parting(got, data), "");
    EXPECT_GE(interrupts.load(), 1);
    EXPECT_GE(calls.stalled.load(), 1);
  }
  calls.Drain();
}

// A signal that ends the program while the thread is stuck in a read: the
// unwinding closes the input without waiting for the read, and the thread,
// when the read comes back at last, touches nothing of what was closed.
TEST(ReadAhead, TheEndOfTheProgramDoesNotWaitForAThreadStuckInARead) {
  TempDir dir;
  const std::string data = Pattern(6 * ReadAhead::ReadBytes);
  const fs::path path = dir.Write("IN.DAT", data);
  StallingCalls calls;
  calls.stallAt = 3 * Window;
  InterruptingSignal signal;
  std::atomic<bool> ended{false};
  std::chrono::steady_clock::time_point signalled;
  std::thread sender;
  try {
    OpenFiles files(calls);
    calls.inputFd = AddInputFile(files, path);
    ASSERT_GE(calls.inputFd, 0);
    files.onInterrupt = [&] {
      signalled = std::chrono::steady_clock::now();
      throw ProgramEnd{130, true, {}, 0};
    };
    const pthread_t waiting = pthread_self();
    sender = std::thread([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (calls.stalled.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      while (!ended && std::chrono::steady_clock::now() < deadline) {
        pthread_kill(waiting, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // An end that waits for the read fails here rather than hangs.
      if (!ended) calls.Drain();
    });
    std::string got(data.size(), '\0');
    size_t done = 0;
    const int ignored = files.Read(0, reinterpret_cast<uint8_t*>(got.data()), got.size(), done);
    (void)ignored;
    ADD_FAILURE() << "the read came back without the stalled window";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 130);
  }
  // The files were closed on the way out of the try block.
  const auto waited = std::chrono::steady_clock::now() - signalled;
  ended = true;
  sender.join();
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_EQ(calls.inside.load(), 1) << "the thread is no longer in the stalled read";
  // The descriptor stays open while the thread is in a read of it.
  EXPECT_GE(::fcntl(calls.inputFd, F_GETFD), 0);
  calls.Drain();
  EXPECT_EQ(calls.inside.load(), 0);
  ::close(calls.inputFd);
}

}  // namespace
