// Tests of where the program meets a Linux shell: the host words (--help,
// --version), host absolute paths on the real program, and which standard
// stream the final screen goes to for each way the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/host_words.h"
#include "cli/cli.h"
#include "tests/test_support.h"

namespace {

// A smallest Standard MIDI File: header chunk and one empty track.
const std::string kSong = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) +
                          std::string("MTrk\0\0\0\x04\0\xFF\x2F\0", 12);

struct SplitRun {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The real program with standard output and standard error two pipes of
// their own and keys as the bytes of standard input.
SplitRun RunSplit(const std::filesystem::path& dir, const std::vector<std::string>& words,
                  const std::string& keys = "") {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return {};
  // A few bytes fit the pipe: written and closed before the program starts.
  if (write(inPipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return {};
  close(inPipe[1]);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(FERROLAN_BINARY)};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(FERROLAN_BINARY, argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  SplitRun run;
  // Both are far smaller than a pipe's buffer: one after the other is safe.
  run.out = ReadAll(outPipe[0]);
  run.err = ReadAll(errPipe[0]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  return run;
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
  const auto input = dir.Write("Game Files/freedoom1.wad", "xx" + kSong + "yy" + kSong);
  const auto out = dir.MakeDir("out dir/Music Out");
  const auto elsewhere = dir.MakeDir("elsewhere");
  const SplitRun run = RunSplit(elsewhere, {input.string(), out.string() + "/", "/V"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Holds(run.out, "Data file      : FREEDO~1.WAD")) << run.out;
  EXPECT_EQ(ListNames(out), (std::vector<std::string>{"00000001.MID", "00000002.MID"}));
  EXPECT_EQ(ReadFileBytes(out / "00000001.MID"), kSong);
  EXPECT_TRUE(ListNames(elsewhere).empty());

  // One component is an option, as ever; C: in front makes it the file.
  const auto root = dir.Write("x.dat", kSong);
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
  dir.Write("in.dat", "ab" + kSong + "cd");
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

}  // namespace
