// Finds in disk images made at test time by the file systems' own tools from
// real MIDI files (openttd-openmsx) and a song of our own long enough for
// ext2's double indirect block: ext2 at 1 KiB and 4 KiB blocks (mke2fs -d),
// whose block numbers stand inside every longer file, and a FAT volume whose
// song lies in the holes that other files left (mtools). Without --repair
// those finds are damaged; with it every file is written byte for byte as it
// was stored, and the report says which input bytes were left out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/real_songs.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t end; (end = text.find(at, from)) != std::string::npos; from = end + 1) {
    parts.push_back(text.substr(from, end - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// One file's row of a report.
struct Row {
  std::string name;
  uint64_t offset = 0;
  std::string verdict;
  std::string detail;
};

std::vector<Row> Rows(const std::string& report) {
  std::vector<Row> rows;
  for (const std::string& line : Split(report, '\n')) {
    if (line.empty() || line[0] == '#' || line.starts_with("name\t")) continue;
    const std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 6) continue;
    rows.push_back({f[0], std::stoull(f[1]), f[3], f[5]});
  }
  return rows;
}

std::map<std::string, size_t> Verdicts(const std::vector<Row>& rows) {
  std::map<std::string, size_t> count;
  for (const Row& row : rows) ++count[row.verdict];
  return count;
}

// The input ranges a repaired row's detail names: "input bytes A to B left out".
std::vector<std::pair<uint64_t, uint64_t>> LeftOut(const std::string& detail) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (const std::string& part : Split(detail, ';')) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (std::sscanf(part.c_str(), " input bytes %llu to %llu left out", &from, &to) == 2) {
      ranges.emplace_back(from, to);
    }
  }
  return ranges;
}

bool Shell(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The contents of the files written, sorted, and those of the songs stored.
std::vector<std::string> Contents(const fs::path& dir, const std::vector<Row>& rows) {
  std::vector<std::string> contents;
  for (const Row& row : rows) contents.push_back(ReadFileBytes(dir / row.name));
  std::sort(contents.begin(), contents.end());
  return contents;
}

class DiskImage : public testing::Test {
 protected:
  void SetUp() override {
    real = RealSongs();
    if (real.empty())
      GTEST_SKIP() << "openttd-openmsx is not installed (tools/check.sh installs it)";
    dir.MakeDir("songs");
    for (const fs::path& song : real) {
      const std::string bytes = ReadFileBytes(song);
      dir.Write("songs/" + song.filename().string(), Bytes(bytes.begin(), bytes.end()));
      stored.push_back(bytes);
    }
  }

  // The report of a run over the image into out/, with the words given.
  std::vector<Row> Report(const std::string& image, const std::string& out,
                          std::vector<std::string> more) {
    dir.MakeDir(out);
    std::vector<std::string> words = {image, out + "/", "--list"};
    words.insert(words.end(), more.begin(), more.end());
    const SplitRun run = RunSplit(FERROLAN_BINARY, dir.path(), words);
    EXPECT_EQ(run.code, 0) << run.err;
    return Rows(run.out);
  }

  TempDir dir;
  std::vector<fs::path> real;
  std::vector<std::string> stored;  // the songs' bytes, as the image holds them
};

TEST_F(DiskImage, Ext2IndirectBlocksAreLeftOutAtOneAndFourKibibytes) {
  if (access("/usr/sbin/mke2fs", X_OK) != 0 && access("/sbin/mke2fs", X_OK) != 0) {
    GTEST_SKIP() << "mke2fs is not installed (tools/check.sh installs e2fsprogs)";
  }
  // Past 268 KiB, a file of 1 KiB blocks needs the double indirect block
  // and a second indirect block beneath it.
  const Bytes longSong = Song(1, 6, 14000, 29);
  ASSERT_GT(longSong.size(), size_t{300} << 10);
  dir.Write("songs/long.mid", longSong);
  stored.emplace_back(longSong.begin(), longSong.end());
  std::sort(stored.begin(), stored.end());
  for (const unsigned block : {1024u, 4096u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    const std::string image = "ext2-" + std::to_string(block) + ".img";
    ASSERT_TRUE(Shell(dir.path(), "PATH=$PATH:/usr/sbin:/sbin mke2fs -q -F -t ext2 -b " +
                                      std::to_string(block) + " -d songs " + image + " 16M"));
    // The files longer than twelve blocks hold an indirect block.
    size_t longer = 0;
    for (const std::string& bytes : stored) longer += bytes.size() > 12 * block ? 1u : 0u;

    const std::vector<Row> before = Report(image, "plain" + std::to_string(block), {});
    ASSERT_EQ(before.size(), stored.size());
    EXPECT_EQ(Verdicts(before), (std::map<std::string, size_t>{{"complete", stored.size() - longer},
                                                               {"damaged", longer}}));

    const std::string out = "mended" + std::to_string(block);
    const std::vector<Row> after = Report(image, out, {"--repair"});
    ASSERT_EQ(after.size(), stored.size());
    EXPECT_EQ(Verdicts(after), (std::map<std::string, size_t>{{"complete", stored.size() - longer},
                                                              {"repaired", longer}}));
    EXPECT_EQ(Contents(dir.path(), after), stored);
    for (size_t k = 0; k < after.size(); ++k) {
      SCOPED_TRACE(after[k].name);
      EXPECT_EQ(after[k].verdict == "repaired", before[k].verdict == "damaged");
      if (after[k].verdict != "repaired") continue;
      // Whole blocks of the image, after the file's first twelve.
      const auto ranges = LeftOut(after[k].detail);
      ASSERT_FALSE(ranges.empty()) << after[k].detail;
      EXPECT_EQ(ranges.front().first, after[k].offset + 12 * block);
      for (const auto& [from, to] : ranges) {
        EXPECT_EQ(from % block, 0u);
        EXPECT_EQ((to + 1 - from) % block, 0u);
      }
    }
  }
}

TEST_F(DiskImage, FatClustersOfOtherFilesBetweenASongsOwnAreLeftOut) {
  if (access("/usr/sbin/mkfs.fat", X_OK) != 0 || access("/usr/bin/mcopy", X_OK) != 0) {
    GTEST_SKIP() << "dosfstools or mtools is not installed (tools/check.sh installs them)";
  }
  // A volume of 512-byte clusters filled with forty files of one cluster
  // each; every other one deleted, the song then fills the twenty holes
  // before it runs on in one piece.
  std::string command = "mkfs.fat -C -S 512 -s 1 -F 16 fat.img 8192";
  for (int k = 1; k <= 40; ++k) {
    const std::string name = "c" + std::to_string(k) + ".bin";
    dir.Write(name, Filler(512, static_cast<uint64_t>(k)));
    command += " && mcopy -i fat.img " + name + " ::" + name;
  }
  for (int k = 1; k <= 40; k += 2)
    command += " && mdel -i fat.img ::c" + std::to_string(k) + ".bin";
  // The longest of the real songs: more clusters than holes.
  const auto longest = std::max_element(stored.begin(), stored.end(),
                                        [](auto& a, auto& b) { return a.size() < b.size(); });
  dir.Write("song.mid", Bytes(longest->begin(), longest->end()));
  command += " && mcopy -i fat.img song.mid ::song.mid";
  ASSERT_TRUE(
      Shell(dir.path(), "export MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin && " + command));

  const std::vector<Row> before = Report("fat.img", "plain", {});
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].verdict, "damaged");
  const std::vector<Row> after = Report("fat.img", "mended", {"--repair"});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].verdict, "repaired");
  EXPECT_EQ(ReadFileBytes(dir / after[0].name), *longest);
  const auto ranges = LeftOut(after[0].detail);
  EXPECT_EQ(ranges.size(), 20u) << after[0].detail;
  for (const auto& [from, to] : ranges) EXPECT_EQ(to + 1 - from, 512u);
}

}  // namespace
