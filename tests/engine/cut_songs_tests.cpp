// Tests of songs that end early, in every converted format: a score whose
// events break off (an end event missing, an event of an unknown kind, a
// status byte no track may hold, the data ending inside an event, the input
// ending inside a piece whose header claims more) is written up to its last
// whole event, each track ended there, and the song says why it is cut; one
// that gives no note before the break is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/music_formats.h"
#include "formats/xmi.h"
#include "tests/support/game_music_check.h"
#include "tests/support/game_music_compose.h"
#include "tests/support/music_pieces.h"
#include "tests/support/smf_events.h"

namespace {

using namespace GameMusic;
using MusicPieces::Append;
using MusicPieces::MusEnd;
using MusicPieces::MusEvent;
using MusicPieces::MusPiece;
using MusicPieces::XmiDelay;
using MusicPieces::XmiEnd;
using MusicPieces::XmiNote;
using MusicPieces::XmiPiece;
using MusicPieces::XmiSong;

// A note heard: when it begins, on which channel, which key.
struct Heard {
  double seconds;
  int channel;
  int key;
};

struct CutCase {
  const char* name;
  MusicFormat format;
  Bytes (*make)();
  std::vector<Heard> heard;
  // What the song's reason says; nullptr: the piece is refused.
  const char* cut;
};

// MUS at 140 ticks a second: key 60 at 0, released and key 62 struck at
// 0.5 s; then what follows.
Bytes MusOpening(const Bytes& rest) {
  MusPiece mus;
  Append(mus.score, MusEvent(1, 0, {0x80 | 60, 100}, 70));
  Append(mus.score, MusEvent(0, 0, {60}));
  Append(mus.score, MusEvent(1, 0, {62}, 70));
  Append(mus.score, rest);
  return mus.Build();
}

// 96 ticks a second: keys 60, 62 and 64 on channel 0 at 0, 0.5 and 1 s, a
// quarter second each, with extra put in at tick 60.
Score Tune(size_t tracks, std::vector<Item> extra) {
  Score score;
  score.ticksPerSecond = 96;
  score.ticksPerQuarter = 48;
  Track melody;
  melody.items = {Note(0, 0, 60, 100, 24), Note(48, 0, 62, 100, 24), Note(96, 0, 64, 100, 24)};
  melody.end = 120;
  if (tracks == 1) {
    melody.items.insert(melody.items.end(), extra.begin(), extra.end());
    score.tracks = {melody};
    return score;
  }
  Track second;
  second.items = {Note(0, 1, 48, 90, 24), Note(48, 1, 50, 90, 24), Note(96, 1, 52, 90, 24)};
  second.items.insert(second.items.end(), extra.begin(), extra.end());
  second.end = 120;
  score.tracks = {melody, second};
  return score;
}

Bytes WithoutLast(Bytes piece, size_t count) {
  piece.resize(piece.size() - count);
  return piece;
}

// XMI at 120 ticks a second: key 60 at 0 and key 62 at 0.5 s; then what
// follows, the chunk ending with it.
Bytes XmiEvents(const Bytes& rest) {
  Bytes events = XmiNote(0, 60, 100, 30);
  Append(events, XmiDelay(60));
  Append(events, XmiNote(0, 62, 100, 30));
  Append(events, XmiDelay(60));
  Append(events, rest);
  return events;
}

Bytes XmiOpening(const Bytes& rest) {
  return XmiPiece({XmiSong(XmiEvents(rest))});
}

// The events go on with key 64 (its note-on 90 40 64 1E) and their end,
// which the input cuts: it ends keep bytes into that note-on.
Bytes XmiInputEndsInsideTheThirdNote(Bytes piece, size_t keep) {
  const Bytes third = XmiNote(0, 64, 100, 30);
  const auto at = std::search(piece.begin(), piece.end(), third.begin(), third.end());
  piece.erase(at + static_cast<std::ptrdiff_t>(keep), piece.end());
  return piece;
}

Bytes ThirdNoteAndEnd() {
  Bytes rest = XmiNote(0, 64, 100, 30);
  Append(rest, XmiEnd());
  return rest;
}

const std::vector<Heard> FirstTwo = {{0, 0, 60}, {0.5, 0, 62}};
const std::vector<Heard> AllThree = {{0, 0, 60}, {0.5, 0, 62}, {1, 0, 64}};
// Two tracks, the second broken at tick 60: the first plays whole.
const std::vector<Heard> SecondTrackBroken = {
    {0, 0, 60}, {0, 1, 48}, {0.5, 0, 62}, {0.5, 1, 50}, {1, 0, 64}};
const std::vector<Heard> BothWhole = {{0, 0, 60},   {0, 1, 48}, {0.5, 0, 62},
                                      {0.5, 1, 50}, {1, 0, 64}, {1, 1, 52}};

const CutCase CutCases[] = {
    {"MusWithoutItsEnd", MusicFormat::Mus, [] { return MusOpening({}); }, FirstTwo,
     "the score ends without its end event"},
    {"MusUnknownEventType", MusicFormat::Mus,
     [] {
       Bytes rest = MusEvent(5, 0, {});
       Append(rest, MusEvent(1, 0, {64}, 10));
       Append(rest, MusEnd());
       return MusOpening(rest);
     },
     FirstTwo, "event type 5 unknown"},
    {"MusCutInsideAnEvent", MusicFormat::Mus, [] { return MusOpening({0x10}); }, FirstTwo,
     "the score ends inside an event"},
    // The header's score length claims more bytes than the input holds.
    {"MusInputEndsInsideTheScore", MusicFormat::Mus,
     [] {
       Bytes rest = MusEvent(1, 0, {64}, 10);
       Append(rest, MusEnd());
       return WithoutLast(MusOpening(rest), 3);
     },
     FirstTwo, "the input ends inside the score: 3 of its 13 bytes missing"},
    // The end event is read, but the bytes after it are not there: the
    // piece is still cut, as a Standard MIDI File the input ends inside.
    {"MusInputEndsAfterTheEndEvent", MusicFormat::Mus,
     [] {
       return WithoutLast(MusOpening({0x60, 0, 0}), 2);
     },
     FirstTwo, "the input ends inside the score: 2 of its 12 bytes missing"},
    {"MusInputEndsBeforeAnyWholeNote",
     MusicFormat::Mus,
     [] {
       Bytes piece = MusOpening(MusEnd());
       piece.resize(20 + 2);  // header, two instruments, the first note without its volume
       return piece;
     },
     {},
     nullptr},
    {"MusNoNoteBeforeTheBreak",
     MusicFormat::Mus,
     [] {
       MusPiece mus;
       Append(mus.score, MusEvent(4, 0, {3, 100}, 10));
       Append(mus.score, MusEvent(7, 0, {}));
       return mus.Build();
     },
     {},
     nullptr},
    {"CmfStatusNoTrackHolds", MusicFormat::Cmf,
     [] { return ComposeCmf(Tune(1, {Raw(60, {0xF4})})); }, FirstTwo,
     "music block: a status byte F4 no track may hold"},
    {"CmfDataEndsInsideTheMusic", MusicFormat::Cmf,
     [] { return WithoutLast(ComposeCmf(Tune(1, {})), 2); }, AllThree,
     "music block: the data ends inside its events"},
    {"CmfNoNoteBeforeTheBreak",
     MusicFormat::Cmf,
     [] {
       Score score = Tune(1, {});
       score.tracks[0].items.insert(score.tracks[0].items.begin(), Raw(0, {0xF4}));
       return ComposeCmf(score);
     },
     {},
     nullptr},
    {"HmiStatusNoTrackHolds", MusicFormat::Hmi,
     [] { return ComposeHmi(Tune(2, {Raw(60, {0xF4})})); }, SecondTrackBroken,
     "track 2 of 2: a status byte F4 no track may hold"},
    {"HmiEventOfUnknownLayout", MusicFormat::Hmi,
     [] {
       return ComposeHmi(Tune(2, {Raw(60, {0xFE, 0x20, 0x90, 0x30})}));
     },
     SecondTrackBroken, "track 2 of 2: an event FE 20 of unknown layout"},
    {"HmiDataEndsInsideTheLastTrack", MusicFormat::Hmi,
     [] { return WithoutLast(ComposeHmi(Tune(2, {})), 2); }, BothWhole,
     "track 2 of 2: the data ends inside its events"},
    // The input ends inside the last track's header, after the field that
    // says where its events begin: the track is missing, the first whole.
    {"HmiDataEndsBeforeTheLastTracksEvents", MusicFormat::Hmi,
     [] {
       Bytes piece = ComposeHmi(Tune(2, {}));
       piece.resize(Le32At(piece, 0x172 + 4) + 0x60);
       return piece;
     },
     AllThree, "track 2 of 2: the data ends before its events"},
    {"HmpStatusNoTrackHolds", MusicFormat::Hmp,
     [] { return ComposeHmp(Tune(2, {Raw(60, {0xF4})})); }, SecondTrackBroken,
     "track 2 of 2: a status byte F4 no track may hold"},
    {"HmpDataEndsInsideTheLastChunk", MusicFormat::Hmp,
     [] { return WithoutLast(ComposeHmp(Tune(2, {})), 2); }, BothWhole,
     "track 2 of 2: the data ends inside its events"},
    {"XmiEventsCutByTheirChunk", MusicFormat::Xmi,
     [] {
       return XmiOpening({0x90, 64});
     },
     FirstTwo, "the events end inside an event"},
    {"XmiSystemEventInASong", MusicFormat::Xmi,
     [] {
       Bytes rest = {0xF4};
       Append(rest, XmiNote(0, 64, 100, 30));
       Append(rest, XmiEnd());
       return XmiOpening(rest);
     },
     FirstTwo, "system event 244 in a song"},
    // The catalogue's, the song form's and the events chunk's lengths claim
    // more bytes than the input holds.
    {"XmiInputEndsInsideASongsEvents", MusicFormat::Xmi,
     [] { return XmiInputEndsInsideTheThirdNote(XmiOpening(ThirdNoteAndEnd()), 2); }, FirstTwo,
     "the input ends inside song 1 of 1: 6 bytes missing"},
    {"XmiInputEndsInsideALoneSongForm", MusicFormat::Xmi,
     [] { return XmiInputEndsInsideTheThirdNote(XmiSong(XmiEvents(ThirdNoteAndEnd())), 3); },
     FirstTwo, "the input ends inside the song: 5 bytes missing"},
    {"XmiInputEndsAfterTheEndOfTrack", MusicFormat::Xmi,
     [] {
       return WithoutLast(XmiOpening(Bytes{0xFF, 0x2F, 0x00, 0x00, 0x00, 0x00}), 1);
     },
     FirstTwo, "the input ends inside song 1 of 1: 1 byte missing"},
    {"XmiInputEndsBeforeAnyWholeNote",
     MusicFormat::Xmi,
     [] {
       Bytes piece = XmiOpening(ThirdNoteAndEnd());
       const Bytes first = XmiNote(0, 60, 100, 30);
       const auto at = std::search(piece.begin(), piece.end(), first.begin(), first.end());
       piece.erase(at + 3, piece.end());
       return piece;
     },
     {},
     nullptr},
};

class CutSong : public testing::TestWithParam<CutCase> {};

TEST_P(CutSong, KeepsWhatWasReadAndSaysWhy) {
  const CutCase& c = GetParam();
  const Bytes piece = c.make();
  const Conversion conversion = ConvertPiece(c.format, piece.data(), piece.size());
  if (c.cut == nullptr) {
    ExpectRefused(conversion);
    return;
  }
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  ASSERT_EQ(conversion.songs.size(), 1u);
  EXPECT_GT(conversion.extent, 0u);
  EXPECT_LE(conversion.extent, piece.size());
  const ConvertedSong& song = conversion.songs[0];
  EXPECT_EQ(song.cut, c.cut);
  const Judgement judgement = JudgeMidi(song.smf.data(), song.smf.size());
  EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;
  const SmfEvents::Reading reading = SmfEvents::Read(song.smf);
  ASSERT_TRUE(reading.ok) << reading.why;
  std::vector<Heard> heard;
  for (const SmfEvents::ChannelEvent& e : reading.events) {
    if (e.IsNoteOn()) heard.push_back({e.seconds, e.Channel(), e.data1});
  }
  ASSERT_EQ(heard.size(), c.heard.size());
  for (size_t k = 0; k < heard.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(heard[k].seconds, c.heard[k].seconds, 1e-3);
    EXPECT_EQ(heard[k].channel, c.heard[k].channel);
    EXPECT_EQ(heard[k].key, c.heard[k].key);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CutSong, testing::ValuesIn(CutCases), CaseName());

// Of a piece of three songs that the input ends inside, the songs before the
// end are written whole, and the last one written says where the input
// ends: inside it, where it gives a note, else after it.
TEST(CutSong, TheInputEndingInsideAnXmiPieceKeepsTheSongsBeforeIt) {
  const Bytes second = XmiSong(XmiEvents(ThirdNoteAndEnd()));
  const Bytes third = XmiSong(XmiEvents(XmiEnd()));
  const Bytes piece = XmiPiece({XmiSong(XmiEvents(XmiEnd())), second, third});
  const auto secondAt = static_cast<size_t>(
      std::search(piece.begin(), piece.end(), second.begin(), second.end()) - piece.begin());
  const size_t thirdAt = secondAt + second.size();
  const Bytes note = XmiNote(0, 64, 100, 30);
  const auto noteAt =
      static_cast<size_t>(std::search(piece.begin() + static_cast<std::ptrdiff_t>(secondAt),
                                      piece.end(), note.begin(), note.end()) -
                          piece.begin());
  struct Case {
    const char* name;
    size_t kept;
    std::vector<std::string> cuts;  // one a song written
  };
  const auto missing = [&](size_t kept) {
    return ": " + std::to_string(piece.size() - kept) + " bytes missing";
  };
  const Case cases[] = {
      {"inside the second song's third note",
       noteAt + 2,
       {"", "the input ends inside song 2 of 3" + missing(noteAt + 2)}},
      {"inside the second song's timbres",
       secondAt + 12 + 10,
       {"the input ends inside the piece after song 1 of 3" + missing(secondAt + 22)}},
      {"inside the second song's form type",
       secondAt + 10,
       {"the input ends inside the piece after song 1 of 3" + missing(secondAt + 10)}},
      {"between the second song and the third",
       thirdAt,
       {"", "the input ends inside the piece after song 2 of 3" + missing(thirdAt)}},
      {"inside the third song's form header",
       thirdAt + 5,
       {"", "the input ends inside the piece after song 2 of 3" + missing(thirdAt + 5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Conversion conversion = ConvertXmi(piece.data(), c.kept);
    ASSERT_TRUE(conversion.Converted()) << conversion.problem;
    EXPECT_EQ(conversion.extent, c.kept);
    ASSERT_EQ(conversion.songs.size(), c.cuts.size());
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      EXPECT_EQ(conversion.songs[k].cut, c.cuts[k]) << k;
      const Judgement judgement =
          JudgeMidi(conversion.songs[k].smf.data(), conversion.songs[k].smf.size());
      EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;
    }
    // The songs before the end are those of the whole piece.
    const Conversion whole = ConvertXmi(piece.data(), piece.size());
    ASSERT_EQ(whole.songs.size(), 3u);
    EXPECT_EQ(conversion.songs[0].smf, whole.songs[0].smf);
  }
}

// Of a piece of two songs, the first cut, both are written: the second whole.
TEST(CutSong, OneSongOfAnXmiPieceCutLeavesTheOthersWhole) {
  Bytes cut = XmiNote(0, 60, 100, 30);
  Append(cut, XmiDelay(60));
  Append(cut, {0x90, 64});
  Bytes whole = XmiNote(3, 40, 100, 30);
  Append(whole, XmiEnd());
  const Bytes piece = XmiPiece({XmiSong(cut), XmiSong(whole)});
  const Conversion conversion = ConvertXmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  ASSERT_EQ(conversion.songs.size(), 2u);
  EXPECT_EQ(conversion.songs[0].cut, "the events end inside an event");
  EXPECT_EQ(conversion.songs[1].cut, "");
  EXPECT_EQ(conversion.extent, piece.size());
}

}  // namespace
