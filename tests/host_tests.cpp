// Tests of where the program meets a Linux shell: the host words (--help,
// --version), host absolute paths on the real program, which standard
// stream the final screen goes to for each way the program ends, and the
// progress line on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/host_words.h"
#include "app/progress_line.h"
#include "cli/cli.h"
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
  // Only whole words: a file may be called --versions or -hx.
  const HostWords plain = SortHostWords({"--versions", "-hx", "--HELP", "/h"});
  EXPECT_EQ(plain.dosWords, (std::vector<std::string>{"--versions", "-hx", "--HELP", "/h"}));
  EXPECT_FALSE(plain.version);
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

TEST(HostProgress, LineShowsPercentAmountsFoundAndTimes) {
  const std::vector<LineCase> cases = {
      {"start", 0, 0, 1000, 0, 0,
       "  0% 0 bytes of 1000 bytes, 0 found, 00:00:00 elapsed, "
       "--:--:-- estimated"},
      // Under a second nothing is estimated yet.
      {"early", 0, 500, 1000, 0, 999,
       " 50% 500 bytes of 1000 bytes, 0 found, 00:00:00 elapsed, "
       "--:--:-- estimated"},
      {"quarter", 0, 1LL << 30, 4LL << 30, 12, 10'000,
       " 25% 1.0 GiB of 4.0 GiB, 12 found, 00:00:10 elapsed, 00:00:40 estimated"},
      // Rounded down, as the bar: 99.9 percent is 99.
      {"almost", 0, 999, 1000, 1, 60'500,
       " 99% 999 bytes of 1000 bytes, 1 found, 00:01:00 elapsed, 00:01:01 estimated"},
      {"end", 0, 1000, 1000, 3, 2000,
       "100% 1000 bytes of 1000 bytes, 3 found, 00:00:02 elapsed, 00:00:02 estimated"},
      // From a start offset the share counts from where the scan began.
      {"offset", 100, 200, 300, 0, 10'000,
       " 66% 200 bytes of 300 bytes, 0 found, 00:00:10 elapsed, 00:00:20 estimated"},
      {"wide", 0, 42949672960LL, 42949672960LL * 3, 123456, 3'600'000 * 25ULL,
       " 33% 40.0 GiB of 120.0 GiB, 123456 found, 25:00:00 elapsed, 75:00:00 estimated"},
      {"empty", 0, 0, 0, 0, 0,
       "100% 0 bytes of 0 bytes, 0 found, 00:00:00 elapsed, "
       "--:--:-- estimated"},
      {"kibibytes", 0, 10240, 1536000, 0, 0,
       "  0% 10.0 KiB of 1.5 MiB, 0 found, 00:00:00 elapsed, --:--:-- estimated"},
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

TEST(HostProgress, AtMostTenUpdatesASecondEachOverTheLastAndErasedAtTheEnd) {
  FakeClock clock;
  ExtractState x;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  x.inputSize = 100'000'000;
  {
    ProgressLine line(fds[1], clock);
    line.InputOpened(x);
    // The first block shows the line at once.
    x.position = 512;
    line.PositionMoved(x);
    EXPECT_EQ(ReadAll(fds[0]),
              "\r  0% 512 bytes of 95.4 MiB, 0 found, 00:00:00 elapsed, --:--:-- estimated");
    // Two seconds of blocks, one a millisecond: twenty updates.
    int updates = 0;
    for (int ms = 1; ms <= 2000; ++ms) {
      clock.AdvanceMs(1);
      x.position += 20'000;
      line.PositionMoved(x);
      const std::string written = ReadAll(fds[0]);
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
    const std::string last = ReadAll(fds[0]);
    const std::string text =
        "100% 47.7 MiB of 47.7 MiB, 0 found, 00:00:02 elapsed, 00:00:02 estimated";
    ASSERT_EQ(last.substr(0, text.size() + 1), "\r" + text);
    const size_t longest =
        std::string(" 40% 38.1 MiB of 95.4 MiB, 0 found, 00:00:02 elapsed, 00:00:05 estimated")
            .size();
    EXPECT_EQ(last.size(), 1 + longest);
    EXPECT_EQ(last.find_first_not_of(' ', text.size() + 1), std::string::npos);
    line.Erase();
    EXPECT_EQ(ReadAll(fds[0]), "\r" + std::string(text.size(), ' ') + "\r");
    // Nothing after the end, not even from the destructor.
    clock.AdvanceMs(1000);
    line.PositionMoved(x);
  }
  EXPECT_EQ(ReadAll(fds[0]), "");
  close(fds[0]);
  close(fds[1]);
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
  const std::string line = " 16% 512 bytes of 3026 bytes, 0 found, 00:00:00 elapsed, --";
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
