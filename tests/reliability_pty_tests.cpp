// Reliability of the real program in a pseudo-terminal, read back through
// libvterm: hostile input bytes and host names reach the terminal only as
// glyphs; signals during a run delete the partial output and hand the
// terminal back; a full disk and inputs that are no files end clearly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tests/support/pty_harness.h"

namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What the program may send besides printable UTF-8: its own CSI sequences
// (colours, moves, clears, cursor visibility and shape), CR, LF and the bell.
// Returns a description of the first other byte sequence: a foreign escape,
// a C0 or C1 control, DEL, or a byte that is not UTF-8.
std::string ForeignBytes(const std::string& raw) {
  for (size_t i = 0; i < raw.size();) {
    const auto byte = static_cast<uint8_t>(raw[i]);
    const std::string at = " at " + std::to_string(i) + ": " + raw.substr(i, 12);
    if (byte == 0x1B) {
      size_t j = i + 1;
      if (j >= raw.size() || raw[j] != '[') return "foreign escape" + at;
      for (++j; j < raw.size() && std::string("0123456789;? ").find(raw[j]) != std::string::npos;)
        ++j;
      if (j >= raw.size() || std::string("mHJlhq").find(raw[j]) == std::string::npos) {
        return "foreign sequence" + at;
      }
      i = j + 1;
      continue;
    }
    if (byte < 0x20) {
      if (byte != '\r' && byte != '\n' && byte != '\a') return "control byte" + at;
      ++i;
      continue;
    }
    if (byte == 0x7F) return "DEL" + at;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > raw.size()) return "not UTF-8" + at;
    uint32_t cp = byte & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(raw[i + k]);
      if ((next & 0xC0) != 0x80) return "not UTF-8" + at;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return "C1 control in UTF-8" + at;
    i += length;
  }
  return "";
}

// A MIDI file that begins and never ends, followed by a sparse stretch of
// zeros: an output is open for as long as the run lasts.
fs::path WriteEndlessSong(const TempDir& dir, const std::string& name, int64_t size) {
  Bytes start = Song(0, 1, 40, 9);
  start.resize(start.size() - 3);  // no end-of-track event
  const fs::path path = dir.Write(name, start);
  fs::resize_file(path, static_cast<uintmax_t>(size));
  return path;
}

// ---------------------------------------------------------------------------
// Signals during a run.

struct SignalCase {
  const char* name;
  int signal;       // sent to the program; 0: the key typed
  const char* key;  // typed when signal is 0
  int code;         // exit code; -1 when it dies of a signal
  bool caretC;      // "^C" written
  int dies = 0;     // the signal it dies of, once all is handed back
};

// The program as a shell would run it, without core dumps: a death by
// SIGQUIT is told by the wait status either way.
PtyRun RunWithoutCore(const TempDir& dir) {
  return PtyRun("/bin/sh",
                {.args = {"-c", "ulimit -c 0 && exec \"$0\" \"$@\"", FERROLAN_BINARY, "in.dat"},
                 .workDir = dir.path()});
}

class ReliabilitySignals : public testing::TestWithParam<SignalCase> {};

// Every signal whose default action ends a process, typed or sent.
TEST_P(ReliabilitySignals, DuringARunDeleteThePartialOutputAndHandTheTerminalBack) {
  const SignalCase& k = GetParam();
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 30);
  PtyRun run = RunWithoutCore(dir);
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  // The terminal takes no more output: the program stops at its next frame,
  // inside the run, with the output open.
  ASSERT_EQ(tcflow(run.TerminalFd(), TCOOFF), 0);
  ASSERT_FALSE(OutputInProgress(dir.path(), run.Pid()).empty());
  ASSERT_FALSE(fs::exists(dir / "00000001.MID")) << "a partial output under its name";
  if (k.signal != 0) {
    run.Signal(k.signal);
  } else {
    run.Type(k.key);
  }
  ASSERT_EQ(tcflow(run.TerminalFd(), TCOON), 0);
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), k.code);
  EXPECT_EQ(run.TermSignal(), k.dies);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"in.dat"})
      << "the partial output is left";
  EXPECT_EQ(run.Screen().find("^C") != std::string::npos, k.caretC) << run.Screen();
  EXPECT_EQ(run.Screen().find("Please, send me"), std::string::npos);
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(
    Each, ReliabilitySignals,
    testing::Values(SignalCase{"Interrupt", SIGINT, "", 255, true},
                    SignalCase{"CtrlCTyped", 0, "\x03", 255, true},
                    SignalCase{"Terminate", SIGTERM, "", 128 + SIGTERM, false},
                    SignalCase{"HangUp", SIGHUP, "", 128 + SIGHUP, false},
                    SignalCase{"User1", SIGUSR1, "", 128 + SIGUSR1, false},
                    SignalCase{"User2", SIGUSR2, "", 128 + SIGUSR2, false},
                    SignalCase{"Alarm", SIGALRM, "", 128 + SIGALRM, false},
                    SignalCase{"CpuLimit", SIGXCPU, "", 128 + SIGXCPU, false},
                    SignalCase{"Profiling", SIGPROF, "", 128 + SIGPROF, false},
                    SignalCase{"VirtualAlarm", SIGVTALRM, "", 128 + SIGVTALRM, false},
                    SignalCase{"BrokenPipe", SIGPIPE, "", 128 + SIGPIPE, false},
                    SignalCase{"Power", SIGPWR, "", 128 + SIGPWR, false},
                    SignalCase{"RealTime", SIGRTMIN + 2, "", 128 + SIGRTMIN + 2, false},
                    SignalCase{"LastRealTime", SIGRTMAX, "", 128 + SIGRTMAX, false},
                    SignalCase{"Quit", SIGQUIT, "", -1, false, SIGQUIT},
                    SignalCase{"CtrlBackslashTyped", 0, "\x1c", -1, false, SIGQUIT}),
    [](const auto& p) { return std::string(p.param.name); });

// A terminal that nobody reads any more (a stalled remote session) holds no
// end back: the program stops writing to it, deletes the partial output and
// gives the modes back.
TEST(ReliabilitySignalsStalled, ATerminalNobodyReadsDoesNotHoldBackTheEnd) {
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 30);
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  // Each resize redraws all; unread, the redraws fill the terminal's buffers.
  for (int i = 0; i < 400; ++i) {
    run.Resize(80 + i % 2, 25);
    usleep(1000);
  }
  run.Signal(SIGTERM);
  bool ended = false;
  for (int waited = 0; waited < 5000 && !ended; waited += 10) {
    ended = kill(run.Pid(), 0) != 0;
    usleep(10'000);
  }
  EXPECT_TRUE(ended) << "still writing to a terminal nobody reads";
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 128 + SIGTERM);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"in.dat"});
  EXPECT_NE(run.Modes().c_lflag & ICANON, 0u);
}

// A run killed outright (SIGKILL, a crash of the machine) cannot clean up:
// the output it was writing has no name, so nothing is left behind.
TEST(ReliabilitySignalsKilled, AKilledRunLeavesNoFileBehind) {
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 30);
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  ASSERT_FALSE(OutputInProgress(dir.path(), run.Pid()).empty());
  run.Signal(SIGKILL);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.TermSignal(), SIGKILL);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"in.dat"});
}

// A signal inherited as ignored stays ignored: the run goes on through it,
// and ends as asked afterwards.
TEST(ReliabilitySignalsIgnored, ASignalIgnoredByTheParentStaysIgnored) {
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 30);
  PtyRun run("/bin/sh",
             {.args = {"-c", "trap '' USR1 QUIT && exec \"$0\" \"$@\"", FERROLAN_BINARY, "in.dat"},
              .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  run.Signal(SIGUSR1);
  run.Type("\x1c");
  // Still running: it writes on, and a later ESC still aborts it.
  const fs::path partial = OutputInProgress(dir.path(), run.Pid());
  ASSERT_FALSE(partial.empty());
  const auto size = fs::file_size(partial);
  ASSERT_TRUE(run.WaitUntil([&] { return fs::file_size(partial) > size; })) << run.Screen();
  EXPECT_FALSE(run.Exited());
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_NE(run.Screen().find("ESC: process aborted"), std::string::npos) << run.Screen();
  ExpectTerminalHandedBack(run);
}

// Ctrl-Z during a run gives the terminal back and stops; the continue takes
// it again and redraws the panel over whatever the shell wrote meanwhile.
TEST(ReliabilityStop, CtrlZDuringARunGivesTheTerminalBackAndContinueRedraws) {
  TempDir dir;
  WriteEndlessSong(dir, "in.dat", int64_t{1} << 30);
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForText("Start found")) << run.Screen();
  const size_t clears = Count(run.Raw(), "\x1b[2J");
  run.Type("\x1a");
  ASSERT_TRUE(run.WaitUntilStopped()) << run.Screen();
  run.WaitUntil([&] { return LooksHandedBack(run); }, 2000);
  ExpectTerminalHandedBack(run);

  const std::string scribble = "\x1b[H\x1b[2J$ jobs\r\n";
  ASSERT_EQ(write(run.TerminalFd(), scribble.data(), scribble.size()),
            static_cast<ssize_t>(scribble.size()));
  ASSERT_TRUE(run.WaitForText("$ jobs"));
  run.Signal(SIGCONT);
  // The shell's clear is in the raw output too; the program's own follows it.
  ASSERT_TRUE(run.WaitUntil([&] {
    return (run.Modes().c_lflag & ICANON) == 0 && Count(run.Raw(), "\x1b[2J") > clears + 1 &&
           run.Screen().find("Start found") != std::string::npos;
  })) << run.Screen();
  EXPECT_EQ(run.Screen().find("$ jobs"), std::string::npos);
  EXPECT_NE(run.Row(3).find("Data file      : in.dat"), std::string::npos) << run.Row(3);
  EXPECT_FALSE(run.Cursor().visible);
  run.Signal(SIGTERM);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(dir / "00000001.MID"));
  ExpectTerminalHandedBack(run);
}

// ---------------------------------------------------------------------------
// Hostile bytes and names reach the terminal only as glyphs.

// Escapes of every kind, the 8-bit CSI, the bell, invalid UTF-8 and the
// cursor-moving controls, with no "M" that could cut the block: one block.
Bytes HostileBlock() {
  const std::string pieces[] = {"\x1b[2J",
                                "\x1b]0;owned\x07",
                                "\x9b"
                                "31m",
                                "\x07\x07",
                                "\xc3\x28",
                                "\xff\xfe\xfd",
                                "\xe2\x82",
                                "\x1bP1;2q\x1b\\",
                                "\r\n\x08\x7f",
                                "\x1b(0",
                                std::string("\x00\x1b", 2),
                                "\xc2\x9b"
                                "2J",
                                "\x1b[?1049h",
                                "\x1b"
                                "c",
                                "\x90\x9c"};
  Bytes block;
  for (size_t k = 0; block.size() < BlockSize; ++k) {
    const std::string& piece = pieces[k % std::size(pieces)];
    block.insert(block.end(), piece.begin(), piece.end());
  }
  block.resize(BlockSize);
  return block;
}

TEST(ReliabilityTerminal, HostileInputBytesInTheVisualDumpAreOnlyGlyphs) {
  TempDir dir;
  const Bytes block = HostileBlock();
  // The input's own name is hostile too; it reaches the program by its alias.
  const std::string name =
      "\x1b]0;x\x07\x9b"
      "2J.dat";
  dir.Write(name, block);
  PtyRun run(FERROLAN_BINARY, {.args = {name, "/V"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), 0) << run.Screen();
  EXPECT_NE(run.Row(3).find("Data file      : 0X2J~1.DAT"), std::string::npos) << run.Row(3);
  for (int i = 0; i < BlockSize; ++i) {
    const int k = i % 64;
    const int column = 5 + k + k / 8 + k / 32;
    const int row = 10 + i / 64;
    const uint8_t byte = block[static_cast<size_t>(i)];
    // The bell shows as a blank; 8, 10 and 13 leave their cells as they were.
    const bool blank = byte == 7 || byte == 8 || byte == 10 || byte == 13;
    EXPECT_EQ(run.Cell(column, row).text, blank ? " " : Cp437ToUtf8(byte))
        << "byte " << i << " (" << int{byte} << ")";
  }
  EXPECT_EQ(run.Row(19), ClosingLine);
  EXPECT_EQ(ForeignBytes(run.Raw()), "");
  EXPECT_EQ(Count(run.Raw(), "\a"), 1u) << "only the trill at the end rings";
  EXPECT_EQ(Count(run.Raw(), "\x1b[2J"), 1u) << "only the program's own clear";
  ExpectTerminalHandedBack(run);
}

TEST(ReliabilityTerminal, HostileHostNamesInTheBrowserAreOnlyGlyphs) {
  TempDir dir;
  const std::string work = "\x1b[31mred\x07";
  const std::vector<std::string> files = {
      "\x1b[2J\x07"
      "bell.dat",
      "\x9b"
      "31mcsi.txt",
      "\xff\xfe.bad", "cr\rlf\n.mid", "plain.dat"};
  const std::vector<std::string> dirs = {"\x1b]0;title\x07",
                                         "sub\x08"
                                         "dir"};
  for (const std::string& file : files) dir.Write(work + "/" + file, "x");
  for (const std::string& sub : dirs) dir.MakeDir(work + "/" + sub);
  FakeClock clock;
  DosServices names(DefaultDriveTable(), {}, clock);
  const std::string host = (dir / work).string();

  PtyRun run(FERROLAN_BINARY, {.args = {"/F"}, .workDir = dir / work});
  ASSERT_TRUE(run.WaitForText("Select input drive:")) << run.Screen();
  run.Type("\r");
  ASSERT_TRUE(run.WaitForText("SUB-DIR")) << run.Screen();
  ASSERT_TRUE(run.WaitForText("[2/5]")) << run.Screen();
  const std::string screen = run.Screen();
  for (const std::string& sub : dirs) {
    std::string alias = names.DosNameOf(host, sub);
    alias.resize(alias.find('.') == std::string::npos ? alias.size() : alias.find('.'));
    EXPECT_NE(screen.find(alias), std::string::npos) << alias << "\n" << screen;
  }
  for (const std::string& file : files) {
    std::string alias = names.DosNameOf(host, file);
    for (char& ch : alias) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    alias.resize(alias.find('.'));  // the extension stands in a column of its own
    EXPECT_NE(screen.find(alias), std::string::npos) << alias << "\n" << screen;
  }
  EXPECT_NE(run.Row(25).find(names.DosNameOf(dir.path().string(), work) + ">"), std::string::npos)
      << run.Row(25);
  run.Type("\x03");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_EQ(ForeignBytes(run.Raw()), "");
  EXPECT_EQ(Count(run.Raw(), "\a"), 0u);
  ExpectTerminalHandedBack(run);
}

// ---------------------------------------------------------------------------
// Failures end clearly.

// A full disk, as the file-size limit: the run stops with code 101 and its
// report, the file that did not fit is gone, the one before it stays.
TEST(ReliabilityFull, DiskFullStopsWith101AndItsReportAndHandsTheTerminalBack) {
  TempDir dir;
  const Bytes small = Song(0, 1, 20, 1);
  const Bytes large = Song(1, 8, 3000, 2);
  ASSERT_GT(large.size(), 150'000u);
  Bytes input = Filler(700, 1);
  Append(input, small);
  Append(input, Filler(700, 2));
  Append(input, large);
  dir.Write("in.dat", input);
  // A file-size limit of 128 of the shell's blocks (64 or 128 KiB): the
  // small file fits, the large one does not.
  PtyRun run("/bin/sh",
             {.args = {"-c", "ulimit -f 128 && exec \"$0\" \"$@\"", FERROLAN_BINARY, "in.dat"},
              .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), DosCode::DiskWriteFault) << run.Screen();
  // Below the panel, where the closing line would stand; the panel is whole.
  EXPECT_EQ(run.Row(10), "Runtime error 101 at WriteRange.") << run.Screen();
  // Then why, once the terminal is handed back, and the prompt's place below.
  EXPECT_EQ(run.Row(11), "ferrolan: " + (fs::canonical(dir.path()) / "00000002.MID").string() +
                             ": " + std::strerror(EFBIG))
      << run.Screen();
  EXPECT_EQ(run.Cursor().row, 12);
  EXPECT_EQ(run.Cursor().column, 1);
  EXPECT_NE(run.Row(8).find("0                       50                     100"),
            std::string::npos);
  EXPECT_EQ(run.Screen().find(ClosingLine), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir / "00000001.MID"), std::string(small.begin(), small.end()));
  EXPECT_FALSE(fs::exists(dir / "00000002.MID")) << "the file that did not fit is left";
  ExpectTerminalHandedBack(run);
}

// Inputs that a read would wait on, a FIFO without a writer and a terminal:
// the scan refuses them with code 8 at once.
TEST(ReliabilityNoFile, InputThatIsNoFileEndsWithCode8AtOnce) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
  fs::create_symlink("/dev/tty", dir / "tty.dat");
  for (const char* name : {"fifo.dat", "tty.dat"}) {
    SCOPED_TRACE(name);
    PtyRun run(FERROLAN_BINARY, {.args = {name}, .workDir = dir.path()});
    ASSERT_TRUE(run.WaitForExit(5000)) << run.Screen();
    EXPECT_EQ(run.ExitCode(), 8);
    EXPECT_EQ(run.Row(1), "I/O error: input file not found!");
    ExpectTerminalHandedBack(run);
  }
}

}  // namespace
