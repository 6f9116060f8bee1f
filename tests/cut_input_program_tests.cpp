// A converting run of the real program over real game data that the input
// ends inside: a copy of doom1.wad cut in the middle of its first song's
// lump. The song is written up to its last whole event, reported cut with
// where the input ends, and plays as the whole lump's song does up to there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/mus.h"
#include "tests/support/files.h"
#include "tests/support/game_music_check.h"
#include "tests/support/smf_events.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t end; (end = text.find(separator, from)) != std::string::npos; from = end + 1) {
    parts.push_back(text.substr(from, end - from));
  }
  if (from < text.size()) parts.push_back(text.substr(from));
  return parts;
}

std::vector<uint8_t> AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(CutInputProgram, AMusLumpTheInputEndsInsideIsWrittenCut) {
  const fs::path wad =
      GameMusic::FetchedDataDir() / "doom-wad-shareware/usr/share/games/doom/doom1.wad";
  if (!fs::exists(wad)) GTEST_SKIP() << wad << " is missing: run tools/fetch_test_data.sh";
  // D_E1M1: 17,283 bytes at 1,483,328, its score 17,237 bytes from its
  // 46th byte on. The copy ends 9,000 bytes into the lump.
  constexpr size_t Lump = 1483328;
  constexpr size_t Kept = 9000;
  const std::string whole = ReadFileBytes(wad);
  ASSERT_GT(whole.size(), Lump + 17283);
  TempDir dir;
  dir.MakeDir("out");
  dir.Write("doom1.wad", whole.substr(0, Lump + Kept));

  const SplitRun run =
      RunSplit(FERROLAN_BINARY, dir.path(), {"doom1.wad", "out/", "--convert", "--list"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "name\toffset\tlength\tverdict\tformat\tmember\tdetail");
  const std::vector<std::string> fields = Split(lines[1], '\t');
  ASSERT_EQ(fields.size(), 7u) << lines[1];
  EXPECT_EQ(fields[0], "out/00000001.MID");
  EXPECT_EQ(fields[1], std::to_string(Lump));
  EXPECT_EQ(fields[3], "cut");
  EXPECT_EQ(fields[4], "mus");
  // The WAD's directory, at its end, is gone with the rest of the input.
  EXPECT_EQ(fields[5], "");
  EXPECT_EQ(fields[6], "the input ends inside the score: 8283 of its 17237 bytes missing");
  EXPECT_EQ(lines[2].rfind("# 1 file, ", 0), 0u) << lines[2];

  const std::string song = ReadFileBytes(dir / "out" / "00000001.MID");
  EXPECT_EQ(fields[2], std::to_string(song.size()));
  const std::vector<uint8_t> cut = AsBytes(song);
  const Judgement judgement = JudgeMidi(cut.data(), cut.size());
  EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;

  // Every event written is the whole song's, in its place; the rest of the
  // song is what the input lacks.
  const std::vector<uint8_t> lump = AsBytes(whole.substr(Lump, 17283));
  const Conversion full = ConvertMus(lump.data(), lump.size());
  ASSERT_TRUE(full.Converted()) << full.problem;
  const SmfEvents::Reading played = SmfEvents::Read(cut);
  const SmfEvents::Reading all = SmfEvents::Read(full.songs[0].smf);
  ASSERT_TRUE(played.ok) << played.why;
  ASSERT_TRUE(all.ok) << all.why;
  ASSERT_GT(played.events.size(), 1000u);
  ASSERT_LT(played.events.size(), all.events.size());
  for (size_t k = 0; k < played.events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(played.events[k].tick, all.events[k].tick);
    EXPECT_EQ(played.events[k].status, all.events[k].status);
    EXPECT_EQ(played.events[k].data1, all.events[k].data1);
    ASSERT_EQ(played.events[k].data2, all.events[k].data2);
  }
}

}  // namespace
