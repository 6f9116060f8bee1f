// Tests of the HMP probe and converter: composed pieces of both header
// dates and of clocks that do and do not divide a second evenly, held
// against their scores; delays pinned to the published byte examples;
// refused pieces (cut, chunks out of order or past the data, broken
// events, delays too long); the probe; and the real programs that hold the
// signature and no music.
#include <gtest/gtest.h>

#include "formats/hmp.h"
#include "tests/support/game_music_check.h"
#include "tests/support/game_music_compose.h"

namespace {

using namespace GameMusic;

struct HmpCase {
  const char* name;
  HmpDate date;
  uint32_t ticksPerSecond;
  uint32_t ticksPerQuarter;
  bool runningStatus;
  size_t tracks = 3;
};

const HmpCase HmpCases[] = {
    {"OriginalDescentClock", HmpDate::Original, 120, 192, false},
    {"January1995WithRunningStatus", HmpDate::January1995, 120, 60, true},
    {"NoQuarterInTheHeader", HmpDate::Original, 60, 0, false},
    {"QuarterTooLongForADivision", HmpDate::January1995, 100, 0x10000, false},
    {"SevenTicksASecondDoNotDivideIt", HmpDate::Original, 7, 60, true},
    {"NinetySixTicksASecond", HmpDate::Original, 96, 120, false},
    {"PrimeRateAtTheDivisionsEdge", HmpDate::January1995, 32749, 100, false},
    {"OneTrack", HmpDate::Original, 120, 120, false, 1},
    {"ThirtyTwoTracks", HmpDate::January1995, 140, 96, true, 32},
};

class HmpConversion : public testing::TestWithParam<HmpCase> {};

TEST_P(HmpConversion, PlaysTheScoreAndSpansThePiece) {
  const HmpCase& c = GetParam();
  const Score score = SampleTune(c.ticksPerSecond, c.ticksPerQuarter, c.tracks);
  Score played = score;
  played.runningStatus = c.runningStatus;
  Bytes piece = ComposeHmp(played, c.date);
  const size_t size = piece.size();
  // What follows the piece is not part of it.
  piece.insert(piece.end(), 300, 0xAA);
  const Conversion conversion = ConvertHmp(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  EXPECT_TRUE(conversion.problem.empty());
  ASSERT_EQ(conversion.songs.size(), 1u);
  ExpectPlays(conversion.songs[0].smf, score);
}

INSTANTIATE_TEST_SUITE_P(Hmp, HmpConversion, testing::ValuesIn(HmpCases), CaseName());

// The composer writes HMP delays as the published examples do, so that it
// cannot share a misreading with the converter.
TEST(HmpDelays, ComposerWritesThePublishedBytes) {
  const std::pair<uint64_t, Bytes> examples[] = {
      {0, {0x80}},         {1, {0x81}},         {127, {0xFF}},
      {128, {0x00, 0x81}}, {255, {0x7F, 0x81}}, {0x0FFFFFFF, {0x7F, 0x7F, 0x7F, 0xFF}},
  };
  for (const auto& [value, bytes] : examples) {
    SCOPED_TRACE(value);
    EXPECT_EQ(HmpNumber(value), bytes);
  }
}

// A track written byte by byte: delays of 0, 255 (7F 81) and 1 (81).
TEST(HmpDelays, ConverterReadsLowGroupFirst) {
  Score silent;
  silent.tracks = {Track{}};
  Bytes piece = ComposeHmp(silent);
  const Bytes events = {0x80, 0x90, 0x3C, 0x64, 0x7F, 0x81, 0x80,
                        0x3C, 0x40, 0x81, 0xFF, 0x2F, 0x00};
  piece.resize(0x308 + 12);
  piece.insert(piece.end(), events.begin(), events.end());
  PutLe(piece, 0x308 + 4, 12 + events.size(), 4);
  const Conversion conversion = ConvertHmp(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, piece.size());
  Score heard;
  heard.ticksPerSecond = 120;
  heard.tracks = {Track{{Note(0, 0, 0x3C, 0x64, 255)}, 256}};
  ExpectPlays(conversion.songs.at(0).smf, heard);
  const SmfEvents::Reading reading = SmfEvents::Read(conversion.songs[0].smf);
  EXPECT_DOUBLE_EQ(reading.endSeconds, 256.0 / 120);
}

// A piece changed after composing, and what the converter must say of it.
struct BrokenHmp {
  const char* name;
  void (*spoil)(Score& score);
  void (*patch)(Bytes& piece);
  // The events break off after a note: the song is written up to there, cut.
  bool cut = false;
};

Score PlainScore() {
  Score score = SampleTune(120, 60, 2);
  score.tracks.resize(2);
  return score;
}
size_t SecondChunk(const Bytes& piece) {
  return 0x308 + Le32At(piece, 0x308 + 4);
}

const BrokenHmp BrokenHmps[] = {
    {"CutInTheLastChunk", nullptr, [](Bytes& p) { p.pop_back(); }, true},
    {"CutInTheHeader", nullptr, [](Bytes& p) { p.resize(0x30); }},
    {"CutInTheFirstChunkHeader", nullptr, [](Bytes& p) { p.resize(0x308 + 5); }},
    {"ChunkNumbersOutOfOrder", nullptr, [](Bytes& p) { PutLe(p, 0x308, 1, 4); }},
    {"ChunkShorterThanItsHeader", nullptr, [](Bytes& p) { PutLe(p, 0x308 + 4, 8, 4); }},
    {"ChunkLongerThanTheData", nullptr, [](Bytes& p) { PutLe(p, 0x308 + 4, 0x7FFFFFFF, 4); }},
    {"MoreTracksThanChunks", nullptr, [](Bytes& p) { PutLe(p, 0x30, 3, 4); }, true},
    {"NoTracks", nullptr, [](Bytes& p) { PutLe(p, 0x30, 0, 4); }},
    {"ThirtyThreeTracks", nullptr, [](Bytes& p) { PutLe(p, 0x30, 33, 4); }},
    {"NoTicksPerSecond", nullptr, [](Bytes& p) { PutLe(p, 0x38, 0, 4); }},
    {"NoExactClock", nullptr, [](Bytes& p) { PutLe(p, 0x38, 65521, 4); }},
    {"UnknownDate", nullptr, [](Bytes& p) { PutText(p, 8, "010195"); }},
    {"NoZerosAfterTheSignature", nullptr, [](Bytes& p) { p[0x1A] = 1; }},
    {"NoSignature", nullptr, [](Bytes& p) { p[3] = 'X'; }},
    // The chunk ends before its end-of-track event.
    {"NoEndOfTrack", nullptr,
     [](Bytes& p) {
       const size_t second = SecondChunk(p);
       PutLe(p, second + 4, Le32At(p, second + 4) - 3, 4);
       p.resize(p.size() - 3);
     },
     true},
    {"StatusByteWhereAKeyBelongs",
     [](Score& s) {
       s.tracks[1].items.push_back(Channel(5, {0x90, 0x85, 0x40}));
     },
     nullptr, true},
    {"StatusByteWhereAVelocityBelongs",
     [](Score& s) {
       s.tracks[1].items.push_back(Channel(5, {0x91, 0x40, 0x90}));
     },
     nullptr, true},
    {"SystemMessageInATrack",
     [](Score& s) {
       s.tracks[1].items.push_back(Raw(5, {0xF1, 0x00}));
     },
     nullptr, true},
    {"DataByteWithoutStatus",
     [](Score& s) {
       s.tracks[0].items.insert(s.tracks[0].items.begin(), Raw(0, {0x40, 0x40}));
     },
     nullptr, true},
    {"UnknownHmiEvent",
     [](Score& s) {
       s.tracks[1].items.push_back(Raw(5, {0xFE, 0x17, 0, 0}));
     },
     nullptr, true},
    {"EndOfTrackWithData",
     [](Score& s) {
       s.tracks[1].items.push_back(Raw(5, {0xFF, 0x2F, 0x01, 0}));
     },
     nullptr, true},
    {"MetaEventPastTheChunk",
     [](Score& s) {
       s.tracks[1].items.push_back(Raw(5000000, {0xFF, 0x01, 0x7F, 'a'}));
     },
     nullptr, true},
    // 2^28 ticks need a fifth byte, which no delay has.
    {"DelayTooLong",
     [](Score& s) {
       s.tracks[1].items.push_back(Note((uint64_t{1} << 28) + 5000000, 0, 60, 1, 1));
     },
     nullptr, true},
};

class HmpRefusal : public testing::TestWithParam<BrokenHmp> {};

TEST_P(HmpRefusal, GivesNoSongOrACutOneAndSaysWhy) {
  Score score = PlainScore();
  if (GetParam().spoil != nullptr) GetParam().spoil(score);
  Bytes piece = ComposeHmp(score);
  if (GetParam().patch != nullptr) GetParam().patch(piece);
  const Conversion conversion = ConvertHmp(piece.data(), piece.size());
  if (GetParam().cut) {
    ExpectCut(conversion);
  } else {
    ExpectRefused(conversion);
  }
}

INSTANTIATE_TEST_SUITE_P(Hmp, HmpRefusal, testing::ValuesIn(BrokenHmps), CaseName());

// Delays of up to 2^28 - 1 ticks, one after another, reach past what one
// delay holds and still convert.
TEST(HmpConversion, LongestDelaysAddUp) {
  Score score;
  score.ticksPerSecond = 1000;
  const uint64_t longest = (uint64_t{1} << 28) - 1;
  score.tracks = {Track{{Note(longest, 3, 50, 60, 10), Note(2 * longest, 3, 51, 61, 10)}, 0}};
  const Bytes piece = ComposeHmp(score);
  const Conversion conversion = ConvertHmp(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  ExpectPlays(conversion.songs.at(0).smf, score);
}

// Every cut of a piece short of its end is written cut or refused, and none
// reads past what it was given (the sanitizers see to that).
TEST(HmpConversion, EveryCutIsWrittenCutOrRefused) {
  const Bytes piece = ComposeHmp(PlainScore(), HmpDate::January1995);
  for (size_t cut = 0; cut < piece.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(cut));
    const Conversion conversion = ConvertHmp(part.data(), part.size());
    ExpectWrittenOrRefused(conversion, part.size());
    if (conversion.Converted()) {
      ASSERT_FALSE(conversion.songs[0].cut.empty());
    }
  }
}

struct HmpProbeCase {
  const char* name;
  HmpDate date;
  void (*patch)(Bytes& piece);
  bool plausible;
};

const HmpProbeCase HmpProbeCases[] = {
    {"Original", HmpDate::Original, nullptr, true},
    {"January1995", HmpDate::January1995, nullptr, true},
    {"UnknownDate", HmpDate::Original, [](Bytes& p) { PutText(p, 8, "H9D$"); }, false},
    {"NoZerosAfterTheSignature", HmpDate::January1995, [](Bytes& p) { p[0x1F] = 7; }, false},
    {"NoTracks", HmpDate::Original, [](Bytes& p) { PutLe(p, 0x30, 0, 4); }, false},
    {"TooManyTracks", HmpDate::Original, [](Bytes& p) { PutLe(p, 0x30, 0x100, 4); }, false},
    {"NoTicksPerSecond", HmpDate::Original, [](Bytes& p) { PutLe(p, 0x38, 0, 4); }, false},
    {"FirstChunkNumberedOne", HmpDate::Original, [](Bytes& p) { PutLe(p, 0x308, 1, 4); }, false},
    {"FirstChunkPastTheInput", HmpDate::January1995,
     [](Bytes& p) { PutLe(p, 0x388 + 4, p.size(), 4); }, false},
    {"FirstChunkOfNoEvents", HmpDate::Original, [](Bytes& p) { PutLe(p, 0x308 + 4, 12, 4); },
     false},
    {"InputEndsBeforeTheFirstChunk", HmpDate::January1995, [](Bytes& p) { p.resize(0x388); },
     false},
};

class HmpProbe : public testing::TestWithParam<HmpProbeCase> {};

TEST_P(HmpProbe, JudgesTheHeaderItSees) {
  const HmpProbeCase& c = GetParam();
  Bytes piece = ComposeHmp(PlainScore(), c.date);
  if (c.patch != nullptr) c.patch(piece);
  const size_t seen = std::min(piece.size(), ProbeBytes);
  const PieceProbe probe = ProbePiece(MusicFormat::Hmp, piece.data(), seen, piece.size());
  EXPECT_EQ(probe.plausible, c.plausible);
  if (c.plausible) {
    EXPECT_EQ(probe.readLength, piece.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Hmp, HmpProbe, testing::ValuesIn(HmpProbeCases), CaseName());

// In a huge input the probe asks for no more than the longest piece.
TEST(HmpProbe, AsksForNoMoreThanTheLongestPiece) {
  const Bytes piece = ComposeHmp(PlainScore());
  const PieceProbe probe = ProbeHmp(piece.data(), ProbeBytes, uint64_t{1} << 40);
  ASSERT_TRUE(probe.plausible);
  EXPECT_EQ(probe.readLength, MaxPieceBytes);
}

// d1x-rebirth's program reads HMP and holds "HMIMIDIP" in its code;
// WildMidi's library does too. Neither holds a piece.
TEST(HmpRealData, ProgramsThatReadHmpHoldNoPiece) {
  const RealDataScan scan = ScanFetchedData(MusicFormat::Hmp, "HMIMIDIP");
  if (scan.files == 0) GTEST_SKIP() << "no fetched data; run tools/fetch_test_data.sh";
  EXPECT_GE(scan.occurrences, 1u);
  EXPECT_TRUE(scan.failures.empty()) << scan.failures.front();
}

}  // namespace

namespace {

using namespace GameMusic;

// Where a reference decoder goes wrong, the converters do not: the delay
// before an end-of-track event that closes its chunk (or, in HMI, the last
// track, which ends at the end of the data) still counts, so the song lasts
// to it, and the events before it keep their times.
struct ClosingCase {
  const char* name;
  MusicFormat format;
};

const ClosingCase ClosingCases[] = {
    {"Hmp", MusicFormat::Hmp}, {"Hmi", MusicFormat::Hmi}, {"Cmf", MusicFormat::Cmf}};

class ClosingDelay : public testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingDelay, TheSongLastsToItsEndOfTrackEvent) {
  const MusicFormat format = GetParam().format;
  Score score;
  score.ticksPerSecond = 120;
  score.ticksPerQuarter = 60;
  const size_t tracks = format == MusicFormat::Cmf ? 1 : 2;
  for (size_t t = 0; t < tracks; ++t) {
    // Five seconds of silence after the last note's off, then the end.
    score.tracks.push_back(Track{{Note(0, static_cast<uint8_t>(t), 60, 100, 60),
                                  Note(90, static_cast<uint8_t>(t), 62, 100, 30)},
                                 120 + 600});
  }
  const Bytes piece = format == MusicFormat::Hmp   ? ComposeHmp(score)
                      : format == MusicFormat::Hmi ? ComposeHmi(score)
                                                   : ComposeCmf(score, {.instruments = 0});
  const Conversion conversion = ConvertPiece(format, piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, piece.size());
  EXPECT_EQ(conversion.songs[0].cut, "");
  ExpectPlays(conversion.songs[0].smf, score);
  EXPECT_NEAR(SmfEvents::Read(conversion.songs[0].smf).endSeconds, 6.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClosingDelay, testing::ValuesIn(ClosingCases), CaseName());

}  // namespace
