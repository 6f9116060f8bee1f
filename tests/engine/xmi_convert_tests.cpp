// Tests of the XMI probe and converter: small pieces of our own for the
// timing, the note durations, the layouts of one and of several songs and
// each way a piece can be broken, Exult's 135 sound-effect pieces held
// against a reference decoding of their sources, and files whose "FORM" is
// no XMI.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/xmi.h"
#include "tests/support/game_music_check.h"
#include "tests/support/music_pieces.h"
#include "tests/support/music_reference.h"
#include "tests/support/smf_events.h"

namespace {

using namespace MusicPieces;
namespace Ref = MusicReference;

// Hands the converter the whole buffer from its first byte, without the probe. Whatever follows
// the piece in the buffer is visible to the converter too, so tests read c.extent to learn how
// much of it was taken.
Conversion Convert(const Bytes& piece) {
  return ConvertXmi(piece.data(), piece.size());
}

// Checks that every song of a whole piece is a complete one-track file at
// 60 ticks a quarter note with one tempo event, and holds exactly the
// reference decoding of its source; gives the songs read back.
std::vector<SmfEvents::Reading> ExpectMatchesReference(const uint8_t* piece, size_t size,
                                                       const Conversion& c) {
  std::vector<SmfEvents::Reading> readings;
  EXPECT_TRUE(c.Converted()) << c.problem;
  const std::vector<Ref::Song> sources = Ref::DecodeXmi(piece, size);
  EXPECT_EQ(c.songs.size(), sources.size());
  for (size_t k = 0; k < c.songs.size() && k < sources.size(); ++k) {
    const std::vector<uint8_t>& song = c.songs[k].smf;
    const Judgement j = JudgeMidi(song.data(), song.size());
    EXPECT_EQ(j.verdict, Verdict::Complete) << "song " << k << ": " << j.reason;
    SmfEvents::Reading r = SmfEvents::Read(song);
    EXPECT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.format, 0);
    EXPECT_EQ(r.tracks, 1);
    EXPECT_EQ(r.division, 60);
    EXPECT_EQ(r.tempoEvents, 1u);
    EXPECT_EQ(Ref::Compare(sources[k], r, Ref::XmiTicksPerSecond), "") << "song " << k;
    readings.push_back(r);
  }
  return readings;
}

// For input that is one piece and nothing else: the extent must then be the whole buffer. Tests
// that already hold a conversion, or whose piece lies inside a larger file, call the
// three-argument form instead.
std::vector<SmfEvents::Reading> ExpectMatchesReference(const Bytes& piece) {
  const Conversion c = Convert(piece);
  EXPECT_EQ(c.extent, piece.size());
  return ExpectMatchesReference(piece.data(), piece.size(), c);
}

// Joins parts in order. Taking an initializer list of Bytes lets raw byte lists in braces stand
// beside the results of XmiNote, XmiDelay and the other helpers.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) Append(out, p);
  return out;
}

// A tempo meta event: FF 51, length 3, then microseconds per quarter note as 24 bits, high byte
// first. 500000 is 0x07A120 and gives 07 A1 20. Bits above the low 24 are dropped.
Bytes Tempo(uint32_t us) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<uint8_t>(us >> 16),
          static_cast<uint8_t>(us >> 8),
          static_cast<uint8_t>(us)};
}

TEST(XmiConvert, SongKeepsEveryEventAtItsTime) {
  const Bytes events = Cat({
      {0xC0, 19, 0xB0, 7, 100, 0xB9, 116, 3},  // program, volume, a loop of 3
      XmiNote(0, 60, 100, 120),                // one second
      XmiDelay(60),
      XmiNote(0, 64, 90, 30),  // inside the first
      XmiNote(9, 36, 127, 0),  // a drum of no length
      {0xE0, 0x00, 0x50, 0xA0, 60, 10, 0xD0, 40},
      {0xFF, 0x01, 0x04, 't', 'e', 'x', 't'},  // text meta
      {0xF0, 0x03, 0x41, 0x10, 0xF7},          // system exclusive
      XmiDelay(200),
      {0xB9, 117, 127, 0xB0, 119, 5, 0x80, 61, 0},  // next loop, callback, stray off
      XmiNote(1, 72, 1, 400),                       // runs past the end
      XmiEnd(),
  });
  const Bytes piece = XmiPiece({XmiSong(events)});
  const std::vector<SmfEvents::Reading> r = ExpectMatchesReference(piece);
  ASSERT_EQ(r.size(), 1u);
  // The last note holds the song on past its end-of-track event.
  EXPECT_NEAR(r[0].endSeconds, (260 + 400) / 120.0, 1e-9);
  // The loop and the callback are the driver's: nothing of them is heard.
  for (const auto& e : r[0].events) {
    EXPECT_FALSE((e.status & 0xF0) == 0xB0 && e.data1 >= 110) << int{e.data1};
  }
}

// Each controller from 110 on, between two notes: what of it a General MIDI
// player gets.
struct XmiControllerCase {
  uint8_t controller;
  bool written;  // as bank select (controller 0) with its value
};

class XmiControllers : public testing::TestWithParam<XmiControllerCase> {};

TEST_P(XmiControllers, TheDriversOwnAreLeftOutAndNoneBecomesAChannelMode) {
  const XmiControllerCase& c = GetParam();
  const Bytes events = Cat({XmiNote(2, 60, 100, 30),
                            XmiDelay(10),
                            {0xB2, c.controller, 5},
                            XmiDelay(10),
                            XmiNote(2, 62, 100, 30),
                            XmiEnd()});
  const Bytes piece = XmiPiece({XmiSong(events)});
  const Conversion conversion = ConvertXmi(piece.data(), piece.size());
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  const SmfEvents::Reading r = SmfEvents::Read(conversion.songs.at(0).smf);
  ASSERT_TRUE(r.ok) << r.why;
  std::vector<std::pair<int, int>> controllers;
  for (const auto& e : r.events) {
    if ((e.status & 0xF0) == 0xB0) controllers.emplace_back(e.data1, e.data2);
  }
  if (c.written) {
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0], std::make_pair(0, 5));
    EXPECT_DOUBLE_EQ(r.events.at(1).seconds, 10 / 120.0);
  } else {
    EXPECT_TRUE(controllers.empty()) << controllers.front().first;
  }
  // Both notes sound, whole, at their times.
  EXPECT_EQ(r.events.size(), 4u + (c.written ? 1 : 0));
}

std::vector<XmiControllerCase> AllMilesControllers() {
  std::vector<XmiControllerCase> cases;
  for (int k = 110; k < 128; ++k) cases.push_back({static_cast<uint8_t>(k), k == 114});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Xmi, XmiControllers, testing::ValuesIn(AllMilesControllers()),
                         [](const testing::TestParamInfo<XmiControllerCase>& p) {
                           return "Controller" + std::to_string(p.param.controller);
                         });

// The same song with no tempo event, a slow one, a fast one and one of 500000. The times must
// agree in all four: delay 120 / 120 = 1.0 s, and the note's 60 ticks end it at 1.5 s. The shared
// check also demands exactly one tempo event in the output, whatever the source held.
TEST(XmiConvert, TempoEventsOfTheSourceDoNotTimeTheSong) {
  const std::vector<Bytes> tempos = {{}, Tempo(1000000), Tempo(250000), Tempo(500000)};
  for (const Bytes& tempo : tempos) {
    const Bytes piece =
        XmiPiece({XmiSong(Cat({tempo, XmiDelay(120), XmiNote(2, 50, 80, 60), XmiEnd()}))});
    const std::vector<SmfEvents::Reading> r = ExpectMatchesReference(piece);
    ASSERT_EQ(r.size(), 1u);
    // The note-on and its note-off; the tempo events are counted apart from these.
    ASSERT_EQ(r[0].events.size(), 2u);
    EXPECT_NEAR(r[0].events[0].seconds, 1.0, 1e-9) << tempo.size();
    EXPECT_NEAR(r[0].events[1].seconds, 1.5, 1e-9);
    EXPECT_NEAR(r[0].endSeconds, 1.5, 1e-9);
  }
}

// Delay bytes add up rather than forming a variable-length number: 127 + 127 + 2 = 256 ticks. The
// note's duration is a variable-length number, here 0x3FFF, the largest that fits in two bytes, so
// both encodings meet in one song.
TEST(XmiConvert, ARunOfDelayBytesIsOneDelay) {
  const Bytes piece =
      XmiPiece({XmiSong(Cat({{0x7F, 0x7F, 0x02}, XmiNote(0, 60, 64, 0x3FFF), XmiEnd()}))});
  const std::vector<SmfEvents::Reading> r = ExpectMatchesReference(piece);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(r[0].events.size(), 2u);
  EXPECT_NEAR(r[0].events[0].seconds, 256 / 120.0, 1e-9);
  EXPECT_NEAR(r[0].events[1].seconds, (256 + 0x3FFF) / 120.0, 1e-9);
}

TEST(XmiConvert, EachSongOfAPieceBecomesAFileOfItsOwn) {
  std::vector<Bytes> forms;
  // Each song differs in channel, key, start and length, so a song that is swapped, repeated or
  // merged shows up. For k = 2 the note is key 62 on channel 2, starts at tick 20 and ends at 20 +
  // 32 = 52. Each song's time starts again from zero.
  for (int k = 0; k < 3; ++k) {
    forms.push_back(
        XmiSong(Cat({XmiDelay(static_cast<uint64_t>(10 * k)),
                     XmiNote(k, 60 + k, 100, static_cast<uint64_t>(30 + k)), XmiEnd()})));
  }
  const Bytes piece = XmiPiece(forms);
  const Conversion c = Convert(piece);
  ASSERT_EQ(c.songs.size(), 3u);
  const std::vector<SmfEvents::Reading> r = ExpectMatchesReference(piece.data(), piece.size(), c);
  ASSERT_EQ(r.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const auto& song = r[static_cast<size_t>(k)];
    ASSERT_EQ(song.events.size(), 2u);
    EXPECT_EQ(song.events[0].Channel(), k);
    EXPECT_EQ(song.events[0].data1, 60 + k);
    EXPECT_NEAR(song.events[0].seconds, 10 * k / 120.0, 1e-9);
    EXPECT_NEAR(song.endSeconds, (10 * k + 30 + k) / 120.0, 1e-9);
  }
}

// A song form without the directory and catalogue around it is accepted by the probe and the
// converter alike. Its output must equal, byte for byte, that of the same form wrapped in a full
// piece.
TEST(XmiConvert, ASongFormAloneIsAPiece) {
  const Bytes form = XmiSong(Cat({XmiNote(3, 70, 50, 90), XmiEnd()}));
  const Bytes piece = XmiPiece({form});
  const Found alone = ProbeAndConvert(MusicFormat::Xmi, form, 0);
  ASSERT_TRUE(alone.probe.plausible);
  EXPECT_EQ(alone.probe.readLength, form.size());
  ExpectMatchesReference(form);
  // The same song as the one of a piece with its directory.
  EXPECT_EQ(alone.conversion.songs, Convert(piece).songs);
}

// The note ends at tick 20 but the delay runs to 50, and the song must last until 50: a trailing
// delay counts even with no event after it.
TEST(XmiConvert, EventsWithoutEndOfTrackEndWithTheirChunk) {
  const Bytes piece = XmiPiece({XmiSong(Cat({XmiNote(0, 60, 100, 20), XmiDelay(50)}))});
  const std::vector<SmfEvents::Reading> r = ExpectMatchesReference(piece);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0].endSeconds, 50 / 120.0, 1e-9);
}

// The lone 0x90 would be a note cut short, which is refused when it stands before the end of
// track, so the piece converts only if reading stops at that event.
TEST(XmiConvert, BytesAfterEndOfTrackAreIgnored) {
  const Bytes piece = XmiPiece({XmiSong(Cat({XmiNote(0, 60, 100, 20), XmiEnd(), {0, 0x90}}))});
  ExpectMatchesReference(piece);
}

TEST(XmiConvert, OddLengthsArePadded) {
  // A lone song form of odd length: the pad byte after it is of the piece
  // when the input holds it.
  Bytes form = {'F', 'O', 'R', 'M', 0, 0, 0, 15, 'X',  'M',  'I', 'D',
                'E', 'V', 'N', 'T', 0, 0, 0, 3,  0xFF, 0x2F, 0x00};
  Conversion c = Convert(form);
  ASSERT_TRUE(c.Converted()) << c.problem;
  EXPECT_EQ(c.extent, form.size());
  form.push_back(0);
  c = Convert(form);
  ASSERT_TRUE(c.Converted()) << c.problem;
  EXPECT_EQ(c.extent, form.size());
  EXPECT_EQ(ProbeXmi(form.data(), form.size(), form.size()).readLength, form.size());
  // A byte other than zero there is the start of what follows.
  form.back() = 'F';
  c = Convert(form);
  ASSERT_TRUE(c.Converted()) << c.problem;
  EXPECT_EQ(c.extent, form.size() - 1);
  EXPECT_EQ(ProbeXmi(form.data(), form.size(), form.size()).readLength, form.size() - 1);
}

TEST(XmiConvert, NestedFormsInASongArePassedOverWhole) {
  // Forms nested a thousand deep inside a song are one chunk to the
  // converter, which never descends into them.
  Bytes nest = Chunk("EVNT", Cat({XmiNote(0, 1, 1, 1), XmiEnd()}));
  for (int k = 0; k < 1000; ++k) nest = Form("XMID", nest);
  Bytes chunks = Chunk("TIMB", {0, 0});
  Append(chunks, nest);
  Append(chunks, Chunk("EVNT", Cat({XmiNote(0, 60, 100, 20), XmiEnd()})));
  const Bytes piece = XmiPiece({Form("XMID", chunks)});
  const Conversion c = Convert(piece);
  ASSERT_TRUE(c.Converted()) << c.problem;
  const SmfEvents::Reading r = SmfEvents::Read(c.songs.at(0).smf);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].data1, 60);
}

// A piece broken in one way.
struct BrokenCase {
  const char* name;
  Bytes bytes;
  bool probeTakesIt;
  // The input ends inside the piece after a note: the songs are written up
  // to there, the last one cut.
  bool cut = false;
};

// Overwrites bytes in a copy, so the length stays the same and the caller's piece is unchanged.
// The patch must lie inside the piece, since the index isn't checked.
Bytes Patched(Bytes bytes, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[at++] = v;
  return bytes;
}

Bytes SongPiece(const Bytes& events) {
  return XmiPiece({XmiSong(events)});
}

std::vector<BrokenCase> BrokenCases() {
  const Bytes good = SongPiece(Cat({XmiNote(0, 60, 100, 20), XmiEnd()}));
  std::vector<BrokenCase> cases;
  for (const char* kind : {"AIFF", "AIFC", "ILBM", "8SVX", "ANIM", "XMIX"}) {
    cases.push_back(
        {kind,
         Patched(good, 8, {uint8_t(kind[0]), uint8_t(kind[1]), uint8_t(kind[2]), uint8_t(kind[3])}),
         false});
  }
  cases.push_back({"signature alone", {'F', 'O', 'R', 'M'}, false});
  cases.push_back({"directory cut", Bytes(good.begin(), good.begin() + 30), false});
  cases.push_back({"directory length huge", Patched(good, 4, {0xFF, 0xFF, 0xFF, 0xF0}), false});
  cases.push_back({"directory too short", Patched(good, 7, {12}), false});
  cases.push_back({"directory of 2000 bytes", Patched(good, 6, {0x07, 0xD0}), false});
  cases.push_back({"no song count", Patched(good, 12, {'I', 'N', 'F', 'X'}), false});
  cases.push_back({"song count 0", Patched(good, 20, {0, 0}), false});
  cases.push_back({"song count 65535", Patched(good, 20, {0xFF, 0xFF}), false});
  cases.push_back({"no catalogue", Patched(good, 22, {'L', 'I', 'S', 'T'}), false});
  cases.push_back({"catalogue of another type", Patched(good, 30, {'X', 'D', 'I', 'R'}), false});
  // The catalogue's length claims more than the input holds: the input
  // ends inside the piece, which is cut, as a Standard MIDI File the input
  // cuts.
  cases.push_back({"catalogue past the data", Patched(good, 26, {0, 0, 0x10, 0}), true, true});
  cases.push_back(
      {"input ends inside the catalogue's header", Bytes(good.begin(), good.begin() + 40), false});
  cases.push_back(
      {"input ends before the first song's events", Bytes(good.begin(), good.begin() + 50), true});
  cases.push_back({"catalogue length huge", Patched(good, 26, {0xFF, 0xFF, 0xFF, 0xFF}), false});
  cases.push_back({"catalogue holds no form", Patched(good, 34, {'C', 'A', 'T', ' '}), false});
  {
    Bytes lone = XmiSong(Cat({XmiNote(0, 60, 100, 20), XmiEnd()}));
    cases.push_back({"song form past the data", Patched(lone, 4, {0, 0, 1, 0}), true, true});
    cases.push_back({"input ends inside the song form's first chunk header",
                     Bytes(lone.begin(), lone.begin() + 19), false});
    cases.push_back({"song form too short", Patched(lone, 4, {0, 0, 0, 8}), false});
  }
  // The start passes; only the whole piece tells.
  cases.push_back({"two songs declared, one held",
                   XmiPiece({XmiSong(Cat({XmiNote(0, 60, 100, 20), XmiDelay(300), XmiEnd()}))}, 2),
                   true});
  cases.push_back(
      {"one song declared, two held", XmiPiece({XmiSong(XmiEnd()), XmiSong(XmiEnd())}, 1), true});
  cases.push_back(
      {"song without events", XmiPiece({Form("XMID", Cat({Chunk("TIMB", Bytes(20, 0))}))}), true});
  cases.push_back(
      {"song with two event chunks",
       XmiPiece({Form("XMID", Cat({Chunk("EVNT", XmiEnd()), Chunk("EVNT", XmiEnd())}))}), true});
  cases.push_back({"catalogue opens with a catalogue",
                   XmiPiece({Chunk("CAT ", Cat({{'X', 'M', 'I', 'D'}, XmiSong(XmiEnd())}))}),
                   false});
  cases.push_back(
      {"catalogue holds a catalogue",
       XmiPiece({XmiSong(XmiEnd()), Chunk("CAT ", Cat({{'X', 'M', 'I', 'D'}, XmiSong(XmiEnd())}))},
                2),
       true});
  cases.push_back({"chunk past its form", Patched(good, 50, {0, 0, 1, 0}), true});
  cases.push_back({"chunk tag not text", Patched(good, 46, {0x01}), true});
  cases.push_back({"data byte past 127", SongPiece(Cat({{0x90, 60, 0x80, 1}, XmiEnd()})), true});
  cases.push_back({"system event F2", SongPiece(Cat({{0xF2, 1, 2}, XmiEnd()})), true});
  cases.push_back({"meta type past 127", SongPiece(Cat({{0xFF, 0x81, 0}, XmiEnd()})), true});
  cases.push_back({"meta past its chunk", SongPiece({0xFF, 0x01, 0x40, 'a'}), true});
  cases.push_back({"sysex past its chunk", SongPiece({0xF0, 0x7F, 1, 2}), true});
  cases.push_back({"note cut", SongPiece({0x90, 60, 100}), true});
  cases.push_back(
      {"duration of five bytes", SongPiece({0x90, 60, 100, 0x81, 0x81, 0x81, 0x81, 1}), true});
  cases.push_back({"note past 2^28 ticks",
                   SongPiece(Cat({XmiDelay(1000), XmiNote(0, 60, 100, 0x0FFFFFFF), XmiEnd()})),
                   true});
  cases.push_back({"song of 2^28 ticks", SongPiece(Cat({XmiDelay(0x10000000), XmiEnd()})), true});
  return cases;
}

TEST(XmiConvert, RefusesEveryBrokenPieceAndCutsEveryPieceTheInputEndsInside) {
  for (const BrokenCase& c : BrokenCases()) {
    SCOPED_TRACE(c.name);
    const Found f = ProbeAndConvert(MusicFormat::Xmi, c.bytes, 0);
    EXPECT_EQ(f.probe.plausible, c.probeTakesIt);
    EXPECT_LE(f.probe.readLength, c.bytes.size());
    const Conversion conv = Convert(c.bytes);
    if (c.cut) {
      GameMusic::ExpectCut(conv);
      EXPECT_EQ(conv.extent, c.bytes.size());
    } else {
      GameMusic::ExpectRefused(conv);
    }
  }
}

// The input ends anywhere inside a piece of two songs: it is refused, or
// the songs before the end are written, the last one cut and saying where
// the input ends; the first song's notes are each written once the input
// holds them.
TEST(XmiConvert, CutPieceIsWrittenOrRefusedWhereverItIsCut) {
  std::vector<Bytes> forms;
  for (int k = 0; k < 2; ++k) {
    forms.push_back(XmiSong(Cat({XmiNote(k, 60, 100, 20), XmiDelay(20), XmiEnd()})));
  }
  const Bytes piece = XmiPiece(forms);
  const Conversion whole = Convert(piece);
  ASSERT_EQ(whole.songs.size(), 2u);
  size_t songsBefore = 0;
  for (size_t n = 0; n < piece.size(); ++n) {
    SCOPED_TRACE(n);
    const PieceProbe probe = ProbeXmi(piece.data(), std::min<size_t>(n, ProbeBytes), n);
    EXPECT_LE(probe.readLength, n);
    const Conversion c = ConvertXmi(piece.data(), n);
    if (!c.Converted()) {
      GameMusic::ExpectRefused(c);
      EXPECT_EQ(songsBefore, 0u);
      continue;
    }
    // What a converting run converts, its probe takes.
    EXPECT_TRUE(probe.plausible);
    GameMusic::ExpectCut(c);
    EXPECT_EQ(c.extent, n);
    EXPECT_GE(c.songs.size(), songsBefore);
    songsBefore = c.songs.size();
    EXPECT_EQ(c.songs.back().cut.rfind("the input ends inside ", 0), 0u) << c.songs.back().cut;
    for (size_t k = 0; k + 1 < c.songs.size(); ++k) EXPECT_EQ(c.songs[k].smf, whole.songs[k].smf);
  }
  EXPECT_EQ(songsBefore, 2u);
  Bytes longer = piece;
  Append(longer, Bytes{'F', 'O', 'R', 'M', 0, 0});
  const Found f = ProbeAndConvert(MusicFormat::Xmi, longer, 0);
  EXPECT_EQ(f.probe.readLength, piece.size());
  EXPECT_TRUE(f.conversion.Converted());
  EXPECT_EQ(f.conversion.extent, piece.size());
}

// --- Real data ---

const char* const MidiSfx = "exult/usr/share/games/exult/midisfx.flx";

TEST(XmiRealData, ExultSoundEffectsConvertExactly) {
  const Bytes data = Ref::DataFile(MidiSfx);
  if (data.empty()) GTEST_SKIP() << Ref::MissingData(MidiSfx);
  size_t pieces = 0;
  size_t songs = 0;
  double seconds = 0;
  double longest = 0;
  size_t next = 0;  // the end of the last piece converted
  for (size_t at : Ref::Occurrences(data, "FORM")) {
    if (at < next) {
      // A song form inside a piece is a piece on its own as well, and
      // gives the same song.
      const Found inner = ProbeAndConvert(MusicFormat::Xmi, data, at);
      EXPECT_TRUE(inner.conversion.Converted()) << at << ": " << inner.conversion.problem;
      continue;
    }
    const Found f = ProbeAndConvert(MusicFormat::Xmi, data, at);
    ASSERT_TRUE(f.conversion.Converted()) << "offset " << at << ": " << f.conversion.problem;
    ++pieces;
    EXPECT_EQ(f.probe.readLength, f.conversion.extent);
    next = at + static_cast<size_t>(f.conversion.extent);
    for (const SmfEvents::Reading& r : ExpectMatchesReference(
             data.data() + at, static_cast<size_t>(f.conversion.extent), f.conversion)) {
      ++songs;
      seconds += r.endSeconds;
      longest = std::max(longest, r.endSeconds);
    }
  }
  std::printf("[ figures  ] midisfx.flx: %zu pieces, %zu songs, %.2f s in all, longest %.2f s\n",
              pieces, songs, seconds, longest);
  EXPECT_EQ(pieces, 135u);
  EXPECT_EQ(songs, 135u);
}

TEST(XmiRealData, FilesWhoseFormIsNoXmiHoldNoPiece) {
  const char* const files[] = {
      "libwildmidi2/usr/lib/x86_64-linux-gnu/libWildMidi.so.2.1.0",
      "d1x-rebirth/usr/games/d1x-rebirth",
      "exult/usr/share/games/exult/exult.flx",
      "doom-wad-shareware/usr/share/games/doom/doom1.wad",
  };
  for (const char* file : files) {
    const Bytes data = Ref::DataFile(file);
    if (data.empty()) {
      GTEST_SKIP() << Ref::MissingData(file);
    }
    const std::vector<size_t> at = Ref::Occurrences(data, "FORM");
    std::printf("[ figures  ] %s: %zu signatures\n", file, at.size());
    for (size_t a : at) {
      const Found f = ProbeAndConvert(MusicFormat::Xmi, data, a);
      EXPECT_FALSE(f.probe.plausible) << file << " at " << a;
      EXPECT_FALSE(f.conversion.Converted()) << file << " at " << a;
    }
  }
}

}  // namespace
