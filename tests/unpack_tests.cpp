// Tests of --unpack: what archives and compressed streams hold searched
// member by member, archives inside members opened in turn, the bounds
// that stop a bomb, and the hint without the word. On real data: the
// freedoom package (a .deb, fetched at test time), and deflated zips, a
// tar.xz, a zip inside a tar.gz and a gzip stream made at test time from
// the real songs of openttd-openmsx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_music_check.h"
#include "tests/support/real_songs.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The rows of a report, as cells by the header's names.
std::vector<std::map<std::string, std::string>> Rows(const std::string& report) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(report);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (names.empty()) {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < names.size(); ++k) row[names[k]] = k < cells.size() ? cells[k] : "";
    rows.push_back(row);
  }
  return rows;
}

void Shell(const fs::path& dir, const std::string& command) {
  const std::string line = "cd '" + dir.string() + "' && " + command;
  ASSERT_EQ(std::system(line.c_str()), 0) << command;
}

// Four real songs as a.mid to d.mid, and the archives made of them.
struct Archives {
  explicit Archives(const std::vector<fs::path>& songs) {
    for (size_t k = 0; k < 4; ++k) {
      bytes[std::string(1, static_cast<char>('a' + k)) + ".mid"] = ReadFileBytes(songs[k]);
      dir.Write(std::string("src/") + static_cast<char>('a' + k) + ".mid", ReadFileBytes(songs[k]));
    }
    dir.MakeDir("in");
    dir.MakeDir("out");
  }
  TempDir dir;
  std::map<std::string, std::string> bytes;  // each song's bytes by its name
};

struct PackedCase {
  const char* name;     // the archive made in in/
  const char* command;  // made in src/ by this
  std::vector<std::string> members;
};

const PackedCase PackedCases[] = {
    {"songs.zip", "zip -q -9 ../in/songs.zip a.mid b.mid", {"a.mid", "b.mid"}},
    {"songs.tar.xz", "tar -cJf ../in/songs.tar.xz a.mid c.mid", {"a.mid", "c.mid"}},
    {"outer.tar.gz",
     "zip -q inner.zip b.mid d.mid && tar -czf ../in/outer.tar.gz inner.zip a.mid && rm inner.zip",
     {"inner.zip!/b.mid", "inner.zip!/d.mid", "a.mid"}},
    {"c.mid.gz", "gzip -9c c.mid > ../in/c.mid.gz", {"c.mid"}},
};

std::string SongOf(const std::string& member) {
  return member.substr(member.rfind('/') == std::string::npos ? 0 : member.rfind('/') + 1);
}

}  // namespace

// Each archive's songs, byte for byte, each at offset 0 of its member and
// named by its path inside; without the word, nothing of them but the hint.
TEST(Unpack, DeflatedZipTarXzZipInsideTarGzAndAGzipStream) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 4)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  Archives a(songs);
  for (const PackedCase& k : PackedCases) {
    SCOPED_TRACE(k.name);
    Shell(a.dir / "src", k.command);
    for (const std::string& name : ListNames(a.dir / "out")) fs::remove(a.dir / "out" / name);
    const std::string input = std::string("in/") + k.name;
    const SplitRun run =
        RunSplit(FERROLAN_BINARY, a.dir.path(), {input, "out/", "--unpack", "--list"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto rows = Rows(run.out);
    ASSERT_EQ(rows.size(), k.members.size()) << run.out;
    for (size_t n = 0; n < rows.size(); ++n) {
      EXPECT_EQ(rows[n].at("member"), k.members[n]);
      EXPECT_EQ(rows[n].at("offset"), "0");
      EXPECT_EQ(rows[n].at("verdict"), "complete");
      EXPECT_EQ(ReadFileBytes(a.dir / rows[n].at("name")), a.bytes.at(SongOf(k.members[n])));
    }
    const SplitRun plain = RunSplit(FERROLAN_BINARY, a.dir.path(), {input, "out/", "--list"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::string hint =
        (a.dir / input).string() + ": " +
        (std::string_view(k.name) == "songs.zip"
             ? "2 members are compressed: --unpack searches them"
             : "a compressed archive or stream: --unpack searches what it holds");
    EXPECT_EQ(plain.err, "ferrolan: " + hint + "\n");
    EXPECT_NE(plain.out.find("\n# not searched: " + hint + "\n# 0 files"), std::string::npos)
        << plain.out;
  }
  // A folder of them at once: the inputs in name order, the numbers on.
  const SplitRun all =
      RunSplit(FERROLAN_BINARY, a.dir.path(), {"in", "out/", "-r", "--unpack", "--list", "-n"});
  ASSERT_EQ(all.code, 0) << all.err;
  const auto rows = Rows(all.out);
  ASSERT_EQ(rows.size(), 8u) << all.out;
  EXPECT_EQ(rows[0].at("input"), "in/c.mid.gz");
  EXPECT_EQ(rows[1].at("input"), "in/outer.tar.gz");
  EXPECT_EQ(rows[1].at("member"), "inner.zip!/b.mid");
  EXPECT_EQ(rows[7].at("input"), "in/songs.zip");
  EXPECT_EQ(rows[7].at("member"), "b.mid");
}

// The freedoom package: its data.tar.xz holds two WADs, whose 67 SMF lumps
// are found as a run over the WADs themselves finds them, byte for byte.
TEST(Unpack, TheFreedoomPackageGivesTheSongsOfItsWads) {
  const fs::path deb = GameMusic::FetchedDataDir() / "freedoom/freedoom.deb";
  if (!fs::exists(deb)) GTEST_SKIP() << "freedoom not fetched (tools/fetch_test_data.sh)";
  TempDir dir;
  dir.MakeDir("out");
  dir.MakeDir("wads");
  const SplitRun run =
      RunSplit(FERROLAN_BINARY, dir.path(), {deb.string(), "out/", "--unpack", "--list"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto rows = Rows(run.out);
  ASSERT_EQ(rows.size(), 67u);
  Shell(dir.path(), "dpkg-deb -x '" + deb.string() + "' tree");
  std::vector<std::string> direct;
  for (const char* wad : {"freedoom1.wad", "freedoom2.wad"}) {
    fs::path found;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "tree")) {
      if (entry.path().filename() == wad) found = entry.path();
    }
    ASSERT_FALSE(found.empty()) << wad;
    const SplitRun one =
        RunSplit(FERROLAN_BINARY, dir.path(), {found.string(), "wads/", "--list", "-n"});
    ASSERT_EQ(one.code, 0) << one.err;
    for (const auto& row : Rows(one.out)) direct.push_back(ReadFileBytes(dir / row.at("name")));
  }
  ASSERT_EQ(direct.size(), rows.size());
  for (size_t k = 0; k < rows.size(); ++k) {
    const std::string wad = k < 35 ? "freedoom1.wad" : "freedoom2.wad";
    EXPECT_TRUE(rows[k].at("member").starts_with("data.tar.xz!/")) << rows[k].at("member");
    EXPECT_EQ(rows[k].at("verdict"), "complete");
    EXPECT_EQ(ReadFileBytes(dir / rows[k].at("name")), direct[k]) << k;
  }
  // Named after the member they lie in, with suffixes.
  dir.MakeDir("named");
  const SplitRun named =
      RunSplit(FERROLAN_BINARY, dir.path(), {deb.string(), "named/", "--unpack", "--names"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_TRUE(fs::exists(dir / "named/freedoom1.MID"));
  EXPECT_TRUE(fs::exists(dir / "named/freedoom1-2.MID"));
  EXPECT_TRUE(fs::exists(dir / "named/freedoom2.MID"));
  EXPECT_EQ(ListNames(dir / "named").size(), 67u);
}

// A member that unpacks to more than a thousand times what it packs (200
// MiB of one line again and again in 30 KiB of xz; zeros would be an empty
// tar to libarchive) ends with its reason and the run goes on
// with the next member; an archive cut short ends there with its reason.
// Both end with the code of an input passed over.
TEST(Unpack, ABombAndACutArchiveEndWithTheirReasonsAndTheRunGoesOn) {
  const std::vector<fs::path> songs = RealSongs();
  if (songs.size() < 4)
    GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
  Archives a(songs);
  Shell(a.dir / "src",
        "yes 'no music here' | head -c 200M | xz -1 > lines.xz && "
        "tar -cf ../in/bomb.tar a.mid lines.xz b.mid");
  const SplitRun bomb =
      RunSplit(FERROLAN_BINARY, a.dir.path(), {"in/bomb.tar", "out/", "--unpack", "--list"});
  EXPECT_EQ(bomb.code, 8) << bomb.err;
  EXPECT_EQ(bomb.err, "ferrolan: " + (a.dir / "in/bomb.tar").string() +
                          "!/lines: unpacks to more than 1000 times its packed size (a "
                          "bomb?): passed over\n");
  const auto found = Rows(bomb.out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].at("member"), "b.mid");

  // All the songs, so that the gzip stream reaches past libarchive's first
  // read before it is cut.
  Shell(a.dir.path(), "tar -czf whole.tar.gz -C " + songs[0].parent_path().string() + " .");
  Shell(a.dir.path(), "head -c " + std::to_string(fs::file_size(a.dir / "whole.tar.gz") / 2) +
                          " whole.tar.gz > in/cut.tar.gz");
  const SplitRun cut =
      RunSplit(FERROLAN_BINARY, a.dir.path(), {"in/cut.tar.gz", "out/", "--unpack", "--list"});
  EXPECT_EQ(cut.code, 8) << cut.err;
  EXPECT_TRUE(cut.err.starts_with("ferrolan: " + (a.dir / "in/cut.tar.gz").string())) << cut.err;
  EXPECT_GE(Rows(cut.out).size(), 5u) << cut.out;
  for (const auto& row : Rows(cut.out)) EXPECT_EQ(row.at("verdict"), "complete");
}

// Converting over several streams: doom1.wad's 13 MUS songs and Exult's 135
// XMI pieces, as a folder and as a tar.gz of it, give what each input
// alone gives; the converters' budget grows with each stream.
TEST(Unpack, ConvertingOverAFolderAndItsTarGzGivesWhatEachInputGives) {
  const fs::path data = GameMusic::FetchedDataDir();
  const fs::path wad = data / "doom-wad-shareware/usr/share/games/doom/doom1.wad";
  fs::path flx;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(data / "exult", ignored)) {
    if (entry.path().filename() == "midisfx.flx") flx = entry.path();
  }
  if (!fs::exists(wad) || flx.empty())
    GTEST_SKIP() << "game data not fetched (tools/fetch_test_data.sh)";
  TempDir dir;
  fs::create_directories(dir / "game");
  fs::copy_file(wad, dir / "game/doom1.wad");
  fs::copy_file(flx, dir / "game/midisfx.flx");
  Shell(dir.path(), "tar -czf game.tar.gz -C game .");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"game", "out1/", "-r"}, {"game.tar.gz", "out2/", "--unpack"}}) {
    SCOPED_TRACE(words[0]);
    dir.MakeDir(words[1]);
    std::vector<std::string> all = words;
    all.insert(all.end(), {"--convert", "--list"});
    const SplitRun run = RunSplit(FERROLAN_BINARY, dir.path(), all);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = Rows(run.out);
    ASSERT_EQ(rows.size(), 148u);
    size_t mus = 0;
    for (const auto& row : rows) {
      EXPECT_EQ(row.at("verdict"), "complete");
      if (row.at("format") == "mus") ++mus;
    }
    EXPECT_EQ(mus, 13u);
    EXPECT_NE(run.out.find("\n# 148 files, 339582 bytes, 148 complete, 0 pieces not converted\n"),
              std::string::npos);
  }
}
