// A sparse input on the engine's layers alone: the holes the file system
// reports are passed over while searching, and the run finds exactly the
// files that reading every byte finds, with songs that end where a hole
// begins, that begin right after one, that span one, and a signature whose
// last byte is the hole's first zero; the position jumps over the holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/observers.h"
#include "tests/support/smf_chunks.h"

namespace {

// Host calls that count the bytes read.
struct CountingCalls : ForwardingHostCalls {
  ssize_t Read(int fd, void* buf, size_t n) override {
    const ssize_t got = real.Read(fd, buf, n);
    if (got > 0) bytesRead += static_cast<uint64_t>(got);
    return got;
  }
  uint64_t bytesRead = 0;
};

struct Placed {
  int64_t at;
  Bytes bytes;
};

struct Outcome {
  std::vector<std::string> files;
  uint64_t bytesRead = 0;
  std::vector<std::string> log;
};

Outcome Extract(const std::filesystem::path& dir, bool passHoles) {
  std::filesystem::remove_all(dir / "OUT");
  std::filesystem::create_directory(dir / "OUT");
  FakeClock clock;
  CountingCalls calls;
  RunSettings settings;
  SetInDatToOut(settings);
  DosServices dos(MakeDrives({{'C', dir.string()}}), {}, clock, calls);
  RecordingObserver observer;
  ExtractRun run(settings, {.fastPath = passHoles}, dos, observer);
  EXPECT_EQ(ExtractAll(run), RunEnd::Completed);
  Outcome out;
  for (const std::string& name : ListNames(dir / "OUT")) {
    out.files.push_back(ReadFileBytes(dir / "OUT" / name));
  }
  out.bytesRead = calls.bytesRead;
  out.log = observer.log;
  return out;
}

// Writes the pieces into a sparse file of the given size; false when the
// file system keeps no holes (every byte is then data, and nothing is
// there to pass over).
bool WriteSparse(const std::filesystem::path& path, int64_t size, const std::vector<Placed>& at) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, size) == 0;
  for (const Placed& p : at) {
    ok = ok &&
         ::pwrite(fd, p.bytes.data(), p.bytes.size(), p.at) == static_cast<ssize_t>(p.bytes.size());
  }
  ::close(fd);
  const int check = ::open(path.c_str(), O_RDONLY);
  const off_t hole = ::lseek(check, 0, SEEK_HOLE);
  ::close(check);
  return ok && hole >= 0 && hole < size;
}

TEST(SparseRun, HolesArePassedOverAndTheFilesAreThoseOfReadingEveryByte) {
  TempDir dir;
  const int64_t mib = int64_t{1} << 20;
  const Bytes song = Song(1, 3, 60, 2);
  // Where the file system keeps data: whole pages, so a hole begins right
  // after what is placed only where a page ends there.
  const int64_t page = 4096;
  Bytes endsAtHole = Song(0, 1, 8, 3);
  Bytes headerIntoHole = {'M', 'T', 'h', 'd'};  // its zero byte is the hole's first
  const std::vector<Placed> placed = {
      {3 * mib - static_cast<int64_t>(endsAtHole.size()), endsAtHole},  // ends where a hole begins
      {5 * mib, song},                                                  // begins right after one
      {9 * mib - 4, headerIntoHole},                           // "MThd" and the hole's first zero
      {12 * mib - page, Join({Filler(page - 100, 4), song})},  // runs on into a hole
      {20 * mib + 1, song},
  };
  if (!WriteSparse(dir / "IN.DAT", 32 * mib, placed)) {
    GTEST_SKIP() << "the temporary directory's file system keeps no holes";
  }
  const Outcome every = Extract(dir.path(), false);
  const Outcome passed = Extract(dir.path(), true);
  EXPECT_EQ(passed.files, every.files);
  // The "MThd" before the hole opens a file of its zeros, which runs on to
  // the end of the song placed after them: inside a file every block is read.
  ASSERT_EQ(every.files.size(), 4u);
  EXPECT_EQ(every.files[0], std::string(endsAtHole.begin(), endsAtHole.end()));
  EXPECT_EQ(every.files[1], std::string(song.begin(), song.end()));
  EXPECT_EQ(every.files[2].substr(0, 8), std::string("MThd\0\0\0\0", 8));
  EXPECT_EQ(every.files[2].size(), static_cast<size_t>(3 * mib + 4 - 100 + song.size()));
  EXPECT_EQ(every.files[3], std::string(song.begin(), song.end()));
  EXPECT_EQ(every.bytesRead, static_cast<uint64_t>(32 * mib));
  // What is read is the data, the blocks around it and the file inside the
  // holes, not the holes elsewhere.
  EXPECT_LT(passed.bytesRead, static_cast<uint64_t>(4 * mib)) << passed.bytesRead;
  // The position jumps, and ends at the end of the input.
  EXPECT_EQ(passed.log.back(), "end");
  EXPECT_EQ(passed.log[passed.log.size() - 2], "at " + std::to_string(32 * mib));
}

TEST(SparseRun, AnInputThatIsAllHoleIsReadNowhere) {
  TempDir dir;
  const int64_t size = (int64_t{1} << 30) + 123;
  if (!WriteSparse(dir / "IN.DAT", size, {})) {
    GTEST_SKIP() << "the temporary directory's file system keeps no holes";
  }
  const Outcome passed = Extract(dir.path(), true);
  EXPECT_TRUE(passed.files.empty());
  EXPECT_LE(passed.bytesRead, 512u);
  EXPECT_EQ(passed.log[passed.log.size() - 2], "at " + std::to_string(size));
}

}  // namespace
