// Reliability of long listings: a directory of many long names takes a while
// to list, to give DOS names to and, in the picker, to look at entry by
// entry. A signal that arrives meanwhile (Ctrl-C, SIGTERM, SIGHUP) ends the
// program there, the one way, instead of once the listing is done: in the
// start-up conversion of the command-line words, in the picker's listing
// and in the alias assignment. The directory and the signals are real; the
// signal is raised by the host calls at a known entry, and the host calls
// made after it show how far the program went on. In a pseudo-terminal, the
// terminal is handed back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/picker_keys.h"
#include "tests/support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

constexpr int LongNames = 3000;

// LongNames empty files whose names need aliases, in dir/big.
void MakeBigDirectory(const TempDir& dir) {
  fs::create_directory(dir / "big");
  for (int i = 0; i < LongNames; ++i) {
    const std::string name = "a long name number " + std::to_string(100000 + i) + ".dat";
    const int fd = ::open((dir / "big" / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
}

// Raises the signal at the listing of dir/big (after it was read) or at the
// stat of its entry number atStat, and counts every host call after it.
struct SignalInListing final : ForwardingHostCalls {
  int ListDir(const char* path, std::vector<std::string>* names) override {
    Note();
    const int error = real.ListDir(path, names);
    if (atStat == 0 && path == big) Raise();
    return error;
  }
  int Stat(const char* path, struct stat* st) override {
    Note();
    if (atStat > 0 && std::string_view(path).starts_with(big + "/") && ++stats == atStat) Raise();
    return real.Stat(path, st);
  }
  int Lstat(const char* path, struct stat* st) override {
    Note();
    return real.Lstat(path, st);
  }
  int Access(const char* path, int mode) override {
    Note();
    return real.Access(path, mode);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    Note();
    return real.Open(path, flags, mode);
  }

  void Note() {
    if (raised) ++callsAfter;
  }
  void Raise() {
    raised = true;
    ::raise(signal);
  }

  std::string big;
  int signal = SIGINT;
  int atStat = 0;  // 0: at the listing
  int stats = 0;
  bool raised = false;
  int callsAfter = 0;
};

struct ListingCase {
  const char* name;
  bool picker;  // the picker lists dir/big; otherwise a word names a file in it
  int signal;
  int atStat;
  int code;
};

class ReliabilityListing : public testing::TestWithParam<ListingCase> {};

TEST_P(ReliabilityListing, ASignalEndsTheProgramDuringTheListing) {
  const ListingCase& k = GetParam();
  TempDir dir;
  MakeBigDirectory(dir);
  SignalInListing calls;
  calls.big = (dir / "big").string();
  calls.signal = k.signal;
  calls.atStat = k.atStat;
  InstallSignalHandlers(true);
  gPendingSignals.store(0);
  // Without the picker, the words are what the shell makes of big/*: each
  // names a long name, and the first one's conversion gives the directory
  // its aliases.
  std::vector<std::string> words{"/F"};
  if (!k.picker) {
    words.clear();
    for (int i = 0; i < LongNames; ++i) {
      words.push_back("big/a long name number " + std::to_string(100000 + i) + ".dat");
    }
  }
  TestRig rig(MakeDrives({{'C', dir.path().string() + (k.picker ? "|big" : "")}}), words, calls);
  for (const int key : Keys({"Enter"})) rig.keys.Add(key);
  const int code = rig.Run([](Program& c) { RunExtraction(c); });
  const int callsAfter = calls.callsAfter;
  gPendingSignals.store(0);

  ASSERT_TRUE(calls.raised) << "the listing never came";
  EXPECT_EQ(code, k.code);
  // Acted on within a pace of entries; the whole listing would be thousands.
  EXPECT_LE(callsAfter, static_cast<int>(DosPaths::ListingPace)) << "the program went on";
  if (k.signal == SIGINT) {
    bool caretC = false;
    for (int row = 1; row <= TextScreen::Rows; ++row) {
      caretC = caretC || rig.Row(row).find("^C") != std::string::npos;
    }
    EXPECT_TRUE(caretC);
  }
  EXPECT_FALSE(fs::exists(dir / "OUT"));
}

INSTANTIATE_TEST_SUITE_P(
    Each, ReliabilityListing,
    testing::Values(ListingCase{"StartUpWordAliases", false, SIGINT, 0, 255},
                    ListingCase{"PickerAliases", true, SIGHUP, 0, 128 + SIGHUP},
                    ListingCase{"PickerEntries", true, SIGTERM, 1000, 128 + SIGTERM}),
    [](const auto& p) { return std::string(p.param.name); });

// The real program in a terminal: the picker lists a directory of many long
// names, and SIGTERM while it does ends the run with the terminal as it was.
TEST(ReliabilityListingPty, TheTerminalIsHandedBackWhenASignalEndsAListing) {
  TempDir dir;
  MakeBigDirectory(dir);
  PtyRun run(FERROLAN_BINARY, {.args = {"/F"}, .workDir = dir / "big"});
  ASSERT_TRUE(run.WaitForText("Select input drive:")) << run.Screen();
  run.Type("\r");
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 128 + SIGTERM);
  ExpectTerminalHandedBack(run);
  const auto entries = std::distance(fs::directory_iterator(dir / "big"), fs::directory_iterator());
  EXPECT_EQ(entries, LongNames) << "something was written";
}

}  // namespace
