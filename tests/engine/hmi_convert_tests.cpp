// Tests of the HMI probe and converter: composed pieces of several layouts
// and clocks held against their scores, with notes that carry their
// durations (of none, long, struck again while they sound) and HMI's FE
// events; refused pieces (cut, track directories that overlap or point
// past the data, broken track headers and events); the probe; and WildMidi's
// library, which holds the signature and no music.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/hmi.h"
#include "formats/music_formats.h"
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
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  ASSERT_EQ(conversion.songs.size(), 1u);
  ExpectPlays(conversion.songs[0].smf, score);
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
    ASSERT_TRUE(conversion.Converted()) << conversion.problem;
    EXPECT_EQ(conversion.extent, piece.size());
    ExpectPlays(conversion.songs.at(0).smf, score);
  }
}

// The devices each track is meant for, and which tracks a General MIDI
// device plays, as HMI's sound system picks them on an MPU-401.
struct DeviceCase {
  const char* name;
  std::vector<std::vector<uint16_t>> devices;  // one list a track of four
  std::vector<size_t> written;                 // the tracks written
  const char* note;
  size_t trackHeader = 0xA9;
};

constexpr uint16_t Gm = 0xA000, Mpu = 0xA001, Opl2 = 0xA002, Mt32 = 0xA004, Awe = 0xA008,
                   Opl3 = 0xA009, Gus = 0xA00A;

const DeviceCase DeviceCases[] = {
    // Abuse's songs: every track for General MIDI, the OPL2 and the GUS.
    {"EveryTrackForEveryDevice",
     {{Gm, Opl2, Gus}, {Gm, Opl2, Gus}, {Gm, Opl2, Gus}, {Gm, Opl2, Gus}},
     {0, 1, 2, 3},
     ""},
    {"EachPartTwice",
     {{Gm}, {Opl2, Opl3}, {Gm, Gus}, {Opl2}},
     {0, 2},
     "2 tracks for other devices left out"},
    {"TheMpu401IsGeneralMidi",
     {{Mpu}, {Mt32}, {Opl3, Mpu}, {Awe}},
     {0, 2},
     "2 tracks for other devices left out"},
    {"NoDeviceNamedIsEveryDevice",
     {{}, {Opl2}, {}, {Gus}},
     {0, 2},
     "2 tracks for other devices left out"},
    // The last track is left out, but the piece still ends with it.
    {"LastTrackForTheFmChip",
     {{Gm}, {Gm}, {Gm}, {Opl2}},
     {0, 1, 2},
     "1 track for other devices left out"},
    {"NoTrackForGeneralMidi",
     {{Opl2}, {Opl2}, {Gus}, {Mt32}},
     {0, 1, 2, 3},
     "no track for General MIDI: every track written"},
    // Events that begin before 0x99 leave no room for the words: every
    // track is played.
    {"TrackHeadersTooShortForDevices", {}, {0, 1, 2, 3}, "", 0x60},
};

class HmiDevices : public testing::TestWithParam<DeviceCase> {};

TEST_P(HmiDevices, OnlyTheTracksAGeneralMidiDevicePlaysAreWritten) {
  const DeviceCase& c = GetParam();
  const Score score = SampleTune(120, 60, 4);
  HmiLayout layout{.trackHeader = c.trackHeader, .devices = c.devices};
  // Where the events begin before 0x99, the bytes there are the events'.
  if (c.trackHeader < 0xA9) layout.devices.clear();
  Bytes piece = ComposeHmi(score, layout);
  const size_t size = piece.size();
  piece.insert(piece.end(), 40, 0x00);
  const Conversion conversion = ConvertHmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_EQ(conversion.extent, size);
  ASSERT_EQ(conversion.songs.size(), 1u);
  EXPECT_EQ(conversion.songs[0].note, c.note);
  EXPECT_EQ(conversion.songs[0].cut, "");
  Score played = score;
  played.tracks.clear();
  for (const size_t t : c.written) played.tracks.push_back(score.tracks[t]);
  ExpectPlays(conversion.songs[0].smf, played);
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiDevices, testing::ValuesIn(DeviceCases), CaseName());

// Each kind of FE event: those of the format's players' layouts are passed
// over, whatever their bytes look like; any other ends its track there, the
// song cut, the other tracks whole.
struct FeCase {
  const char* name;
  Bytes event;  // FE and what follows it
  bool known;
};

const FeCase FeCases[] = {
    {"BranchPoint10", {0xFE, 0x10, 0x01, 0x00, 0x02, 0x90, 0x30, 0, 0, 0, 0}, true},
    {"JumpToTrackBranch11", {0xFE, 0x11, 0x01, 0x00, 0x90, 0x30, 0x7F, 0x00}, true},
    {"TrackLoopStart12", {0xFE, 0x12, 0xFF, 0xFF}, true},
    {"TrackLoopEnd13", {0xFE, 0x13, 0x01, 0x00, 0xFF, 0x2F, 0x00, 0x00}, true},
    {"SongLoopStart14", {0xFE, 0x14, 0x02, 0x02}, true},
    {"SongLoopEnd15", {0xFE, 0x15, 0x01, 0x00, 0x80, 0x30, 0x40, 0x00}, true},
    {"JumpToSongBranch16", {0xFE, 0x16, 0x81, 0x00}, true},
    {"Kind0F", {0xFE, 0x0F, 0x00, 0x00}, false},
    {"Kind17", {0xFE, 0x17, 0x00, 0x00}, false},
    {"Kind20", {0xFE, 0x20, 0x00, 0x00}, false},
    {"KindFF", {0xFE, 0xFF, 0x00, 0x00}, false},
};

class HmiFeEvents : public testing::TestWithParam<FeCase> {};

TEST_P(HmiFeEvents, KnownLayoutsArePassedOverAndOthersEndTheTrack) {
  const FeCase& c = GetParam();
  // Track 2: a note at 0 and one at 100, the event at 50 between them.
  Score score = SampleTune(120, 60, 3);
  score.tracks[2].items = {Note(0, 9, 36, 100, 10), Raw(50, c.event), Note(100, 9, 38, 100, 10)};
  score.tracks[2].end = 120;
  for (const bool hmp : {false, true}) {
    SCOPED_TRACE(hmp ? "hmp" : "hmi");
    const Bytes piece = hmp ? ComposeHmp(score) : ComposeHmi(score);
    const Conversion conversion =
        ConvertPiece(hmp ? MusicFormat::Hmp : MusicFormat::Hmi, piece.data(), piece.size());
    ASSERT_TRUE(conversion.Converted()) << conversion.problem;
    Score heard = score;
    if (c.known) {
      EXPECT_EQ(conversion.songs[0].cut, "");
      EXPECT_EQ(conversion.extent, piece.size());
    } else {
      char kind[3];
      std::snprintf(kind, sizeof kind, "%02X", c.event[1]);
      EXPECT_EQ(conversion.songs[0].cut,
                std::string("track 3 of 3: an event FE ") + kind + " of unknown layout");
      heard.tracks[2].items.pop_back();
    }
    ExpectPlays(conversion.songs[0].smf, heard);
  }
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiFeEvents, testing::ValuesIn(FeCases), CaseName());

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
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  const SmfEvents::Reading reading = SmfEvents::Read(conversion.songs.at(0).smf);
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
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  ExpectPlays(conversion.songs.at(0).smf, score);
}

struct BrokenHmi {
  const char* name;
  void (*spoil)(Score& score);
  void (*patch)(Bytes& piece);
  // The events break off after a note: the song is written up to there, cut.
  bool cut = false;
};

Score PlainScore() {
  return SampleTune(120, 60, 3);
}
// The directory's entry of track index.
size_t Entry(size_t index) {
  return 0x172 + 4 * index;
}

const BrokenHmi BrokenHmis[] = {
    {"CutInTheLastTrack", nullptr, [](Bytes& p) { p.pop_back(); }, true},
    {"CutInTheHeader", nullptr, [](Bytes& p) { p.resize(0xE9); }},
    {"CutInTheDirectory", nullptr, [](Bytes& p) { p.resize(Entry(2)); }},
    {"CutInTheLastTrackHeader", nullptr, [](Bytes& p) { p.resize(Le32At(p, Entry(2)) + 0x40); },
     true},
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
    {"TrackPastTheData", nullptr, [](Bytes& p) { PutLe(p, Entry(2), p.size() + 10, 4); }, true},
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
       s.tracks[2].items.push_back(Raw(3, {0xFE, 0x20, 0, 0}));
     },
     nullptr, true},
    {"HmiEventPastTheTrack",
     [](Score& s) {
       s.tracks[2].items.push_back(Raw(5000, {0xFE, 0x10, 0, 0, 0xF0}));
     },
     nullptr, true},
    {"DurationOfFiveBytes",
     [](Score& s) { s.tracks[1].items.push_back(Note(7, 3, 60, 1, uint64_t{1} << 28)); }, nullptr,
     true},
    {"TooManyNotesHeld",
     [](Score& s) {
       for (uint64_t k = 0; k < 20000; ++k) {
         s.tracks[1].items.push_back(Note(k, 5, static_cast<uint8_t>(k % 128), 1, 1000000));
       }
     },
     nullptr, true},
};

class HmiRefusal : public testing::TestWithParam<BrokenHmi> {};

TEST_P(HmiRefusal, GivesNoSongOrACutOneAndSaysWhy) {
  Score score = PlainScore();
  if (GetParam().spoil != nullptr) GetParam().spoil(score);
  Bytes piece = ComposeHmi(score);
  if (GetParam().patch != nullptr) GetParam().patch(piece);
  if (GetParam().cut) {
    ExpectCut(ConvertHmi(piece.data(), piece.size()));
  } else {
    ExpectRefused(ConvertHmi(piece.data(), piece.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Hmi, HmiRefusal, testing::ValuesIn(BrokenHmis), CaseName());

TEST(HmiConversion, EveryCutIsWrittenCutOrRefused) {
  const Bytes piece = ComposeHmi(PlainScore(), {.gap = 5});
  for (size_t cut = 0; cut < piece.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(cut));
    const Conversion conversion = ConvertHmi(part.data(), part.size());
    ExpectWrittenOrRefused(conversion, part.size());
    if (conversion.Converted()) {
      ASSERT_FALSE(conversion.songs[0].cut.empty());
    }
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
    // As a piece the input cuts before its last track: the others decide.
    {"TrackPastTheInput", {}, [](Bytes& p) { PutLe(p, Entry(2), 0x10000000, 4); }, true},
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
