// Tests of how outputs take their names: a name another program takes
// while the run goes on is never replaced (the link decides, and the
// output takes the next number); -n/--no-clobber replaces no file at all,
// so runs at once into one folder keep every file and every row of their
// reports; --names names each output after the archive member it lies in.
// On real files: the songs of openttd-openmsx, doom1.wad from the fetched
// data, archives made from them at test time.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_music_check.h"
#include "tests/support/real_songs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A smallest Standard MIDI File, with a byte of its own in its track.
std::string Song(char mark) {
  return std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + std::string("MTrk\0\0\0\x05", 8) +
         mark + std::string("\xFF\x2F\0", 3);
}

SplitRun RunProgram(const fs::path& dir, const std::vector<std::string>& words) {
  return RunSplit(FERROLAN_BINARY, dir, words);
}

// The rows of a report that name files: name, offset, length, member.
struct Row {
  std::string name;
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string member;
};

std::vector<Row> FileRows(const std::string& report, size_t memberColumn = 4) {
  std::vector<Row> rows;
  std::istringstream lines(report);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    cells.resize(std::max<size_t>(cells.size(), 6));
    rows.push_back({cells[0], std::stoull(cells[1]), std::stoull(cells[2]), cells[memberColumn]});
  }
  return rows;
}

// Plants a file of its own under a name just before the run links its
// output there: another program that wrote it meanwhile.
struct PlantingCalls final : ForwardingHostCalls {
  int Linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override {
    if (!planted && plant == to) {
      planted = true;
      const int fd = real.Openat(toDirFd, to, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        (void)!real.Write(fd, "theirs", 6);
        real.Close(fd);
      }
    }
    return real.Linkat(fromDirFd, from, toDirFd, to, flags);
  }
  std::string plant;
  bool planted = false;
};

// Another run writes its first output just as this one opens its input
// for the run (the parameter scan's test of it is the first open): after
// this run began, before it made any output of its own.
struct EarlyNeighbour final : ForwardingHostCalls {
  int Open(const char* path, int flags, mode_t mode) override {
    if (!planted && std::string_view(path).ends_with("/IN.DAT") && ++opens == 2) {
      planted = true;
      const int fd = real.Open(neighbour.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        (void)!real.Write(fd, "theirs", 6);
        real.Close(fd);
      }
    }
    return real.Open(path, flags, mode);
  }
  std::string neighbour;
  bool planted = false;
  int opens = 0;
};

}  // namespace

// The names an output may replace are those there when the run began: one
// that another run made after it, even before this run's first output, is
// passed over as one taken at the link is, and the output takes the next
// free number (past the earlier run's file too); the numbers run on.
TEST(OutputNames, ANameMadeAfterTheRunBeganIsNotReplaced) {
  TempDir dir;
  dir.MakeDir("OUT");
  dir.Write("OUT/00000002.MID", "an earlier run's");
  dir.Write("IN.DAT", "xx" + Song('a') + "yy" + Song('b'));
  EarlyNeighbour calls;
  calls.neighbour = (dir / "OUT/00000001.MID").string();
  TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"IN.DAT", "OUT\\"}, calls);
  EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), 0);
  ASSERT_TRUE(calls.planted);
  EXPECT_EQ(ReadFileBytes(dir / "OUT/00000001.MID"), "theirs");
  EXPECT_EQ(ReadFileBytes(dir / "OUT/00000002.MID"), "an earlier run's");
  EXPECT_EQ(ReadFileBytes(dir / "OUT/00000003.MID"), Song('a'));
  EXPECT_EQ(ReadFileBytes(dir / "OUT/00000004.MID"), Song('b'));
}

// The link that finds the name taken leaves that file as it is, on either
// way of writing (unnamed, or under a temporary name); the output takes
// the next number, the numbers after it run on, and the record of the
// files written names the files that hold the songs.
TEST(OutputNames, ANameTakenDuringTheRunIsLeftAloneAndTheOutputTakesTheNextNumber) {
  for (const int refuse : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refuse);
    TempDir dir;
    dir.MakeDir("OUT");
    dir.Write("IN.DAT", "xx" + Song('a') + "yy" + Song('b') + "zz" + Song('c'));
    PlantingCalls calls;
    calls.refuseUnnamed = refuse;
    calls.plant = "00000002.MID";
    TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"IN.DAT", "OUT\\"}, calls);
    rig.p().run.options.keep = true;
    EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), 0);
    EXPECT_TRUE(calls.planted);
    EXPECT_EQ(ReadFileBytes(dir / "OUT/00000001.MID"), Song('a'));
    EXPECT_EQ(ReadFileBytes(dir / "OUT/00000002.MID"), "theirs");
    EXPECT_EQ(ReadFileBytes(dir / "OUT/00000003.MID"), Song('b'));
    EXPECT_EQ(ReadFileBytes(dir / "OUT/00000004.MID"), Song('c'));
    EXPECT_EQ(ListNames(dir / "OUT").size(), 4u);
    EXPECT_EQ(rig.p().run.extract.foundCount, 3u);
    std::vector<std::string> hostNames;
    for (const WrittenFile& file : rig.p().run.finds.files) hostNames.push_back(file.hostName);
    EXPECT_EQ(hostNames,
              (std::vector<std::string>{"00000001.MID", "00000003.MID", "00000004.MID"}));
  }
}

// Without the word a name that was there when the run began is replaced
// (a rerun refreshes its outputs); with -n or --no-clobber it is kept and
// the outputs take the numbers after it. A directory or a link under an
// output's name is passed over the same way instead of ending the run.
TEST(OutputNames, NoClobberReplacesNoFileAndTheDefaultReplacesWhatWasThere) {
  for (const char* word : {"", "-n", "--no-clobber"}) {
    SCOPED_TRACE(word);
    TempDir dir;
    dir.Write("game.dat", "xx" + Song('a') + "yy" + Song('b'));
    dir.Write("out/00000001.MID", "an earlier run's");
    std::vector<std::string> words = {"game.dat", "out/", "--list"};
    if (*word != 0) words.emplace_back(word);
    const SplitRun run = RunProgram(dir.path(), words);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<Row> rows = FileRows(run.out);
    ASSERT_EQ(rows.size(), 2u);
    if (*word == 0) {
      EXPECT_EQ(ReadFileBytes(dir / "out/00000001.MID"), Song('a'));
      EXPECT_EQ(ListNames(dir / "out").size(), 2u);
    } else {
      EXPECT_EQ(ReadFileBytes(dir / "out/00000001.MID"), "an earlier run's");
      EXPECT_EQ(rows[0].name, "out/00000002.MID");
      EXPECT_EQ(rows[1].name, "out/00000003.MID");
      EXPECT_EQ(ReadFileBytes(dir / "out/00000003.MID"), Song('b'));
    }
  }
  TempDir dir;
  dir.Write("game.dat", "xx" + Song('a'));
  dir.MakeDir("out/00000001.MID");
  fs::create_symlink("/etc/passwd", dir / "out/00000002.MID");
  const SplitRun run = RunProgram(dir.path(), {"game.dat", "out/", "-n"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir / "out/00000003.MID"), Song('a'));
  EXPECT_TRUE(fs::is_symlink(dir / "out/00000002.MID"));
}

// Two and four runs started at once into one folder, each over the same
// real songs many times over: with -n every file of every run is kept,
// and every row of each run's report is the file on disk, byte for byte
// the find at its offset.
TEST(OutputNames, RunsAtOnceIntoOneFolderKeepEveryFileAndEveryRow) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.empty())
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  std::string input;
  for (int round = 0; round < 6; ++round) {
    for (const fs::path& song : songs) input += "filler" + ReadFileBytes(song);
  }
  const size_t perRun = 6 * songs.size();
  for (const size_t runs : {size_t{2}, size_t{4}}) {
    SCOPED_TRACE(runs);
    TempDir dir;
    dir.Write("game.dat", input);
    dir.MakeDir("out");
    std::vector<std::future<SplitRun>> started;
    for (size_t k = 0; k < runs; ++k) {
      started.push_back(std::async(std::launch::async, [&dir] {
        return RunProgram(dir.path(), {"game.dat", "out/", "--no-clobber", "--list"});
      }));
    }
    std::set<std::string> named;
    for (std::future<SplitRun>& future : started) {
      const SplitRun run = future.get();
      ASSERT_EQ(run.code, 0) << run.err;
      const std::vector<Row> rows = FileRows(run.out);
      ASSERT_EQ(rows.size(), perRun);
      for (const Row& row : rows) {
        EXPECT_TRUE(named.insert(row.name).second) << row.name << " is in two reports";
        ASSERT_EQ(ReadFileBytes(dir / row.name), input.substr(row.offset, row.length)) << row.name;
      }
    }
    EXPECT_EQ(ListNames(dir / "out").size(), runs * perRun);
  }
}

// doom1.wad converted: each song is named after its lump. A rerun with
// --names refreshes the same files; with -n as well it keeps them and
// takes the names with a suffix.
TEST(OutputNames, DoomSongsAreNamedAfterTheirLumps) {
  const fs::path wad =
      GameMusic::FetchedDataDir() / "doom-wad-shareware/usr/share/games/doom/doom1.wad";
  if (!fs::exists(wad)) GTEST_SKIP() << "doom1.wad not fetched (tools/fetch_test_data.sh)";
  TempDir dir;
  dir.MakeDir("doom");
  const std::vector<std::string> words = {wad.string(), "doom/", "--convert", "--names", "--list"};
  const SplitRun run = RunProgram(dir.path(), words);
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<Row> rows = FileRows(run.out, 5);
  ASSERT_EQ(rows.size(), 13u);
  for (const Row& row : rows) {
    EXPECT_EQ(row.name, "doom/" + row.member + ".MID");
    EXPECT_EQ(fs::file_size(dir / row.name), row.length);
  }
  EXPECT_EQ(rows.front().name, "doom/D_E1M1.MID");
  EXPECT_EQ(rows.back().name, "doom/D_INTROA.MID");
  EXPECT_EQ(RunProgram(dir.path(), words).code, 0);
  EXPECT_EQ(ListNames(dir / "doom").size(), 13u);
  std::vector<std::string> again = words;
  again.emplace_back("-n");
  const SplitRun kept = RunProgram(dir.path(), again);
  ASSERT_EQ(kept.code, 0) << kept.err;
  EXPECT_EQ(FileRows(kept.out, 5).front().name, "doom/D_E1M1-2.MID");
  EXPECT_EQ(ListNames(dir / "doom").size(), 26u);
}

// A tar made at test time from real songs: members of one name in two
// folders, a member that holds two songs, a name with bytes a DOS name
// gives a meaning to and one that begins with a dot. A find in no member
// (an input that is no archive) keeps the mask's number.
TEST(OutputNames, TarMembersNameTheirSongsWithSuffixesWhereNamesMeet) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 4)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  TempDir dir;
  dir.Write("tree/a/intro.mid", ReadFileBytes(songs[0]));
  dir.Write("tree/b/intro.mid", ReadFileBytes(songs[1]));
  dir.Write("tree/two.mid", ReadFileBytes(songs[2]) + ReadFileBytes(songs[3]));
  dir.Write("tree/Odd:name?.mid", ReadFileBytes(songs[0]));
  dir.Write("tree/.hidden", ReadFileBytes(songs[1]));
  const std::string tar = "tar -C '" + (dir / "tree").string() + "' --sort=name -cf '" +
                          (dir / "songs.tar").string() + "' .hidden Odd:name?.mid a b two.mid";
  ASSERT_EQ(std::system(tar.c_str()), 0);
  dir.MakeDir("out");
  const SplitRun run = RunProgram(dir.path(), {"songs.tar", "out/", "--names", "--list"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> names;
  for (const Row& row : FileRows(run.out)) names.push_back(row.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"out/_hidden.MID", "out/Odd_name_.MID", "out/intro.MID",
                                      "out/intro-2.MID", "out/two.MID", "out/two-2.MID"}));
  EXPECT_EQ(ReadFileBytes(dir / "out/intro-2.MID"), ReadFileBytes(songs[1]));
  EXPECT_EQ(ReadFileBytes(dir / "out/two-2.MID"), ReadFileBytes(songs[3]));

  dir.Write("plain.dat", "xx" + Song('a'));
  const SplitRun plain = RunProgram(dir.path(), {"plain.dat", "out/", "--names", "--list"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(FileRows(plain.out).at(0).name, "out/00000001.MID");
}
