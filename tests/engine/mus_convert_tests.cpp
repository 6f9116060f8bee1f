// Tests of the MUS probe and converter: small pieces of our own for each
// mapping and each way a piece can be broken, doom1.wad's 13 songs held
// against a reference decoding of their sources, and programs that hold
// "MUS" 1A without any music.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/mus.h"
#include "tests/support/game_music_check.h"
#include "tests/support/music_pieces.h"
#include "tests/support/music_reference.h"
#include "tests/support/smf_events.h"

namespace {

using namespace MusicPieces;
namespace Ref = MusicReference;

// Converts a whole piece, checks that it gives one song that the verdict
// takes for complete, and reads the song back.
SmfEvents::Reading ConvertWhole(const Bytes& piece) {
  const Conversion c = ConvertMus(piece.data(), piece.size());
  EXPECT_TRUE(c.Converted()) << c.problem;
  EXPECT_EQ(c.extent, piece.size());
  EXPECT_EQ(c.songs.size(), 1u);
  if (!c.Converted() || c.songs.size() != 1) return {};
  const Judgement j = JudgeMidi(c.songs[0].smf.data(), c.songs[0].smf.size());
  EXPECT_EQ(j.verdict, Verdict::Complete) << j.reason;
  SmfEvents::Reading r = SmfEvents::Read(c.songs[0].smf);
  EXPECT_TRUE(r.ok) << r.why;
  EXPECT_EQ(r.format, 0);
  EXPECT_EQ(r.division, 70);
  EXPECT_EQ(r.tempoEvents, 1u);
  return r;
}

void ExpectMatchesReference(const Bytes& piece) {
  // Goes through ConvertWhole, so the extent, the verdict and the clock are checked here too. The
  // reference decodes the source bytes, not the song, and Compare answers with an empty text when
  // both agree.
  const SmfEvents::Reading r = ConvertWhole(piece);
  EXPECT_EQ(Ref::Compare(Ref::DecodeMus(piece.data(), piece.size()), r, Ref::MusTicksPerSecond),
            "");
}

std::vector<uint8_t> SongOf(const Bytes& piece) {
  const Conversion c = ConvertMus(piece.data(), piece.size());
  return c.songs.empty() ? std::vector<uint8_t>{} : c.songs[0].smf;
}

// The bytes of the converted song's track from its first channel event on:
// tempo (7 bytes after its delta) is first.
bool Holds(const std::vector<uint8_t>& song, const Bytes& run) {
  // Searches the whole song, its headers included, so a run should be long enough to be found
  // nowhere else. Callers put the delta of 0 in front of the event for that, which also pins its
  // time.
  return std::search(song.begin(), song.end(), run.begin(), run.end()) != song.end();
}

TEST(MusConvert, EachSourceChannelHasAChannelOfItsOwn) {
  // Percussion on 9; the others in order around it.
  const int want[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 9};
  MusPiece piece;
  // The top bit of the key byte says that a volume follows, here 100. The delay of 1 comes after
  // its event, so the note of channel 0 sounds at tick 0 and that of channel 15 at tick 15.
  for (int ch = 0; ch < 16; ++ch) Append(piece.score, MusEvent(1, ch, {0x80 | 60, 100}, 1));
  Append(piece.score, MusEnd());
  const SmfEvents::Reading r = ConvertWhole(piece.Build());
  ASSERT_EQ(r.events.size(), 16u);
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_TRUE(r.events[static_cast<size_t>(ch)].IsNoteOn());
    // Channels 0 to 8 keep their number, 9 to 14 move up by one to leave MIDI's percussion channel
    // free, and 15 takes that channel: MUS channel 9 becomes 10 and 14 becomes 15.
    EXPECT_EQ(r.events[static_cast<size_t>(ch)].Channel(), want[ch]) << "MUS channel " << ch;
    EXPECT_NEAR(r.events[static_cast<size_t>(ch)].seconds, ch / 140.0, 1e-9);
  }
}

// One MUS event and the MIDI bytes it must become. Controller 0 is the odd one, since it turns
// into a program change of two bytes and not a control change of three.
struct ControllerCase {
  int type;  // 3: system event, 4: controller
  int number;
  // Used for type 4 only; a system event has no value in the score, and its MIDI controller is
  // written with 0. Values above 127 do not fit a MIDI data byte and are held to 127, as the case
  // of volume 200 shows.
  int value;
  Bytes midi;  // on MUS channel 1, MIDI channel 1
};

TEST(MusConvert, ControllersAndSystemEventsBecomeTheirMidiEvents) {
  const ControllerCase cases[] = {
      {4, 0, 33, {0xC1, 33}},
      {4, 1, 2, {0xB1, 0, 2}},
      {4, 2, 3, {0xB1, 1, 3}},
      {4, 3, 100, {0xB1, 7, 100}},
      {4, 4, 64, {0xB1, 10, 64}},
      {4, 5, 90, {0xB1, 11, 90}},
      {4, 6, 40, {0xB1, 91, 40}},
      {4, 7, 41, {0xB1, 93, 41}},
      {4, 8, 127, {0xB1, 64, 127}},
      {4, 9, 1, {0xB1, 67, 1}},
      {4, 3, 200, {0xB1, 7, 127}},
      {3, 10, 0, {0xB1, 120, 0}},
      {3, 11, 0, {0xB1, 123, 0}},
      {3, 12, 0, {0xB1, 126, 0}},
      {3, 13, 0, {0xB1, 127, 0}},
      {3, 14, 0, {0xB1, 121, 0}},
      // Past 127: a program keeps its low seven bits, a value is 127.
      {4, 0, 130, {0xC1, 2}},
      {4, 0, 255, {0xC1, 127}},
      {4, 4, 128, {0xB1, 10, 127}},
  };
  for (const ControllerCase& c : cases) {
    MusPiece piece;
    if (c.type == 4) {
      Append(piece.score, MusEvent(4, 1, {c.number, c.value}, 0));
    } else {
      Append(piece.score, MusEvent(3, 1, {c.number}, 0));
    }
    Append(piece.score, MusEnd());
    const Bytes bytes = piece.Build();
    // After the tempo event (00 FF 51 03 xx xx xx), a delta of 0 and the event.
    Bytes run = {0x00};
    Append(run, c.midi);
    EXPECT_TRUE(Holds(SongOf(bytes), run)) << "type " << c.type << " number " << c.number;
    ExpectMatchesReference(bytes);
  }
}

// MUS has 8 bits of pitch and MIDI 14, so the wheel is multiplied by 64. 0x81 gives 129 * 64 =
// 8256, which is 64 * 128 + 64: both data bytes are 0x40. Without the low bit it would sound like
// 0x80, the centre.
TEST(MusConvert, PitchWheelKeepsItsLowBit) {
  struct {
    int wheel;
    uint8_t lsb, msb;
  } const cases[] = {
      {0x00, 0, 0}, {0x80, 0, 0x40}, {0x81, 0x40, 0x40}, {0xFF, 0x40, 0x7F}, {0x01, 0x40, 0}};
  for (const auto& c : cases) {
    MusPiece piece;
    Append(piece.score, MusEvent(2, 0, {c.wheel}, 0));
    Append(piece.score, MusEnd());
    EXPECT_TRUE(Holds(SongOf(piece.Build()), {0x00, 0xE0, c.lsb, c.msb})) << c.wheel;
    ExpectMatchesReference(piece.Build());
  }
}

// The last volume is kept for each channel apart and begins at 127. Key 65 on channel 0 comes
// after the volume of 50 on channel 1 and must still take 90.
TEST(MusConvert, NoteWithoutVolumeTakesItsChannelsLast) {
  MusPiece piece;
  Append(piece.score, MusEvent(1, 0, {60}, 10));         // 127: no volume yet
  Append(piece.score, MusEvent(1, 0, {0x80 | 62, 90}));  // 90
  Append(piece.score, MusEvent(1, 1, {64}, 10));         // channel 1 still 127
  Append(piece.score, MusEvent(1, 1, {0x80 | 66, 50}));  // 50 on channel 1 alone
  Append(piece.score, MusEvent(1, 0, {65}, 10));         // 90 again
  Append(piece.score, MusEvent(0, 0, {60}));
  Append(piece.score, MusEvent(0, 0, {62}));
  Append(piece.score, MusEvent(0, 1, {64}));
  Append(piece.score, MusEvent(0, 1, {66}));
  Append(piece.score, MusEvent(0, 0, {65}, 5));
  Append(piece.score, MusEnd());
  const SmfEvents::Reading r = ConvertWhole(piece.Build());
  std::vector<int> velocities;
  for (const auto& e : r.events) {
    // Only note-ons count here, in the order of the song; the releases are events too and have no
    // volume in the source.
    if (e.IsNoteOn()) velocities.push_back(e.data2);
  }
  EXPECT_EQ(velocities, (std::vector<int>{127, 90, 127, 50, 90}));
  ExpectMatchesReference(piece.Build());
  // The delays add up to 10 + 10 + 10 + 5 = 35 ticks, a quarter of a second. The 5 after the last
  // release count, so the song ends later than its last note.
  EXPECT_NEAR(r.endSeconds, 35 / 140.0, 1e-9);
}

// A note's volume past 127 keeps its low seven bits, as the engines'
// converter writes it: 128 is a note-on of velocity 0, which ends the key.
TEST(MusConvert, VolumesPast127KeepTheirLowSevenBits) {
  const int volumes[][2] = {{200, 72}, {255, 127}, {129, 1}, {128, 0}};
  for (const auto& [volume, velocity] : volumes) {
    MusPiece piece;
    Append(piece.score, MusEvent(1, 2, {0x80 | 60, volume}, 10));
    Append(piece.score, MusEvent(1, 2, {61}, 10));  // the channel's last volume again
    Append(piece.score, MusEvent(0, 2, {60}));
    Append(piece.score, MusEvent(0, 2, {61}, 5));
    Append(piece.score, MusEnd());
    const Bytes bytes = piece.Build();
    EXPECT_TRUE(Holds(SongOf(bytes), {0x00, 0x92, 60, static_cast<uint8_t>(velocity)})) << volume;
    EXPECT_TRUE(Holds(SongOf(bytes), {0x0A, 0x92, 61, static_cast<uint8_t>(velocity)})) << volume;
    ExpectMatchesReference(bytes);
  }
}

// Each byte of a delay holds 7 bits. 140 is 1 * 128 + 12 and 8400 is 65 * 128 + 80, two bytes
// each, while 0x1FFFFF fills all 21 bits of three bytes.
TEST(MusConvert, DelaysOfSeveralBytesTimeTheSong) {
  MusPiece piece;
  Append(piece.score, MusEvent(1, 0, {0x80 | 60, 100}, 140));       // two bytes: 1 s
  Append(piece.score, MusEvent(0, 0, {60}, 140 * 60));              // one minute
  Append(piece.score, MusEvent(1, 15, {0x80 | 36, 80}, 0x1FFFFF));  // three bytes
  Append(piece.score, MusEvent(0, 15, {36}));
  Append(piece.score, MusEnd());
  const SmfEvents::Reading r = ConvertWhole(piece.Build());
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_NEAR(r.events[1].seconds, 1.0, 1e-9);
  EXPECT_NEAR(r.events[2].seconds, 61.0, 1e-9);
  // This time is near 15,000 seconds, so the tolerance is wider than for the short times above.
  EXPECT_NEAR(r.events[3].seconds, 61.0 + 0x1FFFFF / 140.0, 1e-6);
  ExpectMatchesReference(piece.Build());
}

TEST(MusConvert, BytesAfterTheScoreEndAreOfThePiece) {
  // A score length that counts padding after the score end.
  MusPiece piece;
  Append(piece.score, MusEvent(1, 0, {0x80 | 60, 100}, 7));
  Append(piece.score, MusEnd());
  // Read as events, these zeros would be a release of key 0 and then a release without its key.
  // The piece converts only if reading stops at the score end, yet ConvertWhole expects an extent
  // that counts them.
  Append(piece.score, {0, 0, 0});
  const Bytes bytes = piece.Build();
  const SmfEvents::Reading r = ConvertWhole(bytes);
  EXPECT_NEAR(r.endSeconds, 7 / 140.0, 1e-9);
}

// A piece whose header or score is broken in one way.
struct BrokenCase {
  const char* name;
  Bytes bytes;
  bool probeTakesIt;  // the header passes; only the conversion can tell
  // The score breaks off after a note: the song is written up to there, cut.
  bool cut = false;
};

// Takes its bytes by value, so the good piece stays as it was for the next case. It overwrites and
// never grows them: the caller must keep the last value inside the piece, as nothing here checks
// it.
Bytes Patched(Bytes bytes, size_t at, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) bytes[at++] = v;
  return bytes;
}

std::vector<BrokenCase> BrokenCases() {
  MusPiece good;
  Append(good.score, MusEvent(1, 0, {0x80 | 60, 100}, 10));
  Append(good.score, MusEvent(0, 0, {60}, 10));
  Append(good.score, MusEnd());
  const Bytes ok = good.Build();  // score at 20
  std::vector<BrokenCase> cases;
  cases.push_back({"signature alone", {'M', 'U', 'S', 0x1A}, false});
  cases.push_back({"header cut", Bytes(ok.begin(), ok.begin() + 15), false});
  cases.push_back({"score start past the instruments", Patched(ok, 6, {22, 0}), false});
  cases.push_back({"score start before the instruments", Patched(ok, 6, {18, 0}), false});
  cases.push_back({"17 channels", Patched(ok, 8, {9, 0, 8, 0}), false});
  cases.push_back({"reserved word set", Patched(ok, 14, {0, 1}), false});
  cases.push_back({"instrument past 255", Patched(ok, 16, {0, 1}), false});
  cases.push_back({"huge instrument count", Patched(ok, 12, {0xFF, 0xFF}), false});
  cases.push_back({"empty score", Patched(ok, 4, {0, 0}), false});
  // The input ends before the score begins.
  cases.push_back({"input ends inside the instruments", Bytes(ok.begin(), ok.begin() + 18), false});
  cases.push_back({"input ends at the score", Bytes(ok.begin(), ok.begin() + 20), false});
  // The score's length claims more than the input holds: the input ends
  // inside the piece, which is cut, as a Standard MIDI File the input cuts.
  cases.push_back({"score length past the data", Patched(ok, 4, {0xFF, 0xFF}), true, true});
  cases.push_back({"score one byte past the data", Patched(ok, 4, {9, 0}), true, true});
  // The header passes, the score does not.
  cases.push_back({"no score end", Patched(ok, 27, {0x10}), true, true});
  cases.push_back({"measure end", Patched(ok, 27, {0x50}), true, true});
  cases.push_back({"event type 7", Patched(ok, 20, {0xF0}), true});
  cases.push_back({"system event 9", Patched(ok, 20, {0xB0, 9, 10}), true});
  cases.push_back({"controller 10", Patched(ok, 20, {0xC0, 10, 10}), true});
  cases.push_back(
      {"score ends inside a delay", Patched(ok, 24, {0x80, 60, 0x80, 0x80}), true, true});
  {
    MusPiece p;
    Append(p.score, MusEvent(1, 0, {60}));
    p.score.back() = 0x80 | 60;  // a volume that the score has no room for
    cases.push_back({"score ends inside an event", p.Build(), true});
  }
  {
    MusPiece p;
    Append(p.score, {0x90, 60, 0x81, 0x81, 0x81, 0x81, 0x01});
    Append(p.score, MusEnd());
    cases.push_back({"delay of five bytes", p.Build(), true, true});
  }
  {
    MusPiece p;  // two delays of 2^28 - 1 ticks: longer than a song may last
    Append(p.score, MusEvent(1, 0, {60}, 0x0FFFFFFF));
    Append(p.score, MusEvent(0, 0, {60}, 0x0FFFFFFF));
    Append(p.score, MusEnd());
    cases.push_back({"song of 2^29 ticks", p.Build(), true, true});
  }
  return cases;
}

TEST(MusConvert, RefusesEveryBrokenPieceAndCutsEveryScoreThatBreaksOff) {
  for (const BrokenCase& c : BrokenCases()) {
    SCOPED_TRACE(c.name);
    const Found f = ProbeAndConvert(MusicFormat::Mus, c.bytes, 0);
    EXPECT_EQ(f.probe.plausible, c.probeTakesIt);
    const Conversion conv = ConvertMus(c.bytes.data(), c.bytes.size());
    if (c.cut) {
      GameMusic::ExpectCut(conv);
    } else {
      GameMusic::ExpectRefused(conv);
    }
  }
}

// The input ends anywhere inside a piece: before its score, or before the
// score's first whole note, it is refused; else what the input holds is
// written, cut, with every whole note before the input's end.
TEST(MusConvert, CutPieceIsWrittenUpToWhereTheInputEnds) {
  MusPiece piece;
  // Each note 4 bytes: the event, its key with the volume bit, the volume,
  // the delay.
  for (int k = 0; k < 20; ++k) Append(piece.score, MusEvent(1, k % 4, {0x80 | (40 + k), 90}, 3));
  Append(piece.score, MusEnd());
  const Bytes bytes = piece.Build();
  const size_t scoreAt = 16 + 2 * piece.instruments.size();
  const PieceProbe whole = ProbeMus(bytes.data(), bytes.size(), bytes.size());
  ASSERT_TRUE(whole.plausible);
  EXPECT_EQ(whole.readLength, bytes.size());
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const PieceProbe probe = ProbeMus(bytes.data(), std::min<size_t>(n, ProbeBytes), n);
    EXPECT_EQ(probe.plausible, n > scoreAt);
    if (probe.plausible) {
      EXPECT_EQ(probe.readLength, n);
    }
    const Conversion c = ConvertMus(bytes.data(), n);
    // A note is whole with its volume: its delay may be what is cut.
    const size_t notes = n < scoreAt + 3 ? 0 : std::min<size_t>((n - scoreAt - 3) / 4 + 1, 20);
    if (notes == 0) {
      GameMusic::ExpectRefused(c);
      continue;
    }
    GameMusic::ExpectCut(c);
    ASSERT_EQ(c.songs.size(), 1u);
    EXPECT_EQ(c.extent, n);
    EXPECT_EQ(c.songs[0].cut,
              "the input ends inside the score: " + std::to_string(bytes.size() - n) + " of its " +
                  std::to_string(piece.score.size()) + " bytes missing");
    const SmfEvents::Reading r = SmfEvents::Read(c.songs[0].smf);
    size_t heard = 0;
    for (const SmfEvents::ChannelEvent& e : r.events) heard += e.IsNoteOn() ? 1u : 0u;
    EXPECT_EQ(heard, notes);
  }
  // Bytes after the piece are not of it.
  Bytes longer = bytes;
  Append(longer, {'M', 'U', 'S', 0x1A, 1, 2, 3});
  const Found f = ProbeAndConvert(MusicFormat::Mus, longer, 0);
  EXPECT_EQ(f.probe.readLength, bytes.size());
  EXPECT_TRUE(f.conversion.Converted());
  EXPECT_EQ(f.conversion.extent, bytes.size());
  EXPECT_EQ(f.conversion.songs[0].cut, "");
}

// --- doom1.wad ---

struct Lump {
  std::string name;
  size_t offset;
  size_t size;
};

// Reads the WAD's directory: the header has the count of lumps at 4 and the directory's offset at
// 8, and each entry of 16 bytes holds offset, size and a name of 8. The data must have at least
// the 12 header bytes, which are read unchecked.
std::vector<Lump> WadLumps(const Bytes& wad) {
  auto u32 = [&](size_t at) {
    // Little-endian. Each byte is widened to 32 unsigned bits before its shift, as a top byte of
    // 0x80 or more would otherwise be shifted into the sign of an int.
    return static_cast<size_t>(uint32_t{wad[at]} | uint32_t{wad[at + 1]} << 8 |
                               uint32_t{wad[at + 2]} << 16 | uint32_t{wad[at + 3]} << 24);
  };
  std::vector<Lump> lumps;
  const size_t count = u32(4);
  const size_t directory = u32(8);
  // An entry counts only if all its 16 bytes lie in the data, so a directory that is cut short
  // gives fewer lumps and no read past the end.
  for (size_t k = 0; k < count && directory + 16 * k + 16 <= wad.size(); ++k) {
    const size_t at = directory + 16 * k;
    const char* name = reinterpret_cast<const char*>(wad.data() + at + 8);
    // Short names are filled up with zeros, but a name of eight letters has no zero after it, so
    // its length is limited to 8.
    lumps.push_back({std::string(name, strnlen(name, 8)), u32(at), u32(at + 4)});
  }
  return lumps;
}

const char* const DoomWad = "doom-wad-shareware/usr/share/games/doom/doom1.wad";

TEST(MusRealData, DoomSongsConvertExactlyAndNothingElseDoes) {
  const Bytes wad = Ref::DataFile(DoomWad);
  if (wad.empty()) GTEST_SKIP() << Ref::MissingData(DoomWad);
  std::map<size_t, Lump> songLumps;
  for (const Lump& lump : WadLumps(wad)) {
    if (lump.name.rfind("D_", 0) == 0) songLumps[lump.offset] = lump;
  }
  ASSERT_EQ(songLumps.size(), 13u);
  size_t converted = 0;
  for (size_t at : Ref::Occurrences(wad, std::string("MUS\x1A", 4))) {
    const Found f = ProbeAndConvert(MusicFormat::Mus, wad, at);
    const auto lump = songLumps.find(at);
    if (lump == songLumps.end()) {
      EXPECT_FALSE(f.conversion.Converted()) << "offset " << at;
      continue;
    }
    SCOPED_TRACE(lump->second.name);
    ASSERT_TRUE(f.conversion.Converted()) << f.conversion.problem;
    ++converted;
    EXPECT_EQ(f.probe.readLength, lump->second.size);
    EXPECT_EQ(f.conversion.extent, lump->second.size);
    ASSERT_EQ(f.conversion.songs.size(), 1u);
    const std::vector<uint8_t>& song = f.conversion.songs[0].smf;
    EXPECT_EQ(JudgeMidi(song.data(), song.size()).verdict, Verdict::Complete);
    const SmfEvents::Reading r = SmfEvents::Read(song);
    EXPECT_EQ(
        Ref::Compare(Ref::DecodeMus(wad.data() + at, lump->second.size), r, Ref::MusTicksPerSecond),
        "");
    std::printf("[ figures  ] %-8s %6zu bytes -> %6zu bytes of SMF, %7.2f s, %zu events\n",
                lump->second.name.c_str(), lump->second.size, song.size(), r.endSeconds,
                r.events.size());
    if (lump->second.name == "D_E1M1") {
      EXPECT_NEAR(r.endSeconds, 96.0, 0.05);
    }
  }
  EXPECT_EQ(converted, 13u);
}

// Files that hold the signature in code or data and no MUS piece at all.
TEST(MusRealData, ProgramsThatNameTheFormatHoldNoPiece) {
  const char* const files[] = {
      "libwildmidi2/usr/lib/x86_64-linux-gnu/libWildMidi.so.2.1.0",
      "d1x-rebirth/usr/games/d1x-rebirth",
      "exult/usr/share/games/exult/exult.flx",
  };
  for (const char* file : files) {
    const Bytes data = Ref::DataFile(file);
    if (data.empty()) {
      GTEST_SKIP() << Ref::MissingData(file);
    }
    const std::vector<size_t> at = Ref::Occurrences(data, std::string("MUS\x1A", 4));
    std::printf("[ figures  ] %s: %zu signatures\n", file, at.size());
    for (size_t a : at) {
      const Found f = ProbeAndConvert(MusicFormat::Mus, data, a);
      EXPECT_FALSE(f.probe.plausible) << file << " at " << a;
      EXPECT_FALSE(f.conversion.Converted()) << file << " at " << a;
    }
  }
}

}  // namespace
