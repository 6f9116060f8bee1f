// Tests of the extraction engine on whole inputs: composed MIDI files of
// several shapes at every alignment within a block, the generator's demo
// input against its list, an input beyond 4 GiB, and a write past the
// process's file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/engine_fixture.h"

namespace {

struct ShapeCase {
  const char* what;
  Bytes song;
  uint16_t firstLead;  // bytes of filler before the first copy
  uint16_t leadStep;   // the lead before each further copy grows by this, modulo 512
  int copies;
};

// Each copy follows the one before after lead bytes of filler, so its header
// lands at position lead + 1 of the block read after the previous file's end;
// leads 0..511 put it at every position of a block, 509..512 among them, and
// lead 0 puts two files back to back.
TEST(EngineRoundTrip, EveryFileAtEveryAlignmentIsWrittenByteForByte) {
  const ShapeCase cases[] = {
      {"format 0, one short track", Song(0, 1, 2, 1), 0, 1, 512},
      {"format 0, one track of some blocks", Song(0, 1, 300, 2), 5, 1, 512},
      {"format 1, five tracks with tags in their text", Song(1, 5, 40, 3, true), 300, 1, 512},
      {"format 1, sixteen tracks spanning a hundred blocks", Song(1, 16, 400, 4), 0, 23, 23},
  };
  for (const ShapeCase& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes input;
    std::vector<Bytes> expected;
    uint16_t lead = k.firstLead;
    for (int copy = 0; copy < k.copies; ++copy) {
      Append(input, Filler(lead, static_cast<uint64_t>(copy) + 1));
      Append(input, k.song);
      expected.push_back(k.song);
      lead = static_cast<uint16_t>((lead + k.leadStep) % BlockSize);
    }
    Append(input, Filler(777, 99));
    EngineRig r;
    r.SetInput(input);
    EXPECT_EQ(r.Run(), 0);
    r.ExpectOutputs(expected);
    EXPECT_EQ(r.p().run.extract.foundCount, expected.size());
  }
}

struct Listed {
  uint64_t offset;
  uint64_t length;
};

std::vector<Listed> ReadList(const std::filesystem::path& path) {
  std::vector<Listed> list;
  std::ifstream in(path);
  Listed entry{};
  while (in >> entry.offset >> entry.length) list.push_back(entry);
  return list;
}

// The generator's mix of shapes, decoys and back-to-back files: every listed
// file comes out, in order, and nothing else.
TEST(EngineRoundTrip, DemoInputYieldsExactlyTheListedFiles) {
  for (const char* options : {"", " --size 6000000 --count 150 --seed 7"}) {
    SCOPED_TRACE(options);
    EngineRig r;
    const std::filesystem::path input = r.dir / "IN.DAT";
    const std::filesystem::path list = r.dir / "list.txt";
    const std::string command = std::string(FERROLAN_MAKE_DEMO) + " " + input.string() + options +
                                " --list " + list.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = ReadFileBytes(input);
    std::vector<Bytes> expected;
    for (const Listed& entry : ReadList(list)) {
      ASSERT_LE(entry.offset + entry.length, bytes.size());
      expected.emplace_back(
          bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.length));
    }
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(r.Run(), 0);
    r.ExpectOutputs(expected);
  }
}

// Offsets beyond 2 and 4 GiB neither wrap nor break the step back: files that
// straddle both and one far beyond come out exactly. The input is a sparse
// file; the search starts just below 2 GiB to keep the run short.
TEST(EngineLargeInput, FilesBeyondFourGibAreExtractedExactly) {
  EngineRig r;
  const int64_t twoGib = int64_t{1} << 31;
  const int64_t fourGib = int64_t{1} << 32;
  const Bytes a = Song(0, 1, 100, 31);
  const Bytes b = Song(1, 3, 100, 32);
  const Bytes c = Song(1, 2, 50, 33);
  const std::vector<std::pair<int64_t, const Bytes*>> placed = {
      {twoGib - 301, &a}, {fourGib - 777, &b}, {fourGib + 1234567, &c}};
  const int64_t size = fourGib + (int64_t{1} << 21) + 3;
  {
    const std::string path = (r.dir / "IN.DAT").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [offset, song] : placed) {
      ASSERT_EQ(::pwrite(fd, song->data(), song->size(), offset),
                static_cast<ssize_t>(song->size()));
    }
    ASSERT_EQ(::close(fd), 0);
  }
  r.p().settings.startOffset = static_cast<int32_t>(twoGib - 4096 - 5);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({a, b, c});
  EXPECT_EQ(r.p().run.extract.inputSize, size);
  EXPECT_EQ(r.p().run.extract.position, size);
}

// Puts the file-size limit and SIGXFSZ back when the test ends, however it ends.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    previous = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  bool active = false;

 private:
  rlimit saved{};
  void (*previous)(int) = SIG_DFL;
};

// A write that stores fewer bytes than asked is a failing write, not a file
// that silently lacks bytes.
TEST(EngineFailure, WritePastTheFileSizeLimitStopsWithCode101) {
  EngineRig r;
  const Bytes song = Song(1, 8, 3500, 41);
  ASSERT_GT(song.size(), 200000u);
  Bytes input = Filler(1000, 1);
  Append(input, song);
  r.SetInput(input);
  int code = -1;
  {
    FileSizeLimit limit(65536 + 100);
    ASSERT_TRUE(limit.active);
    code = r.Run();
  }
  EXPECT_EQ(code, 101);
  EXPECT_NE(r.rig.RowHolding("Runtime error 101 at "), -1);
  EXPECT_EQ(r.rig.RowHolding(ClosingLine), -1);
}

}  // namespace
