// Reliability of the report of finds (--list) under hostile input, with the
// program run apart: a WAD whose first lump covers the whole file and holds
// thousands of finds, each named after its own lump by one sweep; a signal
// while the report is written ends the program with the signal's exit code
// and no more of the report; a signal during the scan writes no report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/smf_chunks.h"

namespace {

namespace fs = std::filesystem;

void Put32(Bytes& out, uint64_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// A WAD of count lumps, each one small song, and a first lump "ALL" that
// covers every byte of them.
Bytes WadOfSongs(size_t count) {
  const Bytes song = Song(0, 1, 2, 3);
  Bytes body;
  std::vector<std::pair<uint64_t, std::string>> lumps;
  for (size_t k = 0; k < count; ++k) {
    lumps.emplace_back(12 + body.size(), "S" + std::to_string(k));
    Append(body, song);
  }
  Bytes wad = {'P', 'W', 'A', 'D'};
  Put32(wad, count + 1);
  Put32(wad, 12 + body.size());
  Append(wad, body);
  const auto entry = [&wad](uint64_t at, uint64_t size, std::string name) {
    Put32(wad, at);
    Put32(wad, size);
    name.resize(8, '\0');
    wad.insert(wad.end(), name.begin(), name.end());
  };
  entry(12, body.size(), "ALL");
  for (const auto& [at, name] : lumps) entry(at, song.size(), name);
  return wad;
}

TEST(ReliabilityReport, EveryFindInALumpThatCoversTheWholeWadIsNamedByItsOwn) {
  TempDir dir;
  constexpr size_t Finds = 3000;
  dir.Write("big.wad", WadOfSongs(Finds));
  dir.MakeDir("out");
  const SplitRun run = RunSplit(FERROLAN_BINARY, dir.path(), {"big.wad", "out/", "--list"});
  ASSERT_EQ(run.code, 0) << run.err;
  size_t named = 0;
  size_t from = run.out.find('\n') + 1;
  for (size_t k = 0; k < Finds; ++k) {
    const size_t end = run.out.find('\n', from);
    ASSERT_NE(end, std::string::npos);
    const std::string line = run.out.substr(from, end - from);
    named += line.find("\tcomplete\tS" + std::to_string(k) + "\t") != std::string::npos ? 1u : 0u;
    from = end + 1;
  }
  EXPECT_EQ(named, Finds);
}

// The program with standard output a pipe that is read only when asked.
struct PipedRun {
  pid_t pid = -1;
  int out = -1;
};

PipedRun StartPiped(const fs::path& dir, const std::vector<std::string>& words) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // As small as it can be, so that the report fills it soon.
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    // Whatever the tests were started with, the program starts with every
    // signal's default action, as from a shell in the foreground.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    dup2(in, STDIN_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    ExecProgram(FERROLAN_BINARY, words);
  }
  close(fds[1]);
  return {child, fds[0]};
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct SignalCase {
  const char* name;
  int signal;
  int code;
};

class ReliabilityReportSignal : public testing::TestWithParam<SignalCase> {};

// The report of many finds fills the pipe nobody reads, so that the program
// waits inside the report's write when the signal comes.
TEST_P(ReliabilityReportSignal, WhileTheReportIsWrittenEndsTheProgramWithItsCode) {
  TempDir dir;
  constexpr size_t Finds = 3000;
  dir.Write("big.wad", WadOfSongs(Finds));
  dir.MakeDir("out");
  const PipedRun run = StartPiped(dir.path(), {"big.wad", "out/", "--list"});
  ASSERT_GT(run.pid, 0);
  const int size = fcntl(run.out, F_GETPIPE_SZ);
  ASSERT_GT(size, 0);
  int waiting = 0;
  for (int k = 0; k < 3000 && waiting < size; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ioctl(run.out, FIONREAD, &waiting), 0);
  }
  ASSERT_GE(waiting, size) << "the report never filled the pipe";
  const auto sent = std::chrono::steady_clock::now();
  kill(run.pid, GetParam().signal);
  const std::string out = ReadAll(run.out);
  close(run.out);
  EXPECT_EQ(ExitOf(run.pid), GetParam().code);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  // Whole pieces of the report came before the signal, never its end.
  EXPECT_TRUE(out.starts_with("name\toffset\t")) << out.substr(0, 100);
  EXPECT_EQ(out.find("\n# " + std::to_string(Finds) + " files"), std::string::npos);
  EXPECT_EQ(ListNames(dir / "out").size(), Finds);
}

INSTANTIATE_TEST_SUITE_P(Each, ReliabilityReportSignal,
                         testing::Values(SignalCase{"Terminate", SIGTERM, 143},
                                         SignalCase{"HangUp", SIGHUP, 129},
                                         SignalCase{"Interrupt", SIGINT, 255},
                                         SignalCase{"User1", SIGUSR1, 138}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReliabilityReport, ASignalDuringTheScanWritesNoReport) {
  TempDir dir;
  // A song, then a song the input goes on inside for a gibibyte of zeros.
  const Bytes song = Song(0, 1, 20, 31);
  Bytes start = Join({Filler(200, 1), song, Filler(300, 2), Song(0, 1, 40, 9)});
  start.resize(start.size() - 3);
  const fs::path input = dir.Write("in.dat", start);
  fs::resize_file(input, uintmax_t{1} << 30);
  dir.MakeDir("out");
  const PipedRun run = StartPiped(dir.path(), {"in.dat", "out/", "--list"});
  ASSERT_GT(run.pid, 0);
  for (int k = 0; k < 3000 && !fs::exists(dir / "out" / "00000001.MID"); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(dir / "out" / "00000001.MID"));
  kill(run.pid, SIGTERM);
  const std::string out = ReadAll(run.out);
  close(run.out);
  EXPECT_EQ(ExitOf(run.pid), 143);
  EXPECT_EQ(out.find("name\toffset"), std::string::npos) << out;
}

}  // namespace

namespace {

// A tar header of our own making for a member of size bytes.
void PutTarHeader(Bytes& tar, const std::string& name, size_t size) {
  const size_t at = tar.size();
  tar.resize(at + 512, 0);
  uint8_t* h = tar.data() + at;
  std::copy(name.begin(), name.end(), h);
  std::snprintf(reinterpret_cast<char*>(h + 100), 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char*>(h + 124), 12, "%011zo", size);
  std::snprintf(reinterpret_cast<char*>(h + 136), 12, "%011o", 0);
  h[156] = '0';
  std::copy_n("ustar", 6, h + 257);
  std::copy_n("00", 2, h + 263);
  std::fill(h + 148, h + 156, ' ');
  unsigned sum = 0;
  for (size_t k = 0; k < 512; ++k) sum += h[k];
  std::snprintf(reinterpret_cast<char*>(h + 148), 8, "%06o", sum);
}

}  // namespace

// A tar whose headers alone pass the 128 MiB read of its directory: the
// songs in the members after them get no member's name, and the totals say
// how many and why.
TEST(ReliabilityReport, FindsPastTheTarHeadersReadAreCountedAsNotNamed) {
  TempDir dir;
  Bytes tar;
  tar.reserve((size_t{129} << 20) + (1 << 16));
  for (size_t k = 0; k < (size_t{128} << 20) / 512; ++k) {
    PutTarHeader(tar, "e" + std::to_string(k), 0);
  }
  const Bytes song = Song(0, 1, 8, 4);
  for (int k = 0; k < 3; ++k) {
    PutTarHeader(tar, "song" + std::to_string(k) + ".mid", song.size());
    Append(tar, song);
    tar.resize(tar.size() + (512 - song.size() % 512) % 512, 0);
  }
  tar.resize(tar.size() + 1024, 0);
  dir.Write("many.tar", tar);
  tar = {};
  dir.MakeDir("out");
  const SplitRun run = RunSplit(FERROLAN_BINARY, dir.path(), {"many.tar", "out/", "--list"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\tcomplete\t\t"), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(
      ", 3 complete, 3 finds in members not named (the directory is read for 128 MiB at most)\n"))
      << run.out;
}
