// Tests of the line that says why a file could not be had: for each way an
// input, an output location or an output fails, the real program ends with
// the code and the text it always had and creates nothing, then writes
// "ferrolan: PATH: REASON" on standard error, the host path as resolved and
// the system's reason or the program's own; without a terminal, and on one,
// where the line comes below the program's text and the shell's prompt below
// it. A failure of the DOS rules alone, which has no host side, gets no
// line. Writes that a full disk refuses are injected through the host calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/program_exit.h"
#include "tests/support/pty_harness.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const Bytes SmallSong = Song(0, 1, 20, 1);
// Past the 128 KiB of a write piece: its bytes reach the host during the run.
const Bytes LargeSong = Song(1, 8, 3000, 2);

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string ParameterText(const std::string& firstLine) {
  return firstLine + "\nType /h or /? to get the help.\n";
}

// The directory every case runs in, with one of each kind of entry. Its name
// is short, so that a line of ours fits a row of the terminal.
struct Ground {
  Ground() {
    // Open to others, as a directory of the user's would be, for the runs
    // as nobody.
    fs::permissions(dir.path(),
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
    Bytes input = Filler(700, 1);
    Append(input, SmallSong);
    dir.Write("in.dat", input);
    Bytes big = Filler(700, 2);
    Append(big, LargeSong);
    dir.Write("big.dat", big);
    dir.Write("plain.txt", "text");
    dir.Write("00000001.MID", Text(SmallSong));
    dir.Write("same/00000001.MID", Text(SmallSong));
    dir.MakeDir("blocked/00000001.MID");
    dir.MakeDir("Game Files");
    dir.Write("secret.dat", Text(SmallSong));
    fs::permissions(dir / "secret.dat", fs::perms::none);
    dir.MakeDir("out");
    dir.MakeDir("ro");
    fs::permissions(dir / "ro",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0644), 0);
  }
  std::string Expand(std::string text) const {
    const std::string key = "{root}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), dir.path().string());
    }
    return text;
  }
  // Every entry with its size, to show that a failing run made nothing.
  std::vector<std::string> Tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      entries.push_back(fs::relative(entry.path(), dir.path()).string() + " " +
                        std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  TempDir dir{TempDir::Name::Dos};
};

struct ReasonCase {
  const char* name;
  std::vector<std::string> words;
  int code;
  // The program's own text: all of it for a parameter error, its last line
  // for a run-time error, which follows the panel.
  std::string text;
  std::string path;  // with {root}; empty: no line of ours
  std::string reason;
  bool fileLimit = false;  // run under a file-size limit of one block
};

std::string LineOf(const Ground& ground, const ReasonCase& k) {
  return k.path.empty() ? "" : "ferrolan: " + ground.Expand(k.path) + ": " + k.reason + "\n";
}

std::string TooLongForDos() {
  std::string steps = "out";
  while (steps.size() < 240) steps += "\\.";
  return steps + "\\ABCDEF";
}

const std::string InputNotFound = ParameterText("I/O error: input file not found!");
const std::string OutputNotFound = ParameterText("I/O error: output path not found!");
const std::string AtOpenNextOutput = "Runtime error 5 at OpenNextOutput.\n";

const std::vector<ReasonCase> Cases = {
    {"input missing", {"none.dat"}, 8, InputNotFound, "{root}/none.dat", std::strerror(ENOENT)},
    // The first component that is not there.
    {"input in a directory that is missing",
     {"nope/x.dat"},
     8,
     InputNotFound,
     "{root}/nope",
     std::strerror(ENOENT)},
    // Resolved: the host's names for the aliases, no steps up.
    {"input named by an alias and a step up",
     {"Game Files/../Game Files/none.dat"},
     8,
     InputNotFound,
     "{root}/Game Files/none.dat",
     std::strerror(ENOENT)},
    {"input a directory", {"same"}, 8, InputNotFound, "{root}/same", "a directory"},
    {"input a character device",
     {"/dev/zero"},
     8,
     InputNotFound,
     "/dev/zero",
     "not a regular file"},
    {"input a FIFO", {"fifo.dat"}, 8, InputNotFound, "{root}/fifo.dat", "not a regular file"},
    // Shown, never acted on, by the terminal.
    {"input named with control characters",
     {"\x1b[m\x7f\xc2\x9b\xff.dat"},
     8,
     InputNotFound,
     "{root}/?[m????.dat",
     std::strerror(ENOENT)},
    {"output directory missing",
     {"in.dat", "nope/"},
     32,
     OutputNotFound,
     "{root}/nope",
     std::strerror(ENOENT)},
    {"output location not a directory",
     {"in.dat", "plain.txt/"},
     32,
     OutputNotFound,
     "{root}/plain.txt",
     std::strerror(ENOTDIR)},
    {"output name taken by a directory",
     {"in.dat", "blocked/"},
     5,
     AtOpenNextOutput,
     "{root}/blocked/00000001.MID",
     "a directory"},
    {"disk full at the file-size limit",
     {"big.dat", "out/"},
     101,
     "Runtime error 101 at WriteRange.\n",
     "{root}/out/00000001.MID",
     std::strerror(EFBIG),
     true},
    // Written, the output would replace the input while it is read.
    {"output the input itself, by the default output",
     {"00000001.MID"},
     5,
     AtOpenNextOutput,
     "{root}/00000001.MID",
     "the input itself"},
    {"output the input itself, in the directory named",
     {"same/00000001.MID", "same/"},
     5,
     AtOpenNextOutput,
     "{root}/same/00000001.MID",
     "the input itself"},
    // The name that mask and number make passes the 255 characters of the
    // DOS rules; the host has nothing to say.
    {"output name too long for the DOS rules",
     {"in.dat", TooLongForDos()},
     3,
     "Runtime error 3 at OpenNextOutput.\n",
     "",
     ""},
};

// Permissions do not fail for root: these run as nobody there.
const std::vector<ReasonCase> PermissionCases = {
    {"input without read permission",
     {"secret.dat"},
     8,
     InputNotFound,
     "{root}/secret.dat",
     std::strerror(EACCES)},
    {"output directory read-only",
     {"in.dat", "ro/"},
     5,
     AtOpenNextOutput,
     "{root}/ro/00000001.MID",
     std::strerror(EACCES)},
};

const char* ProgramOf(const ReasonCase& k) {
  return k.fileLimit ? "/bin/sh" : FERROLAN_BINARY;
}

std::vector<std::string> WordsOf(const ReasonCase& k) {
  if (!k.fileLimit) return k.words;
  std::vector<std::string> words = {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", FERROLAN_BINARY};
  words.insert(words.end(), k.words.begin(), k.words.end());
  return words;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Failures name the case rather than dump its bytes.
void PrintTo(const ReasonCase& k, std::ostream* out) {
  *out << k.name;
}

std::string CaseName(const testing::TestParamInfo<ReasonCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class HostReason : public testing::TestWithParam<ReasonCase> {};
class HostPermissionReason : public testing::TestWithParam<ReasonCase> {};

// Without a terminal: the code, the program's text on standard error as it
// always was, and the one line after it; nothing made.
void ExpectSplitRun(const ReasonCase& k, bool asNobody) {
  Ground ground;
  const std::vector<std::string> before = ground.Tree();
  const SplitRun run =
      RunSplit(ProgramOf(k), ground.dir.path(), WordsOf(k), {.asNobody = asNobody});
  if (asNobody && run.code == 126) {
    GTEST_SKIP() << "the user nobody cannot reach the program or " << ground.dir.path();
  }
  EXPECT_EQ(run.code, k.code) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string line = LineOf(ground, k);
  if (k.code == 8 || k.code == 32) {
    EXPECT_EQ(run.err, k.text + line);
  } else {
    // The panel, the report below it, and the line.
    EXPECT_TRUE(run.err.starts_with("Ferrolan. v3.00")) << run.err;
    EXPECT_TRUE(run.err.ends_with(k.text + line)) << run.err;
  }
  EXPECT_EQ(Count(run.err, "ferrolan: "), line.empty() ? 0u : 1u) << run.err;
  EXPECT_EQ(ground.Tree(), before);
}

TEST_P(HostReason, WithoutATerminalTheLineFollowsTheProgramsTextOnStandardError) {
  ExpectSplitRun(GetParam(), false);
}

TEST_P(HostPermissionReason, SaidInTheSystemsWords) {
  ExpectSplitRun(GetParam(), true);
}

// The rows from row on that a line of count characters fills.
std::string RowsFrom(const PtyRun& run, int row, size_t count) {
  std::string text;
  for (int r = row; r < row + static_cast<int>((count + 79) / 80); ++r) text += run.Row(r);
  return text;
}

// On a terminal: the program's text where it always stood (a parameter
// error's two rows and the empty one after, or the report below the panel),
// the line on the row the prompt would have taken, the cursor at the start
// of the row after it, and the terminal as it was.
TEST_P(HostReason, OnATerminalTheLineComesBelowTheTextAndThePromptBelowIt) {
  const ReasonCase& k = GetParam();
  Ground ground;
  PtyRun run(ProgramOf(k), {.args = WordsOf(k), .workDir = ground.dir.path()});
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), k.code) << run.Screen();
  std::string line = LineOf(ground, k);
  if (!line.empty()) line.pop_back();
  int row = 0;
  if (k.code == 8 || k.code == 32) {
    EXPECT_EQ(run.Row(1) + "\n" + run.Row(2) + "\n", k.text) << run.Screen();
    EXPECT_EQ(run.Row(3), "");
    row = 4;
  } else {
    EXPECT_EQ(run.Row(10) + "\n", k.text) << run.Screen();
    row = 11;
  }
  EXPECT_EQ(RowsFrom(run, row, line.size()), line) << run.Screen();
  const int prompt = row + static_cast<int>((line.size() + 79) / 80);
  EXPECT_EQ(run.Cursor().row, prompt) << run.Screen();
  EXPECT_EQ(run.Cursor().column, 1);
  for (int below = prompt; below <= 25; ++below) EXPECT_EQ(run.Row(below), "") << below;
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(Each, HostReason, testing::ValuesIn(Cases), CaseName);
INSTANTIATE_TEST_SUITE_P(Each, HostPermissionReason, testing::ValuesIn(PermissionCases), CaseName);

// --- A disk that refuses bytes, through the host calls ---

// The first storingWrites writes store at most stores bytes each; every
// later one fails with failErrno, or, with none, stores at most that too.
struct RefusingDisk final : ForwardingHostCalls {
  ssize_t Write(int fd, const void* buf, size_t n) override {
    if (++writes > storingWrites && failErrno != 0) {
      errno = failErrno;
      return -1;
    }
    return real.Write(fd, buf, std::min(n, stores));
  }
  int storingWrites = 0;
  size_t stores = SIZE_MAX;
  int failErrno = 0;
  int writes = 0;
};

struct DiskCase {
  const char* name;
  int storingWrites;
  size_t stores;
  int failErrno;
  std::string reason;
};

// The run ends with 101 at the output's close (the small song's bytes wait
// in the buffer until then), and the line names the output and what the
// host said, or, where a write stored less and the host said nothing more,
// the program's own words.
TEST(HostReasons, AWriteTheDiskRefusesIsSaidOfByTheOutputsName) {
  const std::vector<DiskCase> cases = {
      {"no space", 0, SIZE_MAX, ENOSPC, std::strerror(ENOSPC)},
      {"over the quota", 0, SIZE_MAX, EDQUOT, std::strerror(EDQUOT)},
      {"a part stored, then nothing", 1, 100, ENOSPC, std::strerror(ENOSPC)},
      {"always a part stored", 0, 100, 0, "fewer bytes stored than written"},
  };
  for (const DiskCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    Bytes input = Filler(700, 1);
    Append(input, SmallSong);
    dir.Write("work/in.dat", input);
    dir.MakeDir("work/out");
    RefusingDisk disk;
    disk.storingWrites = k.storingWrites;
    disk.stores = k.stores;
    disk.failErrno = k.failErrno;
    TestRig rig(MakeDrives({{'C', dir.path().string() + "|work"}}), {"in.dat", "out\\"}, disk);
    ProgramEnd ended;
    try {
      RunExtraction(rig.p());
    } catch (const ProgramEnd& end) {
      ended = end;
      rig.FinishLikeMain(end);
    }
    EXPECT_EQ(ended.code, DosCode::DiskWriteFault);
    EXPECT_EQ(ended.report, "Runtime error 101 at CloseOutput.");
    EXPECT_EQ(ReasonLine(ended, *rig.dos),
              "ferrolan: " + (dir / "work/out/00000001.MID").string() + ": " + k.reason + "\n");
    EXPECT_EQ(ListNames(dir / "work/out"), std::vector<std::string>{});
  }
}

// --- Which end the line speaks for ---

// Listing one directory is refused (EACCES).
struct LockedListing final : ForwardingHostCalls {
  int ListDir(const char* path, std::vector<std::string>* names) override {
    if (path == locked) return EACCES;
    return real.ListDir(path, names);
  }
  std::string locked;
};

// Ends as main() would see it: the ProgramEnd, or code -1 when fn returns.
template <typename Fn>
ProgramEnd EndOf(TestRig& rig, Fn&& fn) {
  try {
    fn(rig.p());
  } catch (const ProgramEnd& end) {
    rig.FinishLikeMain(end);
    return end;
  }
  return {-1, false, {}};
}

struct EndCase {
  const char* name;
  // What the services did before the end, then the end itself.
  void (*before)(DosServices& dos);
  ProgramEnd end;
  bool said;  // the line names D:\GAMES\NONE.DAT's host path
};

void TestMissing(DosServices& dos) {
  static_cast<void>(dos.TestOpen("D:\\GAMES\\NONE.DAT"));
}

// The line speaks only for the failure that ended the program: a stopping
// call for a run-time error, the test just before for exits 8 and 32; not
// for a run-time error the services did not raise, an end of another code,
// a failure of the DOS rules alone, or one the scan has set aside.
TEST(HostReasons, TheLineSpeaksOnlyForTheFailureThatEndedTheProgram) {
  const std::vector<EndCase> cases = {
      {"exit 8 after a failed test", TestMissing, {8, false, {}}, true},
      {"exit 32 after a failed test", TestMissing, {32, false, {}}, true},
      {"a run-time error the services did not raise",
       TestMissing,
       {3, true, "Runtime error 3 at OpenNextOutput."},
       false},
      {"another code", TestMissing, {4, false, {}}, false},
      {"a break", TestMissing, {255, true, {}}, false},
      {"a failure set aside",
       [](DosServices& dos) {
         TestMissing(dos);
         dos.ForgetFailure();
       },
       {8, false, {}},
       false},
      {"a failure with no host side",
       [](DosServices& dos) { static_cast<void>(dos.TestOpen("Q:\\X.DAT")); },
       {8, false, {}},
       false},
      {"successes after the failure leave it",
       [](DosServices& dos) {
         TestMissing(dos);
         EXPECT_EQ(dos.ChangeDir("D:\\"), 0);
         EXPECT_EQ(dos.TestOpen("D:\\GAMES\\IN.DAT"), 0);
       },
       {8, false, {}},
       true},
  };
  for (const EndCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    dir.Write("games/in.dat", "data");
    TestRig rig(MakeDrives({{'D', dir.path().string()}}));
    k.before(*rig.dos);
    EXPECT_EQ(ReasonLine(k.end, *rig.dos), k.said
                                               ? "ferrolan: " + (dir / "games/NONE.DAT").string() +
                                                     ": " + std::strerror(ENOENT) + "\n"
                                               : "");
  }
  // A stopping call, and the run-time error it raised.
  TempDir dir;
  TestRig rig(MakeDrives({{'D', dir.path().string()}}));
  const ProgramEnd stopped =
      EndOf(rig, [](Program& c) { c.dos.OpenReadOrStop("D:\\NONE.DAT", "OpenInput"); });
  EXPECT_EQ(stopped.report, "Runtime error 2 at OpenInput.");
  EXPECT_EQ(ReasonLine(stopped, *rig.dos),
            "ferrolan: " + (dir / "NONE.DAT").string() + ": " + std::strerror(ENOENT) + "\n");
}

// The picker met a directory it could not list, and the scan then ended for
// want of an input: no file failed to open, so nothing is said.
TEST(HostReasons, AnInputNeverNamedIsNotExplainedByAnEarlierFailure) {
  TempDir dir;
  dir.Write("locked/in.dat", "data");
  LockedListing calls;
  calls.locked = (dir / "locked").string();
  TestRig rig(MakeDrives({{'C', dir.path().string() + "|locked"}}), {"/V", "/F"}, calls);
  // Enter on C:, whose directory cannot be listed; a key after the message.
  rig.keys.Add(13);
  rig.keys.Add('x');
  const ProgramEnd end = EndOf(rig, [](Program& c) { ParseParameters(c.StartUpParts()); });
  EXPECT_EQ(end.code, 8);
  EXPECT_NE(rig.RowHolding("Access denied,"), -1);
  EXPECT_EQ(ReasonLine(end, *rig.dos), "");
}

}  // namespace
