// Tests of the HMI probe and converter: composed pieces of several layouts
// and clocks held against their scores, with notes that carry their
// durations (of none, long, struck again while they sound) and HMI's FE
// events; refused pieces (cut, track directories that overlap or point
// past the data, broken track headers and events); the probe; and WildMidi's
// library, which holds the signature and no music.
#include <gtest/gtest.h>

#include "formats/hmi.h"
#include "tests/support/game_music_check.h"
#include "tests/support/game_music_compose.h"

namespace {

using namespace GameMusic;

struct HmiCase {
  const char* name;
  uint32_t ticksPerSecond;
  HmiLayout layout;
  bool runningStatus = false;
  size_t tracks = 3;
};

const HmiCase HmiCases[] = {
    {"SixtyTicksASecond", 60, {}},
    {"RunningStatus", 120, {}, true},
    {"GapsBetweenTracks", 120, {.gap = 37}},
    {"LongTrackHeaders", 96, {.trackHeader = 0x200}},
    {"DirectoryFurtherOn", 120, {.directory = 0x300}},
    {"SevenTicksASecondDoNotDivideIt", 7, {}, true},
    {"ThousandTicksSixteenTracks", 1000, {}, false, 16},
    {"OneTrack", 120, {}, false, 1},
};

class HmiConversion : public testing::TestWithParam<HmiCase> {};

TEST_P(HmiConversion, PlaysTheScoreAndEndsWithTheLastTrack) {
  const HmiCase& c = GetParam();
  const Score score = SampleTune(c.ticksPerSecond, 60, c.tracks);
  Score played = score;
  played.runningStatus = c.runningStatus;
  Bytes piece = ComposeHmi(played, c.layout);
  const size_t size = piece.size();
  piece.insert(piece.end(), 300, 0xAA);
  const Conversion conversion = ConvertHmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.whole) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  ASSERT_EQ(conversion.songs.size(), 1u);
  ExpectPlays(conversion.songs[0], score);
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiConversion, testing::ValuesIn(HmiCases), CaseName());

// The FE events of every layout, their contents made of bytes that look
// like notes and ends of tracks, are passed over whole: in HMI and in HMP.
TEST(HmiEvents, ArePassedOverInBothFormats) {
  Score score = SampleTune(120, 60, 3);
  for (uint64_t tick : {uint64_t{0}, uint64_t{45}}) {
    const std::vector<Item> events = HmiEvents(tick);
    score.tracks[1].items.insert(score.tracks[1].items.end(), events.begin(), events.end());
  }
  score.runningStatus = true;
  for (const Bytes& piece : {ComposeHmi(score), ComposeHmp(score)}) {
    const Conversion conversion = ConvertPiece(
        piece[3] == '-' ? MusicFormat::Hmi : MusicFormat::Hmp, piece.data(), piece.size());
    ASSERT_TRUE(conversion.whole) << conversion.problem;
    EXPECT_EQ(conversion.extent, piece.size());
    ExpectPlays(conversion.songs.at(0), score);
  }
}

// A note-on of velocity 0 ends what sounds at once and leaves no off for
// later, whatever duration it carries.
TEST(HmiNotes, VelocityZeroEndsTheNoteAndWaitsForNothing) {
  Score score;
  score.ticksPerSecond = 100;
  // Key 60 sounds from 0; at 50 it is ended, and key 61, which does not
  // sound, likewise, both with durations that would reach 10.5 s.
  Item endSounding = Channel(50, {0x92, 60, 0});
  Item endSilent = Channel(50, {0x92, 61, 0});
  endSounding.duration = endSilent.duration = 1000;
  score.tracks = {Track{{Note(0, 2, 60, 100, 100), endSounding, endSilent}, 0}};
  const Bytes piece = ComposeHmi(score);
  const Conversion conversion = ConvertHmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.whole) << conversion.problem;
  const SmfEvents::Reading reading = SmfEvents::Read(conversion.songs.at(0));
  ASSERT_TRUE(reading.ok) << reading.why;
  ASSERT_EQ(reading.events.size(), 4u);
  EXPECT_TRUE(reading.events[0].IsNoteOn());
  EXPECT_EQ(reading.events[0].tick, 0u);
  for (size_t k = 1; k < 3; ++k) {
    EXPECT_EQ(reading.events[k].status, 0x92);
    EXPECT_EQ(reading.events[k].data2, 0);
    EXPECT_EQ(reading.events[k].tick, 50u);
  }
  EXPECT_TRUE(reading.events[3].IsNoteOff());
  EXPECT_EQ(reading.events[3].data1, 60);
  EXPECT_EQ(reading.events[3].tick, 100u);
  EXPECT_DOUBLE_EQ(reading.endSeconds, 1.0);
}

// Durations of up to 2^28 - 1 ticks, from notes at ticks as far apart,
// convert; the off of each is written among the later events.
TEST(HmiNotes, LongestDurationsConvert) {
  Score score;
  score.ticksPerSecond = 1000;
  const uint64_t longest = (uint64_t{1} << 28) - 1;
  score.tracks = {Track{{Note(0, 1, 40, 90, longest), Note(longest, 1, 41, 91, longest),
                         Note(longest + 1, 1, 42, 92, 5), Note(longest + 7, 4, 43, 93, 0)},
                        0}};
  const Bytes piece = ComposeHmi(score);
  const Conversion conversion = ConvertHmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.whole) << conversion.problem;
  ExpectPlays(conversion.songs.at(0), score);
}

struct BrokenHmi {
  const char* name;
  void (*spoil)(Score& score);
  void (*patch)(Bytes& piece);
};

Score PlainScore() {
  return SampleTune(120, 60, 3);
}
// The directory's entry of track index.
size_t Entry(size_t index) {
  return 0x172 + 4 * index;
}

const BrokenHmi BrokenHmis[] = {
    {"CutInTheLastTrack", nullptr, [](Bytes& p) { p.pop_back(); }},
    {"CutInTheHeader", nullptr, [](Bytes& p) { p.resize(0xE9); }},
    {"CutInTheDirectory", nullptr, [](Bytes& p) { p.resize(Entry(2)); }},
    {"CutInTheLastTrackHeader", nullptr, [](Bytes& p) { p.resize(Le32At(p, Entry(2)) + 0x40); }},
    {"DirectoryPastTheData", nullptr, [](Bytes& p) { PutLe(p, 0xE8, p.size(), 4); }},
    {"DirectoryInTheHeader", nullptr, [](Bytes& p) { PutLe(p, 0xE8, 0x20, 4); }},
    {"TrackInsideTheDirectory", nullptr, [](Bytes& p) { PutLe(p, Entry(0), Entry(1), 4); }},
    {"TracksOutOfOrder", nullptr,
     [](Bytes& p) {
       const uint32_t second = Le32At(p, Entry(1));
       PutLe(p, Entry(1), Le32At(p, Entry(2)), 4);
       PutLe(p, Entry(2), second, 4);
     }},
    {"OneTrackTwice", nullptr, [](Bytes& p) { PutLe(p, Entry(1), Le32At(p, Entry(0)), 4); }},
    {"TrackPastTheData", nullptr, [](Bytes& p) { PutLe(p, Entry(2), p.size() + 10, 4); }},
    {"TrackRunsIntoTheNext", nullptr,
     [](Bytes& p) { PutLe(p, Entry(1), Le32At(p, Entry(1)) - 2, 4); }},
    {"NoTrackSignature", nullptr, [](Bytes& p) { p[Le32At(p, Entry(1)) + 4] = 'X'; }},
    {"EventsBeginPastTheTrack", nullptr,
     [](Bytes& p) { PutLe(p, Le32At(p, Entry(0)) + 0x57, 0x7FFFFFFF, 4); }},
    {"EventsBeginInTheTrackHeader", nullptr,
     [](Bytes& p) { PutLe(p, Le32At(p, Entry(0)) + 0x57, 0x10, 4); }},
    {"NoTracks", nullptr, [](Bytes& p) { PutLe(p, 0xE4, 0, 2); }},
    {"TooManyTracks", nullptr, [](Bytes& p) { PutLe(p, 0xE4, 129, 2); }},
    {"NoTicksPerSecond", nullptr, [](Bytes& p) { PutLe(p, 0xD4, 0, 2); }},
    {"NoExactClock", nullptr, [](Bytes& p) { PutLe(p, 0xD4, 65521, 2); }},
    {"NoZeroAfterTheSignature", nullptr, [](Bytes& p) { p[18] = ' '; }},
    {"UnknownHmiEvent",
     [](Score& s) {
       s.tracks[2].items.push_back(Raw(3, {0xFE, 0x11, 0, 0}));
     },
     nullptr},
    {"HmiEventPastTheTrack",
     [](Score& s) {
       s.tracks[2].items.push_back(Raw(5000, {0xFE, 0x10, 0, 0, 0xF0}));
     },
     nullptr},
    {"DurationOfFiveBytes",
     [](Score& s) { s.tracks[1].items.push_back(Note(7, 3, 60, 1, uint64_t{1} << 28)); }, nullptr},
    {"TooManyNotesHeld",
     [](Score& s) {
       for (uint64_t k = 0; k < 20000; ++k) {
         s.tracks[1].items.push_back(Note(k, 5, static_cast<uint8_t>(k % 128), 1, 1000000));
       }
     },
     nullptr},
};

class HmiRefusal : public testing::TestWithParam<BrokenHmi> {};

TEST_P(HmiRefusal, GivesNoSongAndSaysWhy) {
  Score score = PlainScore();
  if (GetParam().spoil != nullptr) GetParam().spoil(score);
  Bytes piece = ComposeHmi(score);
  if (GetParam().patch != nullptr) GetParam().patch(piece);
  ExpectRefused(ConvertHmi(piece.data(), piece.size()));
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiRefusal, testing::ValuesIn(BrokenHmis), CaseName());

TEST(HmiConversion, EveryCutIsRefused) {
  const Bytes piece = ComposeHmi(PlainScore(), {.gap = 5});
  for (size_t cut = 0; cut < piece.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(cut));
    const Conversion conversion = ConvertHmi(part.data(), part.size());
    ASSERT_FALSE(conversion.whole);
    ASSERT_TRUE(conversion.songs.empty());
  }
}

struct HmiProbeCase {
  const char* name;
  HmiLayout layout;
  void (*patch)(Bytes& piece);
  bool plausible;
};

const HmiProbeCase HmiProbeCases[] = {
    {"Plain", {}, nullptr, true},
    // Nothing of the directory is seen: the header alone decides.
    {"DirectoryBeyondWhatIsSeen", {.directory = 0x500}, nullptr, true},
    {"NoZeroAfterTheSignature", {}, [](Bytes& p) { p[18] = 'X'; }, false},
    {"NoTracks", {}, [](Bytes& p) { PutLe(p, 0xE4, 0, 2); }, false},
    {"NoTicksPerSecond", {}, [](Bytes& p) { PutLe(p, 0xD4, 0, 2); }, false},
    {"DirectoryInTheHeader", {}, [](Bytes& p) { PutLe(p, 0xE8, 0x40, 4); }, false},
    {"DirectoryPastTheInput", {}, [](Bytes& p) { PutLe(p, 0xE8, 0x10000000, 4); }, false},
    {"TracksOutOfOrder", {}, [](Bytes& p) { PutLe(p, Entry(2), Le32At(p, Entry(1)), 4); }, false},
    {"TrackPastTheInput", {}, [](Bytes& p) { PutLe(p, Entry(2), 0x10000000, 4); }, false},
    {"FirstTrackWithoutSignature", {}, [](Bytes& p) { p[Le32At(p, Entry(0))] = 'h'; }, false},
};

class HmiProbe : public testing::TestWithParam<HmiProbeCase> {};

TEST_P(HmiProbe, JudgesTheHeaderItSees) {
  const HmiProbeCase& c = GetParam();
  Bytes piece = ComposeHmi(PlainScore(), c.layout);
  if (c.patch != nullptr) c.patch(piece);
  const size_t seen = std::min(piece.size(), ProbeBytes);
  const PieceProbe probe = ProbePiece(MusicFormat::Hmi, piece.data(), seen, piece.size());
  EXPECT_EQ(probe.plausible, c.plausible);
  if (c.plausible) {
    EXPECT_EQ(probe.readLength, piece.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiProbe, testing::ValuesIn(HmiProbeCases), CaseName());

// WildMidi's library reads HMI and holds its signature; no piece is there.
TEST(HmiRealData, ProgramsThatReadHmiHoldNoPiece) {
  const RealDataScan scan = ScanFetchedData(MusicFormat::Hmi, "HMI-MIDISONG061595");
  if (scan.files == 0) GTEST_SKIP() << "no fetched data; run tools/fetch_test_data.sh";
  EXPECT_GE(scan.occurrences, 1u);
  EXPECT_TRUE(scan.failures.empty()) << scan.failures.front();
}

}  // namespace
