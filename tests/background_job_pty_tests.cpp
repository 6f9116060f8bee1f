// The real program as a job of an interactive shell with job control (bash
// -i in a pseudo-terminal): started in the background with "&" it runs to
// its end whether its output is redirected or is the terminal, and the
// shell's wait sees its status; brought back with fg it draws and takes its
// keys; stopped with Ctrl-Z and sent on with bg, it runs on and a kill ends
// it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tests/support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class BackgroundJob : public testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<PtyRun> shell;
  pid_t job = 0;
  const std::vector<Bytes> songs = {Song(0, 1, 20, 7), Song(1, 2, 30, 8)};

  void SetUp() override {
    dir.MakeDir("out");
    shell = std::make_unique<PtyRun>(
        "/bin/bash", PtyOptions{.args = {"--norc", "--noprofile", "-i"},
                                .workDir = dir.path(),
                                .env = {"PS1=sh> ", "HISTFILE=/dev/null", "PROMPT_COMMAND",
                                        std::string("FERROLAN=") + FERROLAN_BINARY}});
    ASSERT_TRUE(shell->WaitForText("sh>")) << shell->Screen();
  }

  // A job left running or stopped by a failed test must not outlive it.
  void TearDown() override {
    if (job > 0 && kill(job, 0) == 0) kill(job, SIGKILL);
  }

  // Two songs among other bytes, then zeros to a megabyte beyond a 64 MiB
  // mark: whole files to compare, and a run that lasts a moment.
  void WriteSongs() const {
    Bytes input(300, 'x');
    Append(input, songs[0]);
    input.insert(input.end(), 200, 'x');
    Append(input, songs[1]);
    const fs::path path = dir.Write("in.dat", input);
    fs::resize_file(path, (uintmax_t{64} << 20) + 12345);
  }

  // A MIDI file that begins and never ends, then sparse zeros: the run
  // lasts until it is ended.
  void WriteEndlessSong() const {
    Bytes start = Song(0, 1, 40, 9);
    start.resize(start.size() - 3);
    const fs::path path = dir.Write("in.dat", start);
    fs::resize_file(path, uintmax_t{1} << 36);
  }

  void Type(const std::string& line) { shell->Type(line + "\r"); }

  // Types a command that starts the program and echoes "job=PID"; keeps
  // the PID.
  void StartJob(const std::string& command) {
    Type(command + " echo \"job=$(jobs -p %%)\"");
    std::string screen;
    std::smatch found;
    const std::regex pid("job=([0-9]+)");
    ASSERT_TRUE(shell->WaitUntil([&] {
      screen = shell->Screen();
      return std::regex_search(screen, found, pid);
    })) << shell->Screen();
    job = static_cast<pid_t>(std::stol(found[1].str()));
  }

  // What the shell's wait says of the job. Waited for by its PID: a job that
  // ended before the prompt came back has been reported "Done" and is gone
  // from the job table, where "wait %1" would say "no such job", while the
  // shell still keeps the status of a PID it started.
  void ExpectWaitStatus(int status, int timeoutMs = PtyRun::DefaultTimeoutMs) {
    Type("wait " + std::to_string(job) + "; echo \"status=$?\"");
    const std::string text = "status=" + std::to_string(status);
    ASSERT_TRUE(shell->WaitUntil(
        [&] {
          const std::string screen = shell->Screen();
          return std::regex_search(screen, std::regex("status=[0-9]+\n"));
        },
        timeoutMs))
        << shell->Screen();
    EXPECT_NE(shell->Screen().find(text + "\n"), std::string::npos) << shell->Screen();
  }

  void ExpectSongsWritten() const {
    ASSERT_EQ(ListNames(dir / "out"), (std::vector<std::string>{"00000001.MID", "00000002.MID"}));
    for (size_t k = 0; k < songs.size(); ++k) {
      EXPECT_EQ(ReadFileBytes(dir / "out" / OutputName(k + 1)),
                std::string(songs[k].begin(), songs[k].end()))
          << k;
    }
  }
};

// Standard output and standard error redirected, standard input the
// terminal: the keys' terminal is left alone in the background.
TEST_F(BackgroundJob, RedirectedRunCompletesAndWaitSeesStatusZero) {
  WriteSongs();
  StartJob("\"$FERROLAN\" in.dat out/ > log 2>&1 &");
  ExpectWaitStatus(0, 30'000);
  ExpectSongsWritten();
  const std::string log = ReadFileBytes(dir / "log");
  EXPECT_NE(log.find(ClosingLine), std::string::npos) << log;
  EXPECT_EQ(log.find("elapsed, "), std::string::npos) << "no progress line in a file";
}

// Standard output the terminal: nothing is drawn while the shell has the
// terminal, and the final screen comes as text when the run ends.
TEST_F(BackgroundJob, PanelRunDrawsNothingAndEndsWithItsScreenAsText) {
  WriteSongs();
  const size_t before = shell->Raw().size();
  StartJob("\"$FERROLAN\" in.dat out/ &");
  ExpectWaitStatus(0, 30'000);
  ExpectSongsWritten();
  const std::string since = shell->Raw().substr(before);
  EXPECT_EQ(since.find("\x1b[2J"), std::string::npos) << "no clear of the shell's screen";
  EXPECT_EQ(since.find("\x1b[?25l"), std::string::npos) << "no hidden cursor";
  EXPECT_EQ(since.find("\x1b[0;"), std::string::npos) << "no colours";
  EXPECT_EQ(Count(since, ClosingLine), 1u) << since;
  EXPECT_NE(since.find("Data file      : in.dat"), std::string::npos) << since;
}

// Brought back with fg, with the panel or without (TERM=dumb, standard input
// the keys): the job takes ESC from then on.
struct BackCase {
  const char* name;
  const char* prefix;  // before the program's name on the command line
  const char* shown;   // what is on the terminal once it is back
};

class BackgroundJobBack : public BackgroundJob, public testing::WithParamInterface<BackCase> {};

TEST_P(BackgroundJobBack, BroughtBackWithFgItTakesEscape) {
  const BackCase& k = GetParam();
  WriteEndlessSong();
  StartJob(std::string(k.prefix) + "\"$FERROLAN\" in.dat out/ &");
  // Running meanwhile, with nothing drawn.
  ASSERT_FALSE(shell->WaitForText(k.shown, 300)) << shell->Screen();
  Type("fg");
  ASSERT_TRUE(shell->WaitForText(k.shown)) << shell->Screen();
  shell->Type("\x1b");
  ASSERT_TRUE(shell->WaitForText("ESC: process aborted")) << shell->Screen();
  Type("echo \"status=$?\"");
  ASSERT_TRUE(shell->WaitForText("status=0\n")) << shell->Screen();
}

INSTANTIATE_TEST_SUITE_P(Each, BackgroundJobBack,
                         testing::Values(BackCase{"Panel", "", "Press 'ESC' to abort"},
                                         BackCase{"PlainTerminal", "TERM=dumb ", "elapsed, "}),
                         [](const auto& p) { return std::string(p.param.name); });

// Ctrl-Z gives the terminal back; bg sends the job on in the background,
// where it must not take the terminal's modes (which would stop it for
// good), and a kill then ends it like any job.
TEST_F(BackgroundJob, StoppedThenSentOnWithBgRunsOnAndAKillEndsIt) {
  WriteEndlessSong();
  Type("\"$FERROLAN\" in.dat out/");
  ASSERT_TRUE(shell->WaitForText("Start found")) << shell->Screen();
  shell->Type("\x1a");
  ASSERT_TRUE(shell->WaitForText("Stopped")) << shell->Screen();
  StartJob("bg;");
  Type("jobs");
  ASSERT_TRUE(shell->WaitForText("Running")) << shell->Screen();
  // Still running a moment later, not stopped by its own terminal.
  ASSERT_FALSE(shell->WaitForText("Stopped (tty", 300)) << shell->Screen();
  Type("kill %1");
  ExpectWaitStatus(128 + SIGTERM);
  EXPECT_FALSE(fs::exists(dir / "out" / OutputName(1))) << "the partial file is deleted";
}

}  // namespace
