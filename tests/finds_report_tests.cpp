// The report of the files written (--list): the writer's record of
// names, offsets and lengths, with ESC; the report's columns and totals; the
// host word anywhere on the command line, changing nothing else; the report
// on a terminal and without one, after ESC; and real MIDI files and a real
// MIDI library from Debian packages.
#include <fcntl.h>
#include <glob.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/finds_report.h"
#include "formats/midi_verdict.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/music_pieces.h"
#include "tests/support/pty_harness.h"
#include "tests/support/smf_chunks.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The writer's record and the report, in process.

// The report's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text.substr(from, end - from));
  }
  EXPECT_EQ(from, text.size()) << "the report ends inside a line";
  return lines;
}

// A file's line of a run that does not convert, in an input that is no
// archive: the member column empty.
std::string Line(const std::string& name, size_t offset, size_t length, const char* verdict,
                 const std::string& detail = "") {
  return name + "\t" + std::to_string(offset) + "\t" + std::to_string(length) + "\t" + verdict +
         "\t\t" + detail;
}

// The report of a rig's run, its outputs named by absolute host paths, its
// format column there when the run converted.
std::string ReportOf(EngineRig& r) {
  const ExtractState& x = r.p().run.extract;
  return FindsReport(r.p().run.finds, r.p().dos,
                     {false, "", r.p().run.options.convert, x.input, x.inputSize});
}

std::string Totals(size_t files, size_t bytes, size_t complete) {
  return "# " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
         std::to_string(bytes) + (bytes == 1 ? " byte, " : " bytes, ") + std::to_string(complete) +
         " complete";
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

constexpr const char* HeaderLine = "name\toffset\tlength\tverdict\tmember\tdetail";

TEST(FindsReport, EveryVerdictWithItsOffsetLengthColumnsAndTotals) {
  // What the detector makes of each: a whole song; a header declaring three
  // tracks with two present; a header declaring one track of two; "MThd" in
  // machine code up to an FF 2F 00; and a song the input ends inside.
  const Bytes whole = Song(1, 3, 40, 11);
  Bytes short3 = Song(1, 2, 40, 12);
  short3[11] = 3;
  Bytes long1 = Song(1, 2, 40, 13);
  long1[11] = 1;
  // "MThd" and a zero in machine code, up to the next FF 2F 00.
  const Bytes code = {'M',  'T',  'h',  'd',  0x00, 0x48, 0x8B, 0x05, 0x12, 0x34, 0x00, 0x00,
                      0xC3, 0x90, 0x55, 0x48, 0x89, 0xE5, 0xE8, 0x10, 0xFF, 0x2F, 0x00};
  const Bytes cut = Song(0, 1, 200, 14);
  const size_t cutKept = cut.size() - 700;
  std::vector<size_t> at;
  Bytes input = Filler(300, 1);
  for (const Bytes* piece : std::initializer_list<const Bytes*>{&whole, &short3, &long1, &code}) {
    at.push_back(input.size());
    Append(input, *piece);
    Append(input, Filler(900, at.size() + 1));
  }
  at.push_back(input.size());
  input.insert(input.end(), cut.begin(), cut.begin() + static_cast<long>(cutKept));

  EngineRig r;
  r.SetInput(input);
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs(
      {whole, short3, long1, code, Bytes(cut.begin(), cut.begin() + static_cast<long>(cutKept))});

  const std::vector<WrittenFile>& files = r.p().run.finds.files;
  ASSERT_EQ(files.size(), 5u);
  for (size_t k = 0; k < files.size(); ++k) {
    EXPECT_EQ(files[k].name, "C:\\OUT\\" + OutputName(k + 1));
    EXPECT_EQ(files[k].offset, static_cast<int64_t>(at[k]));
    EXPECT_EQ(files[k].endedByInput, k == 4);
  }
  const size_t total = whole.size() + short3.size() + long1.size() + code.size() + cutKept;
  const std::string out = (r.dir / "OUT").string() + "/";
  const std::vector<std::string> expected = {
      HeaderLine,
      Line(out + "00000001.MID", at[0], whole.size(), "complete"),
      Line(out + "00000002.MID", at[1], short3.size(), "cut", "track 3 of 3 missing"),
      Line(out + "00000003.MID", at[2], long1.size(), "extra",
           std::to_string(long1.size() - 14 - 8 - BigEndian32(long1.data() + 18)) +
               " bytes after track 1 of 1"),
      Line(out + "00000004.MID", at[3], code.size(), "not-midi", "header length 4754181, not 6"),
      Line(out + "00000005.MID", at[4], cutKept, "cut",
           "track 1 of 1: 700 bytes missing; the input ends inside it"),
      Totals(5, total, 1),
  };
  EXPECT_EQ(Lines(ReportOf(r)), expected);
}

TEST(FindsReport, EscListsTheFilesClosedAndNotThePartialOne) {
  const Bytes first = Song(0, 1, 10, 20);
  const Bytes longSong = Song(1, 4, 1000, 21);
  Bytes input = Filler(100, 3);
  Append(input, first);
  Append(input, Filler(100, 1));
  Append(input, longSong);
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.keep = true;
  r.rig.keys.Add(27, 12);  // inside the long file
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({first});
  EXPECT_EQ(r.p().run.extract.foundCount, 2u);
  EXPECT_EQ(Lines(ReportOf(r)),
            (std::vector<std::string>{
                HeaderLine,
                Line((r.dir / "OUT" / "00000001.MID").string(), 100, first.size(), "complete"),
                Totals(1, first.size(), 1)}));
}

TEST(FindsReport, NothingIsRecordedUnlessAsked) {
  EngineRig r;
  r.SetInput(Join({Filler(50, 1), Song(0, 1, 10, 1)}));
  EXPECT_EQ(r.Run(), 0);
  EXPECT_EQ(r.p().run.extract.foundCount, 1u);
  EXPECT_TRUE(r.p().run.finds.files.empty());
  EXPECT_EQ(Lines(ReportOf(r)), (std::vector<std::string>{HeaderLine, Totals(0, 0, 0)}));
}

TEST(FindsReport, AFileGoneSinceItWasWrittenIsUnreadable) {
  EngineRig r;
  r.SetInput(Song(0, 1, 10, 1));
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  fs::remove(r.dir / "OUT" / OutputName(1));
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("\tunreadable\t"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(lines[2].size() - 10), "0 complete");
}

// ---------------------------------------------------------------------------
// The program itself.

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the program in dir with standard input from /dev/null and standard
// output and error each into a file of their own (no terminal), or standard
// output into the file named.
Outcome RunApart(const fs::path& dir, const std::vector<std::string>& words,
                 const fs::path& stdoutTo = {}) {
  const fs::path outPath = stdoutTo.empty() ? dir / "stdout.txt" : stdoutTo;
  const fs::path errPath = dir / "stderr.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    ExecProgram(FERROLAN_BINARY, words);
  }
  Outcome outcome;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.code = WEXITSTATUS(status);
  }
  if (stdoutTo.empty()) {
    outcome.out = ReadFileBytes(outPath);
    fs::remove(outPath);
  }
  outcome.err = ReadFileBytes(errPath);
  fs::remove(errPath);
  return outcome;
}

// Names and contents of the files in a directory, which is emptied.
std::vector<std::pair<std::string, std::string>> TakeFiles(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : ListNames(dir)) {
    files.emplace_back(name, ReadFileBytes(dir / name));
    fs::remove(dir / name);
  }
  return files;
}

TEST(FindsReportProgram, ListAnywhereOnTheCommandLineChangesNothingButTheOutput) {
  TempDir dir;
  dir.MakeDir("out");
  const Bytes song = Song(1, 2, 30, 5);
  Bytes input = Join({Filler(700, 1), song, Filler(40, 2), song});
  input.resize(input.size() - 9);
  dir.Write("in.dat", input);

  const Outcome plain = RunApart(dir.path(), {"in.dat", "out/", "/S0"});
  ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("Please, send me any bug reports."), std::string::npos);
  const auto files = TakeFiles(dir / "out");
  ASSERT_EQ(files.size(), 2u);

  std::string first;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--list", "in.dat", "out/", "/S0"},
        std::vector<std::string>{"in.dat", "--list", "out/", "/S0"},
        std::vector<std::string>{"in.dat", "out/", "--list", "/S0"},
        std::vector<std::string>{"in.dat", "out/", "/S0", "--list"},
        std::vector<std::string>{"--list", "in.dat", "--list", "out/", "/S0"}}) {
    SCOPED_TRACE(words[0] + " " + words[1] + " " + words[2] + " " + words[3]);
    const Outcome listed = RunApart(dir.path(), words);
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(TakeFiles(dir / "out"), files);
    // Standard output holds the table alone: the final screen's text is left out.
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines[0], HeaderLine);
    EXPECT_EQ(lines[1], Line("out/00000001.MID", 700, song.size(), "complete"));
    EXPECT_EQ(lines[2], Line("out/00000002.MID", 740 + song.size(), song.size() - 9, "cut",
                             "track 2 of 2: 9 bytes missing; the input ends inside it"));
    EXPECT_EQ(lines[3], Totals(2, 2 * song.size() - 9, 1));
    if (first.empty()) first = listed.out;
    EXPECT_EQ(listed.out, first);
  }
}

TEST(FindsReportProgram, WithoutARunThereIsNothingToListAndTheExitCodesStay) {
  TempDir dir;
  dir.Write("in.dat", "data");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"/h"},
        std::vector<std::string>{"in.dat", "/X"}, std::vector<std::string>{"nope.dat"}}) {
    SCOPED_TRACE(words.empty() ? "no parameters" : words[0]);
    const Outcome plain = RunApart(dir.path(), words);
    std::vector<std::string> listedWords = words;
    listedWords.insert(listedWords.begin(), "--list");
    const Outcome listed = RunApart(dir.path(), listedWords);
    EXPECT_NE(plain.code, 0);
    EXPECT_EQ(listed.code, plain.code);
    EXPECT_EQ(listed.out, plain.out);
    EXPECT_EQ(listed.err, plain.err);
  }
}

TEST(FindsReportProgram, AReportThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  dir.MakeDir("out");
  dir.Write("in.dat", Join({Filler(100, 1), Song(0, 1, 10, 2)}));
  const Outcome full = RunApart(dir.path(), {"in.dat", "out/", "--list"}, "/dev/full");
  EXPECT_EQ(full.code, 101);
  EXPECT_EQ(full.err, "ferrolan: cannot write the list of files written: " +
                          std::string(std::strerror(ENOSPC)) + "\n");
  // The run itself is whole: its file stays.
  EXPECT_EQ(ListNames(dir / "out"), std::vector<std::string>{OutputName(1)});
}

// A song that is written to the end, then one that begins and runs on for a
// gigabyte of (sparse) zeros, so that an output is open for the rest of the run.
fs::path WriteSongThenEndless(const TempDir& dir, Bytes& first) {
  first = Song(0, 1, 20, 31);
  Bytes start = Join({Filler(200, 1), first, Filler(300, 2), Song(0, 1, 40, 9)});
  start.resize(start.size() - 3);
  const fs::path path = dir.Write("in.dat", start);
  fs::resize_file(path, uintmax_t{1} << 30);
  return path;
}

// Stops the program while it writes the second file, types ESC, and lets it
// go on: the ESC is taken at its next key poll, with that file open.
void AbortInsideTheSecondFile(PtyRun& run, const TempDir& dir) {
  // The first file is whole under its name, the second is being written.
  ASSERT_TRUE(run.WaitUntil([&] {
    return fs::exists(dir / "out" / OutputName(1)) &&
           !OutputInProgress(dir / "out", run.Pid()).empty();
  })) << run.Screen();
  run.Signal(SIGSTOP);
  ASSERT_TRUE(run.WaitUntilStopped());
  run.Type("\x1b");
  run.Signal(SIGCONT);
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
}

TEST(FindsReportProgram, OnATerminalTheReportFollowsTheClosingLineAfterEsc) {
  TempDir dir;
  dir.MakeDir("out");
  Bytes first;
  WriteSongThenEndless(dir, first);
  PtyRun run(
      FERROLAN_BINARY,
      {.args = {"in.dat", "out/", "--list"}, .workDir = dir.path(), .env = {"LC_ALL=C.UTF-8"}});
  AbortInsideTheSecondFile(run, dir);
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(ListNames(dir / "out"), std::vector<std::string>{OutputName(1)});
  EXPECT_NE(run.Row(6).find("ESC: process aborted"), std::string::npos) << run.Row(6);
  EXPECT_EQ(run.Row(10), ClosingLine);
  EXPECT_EQ(run.Row(11), "");
  // Below the closing line, as the terminal expands the tabs.
  EXPECT_EQ(run.Row(12).substr(0, 4), "name");
  EXPECT_NE(run.Row(13).find("00000001.MID"), std::string::npos) << run.Screen();
  EXPECT_EQ(run.Row(14).substr(0, 8), "# 1 file");
  EXPECT_EQ(run.Cursor().row, 15);
  EXPECT_EQ(run.Cursor().column, 1);
  // The report is the last thing written, after the terminal was handed back.
  const size_t report = run.Raw().rfind("name\toffset");
  ASSERT_NE(report, std::string::npos);
  const std::string tail = run.Raw().substr(report);
  EXPECT_TRUE(tail.starts_with(std::string(HeaderLine) + "\r\n")) << tail;
  EXPECT_NE(tail.find("\r\n" + Line("out/00000001.MID", 200, first.size(), "complete") + "\r\n"),
            std::string::npos)
      << tail;
  EXPECT_TRUE(tail.ends_with("\r\n" + Totals(1, first.size(), 1) + "\r\n")) << tail;
  ExpectTerminalHandedBack(run);
}

TEST(FindsReportProgram, WithoutATerminalTheReportIsAllOfStandardOutputAfterEsc) {
  TempDir dir;
  dir.MakeDir("out");
  Bytes first;
  WriteSongThenEndless(dir, first);
  // Keys from the terminal, standard output a pipe.
  PtyRun run(FERROLAN_BINARY, {.args = {"--list", "in.dat", "out/"},
                               .workDir = dir.path(),
                               .env = {"LC_ALL=C.UTF-8"},
                               .outputToPipe = true});
  AbortInsideTheSecondFile(run, dir);
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(ListNames(dir / "out"), std::vector<std::string>{OutputName(1)});
  const std::vector<std::string> lines = Lines(run.PipedOutput());
  ASSERT_EQ(lines.size(), 3u) << run.PipedOutput();
  EXPECT_EQ(lines[0], HeaderLine);
  EXPECT_EQ(lines[1], Line("out/00000001.MID", 200, first.size(), "complete"));
  EXPECT_EQ(lines[2], Totals(1, first.size(), 1));
  ExpectTerminalHandedBack(run);
}

// ---------------------------------------------------------------------------
// Real data from Debian packages (tools/check.sh installs them).

std::vector<fs::path> Glob(const std::string& pattern) {
  glob_t found{};
  std::vector<fs::path> paths;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (size_t k = 0; k < found.gl_pathc; ++k) paths.emplace_back(found.gl_pathv[k]);
  }
  globfree(&found);
  return paths;
}

Bytes ReadBytes(const fs::path& path) {
  const std::string text = ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

TEST(FindsReportRealData, SongsOfAGameAreCompleteAndTheOneTheInputCutsIsCut) {
  const std::vector<fs::path> songs = Glob("/usr/share/games/openttd/baseset/openmsx/*.mid");
  if (songs.empty()) {
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  }
  Bytes input;
  std::vector<size_t> offsets;
  std::vector<size_t> lengths;
  for (size_t k = 0; k < songs.size(); ++k) {
    Append(input, Filler(100 + 37 * k, k + 1));
    offsets.push_back(input.size());
    Bytes song = ReadBytes(songs[k]);
    if (k + 1 == songs.size()) song.resize(song.size() / 2);
    lengths.push_back(song.size());
    Append(input, song);
  }
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_EQ(lines.size(), songs.size() + 2);
  for (size_t k = 0; k < songs.size(); ++k) {
    SCOPED_TRACE(songs[k].filename().string());
    const std::string expected = Line((r.dir / "OUT" / OutputName(k + 1)).string(), offsets[k],
                                      lengths[k], k + 1 == songs.size() ? "cut" : "complete");
    EXPECT_EQ(lines[k + 1].substr(0, expected.size()), expected);
  }
  EXPECT_TRUE(lines.back().ends_with(", " + std::to_string(songs.size() - 1) + " complete"))
      << lines.back();
  EXPECT_TRUE(lines[songs.size()].ends_with("; the input ends inside it")) << lines[songs.size()];
}

TEST(FindsReportRealData, MThdInAMidiLibraryIsNoMidiFile) {
  const std::vector<fs::path> libraries = Glob("/usr/lib/*/libWildMidi.so.2*");
  if (libraries.empty()) {
    GTEST_SKIP() << "libwildmidi2 is not installed (tools/check.sh installs it)";
  }
  EngineRig r;
  r.SetInput(ReadBytes(libraries.front()));
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_GE(lines.size(), 3u) << "the library holds \"MThd\" and a zero";
  for (size_t k = 1; k + 1 < lines.size(); ++k) {
    EXPECT_NE(lines[k].find("\tnot-midi\t"), std::string::npos) << lines[k];
  }
  EXPECT_TRUE(lines.back().ends_with(", 0 complete")) << lines.back();
}

// ---------------------------------------------------------------------------
// Names the shell opens, the further header of a find that is no music, and
// the columns of a converting run.

TEST(FindsReportNames, EveryNameOpensFromTheDirectoryTheRunStartedIn) {
  TempDir dir;
  dir.MakeDir("start/out");
  dir.MakeDir("start/My Music");
  dir.MakeDir("abs");
  const Bytes song = Song(0, 1, 12, 7);
  const Bytes input = Join({Filler(300, 1), song, Filler(100, 2), song});
  dir.Write("start/in.dat", input);
  const fs::path start = dir / "start";
  const std::string abs = (dir / "abs").string();
  struct NameCase {
    const char* what;
    std::string output;  // the output parameter
    std::string first;   // the report's name of the first file
  };
  const NameCase cases[] = {
      {"the current directory", "", "00000001.MID"},
      {"a directory below it", "out/", "out/00000001.MID"},
      {"a mask in it", "out/SONG", "out/SONG0001.MID"},
      {"a name with a blank, by its host spelling", "My Music/", "My Music/00000001.MID"},
      {"the directory above and back", "../start/out/", "out/00000001.MID"},
      {"a host absolute path", abs + "/", abs + "/00000001.MID"},
      {"an absolute DOS path", "C:" + abs + "/TUNE.XYZ", abs + "/TUNE0001.XYZ"},
  };
  for (const NameCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> words = {"in.dat"};
    if (!k.output.empty()) words.push_back(k.output);
    words.push_back("--list");
    const Outcome run = RunApart(start, words);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    for (const size_t k2 : {size_t{1}, size_t{2}}) {
      const std::string name = lines[k2].substr(0, lines[k2].find('\t'));
      if (k2 == 1) {
        EXPECT_EQ(name, k.first);
      }
      // Opened as the shell would, from where the run was started.
      const fs::path opened = name.front() == '/' ? fs::path(name) : start / name;
      EXPECT_EQ(ReadFileBytes(opened), std::string(song.begin(), song.end())) << name;
      fs::remove(opened);
    }
    EXPECT_EQ(lines[3].front(), '#');
  }
}

TEST(FindsReportDetail, AFindThatIsNoMusicNamesTheHeaderInsideIt) {
  // A program's bytes with "MThd" and a zero in them, then two songs: the
  // find from the program's "MThd" runs over the first song to its end.
  const Bytes code = {'M',  'T',  'h',  'd',  0x00, 0x48, 0x8B, 0x05, 0x12, 0x34,
                      0x00, 0x00, 0xC3, 0x90, 0x55, 0x48, 0x89, 0xE5, 0xE8, 0x10};
  std::vector<fs::path> real = Glob("/usr/share/games/openttd/baseset/openmsx/*.mid");
  const Bytes first = real.size() >= 2 ? ReadBytes(real[0]) : Song(1, 3, 50, 41);
  const Bytes second = real.size() >= 2 ? ReadBytes(real[1]) : Song(1, 2, 50, 42);
  const Bytes input = Join({Filler(500, 1), code, Filler(2000, 2), first, second});
  const size_t firstAt = 500 + code.size() + 2000;
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_EQ(lines.size(), 4u) << ReportOf(r);
  EXPECT_NE(lines[1].find("\tnot-midi\t"), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("; a further header at input offset " + std::to_string(firstAt) +
                                 " (from there complete)"))
      << lines[1];
  // The second song is found alone; a complete file names nothing inside it.
  EXPECT_EQ(lines[2], Line((r.dir / "OUT" / OutputName(2)).string(), firstAt + first.size(),
                           second.size(), "complete"));
}

TEST(FindsReportConvert, FormatAndMemberColumnsAndThePiecesThatDoNotConvert) {
  using MusicPieces::MusEnd;
  using MusicPieces::MusEvent;
  using MusicPieces::MusPiece;
  MusPiece mus;
  mus.score = Join({MusEvent(1, 0, {0x80 | 60, 100}, 70), MusEvent(0, 0, {60}), MusEnd()});
  const Bytes piece = mus.Build();
  // A MUS header that passes its probe with a score that never ends: after
  // a note, a song cut; before any, no song.
  MusPiece cut = mus;
  cut.score = Join({MusEvent(1, 0, {0x80 | 60, 100}, 70), Bytes(6, 0)});
  MusPiece broken = mus;
  broken.score = Bytes(6, 0);
  const Bytes song = Song(0, 1, 10, 3);
  // A WAD: its lumps the MUS piece, a Standard MIDI File and the broken piece.
  const std::vector<std::pair<std::string, Bytes>> lumps = {
      {"D_TEST", piece}, {"D_SMF", song}, {"D_CUT", cut.Build()}, {"D_BAD", broken.Build()}};
  Bytes wad = {'I', 'W', 'A', 'D'};
  auto put32 = [](Bytes& to, size_t v) {
    for (int k = 0; k < 4; ++k) to.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  put32(wad, lumps.size());
  Bytes data;
  std::vector<size_t> at;
  for (const auto& [name, bytes] : lumps) {
    at.push_back(12 + data.size());
    Append(data, bytes);
    Append(data, Filler(40, at.size()));
  }
  put32(wad, 12 + data.size());
  Append(wad, data);
  for (size_t k = 0; k < lumps.size(); ++k) {
    put32(wad, at[k]);
    put32(wad, lumps[k].second.size());
    std::string name = lumps[k].first;
    name.resize(8, '\0');
    wad.insert(wad.end(), name.begin(), name.end());
  }
  EngineRig r;
  r.SetInput(wad);
  r.p().run.options.keep = true;
  r.p().run.options.convert = true;
  EXPECT_EQ(r.Run(), 0);
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "name\toffset\tlength\tverdict\tformat\tmember\tdetail");
  const std::string out = (r.dir / "OUT").string() + "/";
  const Bytes converted = Bytes(ReadFileBytes(r.dir / "OUT" / OutputName(1)).size());
  const Bytes written = Bytes(ReadFileBytes(r.dir / "OUT" / OutputName(3)).size());
  EXPECT_EQ(lines[1], out + "00000001.MID\t" + std::to_string(at[0]) + "\t" +
                          std::to_string(converted.size()) + "\tcomplete\tmus\tD_TEST\t");
  EXPECT_EQ(lines[2], out + "00000002.MID\t" + std::to_string(at[1]) + "\t" +
                          std::to_string(song.size()) + "\tcomplete\tsmf\tD_SMF\t");
  // The song the score breaks off in: whole as a file, cut as music.
  EXPECT_EQ(lines[3], out + "00000003.MID\t" + std::to_string(at[2]) + "\t" +
                          std::to_string(written.size()) +
                          "\tcut\tmus\tD_CUT\tthe score ends without its end event");
  // The reason does not name the format again.
  EXPECT_EQ(lines[4], "# not converted: mus piece at input offset " + std::to_string(at[3]) +
                          ": the score ends without its end event");
  EXPECT_EQ(lines[5], "# 3 files, " +
                          std::to_string(converted.size() + song.size() + written.size()) +
                          " bytes, 2 complete, 1 piece not converted");
}

// ---------------------------------------------------------------------------
// Names that would act on a terminal: an output directory named with the
// escape that sets a window's title and the one that clears the screen.

TEST(FindsReportNames, OnATerminalANameThatWouldActOnItIsQuotedAsTheShellOpensIt) {
  TempDir dir;
  const std::string hostile =
      "t\x1b]0;owned\x07"
      "x\x1b[2J\xE2\x80\xAE"
      "y";
  const std::string quoted = "$'t\\e]0;owned\\007x\\e[2J\\342\\200\\256y/00000001.MID'";
  dir.MakeDir(hostile);
  const Bytes song = Song(0, 1, 12, 7);
  dir.Write("in.dat", Join({Filler(300, 1), song}));
  PtyRun run(FERROLAN_BINARY, {.args = {"in.dat", hostile + "/", "--list"},
                               .workDir = dir.path(),
                               .env = {"LC_ALL=C.UTF-8"}});
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), 0);
  const size_t report = run.Raw().rfind("name\toffset");
  ASSERT_NE(report, std::string::npos);
  const std::string tail = run.Raw().substr(report);
  EXPECT_NE(tail.find("\r\n" + quoted + "\t300\t"), std::string::npos) << tail;
  EXPECT_EQ(tail.find('\x1b'), std::string::npos) << tail;
  EXPECT_EQ(run.Raw().find("\x1b]0;owned"), std::string::npos);
  // The shell opens the name as printed.
  const std::string opened = dir.Write("open.sh", "printf %s " + quoted + " > name.txt").string();
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && bash open.sh").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "name.txt"), hostile + "/00000001.MID");

  // To a pipe, the bytes as they are.
  PtyRun piped(FERROLAN_BINARY, {.args = {"in.dat", hostile + "/", "--list"},
                                 .workDir = dir.path(),
                                 .env = {"LC_ALL=C.UTF-8"},
                                 .outputToPipe = true});
  ASSERT_TRUE(piped.WaitForExit()) << piped.Screen();
  const std::vector<std::string> lines = Lines(piped.PipedOutput());
  ASSERT_EQ(lines.size(), 3u) << piped.PipedOutput();
  EXPECT_TRUE(lines[1].starts_with(hostile + "/00000001.MID\t300\t")) << lines[1];
}

// The report asks before each file whether to go on: a signal that ends the
// program gives it up there, with nothing of it written.
TEST(FindsReport, IsGivenUpWhenAskedBeforeAFile) {
  const Bytes song = Song(0, 1, 10, 3);
  EngineRig r;
  r.SetInput(Join({Filler(100, 1), song, Filler(100, 2), song, Filler(100, 3), song}));
  r.p().run.options.keep = true;
  EXPECT_EQ(r.Run(), 0);
  const ExtractState& x = r.p().run.extract;
  int asked = 0;
  ReportPlace place{false, "", false, x.input, x.inputSize};
  place.stop = [&asked] { return ++asked == 2; };
  EXPECT_EQ(FindsReport(r.p().run.finds, r.p().dos, place), "");
  EXPECT_EQ(asked, 2);
  place.stop = [] { return false; };
  EXPECT_EQ(Lines(FindsReport(r.p().run.finds, r.p().dos, place)).size(), 5u);
}

// Headers that pass the CMF probe and convert to nothing, many enough to
// spend the converters' budget: the report says from where no piece was
// tried, and how much the converters looked at.
TEST(FindsReportConvert, ABudgetSpentIsALineOfItsOwn) {
  Bytes input;
  for (int k = 0; k < 1200; ++k) {
    Bytes cmf(512, 0);
    const char head[] = "CTMF\x01\x01\x28\x00\x28\x00\x30\x00\x60\x00";
    std::copy(head, head + 14, cmf.begin());
    Append(input, cmf);
  }
  EngineRig r;
  r.SetInput(input);
  r.p().run.options.keep = true;
  r.p().run.options.convert = true;
  EXPECT_EQ(r.Run(), 0);
  const std::vector<std::string> lines = Lines(ReportOf(r));
  ASSERT_GE(lines.size(), 3u);
  const std::string& spent = lines[lines.size() - 2];
  const int64_t at = r.p().run.finds.budgetSpentAt;
  ASSERT_GT(at, 0);
  EXPECT_EQ(spent, "# not converted from input offset " + std::to_string(at) +
                       " on: the converters looked at " + std::to_string(r.p().run.finds.budget) +
                       " bytes, all a run allows");
  EXPECT_TRUE(lines.back().starts_with("# 0 files, 0 bytes, 0 complete, ")) << lines.back();
}

}  // namespace
