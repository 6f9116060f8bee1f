// The converting run on the engine's layers alone: pieces of the other
// formats among Standard MIDI Files in one input, found in input order and
// numbered with them; nothing inside a piece or inside a file is looked at;
// pieces at every position around a block's end; the passes over runs of
// blocks finding what the walk finds; inputs dense in signatures that are
// no piece; and a run without the host word, which takes no piece at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/piece_signatures.h"
#include "engine/run_driver.h"
#include "formats/midi_verdict.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/game_music_compose.h"
#include "tests/support/music_pieces.h"
#include "tests/support/observers.h"
#include "tests/support/smf_chunks.h"

namespace {

using MusicPieces::MusEnd;
using MusicPieces::MusEvent;
using MusicPieces::MusPiece;

Bytes Mus(int notes, int seed) {
  MusPiece mus;
  for (int k = 0; k < notes; ++k) {
    Append(mus.score, MusEvent(1, k % 3, {0x80 | (40 + (seed + k) % 40), 90}, 35));
    Append(mus.score, MusEvent(0, k % 3, {40 + (seed + k) % 40}));
  }
  Append(mus.score, MusEnd());
  return mus.Build();
}

Bytes Xmi(int songs) {
  std::vector<Bytes> forms;
  for (int s = 0; s < songs; ++s) {
    Bytes events = MusicPieces::XmiNote(s % 4, 60 + s, 100, 60);
    Append(events, MusicPieces::XmiDelay(120));
    Append(events, MusicPieces::XmiEnd());
    forms.push_back(MusicPieces::XmiSong(events));
  }
  return MusicPieces::XmiPiece(forms);
}

struct Outcome {
  std::vector<std::string> names;
  std::vector<std::string> bytes;
  std::vector<MusicFormat> formats;
  std::vector<int64_t> offsets;
  uint64_t found = 0;
  int64_t budgetSpentAt = -1;
  uint64_t refused = 0;
};

Outcome Extract(const Bytes& input, bool convert, bool fastPath, ScanPath path = BestScanPath()) {
  TempDir dir;
  dir.MakeDir("OUT");
  dir.Write("IN.DAT", input);
  FakeClock clock;
  RunSettings settings;
  SetInDatToOut(settings);
  DosServices dos(MakeDrives({{'C', dir.path().string()}}), {}, clock);
  RecordingObserver observer;
  ExtractRun run(settings, {.keep = true, .convert = convert, .fastPath = fastPath}, dos, observer);
  run.extract.scanPath = path;
  EXPECT_EQ(ExtractAll(run), RunEnd::Completed);
  Outcome out;
  out.found = run.extract.foundCount;
  out.budgetSpentAt = run.finds.budgetSpentAt;
  out.refused = run.finds.refusedCount;
  out.names = ListNames(dir / "OUT");
  for (const std::string& name : out.names) out.bytes.push_back(ReadFileBytes(dir / "OUT" / name));
  for (const WrittenFile& file : run.finds.files) {
    out.formats.push_back(file.format);
    out.offsets.push_back(file.offset);
  }
  return out;
}

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ConvertRun, PiecesAndFilesInInputOrderEachSongAFileOfItsOwn) {
  const Bytes song = Song(1, 2, 20, 4);
  const Bytes mus = Mus(8, 1);
  const Bytes xmi = Xmi(3);
  const Bytes input = Join({Filler(700, 1), mus, Filler(30, 2), song, Filler(5, 3), xmi,
                            Filler(2000, 4), song, Filler(9, 5)});
  for (const bool fastPath : {false, true}) {
    SCOPED_TRACE(fastPath ? "passing runs of blocks" : "block by block");
    const Outcome run = Extract(input, true, fastPath);
    ASSERT_EQ(run.names.size(), 6u);
    EXPECT_EQ(run.found, 6u);
    EXPECT_EQ(run.formats,
              (std::vector<MusicFormat>{MusicFormat::Mus, MusicFormat::Smf, MusicFormat::Xmi,
                                        MusicFormat::Xmi, MusicFormat::Xmi, MusicFormat::Smf}));
    const int64_t xmiAt = static_cast<int64_t>(700 + mus.size() + 30 + song.size() + 5);
    EXPECT_EQ(run.offsets,
              (std::vector<int64_t>{700, static_cast<int64_t>(730 + mus.size()), xmiAt, xmiAt,
                                    xmiAt, xmiAt + static_cast<int64_t>(xmi.size()) + 2000}));
    EXPECT_EQ(run.bytes[1], Text(song));
    EXPECT_EQ(run.bytes[5], Text(song));
    for (size_t k : {size_t{0}, size_t{2}, size_t{3}, size_t{4}}) {
      const std::string& smf = run.bytes[k];
      EXPECT_EQ(JudgeMidi(reinterpret_cast<const uint8_t*>(smf.data()), smf.size()).verdict,
                Verdict::Complete);
    }
  }
}

// A CMF piece whose remarks offset points past a Standard MIDI File right
// after it: the piece ends with its music, so the file after it is found as
// it is without --convert.
TEST(ConvertRun, ACmfPieceDoesNotSwallowTheFileAfterIt) {
  GameMusic::Score score;
  score.ticksPerSecond = 96;
  score.ticksPerQuarter = 48;
  score.tracks = {GameMusic::Track{{GameMusic::Note(0, 0, 60, 100, 48)}, 96}};
  Bytes cmf = GameMusic::ComposeCmf(score, {.remarks = "Remarks"});
  const Bytes song = Song(0, 1, 10, 6);
  // The remarks, the last thing of the piece, pointed at the song's end.
  const size_t remarks = cmf.size() + 12 + song.size() - 2;
  GameMusic::PutLe(cmf, 0x12, remarks, 2);
  const Bytes input = Join({cmf, Filler(12, 1), song, Filler(300, 2)});
  for (const bool fastPath : {false, true}) {
    SCOPED_TRACE(fastPath ? "passing runs of blocks" : "block by block");
    const Outcome converting = Extract(input, true, fastPath);
    EXPECT_EQ(converting.formats, (std::vector<MusicFormat>{MusicFormat::Cmf, MusicFormat::Smf}));
    ASSERT_EQ(converting.bytes.size(), 2u);
    EXPECT_EQ(converting.bytes[1], Text(song));
    const Outcome plain = Extract(input, false, fastPath);
    EXPECT_EQ(plain.bytes, std::vector<std::string>{Text(song)});
  }
}

// A CMF header that passes its probe, its music broken at its first byte:
// no song, and an attempt that costs the budget.
Bytes BrokenCmf() {
  Bytes cmf(512, 0);
  const char head[] = "CTMF\x01\x01";
  std::copy(head, head + 6, cmf.begin());
  GameMusic::PutLe(cmf, 0x06, 0x28, 2);
  GameMusic::PutLe(cmf, 0x08, 0x28, 2);
  GameMusic::PutLe(cmf, 0x0A, 48, 2);
  GameMusic::PutLe(cmf, 0x0C, 96, 2);
  return cmf;
}

// An input of plausible headers that convert to nothing spends the run's
// budget: from there no piece is tried, and the run says where; an input of
// many real pieces, however small, converts every one.
TEST(ConvertRun, HeadersThatConvertToNothingSpendABudgetRealPiecesDoNot) {
  Bytes hostile;
  for (int k = 0; k < 1200; ++k) Append(hostile, BrokenCmf());
  Append(hostile, Mus(4, 5));
  for (const bool fastPath : {false, true}) {
    SCOPED_TRACE(fastPath ? "passing runs of blocks" : "block by block");
    const Outcome run = Extract(hostile, true, fastPath);
    EXPECT_GT(run.budgetSpentAt, 0);
    EXPECT_LT(run.budgetSpentAt, static_cast<int64_t>(hostile.size()));
    EXPECT_LT(run.refused, 1200u);
    // The MUS piece after the headers was never tried.
    EXPECT_TRUE(run.names.empty());
  }
  Bytes many;
  for (int k = 0; k < 3000; ++k) Append(many, Mus(1, k));
  const Outcome run = Extract(many, true, true);
  EXPECT_EQ(run.budgetSpentAt, -1);
  EXPECT_EQ(run.names.size(), 3000u);
}

// A piece whose header states a large extent (an XMI song of 400 KB) in an
// input little larger is read whole at once, and written: no attempt at a
// part of it is refused and charged.
TEST(ConvertRun, ALargePieceWhoseHeaderStatesItsExtentIsWritten) {
  Bytes events;
  for (int k = 0; k < 80000; ++k) {
    Append(events, MusicPieces::XmiNote(k % 9, 40 + k % 40, 90, 5));
    Append(events, MusicPieces::XmiDelay(3));
  }
  Append(events, MusicPieces::XmiEnd());
  const Bytes xmi = MusicPieces::XmiPiece({MusicPieces::XmiSong(events)});
  ASSERT_GT(xmi.size(), size_t{400000});
  const Outcome run = Extract(Join({Filler(100, 1), xmi, Filler(100, 2)}), true, true);
  EXPECT_EQ(run.budgetSpentAt, -1);
  EXPECT_EQ(run.formats, std::vector<MusicFormat>{MusicFormat::Xmi});
}

TEST(ConvertRun, WithoutTheHostWordNothingButStandardMidiFilesIsTaken) {
  const Bytes song = Song(0, 1, 10, 5);
  const Bytes input = Join({Filler(100, 1), Mus(4, 2), song, Xmi(2), Filler(100, 2)});
  for (const bool fastPath : {false, true}) {
    const Outcome run = Extract(input, false, fastPath);
    EXPECT_EQ(run.bytes, std::vector<std::string>{Text(song)});
  }
}

TEST(ConvertRun, NoPieceIsLookedForInsideAFileNorAFileInsideAPiece) {
  // A MUS piece inside a song's text event, and a song inside a MUS
  // piece's padding after its end event (the score length runs on over it).
  const Bytes mus = Mus(3, 7);
  Bytes carrier = Song(0, 1, 5, 8, true);
  Bytes withPiece = Join({Bytes(carrier.begin(), carrier.begin() + 30), mus,
                          Bytes(carrier.begin() + 30, carrier.end())});
  // The song's length fields no longer match, which the detector never reads.
  MusPiece padded;
  padded.score = Join({MusEvent(1, 0, {0x80 | 60, 90}, 20), MusEvent(0, 0, {60}), MusEnd()});
  const Bytes inner = Song(0, 1, 4, 9);
  Append(padded.score, inner);
  const Bytes input =
      Join({Filler(200, 1), withPiece, Filler(300, 2), padded.Build(), Filler(300, 3)});
  for (const bool fastPath : {false, true}) {
    const Outcome run = Extract(input, true, fastPath);
    ASSERT_EQ(run.formats, (std::vector<MusicFormat>{MusicFormat::Smf, MusicFormat::Mus}));
    EXPECT_EQ(run.bytes[0], Text(withPiece).substr(0, run.bytes[0].size()));
  }
}

TEST(ConvertRun, APieceAtEveryPositionAroundABlocksEndIsFoundOnce) {
  const Bytes mus = Mus(5, 3);
  const Bytes hmiLike = {'H', 'M', 'I', '-', 'M', 'I', 'D', 'I'};  // no piece: refused
  for (size_t at = 490; at <= 530; ++at) {
    SCOPED_TRACE("piece at " + std::to_string(at));
    const Bytes input = Join({Filler(at, at), mus, hmiLike, Filler(1500, at + 1)});
    const Outcome walked = Extract(input, true, false);
    ASSERT_EQ(walked.formats, std::vector<MusicFormat>{MusicFormat::Mus});
    EXPECT_EQ(walked.offsets, std::vector<int64_t>{static_cast<int64_t>(at)});
    const Outcome passed = Extract(input, true, true);
    EXPECT_EQ(passed.bytes, walked.bytes);
    EXPECT_EQ(passed.offsets, walked.offsets);
  }
}

TEST(ConvertRun, SignaturesThatAreNoPieceCostNothingButTheirTest) {
  // Blocks full of "FORM" and "MUS" 1A, near misses of the strong
  // signatures, and a real piece after them: the piece alone is taken, on
  // every path and both walks.
  Bytes dense;
  for (int k = 0; k < 4000; ++k) {
    const char* unit = k % 3 == 0 ? "FORM" : k % 3 == 1 ? "MUS\x1A" : "CTMF";
    dense.insert(dense.end(), unit, unit + 4);
  }
  const Bytes mus = Mus(6, 4);
  const Bytes input = Join({dense, mus, dense});
  const Outcome reference = Extract(input, true, false, ScanPath::Plain);
  ASSERT_EQ(reference.formats, std::vector<MusicFormat>{MusicFormat::Mus});
  for (const ScanPath path : {ScanPath::Plain, ScanPath::Sse2, ScanPath::Avx2, ScanPath::Avx512}) {
    if (path > BestScanPath()) continue;
    for (const bool fastPath : {false, true}) {
      const Outcome run = Extract(input, true, fastPath, path);
      EXPECT_EQ(run.bytes, reference.bytes);
      EXPECT_EQ(run.offsets, reference.offsets);
    }
  }
}

// The strong signatures on every path against the step through every
// index, over random bytes dense in the signatures' own letters.
TEST(ConvertSignatures, EveryPathFindsTheFirstAsTheStepDoes) {
  MidiCompose::Random random(77);
  static constexpr uint8_t Letters[] = {'M', 'U', 'S', 0x1A, 'F', 'O', 'R', 'X', 'I', 'D',
                                        'H', '-', 'C', 'T',  0,   1,   'P', 'N', 'G', '0'};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(512 + PieceLookAhead);
    for (uint8_t& b : bytes) {
      b = random.Below(5) == 0 ? static_cast<uint8_t>(random.Below(256))
                               : Letters[random.Below(sizeof Letters)];
    }
    // Whole signatures now and then, at any index.
    static const std::string Whole[] = {
        std::string("MUS\x1A\x10\0\x20\0\x02\0\x00\0\x01\0\0\0", 16), "FORM\0\0\0\x20XDIR",
        "HMIMIDIP", "HMI-MIDISONG0615", std::string("CTMF\x01\x01", 6)};
    if (random.Below(2) == 0) {
      const std::string& w = Whole[random.Below(5)];
      const size_t at = random.Below(512);
      for (size_t k = 0; k < w.size() && at + k < bytes.size(); ++k) {
        bytes[at + k] = static_cast<uint8_t>(w[k]);
      }
    }
    const int from = static_cast<int>(random.Below(512));
    const int to = from + static_cast<int>(random.Below(static_cast<uint32_t>(512 - from)));
    PieceCandidate step;
    for (int i = from; i <= to && step.index < 0; ++i) {
      MusicFormat format;
      if (PieceSignatureAt(bytes.data() + i, format)) step = {i, format};
    }
    for (const ScanPath path :
         {ScanPath::Plain, ScanPath::Sse2, ScanPath::Avx2, ScanPath::Avx512}) {
      if (path > BestScanPath()) continue;
      const PieceCandidate found = FirstPieceCandidate(bytes.data(), from, to, path);
      ASSERT_EQ(found.index, step.index) << "round " << round;
      if (step.index >= 0) {
        ASSERT_EQ(found.format, step.format) << "round " << round;
      }
    }
  }
}

}  // namespace
