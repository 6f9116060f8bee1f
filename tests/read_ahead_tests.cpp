// The input read ahead on a thread of its own: the windows it reads are the
// bytes the reads would give, wherever the reader seeks; a run with it
// writes the same files and the same screen as one without, a read that
// fails included, which stops the run at the same point; and a process
// held to one processor reads without it.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "tests/support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Host calls that let the input be read ahead (or not) and fail the read
// that covers failAt with EIO, read ahead or not.
struct AheadCalls final : ForwardingHostCalls {
  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = real.Open(path, flags, mode);
    if (fd >= 0 && fs::path(path).filename() == "IN.DAT") inputFd = fd;
    return fd;
  }
  ssize_t Read(int fd, void* buf, size_t n) override {
    if (fd == inputFd && Covers(real.Lseek(fd, 0, SEEK_CUR), n)) return Failed();
    return real.Read(fd, buf, n);
  }
  ssize_t Pread(int fd, void* buf, size_t n, off_t offset) override {
    ++preads;
    if (Covers(offset, n)) return Failed();
    return real.Pread(fd, buf, n, offset);
  }
  bool ReadsAhead() const override { return ahead; }

  bool Covers(off_t at, size_t n) const {
    return failAt >= 0 && at >= 0 && failAt >= at && failAt < at + static_cast<off_t>(n);
  }
  static ssize_t Failed() {
    errno = EIO;
    return -1;
  }

  bool ahead = true;
  off_t failAt = -1;
  int inputFd = -1;
  std::atomic<int> preads{0};
};

bool SeveralProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// Songs across several windows of the reads, one of them across a seam.
Bytes Input() {
  Bytes input;
  const size_t at[] = {1000, 131072 - 300, 400000, 900000, 1500000};
  uint64_t seed = 1;
  for (const size_t offset : at) {
    Append(input, Filler(offset - input.size(), seed));
    Append(input, Song(1, 2, 400, seed++));
  }
  // More than the least left that is read ahead.
  Append(input, Filler(6000000 - input.size(), seed));
  return input;
}

struct Outcome {
  int code = 0;
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::string>> files;
};

Outcome RunWith(const Bytes& input, AheadCalls& calls) {
  TempDir dir;
  dir.Write("IN.DAT", input);
  dir.MakeDir("OUT");
  TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"IN.DAT", "OUT\\"}, calls);
  Outcome outcome;
  outcome.code = rig.Run([](Program& c) { RunExtraction(c); });
  for (int row = 1; row <= TextScreen::Rows; ++row) outcome.rows.push_back(rig.Row(row));
  for (const std::string& name : ListNames(dir / "OUT")) {
    outcome.files.emplace_back(name, ReadFileBytes(dir / "OUT" / name));
  }
  return outcome;
}

TEST(ReadAhead, ARunWritesAndShowsWhatARunWithoutItDoesAndFailsWhereItFails) {
  if (!SeveralProcessors()) GTEST_SKIP() << "one processor: nothing is read ahead";
  const Bytes input = Input();
  // No fault; a fault in the first window read ahead, inside the second
  // song, which crosses into it; one in a window read ahead between songs;
  // one in the first window, read by the run itself.
  for (const off_t failAt : {off_t{-1}, off_t{131100}, off_t{950000}, off_t{5000}}) {
    SCOPED_TRACE(testing::Message() << "fault at " << failAt);
    AheadCalls without;
    without.ahead = false;
    without.failAt = failAt;
    AheadCalls with;
    with.failAt = failAt;
    const Outcome expected = RunWith(input, without);
    const Outcome got = RunWith(input, with);
    EXPECT_EQ(got.code, expected.code);
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_EQ(got.files, expected.files);
    EXPECT_EQ(without.preads, 0);
    // The faults stop the run with a read fault, the song being written
    // deleted.
    EXPECT_EQ(expected.code, failAt < 0 ? 0 : 161);
    const size_t songs = failAt < 0 ? 5 : failAt == 131100 ? 1 : failAt == 950000 ? 4 : 0;
    EXPECT_EQ(expected.files.size(), songs);
  }
  AheadCalls plain;
  EXPECT_EQ(RunWith(input, plain).files.size(), 5u);
}

TEST(ReadAhead, AProcessHeldToOneProcessorReadsWithoutIt) {
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<size_t>(sched_getcpu()), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  AheadCalls calls;
  const Outcome outcome = RunWith(Input(), calls);
  sched_setaffinity(0, sizeof was, &was);
  EXPECT_EQ(calls.preads, 0);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.files.size(), 5u);
}

// Reads of random sizes from random offsets, forward in steps and back and
// far ahead now and then, against the file's bytes.
TEST(ReadAhead, WindowsReadAheadHoldTheFileWhereverTheReaderGoes) {
  if (!SeveralProcessors()) GTEST_SKIP() << "one processor: nothing is read ahead";
  TempDir dir;
  const Bytes bytes = Filler(9 << 20, 9);
  dir.Write("IN.DAT", bytes);
  AheadCalls calls;
  FakeClock clock;
  DosServices dos(MakeDrives({{'C', dir.path().string()}}), {}, clock, calls);
  const FileId in = dos.OpenReadOrStop("C:\\IN.DAT", "Open");
  dos.ReadAhead(in);
  std::mt19937 random(3);
  std::vector<uint8_t> got(70000);
  int64_t at = 0;
  for (int turn = 0; turn < 6000; ++turn) {
    const auto move = random() % 100;
    if (move < 3) {
      at = static_cast<int64_t>(random() % bytes.size());
    } else if (move < 10) {
      at = std::max<int64_t>(0, at - static_cast<int64_t>(random() % 600));
    }
    dos.SeekOrStop(in, at, "Seek");
    const size_t want = 1 + random() % (move < 50 ? 512 : got.size());
    const size_t n = dos.ReadOrStop(in, got.data(), want, "Read");
    const size_t left = bytes.size() - static_cast<size_t>(at);
    ASSERT_EQ(n, std::min(want, left)) << "turn " << turn;
    ASSERT_TRUE(
        std::equal(got.begin(), got.begin() + static_cast<ptrdiff_t>(n), bytes.begin() + at))
        << "turn " << turn << " at " << at;
    at += static_cast<int64_t>(n);
    if (static_cast<size_t>(at) >= bytes.size()) at = 0;
  }
  // How much the thread read depends on how busy the machine is (a late
  // window is read by the reader itself); the bytes are right either way.
}

}  // namespace
