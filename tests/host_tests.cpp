// Tests of where the program meets a Linux shell: the host words (--help,
// --version), host absolute paths on the real program, which standard
// stream the final screen goes to for each way the program ends, and the
// progress line on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/host_words.h"
#include "app/progress_line.h"
#include "cli/cli.h"
#include "console/text_screen.h"
#include "tests/support/pty_harness.h"
#include "tests/support/test_support.h"

namespace {

// A smallest Standard MIDI File: header chunk and one empty track.
const std::string Song = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) +
                         std::string("MTrk\0\0\0\x04\0\xFF\x2F\0", 12);

// The real program with standard output and standard error two pipes of
// their own and keys as the bytes of standard input.
SplitRun RunSplit(const std::filesystem::path& dir, const std::vector<std::string>& words,
                  const std::string& keys = "") {
  return ::RunSplit(FERROLAN_BINARY, dir, words, {.keys = keys});
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- Host words ---

TEST(HostWords, HelpWordsBecomeTheScansHelpInTheirPlaceAndVersionIsTakenOut) {
  const HostWords host = SortHostWords({"in.dat", "--help", "-h", "out", "-?", "--version"});
  EXPECT_EQ(host.dosWords, (std::vector<std::string>{"in.dat", "/h", "/h", "out", "/h"}));
  EXPECT_TRUE(host.version);
  // Only whole words: --versions, -hx and --HELP are no host words, and
  // being shaped like them, they are refused rather than taken for names;
  // after "--" every word is a name, dashes and all.
  const HostWords plain = SortHostWords({"--versions", "-hx", "--HELP", "/h"});
  EXPECT_EQ(plain.badWord, "--versions");
  EXPECT_FALSE(plain.version);
  const HostWords ended = SortHostWords({"--list", "--", "--versions", "-hx", "--", "/h"});
  EXPECT_EQ(ended.dosWords, (std::vector<std::string>{"--versions", "-hx", "--", "/h"}));
  EXPECT_EQ(ended.badWord, "");
  EXPECT_TRUE(ended.list);
}

TEST(HostWords, LettersRunTogetherAndTheWordsOfTheOutputs) {
  const HostWords host = SortHostWords({"in.dat", "-nh", "--names", "out/"});
  EXPECT_EQ(host.dosWords, (std::vector<std::string>{"in.dat", "/h", "out/"}));
  EXPECT_TRUE(host.noClobber);
  EXPECT_TRUE(host.names);
  EXPECT_TRUE(SortHostWords({"--no-clobber"}).noClobber);
  // Names that only begin with a dash are names: "-", "-5", "-?" is the help.
  EXPECT_EQ(SortHostWords({"-", "-5"}).dosWords, (std::vector<std::string>{"-", "-5"}));
}

// A mistyped host word is refused in the place of the input, of the mask
// and of an option alike, with the host's message and the code of a bad
// parameter, and nothing is written: taken for a mask it would make files
// named like options in the current directory.
TEST(HostWords, MistypedWordsAreRefusedInEveryPlaceAndNothingIsWritten) {
  struct Mistyped {
    const char* word;
    const char* why;
  };
  const Mistyped cases[] = {
      {"--lsit", "unrecognized option '--lsit'"},
      {"--List", "unrecognized option '--List'"},
      {"--convert=mus", "option '--convert' doesn't allow an argument"},
      {"--start", "option '--start' requires an argument"},
      {"--no-clober", "unrecognized option '--no-clober'"},
      {"-l", "invalid option -- 'l'"},
      {"-x", "invalid option -- 'x'"},
      {"-nl", "invalid option -- 'l'"},
      {"-V", "invalid option -- 'V'"},
  };
  TempDir dir;
  dir.Write("game.dat", "xx" + Song + "yy");
  dir.MakeDir("out");
  for (const Mistyped& k : cases) {
    for (size_t place = 0; place < 3; ++place) {
      std::vector<std::string> words = {"game.dat", "out/", "/V"};
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(place), k.word);
      SCOPED_TRACE(std::string(k.word) + " in place " + std::to_string(place + 1));
      const SplitRun run = RunSplit(dir.path(), words);
      EXPECT_EQ(run.code, 4);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("ferrolan: ") + k.why +
                             "\nTry 'ferrolan --help' for more information.\n");
      EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"game.dat", "out"}));
      EXPECT_TRUE(ListNames(dir / "out").empty());
    }
  }
  // A file whose name begins with a dash: by its path, or after "--".
  dir.Write("-song.dat", Song);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"./-song.dat", "out/"}, {"--", "-song.dat", "out/"}}) {
    const SplitRun run = RunSplit(dir.path(), words);
    EXPECT_EQ(run.code, 0) << run.err;
  }
  EXPECT_EQ(ListNames(dir / "out").size(), 1u);
}

TEST(HostWords, StartTakesDecimalOrHexadecimalOffsetsOfSixtyThreeBits) {
  struct StartCase {
    const char* word;
    int64_t start;  // -1: refused
  };
  const StartCase cases[] = {
      {"--start=0", 0},
      {"--start=5000000000", 5000000000},
      {"--start=0x140000000", 0x140000000},
      {"--start=0X1f", 31},
      {"--start=9223372036854775807", INT64_MAX},
      {"--start=9223372036854775808", -1},
      {"--start=0x8000000000000000", -1},
      {"--start=", -1},
      {"--start=0x", -1},
      {"--start=-5", -1},
      {"--start=12k", -1},
      {"--start=$100", -1},
  };
  for (const StartCase& k : cases) {
    SCOPED_TRACE(k.word);
    const HostWords host = SortHostWords({"in.dat", k.word});
    EXPECT_EQ(host.dosWords, std::vector<std::string>{"in.dat"});
    if (k.start >= 0) {
      EXPECT_EQ(host.start, k.start);
      EXPECT_EQ(host.badWord, "");
    } else {
      EXPECT_EQ(host.badWord, k.word);
    }
  }
  // A word that only begins like it is none of it, and refused as any
  // mistyped host word is.
  EXPECT_EQ(SortHostWords({"--starting"}).badWord, "--starting");
}

TEST(HostWords, StartPastFourGibResumesASparseImageAndABadOffsetIsRefused) {
  TempDir dir;
  dir.MakeDir("out");
  const int64_t fourGib = int64_t{1} << 32;
  const std::filesystem::path image = dir.Write("disk.img", "");
  {
    const int fd = open(image.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const int64_t at : {int64_t{1000}, fourGib + 4096, fourGib + (int64_t{1} << 20)}) {
      ASSERT_EQ(pwrite(fd, Song.data(), Song.size(), at), static_cast<ssize_t>(Song.size()));
    }
    ASSERT_EQ(ftruncate(fd, fourGib + (int64_t{2} << 20)), 0);
    close(fd);
  }
  const SplitRun run = RunSplit(dir.path(), {"disk.img", "out/", "--start=0x100000800", "--list"});
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> names = ListNames(dir / "out");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(Holds(run.out, "\t" + std::to_string(fourGib + 4096) + "\t")) << run.out;
  EXPECT_TRUE(Holds(run.out, "\t" + std::to_string(fourGib + (int64_t{1} << 20)) + "\t"));
  // --start wins over /S, and an offset outside the input is ignored as /S's is.
  for (const auto& [words, files] : std::vector<std::pair<std::vector<std::string>, size_t>>{
           {{"disk.img", "out/", "/S0", "--start=4294971392"}, 2},
           {{"disk.img", "out/", "--start=99999999999999"}, 3}}) {
    for (const std::string& name : ListNames(dir / "out"))
      std::filesystem::remove(dir / "out" / name);
    const SplitRun again = RunSplit(dir.path(), words);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(ListNames(dir / "out").size(), files);
  }
  const SplitRun bad = RunSplit(dir.path(), {"disk.img", "out/", "--start=4G"});
  EXPECT_EQ(bad.code, 4);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "ferrolan: --start=4G: not an offset (decimal, or hexadecimal after 0x)\n"
            "Try 'ferrolan --help' for more information.\n");
}

TEST(HostWords, VersionIsOneLineOnStandardOutputWhateverElseIsTyped) {
  TempDir dir;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--version"}, {"missing.dat", "--version"}, {"--version", "/X"}}) {
    SCOPED_TRACE(words.size());
    const SplitRun run = RunSplit(dir.path(), words);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.out, VersionLine() + "\n");
  }
  const std::string line = VersionLine();
  EXPECT_EQ(line.rfind("ferrolan " + VersionNumber() + " (built with ", 0), 0u) << line;
  EXPECT_EQ(VersionNumber(), "3.00");
  EXPECT_TRUE(Holds(line, "commit ") || Holds(line, "-")) << "a commit or a date: " << line;
  EXPECT_TRUE(ListNames(dir.path()).empty()) << "nothing else was done";
}

TEST(HostWords, VersionThatCannotBeWrittenFailsWithAMessage) {
  const pid_t child = fork();
  if (child == 0) {
    const int full = open("/dev/full", O_WRONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (full < 0 || null < 0) _exit(126);
    dup2(full, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(FERROLAN_BINARY, FERROLAN_BINARY, "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), DosCode::DiskWriteFault);
}

// --- Host absolute paths, as the shell hands them over ---

TEST(HostPaths, AbsolutePathsNameInputAndOutputFromAnyDirectory) {
  TempDir dir;
  // Host names that are no DOS names on the way: they resolve by their aliases.
  const auto input = dir.Write("Game Files/freedoom1.wad", "xx" + Song + "yy" + Song);
  const auto out = dir.MakeDir("out dir/Music Out");
  const auto elsewhere = dir.MakeDir("elsewhere");
  const SplitRun run = RunSplit(elsewhere, {input.string(), out.string() + "/", "/V"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Holds(run.out, "Data file      : FREEDO~1.WAD")) << run.out;
  EXPECT_EQ(ListNames(out), (std::vector<std::string>{"00000001.MID", "00000002.MID"}));
  EXPECT_EQ(ReadFileBytes(out / "00000001.MID"), Song);
  EXPECT_TRUE(ListNames(elsewhere).empty());

  // One component is an option, as ever; C: in front makes it the file.
  const auto root = dir.Write("x.dat", Song);
  const SplitRun option = RunSplit(dir.path(), {"/x.dat"});
  EXPECT_EQ(option.code, 4);
  EXPECT_TRUE(Holds(option.err, "Parameter error: '/x.dat' parameter bad!")) << option.err;
  const SplitRun onC = RunSplit("/", {"C:" + root.string(), "C:" + out.string() + "/again"});
  EXPECT_EQ(onC.code, 0) << onC.err;
  EXPECT_TRUE(std::filesystem::exists(out / "again001.MID"));
}

// --- Which stream the final screen goes to ---

struct StreamCase {
  const char* name;
  std::vector<std::string> words;
  std::string keys;
  int code;
  const char* text;  // a line the final screen holds
};

TEST(HostStreams, FailuresGoToStandardErrorRunsAndHelpToStandardOutput) {
  TempDir dir;
  dir.Write("in.dat", "ab" + Song + "cd");
  dir.MakeDir("out");
  dir.MakeDir("blocked");
  dir.MakeDir("blocked/00000001.MID");  // the first output's name is taken by a directory
  const std::vector<StreamCase> cases = {
      {"finished", {"in.dat", "out/"}, "", 0, "Please, send me any bug reports."},
      {"aborted", {"in.dat", "out/"}, "\x1b", 0, "ESC: process aborted"},
      {"help", {"-h"}, "", 2, "Syntax:"},
      {"no parameters", {}, "", 1, "Parameter error: parameters not specified!"},
      {"bad parameter", {"in.dat", "/X"}, "", 4, "Parameter error: '/X' parameter bad!"},
      {"missing input", {"none.dat"}, "", 8, "I/O error: input file not found!"},
      {"colon", {"ab:c"}, "", 16, "Parameter error: output path is wrong!"},
      {"missing output", {"in.dat", "nope\\"}, "", 32, "I/O error: output path not found!"},
      {"run-time error", {"in.dat", "blocked\\"}, "", 5, "Runtime error 5 at OpenNextOutput."},
      {"break", {"in.dat", "out/"}, "\x03", 255, "^C"},
  };
  for (const StreamCase& expected : cases) {
    SCOPED_TRACE(expected.name);
    const SplitRun run = RunSplit(dir.path(), expected.words, expected.keys);
    EXPECT_EQ(run.code, expected.code);
    const bool toOutput = expected.code == 0 || expected.code == 2;
    const std::string& text = toOutput ? run.out : run.err;
    const std::string& other = toOutput ? run.err : run.out;
    EXPECT_TRUE(Holds(text, expected.text)) << text;
    EXPECT_EQ(other, "");
  }
}

// --- The progress line ---

struct LineCase {
  const char* name;
  int64_t scanStart, position, size;
  uint64_t found, elapsedMs;
  const char* text;
};

// The position, the size and the found count are the panel's figures:
// exact below the width of their fields, else in the same whole units.
TEST(HostProgress, LineShowsPercentAmountsFoundAndTimes) {
  const std::vector<LineCase> cases = {
      {"start", 0, 0, 1000, 0, 0,
       "  0% 0 of 1000 bytes, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      // Under a second nothing is estimated yet.
      {"early", 0, 500, 1000, 0, 999,
       " 50% 500 of 1000 bytes, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      {"quarter", 0, 1LL << 30, 4LL << 30, 12, 10'000,
       " 25% 1073741824 of 4294967296 bytes, 12 found, 00:00:10 elapsed, 00:00:40 estimated"},
      // Rounded down, as the bar: 99.9 percent is 99.
      {"almost", 0, 999, 1000, 1, 60'500,
       " 99% 999 of 1000 bytes, 1 found, 00:01:00 elapsed, 00:01:01 estimated"},
      {"end", 0, 1000, 1000, 3, 2000,
       "100% 1000 of 1000 bytes, 3 found, 00:00:02 elapsed, 00:00:02 estimated"},
      // From a start offset the share counts from where the scan began.
      {"offset", 100, 200, 300, 0, 10'000,
       " 66% 200 of 300 bytes, 0 found, 00:00:10 elapsed, 00:00:20 estimated"},
      {"empty", 0, 0, 0, 0, 0, "100% 0 of 0 bytes, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      // The size: ten digits exact, eleven in units.
      {"size of ten digits", 0, 512, 9999999999LL, 0, 0,
       "  0% 512 of 9999999999 bytes, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      {"size of eleven digits", 0, 512, 10000000000LL, 0, 0,
       "  0% 512 bytes of 9536 MB, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      // The position: eleven digits exact, twelve and more in units.
      {"position of eleven digits", 0, 99999999999LL, 200000000000LL, 5, 3'600'000,
       " 49% 99999999999 bytes of 190734 MB, 5 found, 01:00:00 elapsed, 02:00:00 estimated"},
      {"position of twelve digits", 0, 100000000000LL, 200000000000LL, 5, 3'600'000,
       " 50% 95367 of 190734 MB, 5 found, 01:00:00 elapsed, 02:00:00 estimated"},
      {"position of thirteen digits", 0, 1000000000000LL, 2000000000000LL, 5, 3'600'000,
       " 50% 953674 MB of 1862 GB, 5 found, 01:00:00 elapsed, 02:00:00 estimated"},
      {"last megabytes", 0, 1073741823999LL, 1073741824000LL, 0, 0,
       " 99% 1023999 MB of 1000 GB, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
      {"wide", 0, 42949672960LL, 42949672960LL * 3, 123456, 3'600'000 * 25ULL,
       " 33% 42949672960 bytes of 122880 MB, 123456 found, 25:00:00 elapsed, 75:00:00 estimated"},
      // A found count beyond ten digits, in thousands.
      {"found in thousands", 0, 1000, 1000, 12345678901ULL, 0,
       "100% 1000 of 1000 bytes, 12345M found, 00:00:00 elapsed, --:--:-- estimated"},
  };
  for (const LineCase& line : cases) {
    SCOPED_TRACE(line.name);
    ExtractState x;
    x.position = line.position;
    x.inputSize = line.size;
    x.foundCount = line.found;
    EXPECT_EQ(ProgressLine::Text(x, line.scanStart, line.elapsedMs), line.text);
  }
}

// The line's output: a pipe whose read end never waits, so that each read
// gives what the line wrote since the last one.
struct LinePipe {
  int fds[2] = {-1, -1};
  int made = ::pipe(fds);
  LinePipe() {
    if (made == 0) fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~LinePipe() {
    close(fds[0]);
    close(fds[1]);
  }
  std::string Written() const { return ReadAll(fds[0]); }
};

TEST(HostProgress, AtMostTenUpdatesASecondEachOverTheLastAndErasedAtTheEnd) {
  FakeClock clock;
  ExtractState x;
  LinePipe output;
  ASSERT_EQ(output.made, 0);
  x.inputSize = 100'000'000;
  {
    ProgressLine line(output.fds[1], clock);
    line.InputOpened(x);
    // The first block shows the line at once.
    x.position = 512;
    line.PositionMoved(x);
    EXPECT_EQ(output.Written(),
              "\r  0% 512 of 100000000 bytes, 0 found, 00:00:00 elapsed, --:--:-- estimated");
    // Two seconds of blocks, one a millisecond: twenty updates.
    int updates = 0;
    for (int ms = 1; ms <= 2000; ++ms) {
      clock.AdvanceMs(1);
      x.position += 20'000;
      line.PositionMoved(x);
      const std::string written = output.Written();
      if (written.empty()) continue;
      ++updates;
      EXPECT_EQ(written.front(), '\r');
      EXPECT_EQ(ms % 100, 0) << "only a tenth of a second after the last";
    }
    EXPECT_EQ(updates, 20);
    // A shorter line than the one shown blanks what is left of it.
    x.position = 50'000'000;
    x.inputSize = 50'000'000;
    clock.AdvanceMs(100);
    line.PositionMoved(x);
    const std::string last = output.Written();
    const std::string text =
        "100% 50000000 of 50000000 bytes, 0 found, 00:00:02 elapsed, 00:00:02 estimated";
    ASSERT_EQ(last.substr(0, text.size() + 1), "\r" + text);
    const size_t longest =
        std::string(
            " 40% 40000512 of 100000000 bytes, 0 found, 00:00:02 elapsed, 00:00:05 estimated")
            .size();
    EXPECT_EQ(last.size(), 1 + longest);
    EXPECT_EQ(last.find_first_not_of(' ', text.size() + 1), std::string::npos);
    line.Erase();
    EXPECT_EQ(output.Written(), "\r" + std::string(text.size(), ' ') + "\r");
    // Nothing after the end, not even from the destructor.
    clock.AdvanceMs(1000);
    line.PositionMoved(x);
  }
  EXPECT_EQ(output.Written(), "");
}

// A panel's back end that is drawn on, or cannot be for now.
class PanelDouble final : public ScreenBackend {
 public:
  bool outOfSight = false;
  bool CellsOutOfSight() const override { return outOfSight; }
};

TEST(HostProgress, StandingInForAPanelItIsWrittenOnlyWhileThePanelCannotBeShown) {
  FakeClock clock;
  ExtractState x;
  LinePipe output;
  ASSERT_EQ(output.made, 0);
  x.inputSize = 100'000'000;
  PanelDouble panel;
  {
    ProgressLine line(output.fds[1], clock);
    line.StandInFor(panel);
    line.InputOpened(x);
    auto block = [&] {
      clock.AdvanceMs(ProgressLine::UpdateIntervalMs);
      x.position += 1'000'000;
      line.PositionMoved(x);
      return output.Written();
    };
    EXPECT_EQ(block(), "") << "over the panel";
    panel.outOfSight = true;
    const std::string shown = block();
    EXPECT_EQ(shown.rfind("\r  2% 2000000 of 100000000 bytes, 0 found, ", 0), 0u) << shown;
    EXPECT_EQ(block().front(), '\r');
    // The panel is drawn afresh over the line: nothing to blank out, at the
    // next block or at the end.
    panel.outOfSight = false;
    EXPECT_EQ(block(), "");
    line.Erase();
    EXPECT_EQ(output.Written(), "");
  }
  EXPECT_EQ(output.Written(), "") << "nor from the destructor";
  // Still out of sight at the end, the line is blanked out for the text.
  {
    ProgressLine line(output.fds[1], clock);
    line.StandInFor(panel);
    panel.outOfSight = true;
    x.position = 512;
    line.PositionMoved(x);
    const std::string shown = output.Written();
    ASSERT_FALSE(shown.empty());
    line.Erase();
    EXPECT_EQ(output.Written(), "\r" + std::string(shown.size() - 1, ' ') + "\r");
  }
}

// A terminal narrowed under the line: the blanks over what was shown stop
// short of its new width, so the line never wraps.
TEST(HostProgress, ANarrowedTerminalGetsNoBlanksPastItsWidth) {
  PtyRun run("/bin/sh", {.args = {"-c", "sleep 5"}, .columns = 80});
  FakeClock clock;
  ExtractState x;
  x.inputSize = 100'000'000;
  x.position = 512;
  const int fd = run.TerminalFd();
  ProgressLine line(fd, clock);
  line.PositionMoved(x);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Raw().find("estimated") != std::string::npos; }));
  winsize narrow{};
  narrow.ws_col = 40;
  narrow.ws_row = 25;
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &narrow), 0);
  const size_t before = run.Raw().size();
  clock.AdvanceMs(ProgressLine::UpdateIntervalMs);
  x.position = 1000;
  line.PositionMoved(x);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Raw().size() > before; }));
  const std::string after = run.Raw().substr(before);
  EXPECT_EQ(after, "\r  0% 1000 of 100000000 bytes, 0 found, ") << after;
  line.Erase();
}

// The real program with standard output a pipe and standard error a
// pseudo-terminal, as after "ferrolan in.dat out/ > log" or "| tee log".
TEST(HostProgress, RealRunWritesTheLineOnTheTerminalAndLeavesItBlank) {
  TempDir dir;
  std::string input(3000, 'x');
  input.insert(1000, Song);
  dir.Write("in.dat", input);
  dir.MakeDir("out");
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat", "out/"},
                               .workDir = dir.path(),
                               .env = {"LC_ALL=C.UTF-8"},
                               .columns = 60,
                               .outputToPipe = true});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_TRUE(Holds(run.PipedOutput(), "Please, send me any bug reports.")) << run.PipedOutput();
  EXPECT_FALSE(Holds(run.PipedOutput(), "elapsed, "));
  // The first block's update is shown at once, cut to the terminal's width
  // less one; a slow machine may see more before the line is blanked at the
  // end. Carriage returns and text only.
  const std::string line = " 16% 512 of 3026 bytes, 0 found, 00:00:00 elapsed, --:--:--";
  ASSERT_EQ(line.size(), 59u);
  const std::string raw = run.Raw();
  const std::string blank = "\r" + std::string(59, ' ') + "\r";
  EXPECT_EQ(raw.rfind("\r" + line, 0), 0u) << raw;
  ASSERT_GE(raw.size(), blank.size());
  EXPECT_EQ(raw.substr(raw.size() - blank.size()), blank) << raw;
  EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char c) {
    return c == '\r' || (c >= ' ' && c <= '~');
  })) << raw;
  EXPECT_EQ(run.Screen(), std::string(25, '\n')) << "the line is erased";
  EXPECT_EQ(run.Cursor().column, 1);
  EXPECT_EQ(run.Cursor().row, 1);
}

// A terminal the panel is not drawn on (TERM=dumb) is standard output and
// standard error at once: the line is kept there during the run and blanked
// before the final screen comes as text.
TEST(HostProgress, PlainTerminalGetsTheLineAndThenTheFinalScreenAsText) {
  TempDir dir;
  std::string input(3000, 'x');
  input.insert(1000, Song);
  dir.Write("in.dat", input);
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"},
                               .workDir = dir.path(),
                               .env = {"TERM=dumb", "LC_ALL=C.UTF-8"},
                               .columns = 60});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  const std::string raw = run.Raw();
  const std::string line = " 16% 512 of 3026 bytes, 0 found, 00:00:00 elapsed, --:--:--";
  EXPECT_EQ(raw.rfind("\r" + line, 0), 0u) << raw;
  const size_t blank = raw.find("\r" + std::string(59, ' ') + "\r");
  const size_t text = raw.find("Ferrolan. v3.00");
  ASSERT_NE(blank, std::string::npos) << raw;
  EXPECT_GT(text, blank) << raw;
  EXPECT_NE(raw.find("Please, send me any bug reports."), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
}

TEST(HostProgress, NothingOnStandardErrorWithoutATerminalThereOrWithThePanel) {
  TempDir dir;
  dir.Write("in.dat", std::string(3000, 'x'));
  // Standard error a pipe: the HostStreams runs show it stays empty; here
  // standard output and standard error are the same terminal.
  PtyRun run(FERROLAN_BINARY,
             {.args = {"in.dat"}, .workDir = dir.path(), .env = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_FALSE(Holds(run.Raw(), "elapsed, ")) << run.Raw();
  const SplitRun piped = RunSplit(dir.path(), {"in.dat"});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
