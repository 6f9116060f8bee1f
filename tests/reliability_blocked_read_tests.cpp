// Reliability of a read that blocks: an input on a stalled network or FUSE
// mount, or a pipe-like file, stops in read() for as long as nobody writes.
// A signal then interrupts the read and is acted on there as between two
// blocks: SIGTERM, SIGHUP and Ctrl-C end the run with the partial output
// deleted; a signal that does not end the program lets the read go on.
// The input is a regular file whose reads, past its first bytes, come from
// a FIFO through the host calls; the signals are real, sent to the thread
// that waits in the read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/console.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Reads of the input: its first bytes as they are, then whatever the FIFO
// gives, waiting as long as it gives nothing.
struct FifoInputCalls final : ForwardingHostCalls {
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = real.Open(path, flags, mode);
    if (fd >= 0 && fs::path(path).filename() == "IN.DAT") inputFd = fd;
    return fd;
  }
  ssize_t Read(int fd, void* buf, size_t n) override {
    if (fd != inputFd) return real.Read(fd, buf, n);
    if (!headServed) {
      headServed = true;
      const size_t count = std::min(n, head.size());
      std::copy(head.begin(), head.begin() + static_cast<ptrdiff_t>(count),
                static_cast<uint8_t*>(buf));
      return static_cast<ssize_t>(count);
    }
    // What the FIFO gave was the rest of the input.
    if (fed) return 0;
    ++fifoReads;
    const ssize_t got = ::read(fifoFd, buf, n);
    fed = got > 0;
    return got;
  }

  Bytes head;
  int inputFd = -1;
  int fifoFd = -1;  // read and write: a writer is always there, so reads wait
  bool headServed = false;
  bool fed = false;
  std::atomic<int> fifoReads{0};  // reads of the FIFO begun, interrupted ones included
};

// The thread tid waits in read() on fd: its system call, as /proc shows it,
// or where /proc does not show that, its state.
bool WaitsInRead(pid_t tid, int fd) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream syscallFile(task + "/syscall");
  long number = -1;
  std::string firstArgument;
  if (syscallFile >> number >> firstArgument) {
    return number == SYS_read && std::stol(firstArgument, nullptr, 16) == fd;
  }
  std::ifstream statFile(task + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

struct BlockedCase {
  const char* name;
  int signal;
  int code;
  bool caretC;
  bool outputKept;  // the run goes on through the signal and ends with the input
};

class ReliabilityBlockedRead : public testing::TestWithParam<BlockedCase> {};

TEST_P(ReliabilityBlockedRead, ASignalDuringABlockedReadIsActedOnAsBetweenBlocks) {
  const BlockedCase& k = GetParam();
  TempDir dir;
  Bytes song = Song(0, 1, 60, 7);
  const Bytes tail(song.end() - 40, song.end());
  song.resize(song.size() - 40);
  ASSERT_GT(song.size(), BlockSize);
  // The size says there is more to come than the first bytes.
  const fs::path input = dir.Write("IN.DAT", song);
  fs::resize_file(input, 1 << 20);
  ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);

  FifoInputCalls calls;
  calls.head = song;
  calls.fifoFd = ::open((dir / "feed").c_str(), O_RDWR);
  ASSERT_GE(calls.fifoFd, 0);
  InstallSignalHandlers(true);
  gPendingSignals.store(0);

  TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"IN.DAT"}, calls);
  const pid_t runTid = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t runThread = pthread_self();
  std::atomic<bool> runEnded{false};
  std::atomic<bool> sawBlocked{false};
  std::thread sender([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!WaitsInRead(runTid, calls.fifoFd) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sawBlocked = WaitsInRead(runTid, calls.fifoFd);
    pthread_kill(runThread, k.signal);
    if (k.outputKept) {
      // The read is tried again, and gets the rest of the song.
      while ((calls.fifoReads < 2 || !WaitsInRead(runTid, calls.fifoFd)) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else {
      // A run that keeps waiting is let go after a while, so that the test
      // fails instead of hanging.
      const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!runEnded && std::chrono::steady_clock::now() < grace) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!runEnded) {
      const ssize_t ignored = ::write(calls.fifoFd, tail.data(), tail.size());
      (void)ignored;
    }
  });
  const int code = rig.Run([](Program& c) { RunExtraction(c); });
  runEnded = true;
  sender.join();
  ::close(calls.fifoFd);
  gPendingSignals.store(0);

  EXPECT_TRUE(sawBlocked) << "the run never waited in the read";
  EXPECT_EQ(code, k.code);
  EXPECT_GE(calls.fifoReads, 1);
  bool caretC = false;
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    caretC = caretC || rig.Row(row).find("^C") != std::string::npos;
  }
  EXPECT_EQ(caretC, k.caretC);
  if (!k.outputKept) {
    EXPECT_FALSE(calls.fed) << "the run ended only once the read came back";
  }
  if (k.outputKept) {
    EXPECT_EQ(ReadFileBytes(dir / "00000001.MID").size(), song.size() + tail.size());
  } else {
    EXPECT_FALSE(fs::exists(dir / "00000001.MID")) << "the partial output is left";
  }
}

INSTANTIATE_TEST_SUITE_P(Each, ReliabilityBlockedRead,
                         testing::Values(BlockedCase{"Terminate", SIGTERM, 128 + SIGTERM, false,
                                                     false},
                                         BlockedCase{"HangUp", SIGHUP, 128 + SIGHUP, false, false},
                                         BlockedCase{"Interrupt", SIGINT, 255, true, false},
                                         BlockedCase{"User1", SIGUSR1, 128 + SIGUSR1, false, false},
                                         BlockedCase{"WindowChange", SIGWINCH, 0, false, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
