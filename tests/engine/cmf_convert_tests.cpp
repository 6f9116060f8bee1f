// Tests of the CMF probe and converter: composed pieces of versions 1.0 and
// 1.1, of clocks whose tempo is and is not a whole number of microseconds,
// with their blocks in either order, held against their scores; the texts
// and the tempo events of the source; refused pieces (versions, blocks and
// texts outside the piece, cut music); the probe; and the fetched real data.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/cmf.h"
#include "tests/support/game_music_check.h"
#include "tests/support/game_music_compose.h"

namespace {

using namespace GameMusic;

// A score of one track with CMF's own controllers: a marker, rhythm mode
// on, the pitch raised and lowered.
Score CmfScore(uint32_t ticksPerSecond, uint32_t ticksPerQuarter) {
  Score score = SampleTune(ticksPerSecond, ticksPerQuarter, 1);
  std::vector<Item>& items = score.tracks[0].items;
  items.push_back(Control(0, 0, 0x67, 1));
  items.push_back(Control(5, 0, 0x66, 3));
  items.push_back(Control(9, 11, 0x68, 64));
  items.push_back(Control(13, 12, 0x69, 10));
  return score;
}

CmfLayout Texts(CmfLayout layout) {
  layout.title = "Title";
  layout.composer = "Composer";
  layout.remarks = "Remarks";
  return layout;
}

bool Holds(const Bytes& song, const Bytes& part) {
  return std::search(song.begin(), song.end(), part.begin(), part.end()) != song.end();
}

struct CmfCase {
  const char* name;
  uint32_t ticksPerSecond;
  uint32_t ticksPerQuarter;
  CmfLayout layout;
  uint16_t division;  // the SMF's
  bool runningStatus = false;
};

const CmfCase CmfCases[] = {
    {"Version11", 96, 48, Texts({}), 48},
    {"Version10", 96, 120, Texts({.version11 = false}), 120},
    {"RunningStatus", 140, 96, Texts({}), 91, true},
    // 1e6 * 100 / 70 microseconds a quarter is no whole number: the
    // division is the multiple of 7 nearest below 100.
    {"TempoNotAWholeNumberOfMicroseconds", 70, 100, Texts({}), 98},
    {"FewerTicksAQuarterThanTheSmallestExactDivision", 7, 3, Texts({}), 7},
    {"MusicBeforeTextsAndInstruments", 96, 48, Texts({.musicFirst = true}), 48},
    {"NoTextsNoInstruments", 96, 48, {.instruments = 0}, 48},
    {"ManyInstruments", 1000, 120, Texts({.version11 = false, .instruments = 128}), 120},
};

class CmfConversion : public testing::TestWithParam<CmfCase> {};

TEST_P(CmfConversion, PlaysTheScoreAndSpansEveryBlock) {
  const CmfCase& c = GetParam();
  const Score score = CmfScore(c.ticksPerSecond, c.ticksPerQuarter);
  Score played = score;
  played.runningStatus = c.runningStatus;
  Bytes piece = ComposeCmf(played, c.layout);
  const size_t size = piece.size();
  piece.insert(piece.end(), 300, 0xAA);
  const Conversion conversion = ConvertCmf(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  ASSERT_EQ(conversion.songs.size(), 1u);
  const Bytes& song = conversion.songs[0].smf;
  ExpectPlays(song, score);
  EXPECT_EQ(SmfEvents::Read(song).division, c.division);
  EXPECT_EQ(Holds(song, {0xFF, 0x03, 5, 'T', 'i', 't', 'l', 'e'}), !c.layout.title.empty());
  EXPECT_EQ(Holds(song, {0xFF, 0x01, 7, 'R', 'e', 'm', 'a', 'r', 'k', 's'}),
            !c.layout.remarks.empty());
}

INSTANTIATE_TEST_SUITE_P(Cmf, CmfConversion, testing::ValuesIn(CmfCases), CaseName());

// Ticks per quarter note play no part in CMF's timing: a header that gives
// none converts at its ticks a second, the division chosen by them.
TEST(CmfConversion, NoTicksAQuarterPlaysAtTheTicksASecond) {
  for (const uint32_t ticksPerSecond : {96u, 140u, 7u}) {
    SCOPED_TRACE(ticksPerSecond);
    const Score score = CmfScore(ticksPerSecond, 0);
    const Bytes piece = ComposeCmf(score, Texts({}));
    const Conversion conversion = ConvertCmf(piece.data(), piece.size());
    ASSERT_TRUE(conversion.Converted()) << conversion.problem;
    EXPECT_EQ(conversion.extent, piece.size());
    ExpectPlays(conversion.songs.at(0).smf, score);
    EXPECT_EQ(SmfEvents::Read(conversion.songs.at(0).smf).division % ticksPerSecond, 0u);
  }
}

// The piece ends with the later of its music and its instruments; a text
// that lies after both (as a remarks offset pointing on into whatever
// follows) is not read and takes nothing into the piece.
struct CmfExtentCase {
  const char* name;
  bool musicFirst;
  size_t textAfter;  // bytes after the piece where the remarks point; 0: the piece's own
  bool remarksKept;
};

const CmfExtentCase CmfExtentCases[] = {
    {"TextsBeforeTheInstruments", false, 0, true},
    {"MusicFirstTextsBeforeTheInstruments", true, 0, true},
    {"RemarksPastTheEnd", false, 20, false},
    {"RemarksPastTheEndMusicFirst", true, 20, false},
    {"RemarksPastTheData", false, 1000, false},
};

class CmfExtent : public testing::TestWithParam<CmfExtentCase> {};

TEST_P(CmfExtent, EndsWithItsMusicOrItsInstruments) {
  const CmfExtentCase& c = GetParam();
  const Score score = CmfScore(96, 48);
  Bytes piece = ComposeCmf(score, Texts({.musicFirst = c.musicFirst}));
  const size_t size = piece.size();
  Bytes after(40, 'x');
  after[39] = 0;
  if (c.textAfter != 0) PutLe(piece, 0x12, size + c.textAfter, 2);
  piece.insert(piece.end(), after.begin(), after.end());
  const Conversion conversion = ConvertCmf(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  ExpectPlays(conversion.songs.at(0).smf, score);
  EXPECT_EQ(Holds(conversion.songs[0].smf, {0xFF, 0x01, 7, 'R', 'e', 'm', 'a', 'r', 'k', 's'}),
            c.remarksKept);
  EXPECT_FALSE(Holds(conversion.songs[0].smf, {'x', 'x', 'x'}));
}

INSTANTIATE_TEST_SUITE_P(Cmf, CmfExtent, testing::ValuesIn(CmfExtentCases), CaseName());

// The clock is the header's: tempo events in the music change nothing, and
// the song holds only its own.
TEST(CmfConversion, TempoEventsOfTheMusicAreLeftOut) {
  Score score = CmfScore(96, 48);
  score.tracks[0].items.push_back(Meta(10, 0x51, std::string("\x01\x00\x00", 3)));
  score.tracks[0].items.push_back(Meta(20, 0x51, std::string("\x0F\x42\x40", 3)));
  const Bytes piece = ComposeCmf(score);
  const Conversion conversion = ConvertCmf(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  ExpectPlays(conversion.songs.at(0).smf, score);
}

struct BrokenCmf {
  const char* name;
  void (*patch)(Bytes& piece);
  // The events break off after a note: the song is written up to there, cut.
  bool cut = false;
};

const BrokenCmf BrokenCmfs[] = {
    {"CutInTheMusic", [](Bytes& p) { p.pop_back(); }, true},
    {"CutInTheHeader", [](Bytes& p) { p.resize(0x26); }},
    {"Version12", [](Bytes& p) { p[4] = 2; }},
    {"Version20", [](Bytes& p) { p[5] = 2; }},
    {"NoSignature", [](Bytes& p) { p[0] = 'c'; }},
    {"MusicInTheHeader", [](Bytes& p) { PutLe(p, 0x08, 0x10, 2); }},
    {"MusicPastTheData", [](Bytes& p) { PutLe(p, 0x08, 0xFFFF, 2); }},
    {"InstrumentsInTheHeader", [](Bytes& p) { PutLe(p, 0x06, 0x10, 2); }},
    {"InstrumentsPastTheData", [](Bytes& p) { PutLe(p, 0x24, 5000, 2); }},
    {"TextInTheHeader", [](Bytes& p) { PutLe(p, 0x0E, 0x05, 2); }},
    {"NoTicksPerSecond", [](Bytes& p) { PutLe(p, 0x0C, 0, 2); }},
    {"NoExactClock", [](Bytes& p) { PutLe(p, 0x0C, 65521, 2); }},
    // The music's first event made a status no track holds.
    {"BrokenMusic",
     [](Bytes& p) {
       const size_t music = Le32At(p, 0x08) & 0xFFFF;
       p[music] = 0x00;
       p[music + 1] = 0xF4;
     }},
};

class CmfRefusal : public testing::TestWithParam<BrokenCmf> {};

TEST_P(CmfRefusal, GivesNoSongOrACutOneAndSaysWhy) {
  Bytes piece = ComposeCmf(CmfScore(96, 48), Texts({}));
  GetParam().patch(piece);
  if (GetParam().cut) {
    ExpectCut(ConvertCmf(piece.data(), piece.size()));
  } else {
    ExpectRefused(ConvertCmf(piece.data(), piece.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Cmf, CmfRefusal, testing::ValuesIn(BrokenCmfs), CaseName());

TEST(CmfConversion, EveryCutIsWrittenCutOrRefused) {
  for (const bool musicFirst : {false, true}) {
    const Bytes piece = ComposeCmf(CmfScore(96, 48), Texts({.musicFirst = musicFirst}));
    for (size_t cut = 0; cut < piece.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "music first " << musicFirst << ", cut " << cut);
      const Bytes part(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(cut));
      const Conversion conversion = ConvertCmf(part.data(), part.size());
      ExpectWrittenOrRefused(conversion, part.size());
      // With the music first, the instruments after it may be what is cut.
      if (conversion.Converted() && !musicFirst) {
        ASSERT_FALSE(conversion.songs[0].cut.empty());
      }
    }
  }
}

struct CmfProbeCase {
  const char* name;
  bool version11;
  void (*patch)(Bytes& piece);
  bool plausible;
};

const CmfProbeCase CmfProbeCases[] = {
    {"Version11", true, nullptr, true},
    {"Version10", false, nullptr, true},
    {"Version02", true,
     [](Bytes& p) {
       p[4] = 2;
       p[5] = 0;
     },
     false},
    {"MusicInTheHeader", false, [](Bytes& p) { PutLe(p, 0x08, 0x24, 2); }, false},
    {"MusicPastTheInput", true, [](Bytes& p) { PutLe(p, 0x08, p.size(), 2); }, false},
    {"NoTicksPerQuarter", true, [](Bytes& p) { PutLe(p, 0x0A, 0, 2); }, true},
    {"NoTicksPerSecond", false, [](Bytes& p) { PutLe(p, 0x0C, 0, 2); }, false},
    {"CutHeader", true, [](Bytes& p) { p.resize(0x27); }, false},
};

class CmfProbe : public testing::TestWithParam<CmfProbeCase> {};

TEST_P(CmfProbe, JudgesTheHeaderItSees) {
  const CmfProbeCase& c = GetParam();
  Bytes piece = ComposeCmf(CmfScore(96, 48), Texts({.version11 = c.version11}));
  if (c.patch != nullptr) c.patch(piece);
  const size_t seen = std::min(piece.size(), ProbeBytes);
  const PieceProbe probe = ProbePiece(MusicFormat::Cmf, piece.data(), seen, piece.size());
  EXPECT_EQ(probe.plausible, c.plausible);
  if (c.plausible) {
    EXPECT_EQ(probe.readLength, piece.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cmf, CmfProbe, testing::ValuesIn(CmfProbeCases), CaseName());

// Whatever "CTMF" the fetched game data and programs hold is no piece.
TEST(CmfRealData, FetchedDataHoldsNoPiece) {
  const RealDataScan scan = ScanFetchedData(MusicFormat::Cmf, "CTMF");
  if (scan.files == 0) GTEST_SKIP() << "no fetched data; run tools/fetch_test_data.sh";
  EXPECT_TRUE(scan.failures.empty()) << scan.failures.front();
}

}  // namespace
