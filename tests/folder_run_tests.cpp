// Tests of a run over a folder (-r, --recursive): every regular file below
// it searched in one run, in name order, the found count and the output
// numbers running on, links to folders not followed, the output folder
// left out; a file that cannot be read is passed over with its reason and
// the exit code says so; ESC ends the whole run. On the real songs of
// openttd-openmsx.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/real_songs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The cells of each line of a report that names a file.
std::vector<std::vector<std::string>> FileRows(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// A folder of real songs: two in a subfolder, one at the top, one inside
// other bytes; a link to a folder of songs elsewhere (not followed), a
// link to a song (followed), the output folder inside it, a FIFO.
struct SongFolder {
  explicit SongFolder(const std::vector<fs::path>& songs) {
    dir.Write("game/music/b.mid", ReadFileBytes(songs[1]));
    dir.Write("game/music/a.mid", ReadFileBytes(songs[0]));
    dir.Write("game/Z.DAT", "head" + ReadFileBytes(songs[2]) + "tail");
    dir.Write("game/c.mid", ReadFileBytes(songs[3]));
    dir.Write("elsewhere/x.mid", ReadFileBytes(songs[4]));
    fs::create_directory_symlink(dir / "elsewhere", dir / "game/linked");
    fs::create_symlink(dir / "elsewhere/x.mid", dir / "game/y.mid");
    dir.MakeDir("game/out");
    dir.Write("game/out/00000009.MID", ReadFileBytes(songs[4]));
    mkfifo((dir / "game/pipe").c_str(), 0600);
  }
  TempDir dir;
};

}  // namespace

TEST(FolderRun, EveryFileBelowInNameOrderTheNumbersRunningOn) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 5)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  SongFolder folder(songs);
  for (const char* word : {"-r", "--recursive"}) {
    SCOPED_TRACE(word);
    const SplitRun run =
        RunSplit(FERROLAN_BINARY, folder.dir.path(), {"game", "game/out/", word, "--list"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::vector<std::string>> rows = FileRows(run.out);
    ASSERT_EQ(rows.size(), 6u) << run.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"name", "input", "offset", "length", "verdict",
                                                 "member", "detail"}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"game/Z.DAT", "4"},       {"game/c.mid", "0"}, {"game/music/a.mid", "0"},
        {"game/music/b.mid", "0"}, {"game/y.mid", "0"},
    };
    for (size_t k = 0; k < expected.size(); ++k) {
      const std::vector<std::string>& row = rows[k + 1];
      char name[48];
      std::snprintf(name, sizeof name, "game/out/%08zu.MID", k + 1);
      EXPECT_EQ(row[0], name);
      EXPECT_EQ(row[1], expected[k].first);
      EXPECT_EQ(row[2], expected[k].second);
      EXPECT_EQ(row[4], "complete");
    }
    EXPECT_EQ(ReadFileBytes(folder.dir / "game/out/00000003.MID"), ReadFileBytes(songs[0]));
    EXPECT_EQ(ReadFileBytes(folder.dir / "game/out/00000005.MID"), ReadFileBytes(songs[4]));
    // The output folder's own file was not searched: no sixth find.
    EXPECT_EQ(ListNames(folder.dir / "game/out").size(), 6u);
    EXPECT_TRUE(run.err.empty()) << run.err;
  }
  // Without the word a folder is no input, as before; with it a file is
  // searched as ever.
  EXPECT_EQ(RunSplit(FERROLAN_BINARY, folder.dir.path(), {"game", "game/out/"}).code, 8);
  const SplitRun file =
      RunSplit(FERROLAN_BINARY, folder.dir.path(), {"game/c.mid", "game/out/", "-r", "--list"});
  EXPECT_EQ(file.code, 0) << file.err;
  EXPECT_EQ(FileRows(file.out)[0][1], "offset");
}

// A file nobody may read, among others: its reason line once the run is
// done, the others searched, and the code of an input not found.
TEST(FolderRun, AFileThatCannotBeReadIsPassedOverWithItsReason) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 5)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  SongFolder folder(songs);
  folder.dir.Write("game/locked.mid", ReadFileBytes(songs[0]));
  fs::permissions(folder.dir / "game/locked.mid", fs::perms::none);
  for (const fs::path& open : {folder.dir.path(), folder.dir / "game", folder.dir / "game/music",
                               folder.dir / "game/out", folder.dir / "elsewhere"}) {
    fs::permissions(open, fs::perms::all, fs::perm_options::add);
  }
  for (const fs::path& song :
       {folder.dir / "game/Z.DAT", folder.dir / "game/c.mid", folder.dir / "game/music/a.mid",
        folder.dir / "game/music/b.mid", folder.dir / "elsewhere/x.mid"}) {
    fs::permissions(song, fs::perms::others_read, fs::perm_options::add);
  }
  const SplitRun run =
      RunSplit(FERROLAN_BINARY, folder.dir.path(), {"game", "game/out/", "-r"}, {.asNobody = true});
  if (run.code == 126) GTEST_SKIP() << "the user nobody cannot reach the program";
  EXPECT_EQ(run.code, 8) << run.err;
  EXPECT_TRUE(run.err.ends_with("ferrolan: " + (folder.dir / "game/locked.mid").string() + ": " +
                                std::strerror(EACCES) + "\n"))
      << run.err;
  EXPECT_EQ(ListNames(folder.dir / "game/out").size(), 6u);
}

// ESC (the bytes of standard input are the keys without a terminal) ends
// the whole run, not the input being searched.
TEST(FolderRun, EscapeEndsTheWholeRun) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 5)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  SongFolder folder(songs);
  const SplitRun run =
      RunSplit(FERROLAN_BINARY, folder.dir.path(), {"game", "game/out/", "-r"}, {.keys = "\x1b"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ListNames(folder.dir / "game/out"), std::vector<std::string>{"00000009.MID"});
}

// The panel of a run over a folder: the last input's path below it in the
// data file's field (blanks over the longer one before it), and the size,
// the position and the count of the whole run.
TEST(FolderRun, ThePanelShowsEachInputAndTheRunsBytes) {
  TempDir dir;
  const std::string song = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) +
                           std::string("MTrk\0\0\0\x04\0\xFF\x2F\0", 12);
  dir.Write("GAME/a-much-longer-name.dat", "xx" + song + "yy");
  dir.Write("GAME/b.dat", song + song);
  dir.MakeDir("OUT");
  TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"GAME", "OUT\\"});
  rig.p().settings.recursive = true;
  EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), 0);
  EXPECT_EQ(ListNames(dir / "OUT").size(), 3u);
  const std::string total = std::to_string(4 + 3 * song.size());
  EXPECT_NE(rig.Row(3).find("Data file      : b.dat" + std::string(29, ' ') + "\u2502"),
            std::string::npos)
      << rig.Row(3);
  EXPECT_NE(rig.Row(3).find("Size :" + std::string(10 - total.size(), ' ') + total + " bytes"),
            std::string::npos)
      << rig.Row(3);
  EXPECT_NE(rig.Row(4).find("Found:         3 MIDIs"), std::string::npos) << rig.Row(4);
  EXPECT_NE(rig.Row(6).find("Position: " + total), std::string::npos) << rig.Row(6);
}
