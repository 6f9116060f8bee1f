// Reliability at the standard streams and at the end of memory: a final
// screen that standard output refuses (a full device, a closed pipe) is a
// failure with its exit code and a word on standard error, or the silent
// death by SIGPIPE that a pipeline expects; memory that runs out ends the
// program with the run-time error 203 and its report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"

namespace {

namespace fs = std::filesystem;

enum class Stdout { DevFull, ClosedPipe };

struct Ended {
  int status = -1;
  std::string errors;  // standard error
};

// Runs the program without a terminal, standard input /dev/null, standard
// output as given, standard error read back.
Ended RunPlain(const std::vector<std::string>& args, const fs::path& workDir, Stdout out,
               bool ignorePipeSignal) {
  int errPipe[2];
  int outPipe[2];
  EXPECT_EQ(::pipe(errPipe), 0);
  EXPECT_EQ(::pipe(outPipe), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    if (out == Stdout::DevFull) {
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, STDOUT_FILENO);
    } else {
      ::dup2(outPipe[1], STDOUT_FILENO);
    }
    ::dup2(errPipe[1], STDERR_FILENO);
    for (const int fd : {errPipe[0], errPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
    // As a shell would leave them; an ignored disposition is inherited.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    if (ignorePipeSignal) ::signal(SIGPIPE, SIG_IGN);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    ExecProgram(FERROLAN_BINARY, args);
  }
  ::close(errPipe[1]);
  ::close(outPipe[1]);
  ::close(outPipe[0]);  // nobody reads standard output
  Ended ended;
  ended.errors = ReadAll(errPipe[0]);
  ::close(errPipe[0]);
  ::waitpid(pid, &ended.status, 0);
  return ended;
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The final screen is the run's report when there is no terminal: losing it
// is a failure. A completed run ends with 101, the help keeps its 2; either
// way standard error says what happened. A failing run's screen goes to
// standard error anyway. A closed pipe ends the program as SIGPIPE ends any,
// with 141 and no word, unless the signal was inherited as ignored: then it
// is a failure like the others.
TEST(ReliabilityStreams, AFinalScreenThatStandardOutputRefusesIsAFailure) {
  TempDir dir;
  Bytes input = Filler(700, 1);
  Append(input, Song(0, 1, 20, 1));
  dir.Write("in.dat", input);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Stdout out;
    bool ignorePipeSignal;
    int code;
    const char* errors;  // all of standard error, or with a leading "~" a part of it
  };
  const Case cases[] = {
      {"completed run, full device",
       {"in.dat"},
       Stdout::DevFull,
       false,
       101,
       "ferrolan: cannot write the final screen: No space left on device\n"},
      {"help, full device",
       {"/h"},
       Stdout::DevFull,
       false,
       2,
       "ferrolan: cannot write the final screen: No space left on device\n"},
      {"failing run, full device",
       {"none.dat"},
       Stdout::DevFull,
       false,
       8,
       "~I/O error: input file not found!"},
      {"completed run, closed pipe", {"in.dat"}, Stdout::ClosedPipe, false, 128 + SIGPIPE, ""},
      {"completed run, closed pipe, SIGPIPE ignored",
       {"in.dat"},
       Stdout::ClosedPipe,
       true,
       101,
       "ferrolan: cannot write the final screen: Broken pipe\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove(dir / "00000001.MID");
    const Ended ended = RunPlain(k.args, dir.path(), k.out, k.ignorePipeSignal);
    EXPECT_EQ(ExitCodeOf(ended.status), k.code) << ended.status;
    if (k.errors[0] == '~') {
      EXPECT_NE(ended.errors.find(k.errors + 1), std::string::npos) << ended.errors;
      EXPECT_EQ(ended.errors.find("cannot write"), std::string::npos) << ended.errors;
    } else {
      EXPECT_EQ(ended.errors, k.errors);
    }
  }
  // The outputs themselves are whole either way.
  EXPECT_EQ(ReadFileBytes(dir / "00000001.MID").size(), Song(0, 1, 20, 1).size());
}

// ---------------------------------------------------------------------------
// Memory that runs out.

// A directory whose listing never ends: names come until memory does.
struct EndlessListingCalls final : ForwardingHostCalls {
  int ListDir(const char*, std::vector<std::string>* names) override {
    names->clear();
    for (unsigned long n = 0;; ++n) {
      names->push_back("a long name of a song that has no DOS name " + std::to_string(n) + ".mid");
    }
  }
};

size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// The picker lists a directory that does not fit in memory (a limit on the
// address space, in a child process): the program ends with the run-time
// error 203, its report on the screen, instead of an abort.
TEST(ReliabilityMemory, RunningOutOfMemoryEndsWithRuntimeError203) {
  if (Sanitized) GTEST_SKIP() << "the sanitizer's allocator reserves the address space itself";
  TempDir dir;
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    std::string seen = "no end";
    {
      EndlessListingCalls calls;
      TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"/F"}, calls);
      rig.keys.Add(13);  // the drive
      const rlimit limit{AddressSpaceInUse() + (size_t{64} << 20),
                         AddressSpaceInUse() + (size_t{64} << 20)};
      ::setrlimit(RLIMIT_AS, &limit);
      const int code = rig.Run([](Program& c) { RunExtraction(c); });
      seen = std::to_string(code);
      for (int row = 1; row <= TextScreen::Rows; ++row) {
        if (rig.Row(row).find("Runtime error") != std::string::npos) seen += "|" + rig.Row(row);
      }
    }
    const ssize_t written = ::write(result[1], seen.data(), seen.size());
    ::_exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
  }
  ::close(result[1]);
  const std::string seen = ReadAll(result[0]);
  ::close(result[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "died of signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(seen, "203|Runtime error 203 at RunExtraction.");
}

}  // namespace
