// The structural verdict on a written file: a table of small files (among
// them foreign bytes at every place they can stand), each judged whole and
// fed in pieces of several sizes, which must agree; and the order and names
// of the verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/midi_verdict.h"
#include "tests/support/smf_chunks.h"

namespace {

// Runs hand-built Standard MIDI Files through the judging code and compares both the verdict and
// the exact wording of its reason. Each table row becomes one parameterised test, which judges the
// bytes in one call, then walks them again in small pieces through one MidiWalk and judges that
// walk. The walk is the only state carried from piece to piece, so pieces must be fed in file
// order, and judging comes after the last one. Two further tests pin the order and names of the
// verdicts, and the search for later headers inside a stream, which also keeps its state between
// calls.
struct VerdictCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Bytes bytes;
  // True when the input itself stopped at the last of these bytes. Even a file whose declared
  // tracks are all present is then judged Cut, while a header already shown to be wrong stays
  // NotMidi.
  bool endedByInput;
  // One verdict for the whole file, even where several findings apply: a last track that is both
  // short of bytes and broken by foreign ones is Cut, not Damaged.
  Verdict verdict;
  // Compared to the letter. Several findings are joined with "; ", and a Complete file can still
  // have a reason, such as a track lacking its end-of-track event.
  std::string reason;
};

// The offsets and counts in the reasons follow from the sizes: a header takes 14 bytes and Track()
// 20, of which 8 are its chunk header. In ForeignBytesInsideTheLastTrack the second track's events
// therefore start at 14 + 20 + 8 = 42. The note-on fills 42 to 45, and the 0xF5 bytes from 46 on
// are read as a delta time. The fourth, at 49, still has its continuation bit set, more than a
// delta may have, so 49 is reported. Its 18 event bytes against a declared 12 leave the 6 bytes
// after the track.
const std::vector<VerdictCase>& VerdictCases() {
  // Built at the first call, so the table does not depend on the order in which globals of
  // different source files are initialised.
  static const std::vector<VerdictCase> cases = {
      {"FormatZeroSong", Song(0, 1, 30, 1), false, Verdict::Complete, ""},
      {"FormatOneSongWithTagsInItsText", Song(1, 5, 30, 2, true), false, Verdict::Complete, ""},
      {"FormatTwo", Join({Header(2, 2), Track(), Track()}), false, Verdict::Complete, ""},
      {"ChunkOfAnotherKindBetweenTracks",
       Join({Header(1, 2), Track(), Chunk("XFIH", Text("hello")), Track()}), false,
       Verdict::Complete, ""},
      {"HeaderLengthNotSix", Join({Header(1, 1, 7), Track()}), false, Verdict::NotMidi,
       "header length 7, not 6"},
      {"FormatAboveTwo", Join({Header(3, 1), Track()}), false, Verdict::NotMidi,
       "format 3, above 2"},
      {"NoTracksDeclared", Join({Header(1, 0), Track()}), false, Verdict::NotMidi,
       "no tracks declared"},
      // What the detector copies out of a compiled program that holds "MThd"
      // and a zero: machine code, up to the next FF 2F 00.
      {"MThdInsideMachineCode",
       {'M',  'T',  'h',  'd',  0x00, 0x48, 0x8B, 0x05, 0x12, 0x34, 0x00, 0x00,
        0xC3, 0x90, 0x55, 0x48, 0x89, 0xE5, 0xE8, 0x10, 0xFF, 0x2F, 0x00},
       false,
       Verdict::NotMidi,
       "header length 4754181, not 6"},
      {"MThdAndLengthSixInsideMachineCode",
       {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x48, 0x89, 0x30, 0x48, 0x8D, 0x35, 0x05, 0xC0,
        0xFF, 0x2F, 0x00},
       false,
       Verdict::NotMidi,
       "format 18569, above 2"},
      {"ThreeDeclaredTwoPresent", Join({Header(1, 3), Track(), Track()}), false, Verdict::Cut,
       "track 3 of 3 missing"},
      {"FiveDeclaredTwoPresent", Join({Header(1, 5), Track(), Track()}), false, Verdict::Cut,
       "tracks 3 to 5 of 5 missing"},
      {"ChunkLengthPastTheEnd", Join({Header(0, 1), Chunk("MTrk", Events(), 112)}), false,
       Verdict::Cut, "track 1 of 1: 100 bytes missing"},
      {"OneByteMissing", Join({Header(1, 2), Track(), Cut(Track(), 1)}), false, Verdict::Cut,
       "track 2 of 2: 1 byte missing"},
      {"ChunkHeaderCut", Join({Header(1, 2), Track(), Text("MTr")}), false, Verdict::Cut,
       "track 2 of 2: its chunk header lacks 5 bytes"},
      {"NoChunkAfterATrack", Join({Header(1, 2), Track(), Events(), Events()}), false,
       Verdict::Damaged,
       "1 of 2 tracks present, then 24 bytes that are no chunk, from file offset 34"},
      {"ChunkOfAnotherKindCut", Join({Header(1, 2), Track(), Chunk("XFIH", Text("12345"), 10)}),
       false, Verdict::Cut, "chunk \"XFIH\" after 1 of 2 tracks present: 5 bytes missing"},
      {"TenBytesAfterTheLastTrack", Join({Header(1, 2), Track(), Track(), Bytes(10, 0x20)}), false,
       Verdict::Extra, "10 bytes after track 2 of 2"},
      {"MoreTracksThanDeclared", Join({Header(1, 1), Track(), Track()}), false, Verdict::Extra,
       "20 bytes after track 1 of 1"},
      {"InputEndsInsideATrack", Cut(Song(1, 2, 30, 3), 30), true, Verdict::Cut,
       "track 2 of 2: 30 bytes missing; the input ends inside it"},
      {"InputEndsRightAfterAWholeFile", Song(0, 1, 10, 4), true, Verdict::Cut,
       "the input ends inside it"},
      {"InputEndsInsideTheHeader", Text(std::string("MThd\0\0\0", 7)), true, Verdict::Cut,
       "header lacks 7 bytes; the input ends inside it"},
      {"CutHeaderAlreadyShowsAWrongLength", Text(std::string("MThd\0\0\0\7", 8)), true,
       Verdict::NotMidi, "header length 7, not 6; the input ends inside it"},
      {"TrackWithoutItsEndOfTrack", Join({Header(0, 1), Track(false)}), false, Verdict::Complete,
       "track 1 does not end with its end-of-track event"},
      {"EmptyTrack", Join({Header(0, 1), Chunk("MTrk", {})}), false, Verdict::Complete,
       "track 1 does not end with its end-of-track event"},
      {"TwoTracksWithoutTheirEnd", Join({Header(1, 3), Track(), Track(false), Track(false)}), false,
       Verdict::Complete, "2 tracks do not end with their end-of-track event, the first track 2"},
      {"CutAndATrackWithoutItsEnd", Join({Header(1, 3), Track(false), Track()}), false,
       Verdict::Cut, "track 3 of 3 missing; track 1 does not end with its end-of-track event"},
      // Where foreign bytes (a block of a file system, say) stand in a file.
      {"ForeignBytesInsideTheLastTrack",
       Join({Header(1, 2), Track(),
             Chunk("MTrk",
                   Join({{0x00, 0x90, 0x3C, 0x40},
                         Bytes(6, 0xF5),
                         {0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}),
                   12)}),
       false, Verdict::Damaged,
       "track 2 of 2: its events break off at file offset 49 (byte 0xF5); 6 bytes after track 2 "
       "of 2"},
      {"ForeignStatusByteInsideATrack",
       Join({Header(1, 2), Chunk("MTrk", Join({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4}, Events()})),
             Track()}),
       false, Verdict::Damaged, "track 1 of 2: its events break off at file offset 27 (byte 0xF4)"},
      {"ForeignBytesBetweenTracks",
       Join({Header(1, 3), Track(), Bytes(16, 0x01), Track(), Track()}), false, Verdict::Damaged,
       "1 of 3 tracks present, then 56 bytes that are no chunk, from file offset 34"},
      {"ForeignBytesAfterTheLastTrackWhoseTracksAllEnd",
       Join({Header(1, 2), Track(), Track(), Bytes(1024, 0x01)}), false, Verdict::Extra,
       "1024 bytes after track 2 of 2"},
      {"TrackWithoutItsEndThenBytes", Join({Header(0, 1), Track(false), Bytes(10, 0x20)}), false,
       Verdict::Damaged,
       "10 bytes after track 1 of 1; track 1 does not end with its end-of-track event"},
      {"ForeignBytesAtTheInputsCutEnd",
       Join({Header(1, 2), Track(), Cut(Track(), 6), Bytes(3, 0xF5)}), true, Verdict::Cut,
       "track 2 of 2: 3 bytes missing; track 2 of 2: its events break off at file offset 48 (byte "
       "0xF5); the input ends inside it"},
      {"EndOfTrackFourBytesPastTheLength",
       Join({Header(1, 2), Chunk("MTrk", Events(), 8), Track()}), false, Verdict::LengthOff,
       "track 1 of 2: its end-of-track event ends 4 bytes past its declared length"},
      {"EveryEndOfTrackPastItsLength",
       Join({Header(1, 2), Chunk("MTrk", Events(), 8), Chunk("MTrk", Events(), 11)}), false,
       Verdict::LengthOff,
       "2 tracks' end-of-track events end past their declared lengths, the first track 1 by 4 "
       "bytes"},
      {"EndOfTrackTooFarPastTheLength",
       Join({Header(0, 1), Chunk("MTrk",
                                 Join({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 30},
                                       Bytes(30, 'a'),
                                       {0x00, 0xFF, 0x2F, 0x00}}),
                                 10)}),
       false, Verdict::Damaged,
       "track 1 of 1: its last event runs on past its declared length, at file offset 32; 32 "
       "bytes after track 1 of 1"},
  };
  return cases;
}

class FileVerdict : public testing::TestWithParam<VerdictCase> {};

TEST_P(FileVerdict, IsTheSameWholeAndInPiecesOfAnySize) {
  const VerdictCase& k = GetParam();
  const Judgement whole = JudgeMidi(k.bytes.data(), k.bytes.size(), k.endedByInput);
  // Comparing the names makes a failure print the verdict as a word instead of a bare enum value.
  EXPECT_STREQ(VerdictName(whole.verdict), VerdictName(k.verdict));
  EXPECT_EQ(whole.reason, k.reason);
  // All of these are shorter than the 14-byte file header, so no piece holds it whole. Size 1
  // stops at every possible boundary, and 7 also ends a piece exactly where the header ends.
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{13}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MidiWalk walk;
    for (size_t at = 0; at < k.bytes.size(); at += piece) {
      WalkMidi(walk, k.bytes.data() + at, std::min(piece, k.bytes.size() - at));
    }
    // Whether the input ended here is told only now, since the walk cannot know which piece is the
    // last.
    const Judgement j = JudgeWalk(walk, k.endedByInput);
    EXPECT_EQ(j.verdict, whole.verdict);
    EXPECT_EQ(j.reason, whole.reason);
  }
}

// The generator replaces GoogleTest's numeric suffixes with the row's name, so a failing row can
// be found and filtered by name.
INSTANTIATE_TEST_SUITE_P(Table, FileVerdict, testing::ValuesIn(VerdictCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FileVerdictNames, WorstIsGreatestAndNamesAreTheReportsWords) {
  // These comparisons fix the declaration order of the enum. A new verdict has to be placed by its
  // severity, not appended at the end.
  EXPECT_LT(Verdict::Complete, Verdict::LengthOff);
  EXPECT_LT(Verdict::LengthOff, Verdict::Extra);
  EXPECT_LT(Verdict::Extra, Verdict::Damaged);
  EXPECT_LT(Verdict::Damaged, Verdict::Cut);
  EXPECT_LT(Verdict::Cut, Verdict::NotMidi);
  EXPECT_STREQ(VerdictName(Verdict::Complete), "complete");
  EXPECT_STREQ(VerdictName(Verdict::LengthOff), "length-off");
  EXPECT_STREQ(VerdictName(Verdict::Extra), "extra");
  EXPECT_STREQ(VerdictName(Verdict::Damaged), "damaged");
  EXPECT_STREQ(VerdictName(Verdict::Cut), "cut");
  EXPECT_STREQ(VerdictName(Verdict::NotMidi), "not-midi");
}

// The further headers of a file are found wherever its pieces are cut,
// never at its first byte, and no more than Most of them.
TEST(FurtherHeaders, FoundAcrossEveryCutUpToTheMost) {
  const std::vector<uint8_t> start = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  std::vector<uint8_t> bytes(400, 'x');
  // The headers at 5 and 13 touch, 5 to 12 and 13 to 20, so the search must be ready for a new tag
  // right after a match. The one at 392 fills the last eight bytes, so it has to be found without
  // any byte following it.
  for (const uint64_t k : std::vector<uint64_t>{0, 5, 13, 100, 392}) {
    std::copy(start.begin(), start.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // The length is big-endian, so this changes its highest byte and it reads 0x07000006.
  bytes[104] = 7;  // "MThd" with a length other than 6 is no header
  // With pieces of 1, 3 or 7 bytes no call ever sees a whole eight-byte header, so a match must be
  // put together from earlier calls. Pieces of 8 split the headers at 5 and 13 but hold the one at
  // 392 whole.
  for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{400}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FurtherHeaders search;
    for (size_t k = 0; k < bytes.size(); k += piece) {
      FindFurtherHeaders(search, bytes.data() + k, std::min(piece, bytes.size() - k));
    }
    // Offsets count from the start of the input, not of the piece, and come in rising order.
    EXPECT_EQ(search.offsets, (std::vector<uint64_t>{5, 13, 392}));
  }
  std::vector<uint8_t> many;
  // Forty headers back to back stand at 0, 8, 16 and so on up to 312, which is 39 after the first.
  // Most must stay at 39 or below for this input to reach the limit.
  for (int k = 0; k < 40; ++k) many.insert(many.end(), start.begin(), start.end());
  FurtherHeaders search;
  FindFurtherHeaders(search, many.data(), many.size());
  // An ASSERT, because front() and back() below must not be called on an empty vector.
  ASSERT_EQ(search.offsets.size(), FurtherHeaders::Most);
  // The whole header at offset 0 is passed over, so the first hit is the second header.
  EXPECT_EQ(search.offsets.front(), 8u);
  // The earliest headers are the ones kept: with the first skipped, entry number n lies at 8 * n,
  // so the last kept lies at 8 * Most.
  EXPECT_EQ(search.offsets.back(), 8u * FurtherHeaders::Most);
}

}  // namespace
