// Reliability of the whole program against hostile inputs and a failing
// host, in process: the outputs of random inputs are always disjoint runs of
// the input in order; the output directory removed during a run; inputs that
// cannot be read; the panel of an input beyond 4 GiB; and output names that
// cannot leave the directory they name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/finds_report.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/output_runs.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Random inputs: every output is one contiguous run of the input that begins
// with MThd 00, in input order, none overlapping another.

// Songs, cut songs, lone tags and end events, random bytes (which may hold
// anything), and runs of filler that put the next piece at a block's edge.
Bytes RandomInput(MidiCompose::Random& random) {
  Bytes input;
  const uint32_t pieces = random.Between(1, 14);
  for (uint32_t k = 0; k < pieces; ++k) {
    switch (random.Below(8)) {
      case 0:
      case 1: {
        const uint16_t tracks = static_cast<uint16_t>(random.Between(1, 6));
        Append(input, Song(tracks == 1 ? 0 : 1, tracks, random.Between(1, 120), random.Next(),
                           random.Below(3) == 0));
        break;
      }
      case 2: {
        const Bytes song = Song(1, 3, random.Between(5, 80), random.Next());
        input.insert(input.end(), song.begin(),
                     song.begin() + random.Below(static_cast<uint32_t>(song.size())));
        break;
      }
      case 3: {
        static const Bytes decoys[] = {{'M', 'T', 'h', 'd', 0},
                                       {'M', 'T', 'h', 'd', 1},
                                       {'M', 'T', 'r', 'k'},
                                       {0xFF, 0x2F, 0x00},
                                       {0xFF, 0x2F},
                                       {0xFF},
                                       {'M', 'T'},
                                       {'M'},
                                       {0xFF, 0x2F, 0x00, 'M', 'T', 'r', 'k'},
                                       {0xFF, 0x2F, 0x00, 'M', 'T'}};
        Append(input, decoys[random.Below(std::size(decoys))]);
        break;
      }
      case 4: {
        Bytes bytes(random.Below(1500));
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.Next() >> 56);
        Append(input, bytes);
        break;
      }
      case 5: {
        const size_t edge = BlockSize - random.Between(1, 8);
        while (input.size() % BlockSize != edge) input.push_back(0x20);
        break;
      }
      default:
        Append(input, Filler(random.Below(900), random.Next()));
        break;
    }
  }
  return input;
}

TEST(ReliabilityInvariant, OutputsOfRandomInputsAreDisjointRunsInInputOrder) {
  MidiCompose::Random random(20240611);
  size_t outputsSeen = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes input = RandomInput(random);
    EngineRig r;
    r.SetInput(input);
    size_t scanStart = 0;
    if (random.Below(4) == 0 && !input.empty()) {
      scanStart = random.Below(static_cast<uint32_t>(input.size()));
      r.p().settings.startOffset = static_cast<int32_t>(scanStart);
    }
    r.p().settings.visualDump = random.Below(8) == 0;
    ASSERT_EQ(r.Run(), 0);
    const std::vector<std::string> names = r.OutputNames();
    ASSERT_EQ(names.size(), r.p().run.extract.foundCount);
    std::vector<std::string> outputs;
    for (size_t k = 0; k < names.size(); ++k) {
      ASSERT_EQ(names[k], OutputName(k + 1));
      outputs.push_back(ReadFileBytes(r.dir / "OUT" / names[k]));
    }
    const std::string bytes(input.begin(), input.end());
    ASSERT_EQ(CheckOutputRuns(bytes, scanStart, outputs), "");
    outputsSeen += outputs.size();
  }
  EXPECT_GT(outputsSeen, 500u) << "the inputs hardly hold a MIDI file";
}

// ---------------------------------------------------------------------------
// An input beyond 4 GiB: files before and after the 2 GiB and 4 GiB marks,
// each found exactly, and the panel's size, position and bar right.

// Keys that never come. At each poll (once per block, after the panel was
// refreshed) it notes what the panel shows the first time the position has
// passed each mark.
class PanelWatch final : public Keyboard {
 public:
  struct Seen {
    int64_t position = -1;
    std::string positionText;  // row 6 from column 17, as far as the digits go
    std::string bar;           // row 7, columns 3 to 52
  };
  bool KeyWaiting() override {
    if (context == nullptr) return false;
    for (size_t k = 0; k < marks.size(); ++k) {
      if (seen[k].position < 0 && context->run.extract.position >= marks[k]) seen[k] = Look();
    }
    return false;
  }
  int ReadKey() override { return -1; }
  bool Ended() const override { return true; }
  void DiscardWaiting() override {}

  Seen Look() const {
    Seen now;
    now.position = context->run.extract.position;
    for (int column = 17; column <= 52; ++column) {
      const uint8_t ch = context->screen.CellAt(column, 6).ch;
      if (ch < '0' || ch > '9') break;
      now.positionText += static_cast<char>(ch);
    }
    for (int column = 3; column <= 52; ++column) {
      now.bar += static_cast<char>(context->screen.CellAt(column, 7).ch);
    }
    return now;
  }

  const Program* context = nullptr;
  std::vector<int64_t> marks;
  std::vector<Seen> seen;
};

// The bar of a position: a full cell for every two whole percent, a half
// cell for an odd one, blanks after.
std::string BarOf(int64_t position, int64_t size) {
  const int64_t percent = position * 100 / size;
  std::string bar(static_cast<size_t>(percent / 2), '\xDB');
  if (percent % 2 != 0) bar += '\xDD';
  bar.resize(50, ' ');
  return bar;
}

TEST(ReliabilityLargeInput, FilesAroundTwoAndFourGibAndThePanelOfTheRun) {
  TempDir dir;
  dir.MakeDir("OUT");
  const int64_t twoGib = int64_t{1} << 31;
  const int64_t fourGib = int64_t{1} << 32;
  const int64_t size = fourGib + (int64_t{3} << 20) + 17;
  const std::vector<std::pair<int64_t, Bytes>> placed = {
      {twoGib - 70000, Song(0, 1, 200, 51)},   // before 2 GiB
      {twoGib - 300, Song(0, 1, 100, 52)},     // across 2 GiB
      {twoGib + 4099, Song(1, 3, 50, 53)},     // after 2 GiB
      {fourGib - 90001, Song(0, 1, 300, 54)},  // before 4 GiB
      {fourGib - 500, Song(0, 1, 150, 55)},    // across 4 GiB
      {fourGib + 8195, Song(0, 1, 20, 56)},    // after 4 GiB
      {size - 5000, Song(1, 2, 40, 57)},
  };
  for (size_t k = 0; k < placed.size(); ++k) {
    const int64_t end = placed[k].first + static_cast<int64_t>(placed[k].second.size());
    ASSERT_LT(end, k + 1 < placed.size() ? placed[k + 1].first : size);
  }
  ASSERT_GT(placed[1].first + static_cast<int64_t>(placed[1].second.size()), twoGib);
  ASSERT_GT(placed[4].first + static_cast<int64_t>(placed[4].second.size()), fourGib);
  {
    const int fd = ::open((dir / "BIG.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [offset, song] : placed) {
      ASSERT_EQ(::pwrite(fd, song.data(), song.size(), offset), static_cast<ssize_t>(song.size()));
    }
    ASSERT_EQ(::close(fd), 0);
  }

  FakeClock clock;
  PanelWatch watch;
  RecordingSpeaker speaker{clock};
  NullBackend backend;
  TextScreen screen{backend, watch, speaker, clock, true};
  DosServices dos(MakeDrives({{'C', dir.path().string()}}), {}, clock);
  Program c{screen, dos, clock, WalkEveryBlock};
  c.settings.inputPath = "C:\\BIG.DAT";
  c.settings.inputName = "BIG.DAT";
  c.settings.outputDrive = "C:";
  c.settings.outputDir = "\\OUT";
  c.settings.outputExt = ".MID";
  // The search starts 1 MiB below 2 GiB, which keeps the run short.
  c.settings.startOffset = static_cast<int32_t>(twoGib - (1 << 20));
  watch.context = &c;
  watch.marks = {twoGib, fourGib, size};
  watch.seen.resize(watch.marks.size());
  int code = -1;
  try {
    ExtractAndEnd(c);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  ASSERT_EQ(code, 0);

  std::vector<std::string> names;
  for (size_t k = 1; k <= placed.size(); ++k) names.push_back(OutputName(k));
  ASSERT_EQ(ListNames(dir / "OUT"), names);
  for (size_t k = 0; k < placed.size(); ++k) {
    const Bytes& song = placed[k].second;
    EXPECT_TRUE(ReadFileBytes(dir / "OUT" / names[k]) == std::string(song.begin(), song.end()))
        << names[k];
  }

  const std::string sizeText = std::to_string(size);
  std::string shownSize;
  for (int column = 73 - static_cast<int>(sizeText.size()); column <= 72; ++column) {
    shownSize += static_cast<char>(screen.CellAt(column, 3).ch);
  }
  EXPECT_EQ(shownSize, sizeText) << "the size ends in column 72";
  EXPECT_EQ(screen.CellAt(74, 3).ch, 'b');
  for (size_t k = 0; k < watch.marks.size(); ++k) {
    const PanelWatch::Seen& seen = watch.seen[k];
    SCOPED_TRACE("past " + std::to_string(watch.marks[k]));
    ASSERT_GE(seen.position, watch.marks[k]);
    EXPECT_LT(seen.position, watch.marks[k] + BlockSize);
    EXPECT_EQ(seen.positionText, std::to_string(seen.position));
    EXPECT_EQ(seen.bar, BarOf(seen.position, size));
  }
  EXPECT_EQ(watch.Look().positionText, sizeText);
  EXPECT_EQ(watch.Look().bar, std::string(50, '\xDB'));
}

// ---------------------------------------------------------------------------
// Output names are the mask the user typed and the number, in the directory
// the output parameter names, and nowhere else.

// Every regular file and link under root, relative, sorted.
std::vector<std::string> AllFiles(const fs::path& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_directory() || it->is_symlink()) {
      files.push_back(fs::relative(it->path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct NameCase {
  const char* what;
  std::string output;  // the output parameter
  int code;
  std::vector<std::string> outputs;  // relative to the drive's root, in find order
};

TEST(ReliabilityNames, OutputsAreMaskAndNumberInTheDirectoryNamedAndNowhereElse) {
  const Bytes a = Song(0, 1, 20, 1);
  const Bytes b = Song(1, 2, 20, 2);
  Bytes input = Filler(300, 1);
  Append(input, a);
  Append(input, Filler(600, 2));
  Append(input, b);
  // Directory paths long enough that a cut to 255 characters would end in
  // the number, or inside the directory: out, then "\." steps, which stay
  // where they are, then sub. The names begin with C:\WORK\ (8 characters).
  std::string numberCut = "out";
  while (8 + numberCut.size() + 5 + 6 + 1 < 255) numberCut += "\\.";
  std::string dirCut = "out";
  while (8 + dirCut.size() + 2 < 255) dirCut += "\\.";
  const NameCase cases[] = {
      {"mask", "out\\SONG", 0, {"work/out/SONG0001.MID", "work/out/SONG0002.MID"}},
      {"directory", "out\\", 0, {"work/out/00000001.MID", "work/out/00000002.MID"}},
      {"dots and an extension",
       "..\\work\\.\\out\\X.Y.Z",
       0,
       {"work/out/X0000001.Y.Z", "work/out/X0000002.Y.Z"}},
      {"wildcards as typed", "out\\S*?", 0, {"work/out/S*?00001.MID", "work/out/S*?00002.MID"}},
      {"a colon after the drive", "C:A:B", 0, {"work/A:B00001.MID", "work/A:B00002.MID"}},
      {"above the root", "..\\..\\..\\x", 32, {}},
      {"a cut in the number", numberCut + "\\sub\\ABCDEF", 3, {}},
      {"a cut in the directory", dirCut + "\\sub\\", 3, {}},
  };
  for (const NameCase& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.Write("work/in.dat", input);
    dir.MakeDir("work/out/sub");
    TestRig rig(MakeDrives({{'C', dir.path().string() + "|work"}}), {"in.dat", k.output});
    EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), k.code);
    std::vector<std::string> expected = k.outputs;
    expected.push_back("work/in.dat");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AllFiles(dir.path()), expected);
    for (size_t n = 0; n < k.outputs.size(); ++n) {
      const Bytes& song = n == 0 ? a : b;
      EXPECT_TRUE(ReadFileBytes(dir / k.outputs[n]) == std::string(song.begin(), song.end()))
          << k.outputs[n];
    }
  }
}

// A link planted under an output's name, or a directory of that name, is
// refused (code 5); nothing is written through it.
TEST(ReliabilityNames, ALinkOrDirectoryUnderAnOutputsNameIsNotWrittenThrough) {
  TempDir dir;
  dir.Write("work/in.dat", Song(0, 1, 20, 1));
  dir.Write("outside.txt", "keep me");
  dir.MakeDir("work/out/00000001.MID");
  fs::create_symlink(dir / "outside.txt", dir / "work/SONG0001.MID");
  for (const char* output : {"SONG", "out\\"}) {
    SCOPED_TRACE(output);
    TestRig rig(MakeDrives({{'C', dir.path().string() + "|work"}}), {"in.dat", output});
    EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), DosCode::AccessDenied);
    EXPECT_EQ(ReadFileBytes(dir / "outside.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(dir / "work/SONG0001.MID"));
    EXPECT_TRUE(fs::is_directory(dir / "work/out/00000001.MID"));
  }
}

// An output whose name is the input's, or a link to it, is refused (code 5)
// before anything is emptied: the input stays whole.
TEST(ReliabilityNames, AnOutputThatIsTheInputNeverEmptiesIt) {
  Bytes input = Song(0, 1, 20, 1);
  Append(input, Filler(300, 1));
  Append(input, Song(0, 1, 20, 2));
  const std::string bytes(input.begin(), input.end());
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* link;  // a hard link to the input, or nothing
  };
  const Case cases[] = {
      {"the input named like the first output", {"00000001.MID"}, nullptr},
      {"a link to the input under the first output's name",
       {"in.dat", "out\\"},
       "out/00000001.MID"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const fs::path in = dir.Write(k.link != nullptr ? "in.dat" : k.words[0], bytes);
    dir.MakeDir("out");
    if (k.link != nullptr) fs::create_hard_link(in, dir / k.link);
    TestRig rig(MakeDrives({{'C', dir.path().string()}}), k.words);
    EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), DosCode::AccessDenied);
    EXPECT_EQ(rig.Row(10), "Runtime error 5 at OpenNextOutput.");
    EXPECT_TRUE(ReadFileBytes(in) == bytes) << "the input was changed";
  }
}

// ---------------------------------------------------------------------------
// The host fails under the run.

// Host calls that remove a directory at a chosen moment: when the n-th output
// created is closed, or right after the n-th output is created (so it is
// written into a directory that is gone).
struct RemovingCalls final : ForwardingHostCalls {
  int Openat(int dirFd, const char* path, int flags, mode_t mode) override {
    const int fd = real.Openat(dirFd, path, flags, mode);
    if ((flags & O_CREAT) != 0) Created(fd);
    return fd;
  }
  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    return Created(ForwardingHostCalls::OpenUnnamed(dirFd, flags, mode));
  }
  int Created(int fd) {
    if (fd >= 0) {
      outputs.insert(fd);
      std::error_code error;
      if (++created == afterCreate) fs::remove_all(dir, error);
    }
    return fd;
  }
  int Close(int fd) override {
    const bool output = outputs.erase(fd) > 0;
    const int result = real.Close(fd);
    std::error_code error;
    if (output && ++closed == afterClose) fs::remove_all(dir, error);
    return result;
  }

  std::string dir;
  int afterClose = 0;   // remove when this output (1-based) is closed
  int afterCreate = 0;  // remove right after this output is created
  std::set<int> outputs;
  int created = 0;
  int closed = 0;
};

// Each case twice: with outputs made unnamed (0), and under a temporary
// name, as where unnamed files are refused (EOPNOTSUPP).
template <typename Case, size_t N>
std::vector<std::pair<Case, int>> OnBothPaths(const Case (&cases)[N]) {
  std::vector<std::pair<Case, int>> both;
  for (const Case& k : cases) {
    for (const int refuse : {0, EOPNOTSUPP}) both.emplace_back(k, refuse);
  }
  return both;
}

// The engine over C:\IN.DAT with the outputs in C:\OUT, on given host calls.
struct FaultRig {
  FaultRig(HostCalls& calls, const Bytes& input)
      : dirMade(dir.MakeDir("OUT")),
        rig(MakeDrives({{'C', dir.path().string()}}), {}, calls, WalkEveryBlock) {
    dir.Write("IN.DAT", input);
    SetInDatToOut(rig.p().settings);
  }
  int Run() {
    return rig.Run([](Program& c) { ExtractAndEnd(c); });
  }
  TempDir dir;
  fs::path dirMade;
  TestRig rig;
};

// The output directory goes between two files: the next create stops with
// the run-time error report. It goes while a file is being written: that
// file's close reports that it no longer exists, instead of a run that
// counts a find nobody can open. Neither crashes nor writes anywhere else.
TEST(ReliabilityFaults, OutputDirectoryRemovedDuringARunIsReported) {
  Bytes two = Filler(700, 1);
  Append(two, Song(0, 1, 30, 1));
  Append(two, Filler(2000, 2));
  Append(two, Song(1, 2, 30, 2));
  Append(two, Filler(300, 3));
  struct Case {
    const char* what;
    bool whileWriting;
    int code;
    const char* report;
    uint64_t found;
  };
  const Case cases[] = {
      {"between two files", false, DosCode::PathNotFound, "Runtime error 3 at OpenNextOutput.", 2},
      {"while a file is written", true, DosCode::FileNotFound, "Runtime error 2 at CloseOutput.",
       1},
  };
  for (const auto& [k, refuse] : OnBothPaths(cases)) {
    SCOPED_TRACE(std::string(k.what) + (refuse != 0 ? ", under a temporary name" : ""));
    RemovingCalls removal;
    removal.refuseUnnamed = refuse;
    (k.whileWriting ? removal.afterCreate : removal.afterClose) = 1;
    FaultRig r(removal, two);
    removal.dir = (r.dir / "OUT").string();
    EXPECT_EQ(r.Run(), k.code);
    EXPECT_NE(r.rig.RowHolding(k.report), -1) << r.rig.Row(10);
    EXPECT_EQ(r.rig.RowHolding(ClosingLine), -1);
    EXPECT_EQ(r.rig.p().run.extract.foundCount, k.found);
    EXPECT_EQ(ListNames(r.dir.path()), std::vector<std::string>{"IN.DAT"});
  }
}

// ---------------------------------------------------------------------------
// Outputs are tied to the directory opened and the file made, not to names.

// Host calls that, right after the first output is created, move the output
// directory away and put a new one in its place, holding a file of the
// user's under the name the output is to get.
struct SwappingCalls final : ForwardingHostCalls {
  int Openat(int dirFd, const char* path, int flags, mode_t mode) override {
    const int fd = real.Openat(dirFd, path, flags, mode);
    return (flags & O_CREAT) != 0 ? Created(fd) : fd;
  }
  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    return Created(ForwardingHostCalls::OpenUnnamed(dirFd, flags, mode));
  }
  int Created(int fd) {
    if (fd >= 0 && ++created == 1) {
      fs::rename(root / "OUT", root / "MOVED");
      if (symlinkTo.empty()) {
        fs::create_directory(root / "OUT");
      } else {
        fs::create_directory_symlink(symlinkTo, root / "OUT");
      }
      std::ofstream(root / "OUT" / "00000001.MID") << "the user's own file";
      if (signal != 0) gPendingSignals.fetch_or(PendingBit(signal));
    }
    return fd;
  }

  fs::path root;
  fs::path symlinkTo;  // the new OUT is a link to here, when given
  int signal = 0;      // raised after the swap
  int created = 0;
};

// ESC, a signal, and the input ending inside the file, each after the
// directory was swapped: the user's file in the new directory is never
// touched; the partial is deleted from the directory it was written in, or,
// where the input ends inside it, kept there under its name.
TEST(ReliabilityOutputs, AnAbortDeletesTheFileItMadeNotWhatHasItsNameNow) {
  Bytes input = Filler(700, 1);
  Bytes song = Song(0, 1, 2000, 1);
  song.resize(song.size() - 3);  // no end: the file is open to the end of the input
  Append(input, song);
  struct Case {
    const char* what;
    int escAfterPolls;  // 0: no ESC
    int signal;
    int code;
    bool keptInMoved;
  };
  const Case cases[] = {
      {"ESC", 3, 0, 0, false},
      {"SIGTERM", 0, SIGTERM, 128 + SIGTERM, false},
      {"the input ends inside the file", 0, 0, 0, true},
  };
  for (const auto& [k, refuse] : OnBothPaths(cases)) {
    SCOPED_TRACE(std::string(k.what) + (refuse != 0 ? ", under a temporary name" : ""));
    SwappingCalls calls;
    calls.refuseUnnamed = refuse;
    FaultRig r(calls, input);
    calls.root = r.dir.path();
    calls.signal = k.signal;
    if (k.escAfterPolls != 0) r.rig.keys.Add(27, static_cast<uint64_t>(k.escAfterPolls));
    EXPECT_EQ(r.Run(), k.code);
    gPendingSignals.store(0);
    EXPECT_EQ(ReadFileBytes(r.dir / "OUT" / "00000001.MID"), "the user's own file");
    EXPECT_EQ(ListNames(r.dir / "OUT"), std::vector<std::string>{"00000001.MID"});
    if (k.keptInMoved) {
      EXPECT_EQ(ReadFileBytes(r.dir / "MOVED" / "00000001.MID"),
                std::string(song.begin(), song.end()));
      EXPECT_EQ(ListNames(r.dir / "MOVED"), std::vector<std::string>{"00000001.MID"});
    } else {
      EXPECT_TRUE(ListNames(r.dir / "MOVED").empty()) << "the partial is left";
    }
  }
}

// The output directory becomes a link to another directory during the run:
// the later outputs still go into the directory that was opened, and the
// list of finds reads back those files, not the user's under the old path.
TEST(ReliabilityOutputs, ADirectorySwappedForALinkKeepsTheOutputsWhereTheyWere) {
  Bytes input = Filler(700, 1);
  Append(input, Song(0, 1, 30, 1));
  Append(input, Filler(900, 2));
  Append(input, Song(1, 2, 30, 2));
  for (const int refuse : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refuse);
    SwappingCalls calls;
    calls.refuseUnnamed = refuse;
    FaultRig r(calls, input);
    r.dir.MakeDir("ELSEWHERE");
    calls.root = r.dir.path();
    calls.symlinkTo = r.dir / "ELSEWHERE";
    r.rig.p().run.options.keep = true;
    EXPECT_EQ(r.Run(), 0);
    const ExtractState& x = r.rig.p().run.extract;
    const std::string report =
        FindsReport(r.rig.p().run.finds, r.rig.p().dos, {false, "", false, x.input, x.inputSize});
    EXPECT_NE(report.find("\n# 2 files, "), std::string::npos) << report;
    EXPECT_NE(report.find(", 2 complete\n"), std::string::npos) << report;
    EXPECT_EQ(ListNames(r.dir / "MOVED"), (std::vector<std::string>{OutputName(1), OutputName(2)}));
    EXPECT_EQ(ListNames(r.dir / "ELSEWHERE"), std::vector<std::string>{"00000001.MID"});
    EXPECT_EQ(ReadFileBytes(r.dir / "ELSEWHERE" / "00000001.MID"), "the user's own file");
  }
}

// An output appears under its name only when it is whole: while it is
// written the name still shows what was there (nothing, or the old file),
// and no directory search or listing shows the file in progress. Two
// writers of one name at once (two runs into one directory) each leave a
// whole file, the later close winning; replacing a file leaves its other
// links (a backup made with cp -al) as they were.
TEST(ReliabilityOutputs, AnOutputAppearsUnderItsNameOnlyWhenWhole) {
  for (const int refuse : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refuse);
    ForwardingHostCalls calls;
    calls.refuseUnnamed = refuse;
    TempDir dir;
    dir.MakeDir("OUT");
    dir.MakeDir("BACKUP");
    dir.Write("OUT/00000001.MID", "the old file");
    fs::create_hard_link(dir / "OUT" / "00000001.MID", dir / "BACKUP" / "00000001.MID");
    TestRig first(MakeDrives({{'C', dir.path().string()}}), {}, calls);
    TestRig second(MakeDrives({{'C', dir.path().string()}}), {}, calls);
    const std::string a(3000, 'a');
    const std::string b(70000, 'b');  // more than an output's buffer
    const FileId fa = first.dos->CreateOrStop("C:\\OUT\\00000001.MID", "A");
    const FileId fb = second.dos->CreateOrStop("C:\\OUT\\00000001.MID", "B");
    first.dos->WriteOrStop(fa, reinterpret_cast<const uint8_t*>(a.data()), a.size(), "A");
    second.dos->WriteOrStop(fb, reinterpret_cast<const uint8_t*>(b.data()), b.size(), "B");
    EXPECT_EQ(ReadFileBytes(dir / "OUT" / "00000001.MID"), "the old file");
    SearchRec rec;
    EXPECT_EQ(first.dos->FindFirst("C:\\OUT\\*.*", DosAttr::Directory | DosAttr::Archive, rec), 0);
    std::vector<std::string> seen;
    for (int code = 0; code == 0; code = first.dos->FindNext(rec)) seen.push_back(rec.name);
    EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "00000001.MID"}));
    first.dos->CloseOrStop(fa, "A");
    EXPECT_EQ(ReadFileBytes(dir / "OUT" / "00000001.MID"), a);
    second.dos->CloseOrStop(fb, "B");
    EXPECT_EQ(ReadFileBytes(dir / "OUT" / "00000001.MID"), b);
    EXPECT_EQ(ListNames(dir / "OUT"), std::vector<std::string>{"00000001.MID"});
    EXPECT_EQ(ReadFileBytes(dir / "BACKUP" / "00000001.MID"), "the old file");
  }
}

// An input that cannot be opened for reading, or that is no file, is
// refused by the parameter scan with code 8, before the panel and without
// waiting on it (a FIFO without a writer, a character device).
struct DenyingCalls final : ForwardingHostCalls {
  explicit DenyingCalls(std::string path) : denied(std::move(path)) {}
  int Open(const char* path, int flags, mode_t mode) override {
    if (path == denied) {
      errno = EACCES;
      return -1;
    }
    return real.Open(path, flags, mode);
  }

  std::string denied;  // Open() of this host path fails with EACCES
};

TEST(ReliabilityFaults, InputThatCannotBeReadEndsWithCode8AtOnce) {
  TempDir dir;
  dir.Write("locked.dat", "MThd");
  dir.MakeDir("sub.dat");
  ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.dat");
  fs::create_symlink(dir / "nowhere", dir / "dangling.dat");
  DenyingCalls calls((dir / "locked.dat").string());
  for (const char* name : {"locked.dat", "sub.dat", "fifo.dat", "zero.dat", "dangling.dat"}) {
    SCOPED_TRACE(name);
    TestRig rig(MakeDrives({{'C', dir.path().string()}}), {name}, calls);
    EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), 8);
    EXPECT_EQ(rig.Row(1), "I/O error: input file not found!");
  }
}

}  // namespace
