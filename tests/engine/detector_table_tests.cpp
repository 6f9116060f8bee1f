// The two scans on one block, on the engine's records alone: a table of
// blocks with signatures at the block's edges and beyond the fill count,
// and what each scan leaves of the block and the flags.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/boundary_detector.h"
#include "tests/support/engine_bytes.h"

namespace {

struct Placed {
  uint16_t at;
  Bytes bytes;
};

// A block and what the scan leaves of it. Left out, what is expected is
// what the scan found it with: the block as read (fill), writeFrom at from,
// and the flags of an open file, or of a search, untouched. A scan counts
// nothing and opens nothing: a header found is for the block loop to open.
struct ScanCase {
  const char* name = "";
  // A file is open (headerFound) and ScanForEnd(from) runs; else ScanForHeader(1).
  bool inFile = false;
  uint16_t from = 1;
  uint16_t fill = 512;
  std::vector<Placed> placed{};  // may lie beyond fill: stale bytes of an earlier block
  // Expected afterwards.
  std::optional<uint16_t> fillCount{};  // fill
  std::optional<uint16_t> writeFrom{};  // from
  std::optional<uint16_t> writeTo{};    // fill
  std::optional<bool> header{};         // inFile
  bool track = false;
  bool finish = false;
};

const Bytes Header = {'M', 'T', 'h', 'd', 0};
const Bytes Track = {'M', 'T', 'r', 'k'};
const Bytes End = {0xFF, 0x2F, 0x00};
Bytes Cut(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

const ScanCase ScanCases[] = {
    {.name = "HeaderAt508IsFound", .placed = {{508, Header}}, .writeFrom = 508, .header = true},
    {.name = "HeaderAt509CutsBeforeTheM", .placed = {{509, Cut(Header, 4)}}, .fillCount = 508},
    {.name = "HeaderAt510CutsBeforeTheM", .placed = {{510, Cut(Header, 3)}}, .fillCount = 509},
    {.name = "HeaderAt511CutsBeforeTheM", .placed = {{511, Cut(Header, 2)}}, .fillCount = 510},
    {.name = "HeaderAt512CutsBeforeTheM", .placed = {{512, Cut(Header, 1)}}, .fillCount = 511},
    {.name = "MThdWithNonZeroLengthByteStartsNothing", .placed = {{100, {'M', 'T', 'h', 'd', 1}}}},
    {.name = "TrackTagWithNoFileOpenIsPassedOver", .placed = {{100, Track}}},
    {.name = "FirstOfTwoHeadersDecides",
     .placed = {{40, Header}, {90, Header}},
     .writeFrom = 40,
     .header = true},
    {.name = "LoneMBeyond508CutsAfterPassedTags",
     .placed = {{100, Track}, {200, {'M', 'T', 'h', 'd', 9}}, {510, {'M'}}},
     .fillCount = 509},
    {.name = "HeaderReachingPastFillCountIsNotSeen", .fill = 103, .placed = {{100, Header}}},
    {.name = "HeaderEndingAtFillCountIsFound",
     .fill = 104,
     .placed = {{100, Header}},
     .writeFrom = 100,
     .header = true},

    {.name = "EndAt505FinishesTheFile",
     .inFile = true,
     .placed = {{505, End}},
     .fillCount = 507,
     .writeTo = 507,
     .header = false,
     .finish = true},
    {.name = "EndAt506CutsBeforeTheFf", .inFile = true, .placed = {{506, End}}, .fillCount = 505},
    {.name = "EndAt507CutsBeforeTheFf", .inFile = true, .placed = {{507, End}}, .fillCount = 506},
    {.name = "EndAt508CutsBeforeTheFf", .inFile = true, .placed = {{508, End}}, .fillCount = 507},
    {.name = "EndAt509CutsBeforeTheFf", .inFile = true, .placed = {{509, End}}, .fillCount = 508},
    {.name = "EndAt510CutsBeforeTheFf", .inFile = true, .placed = {{510, End}}, .fillCount = 509},
    {.name = "FfAnd2FAt511CutsTo510",
     .inFile = true,
     .placed = {{511, Cut(End, 2)}},
     .fillCount = 510},
    {.name = "FfAt511OfAShortBlockDoesNotCutOnAStale2F",
     .inFile = true,
     .fill = 511,
     .placed = {{511, Cut(End, 2)}},
     .writeTo = 512},
    {.name = "FfAt512CutsTo511", .inFile = true, .placed = {{512, Cut(End, 1)}}, .fillCount = 511},
    {.name = "FfAt511FollowedByOtherByteDoesNotCut",
     .inFile = true,
     .placed = {{511, {0xFF, 0x00}}}},
    {.name = "FfAt506ThatIsNoEventDoesNotCut",
     .inFile = true,
     .placed = {{506, {0xFF, 0x2F, 0x01}}}},
    {.name = "TrackTagRightAfterEndContinuesTheFile",
     .inFile = true,
     .placed = {{100, End}, {103, Track}},
     .header = false,
     .track = true},
    {.name = "TrackTagAfterOtherBytesContinuesTheFileWithThemIn",
     .inFile = true,
     .placed = {{100, End}, {300, Track}},
     .header = false,
     .track = true},
    {.name = "TrackTagRightAfterEndAt505IsSeenWhole",
     .inFile = true,
     .placed = {{505, End}, {508, Track}},
     .header = false,
     .track = true},
    {.name = "HeaderTagAfterEndFinishesWithoutANewFile",
     .inFile = true,
     .placed = {{100, End}, {103, Header}},
     .fillCount = 102,
     .writeTo = 102,
     .header = false,
     .finish = true},
    {.name = "MBeyond508AfterEndFinishesTheFile",
     .inFile = true,
     .placed = {{100, End}, {510, {'M', 'T'}}},
     .fillCount = 102,
     .writeTo = 102,
     .header = false,
     .finish = true},
    {.name = "SecondEndAfterFurtherTrackFinishes",
     .inFile = true,
     .placed = {{100, End}, {103, Track}, {300, End}},
     .fillCount = 302,
     .writeTo = 302,
     .header = false,
     .finish = true},
    {.name = "EndBeforeWriteFromIsNotSeen", .inFile = true, .from = 200, .placed = {{150, End}}},
    {.name = "FinishKeepsWriteFromOfTheHeader",
     .inFile = true,
     .from = 50,
     .placed = {{50, Header}, {200, End}},
     .fillCount = 202,
     .writeTo = 202,
     .header = false,
     .finish = true},
    {.name = "EndAtTheLastBytesOfAShortBlockFinishes",
     .inFile = true,
     .fill = 102,
     .placed = {{100, End}},
     .header = false,
     .finish = true},
    {.name = "EndReachingPastFillCountIsNotSeen",
     .inFile = true,
     .fill = 101,
     .placed = {{100, End}},
     .writeTo = 512},
};

void PrintTo(const ScanCase& k, std::ostream* os) {
  *os << k.name;
}

class Scan : public ::testing::TestWithParam<ScanCase> {};

// The scans on the engine's two records alone: no files, no screen.
TEST_P(Scan, Block) {
  const ScanCase& k = GetParam();
  ScanBlock b;
  ExtractState x;
  b.data.fill('.');
  for (const Placed& p : k.placed) {
    std::copy(p.bytes.begin(), p.bytes.end(), b.data.begin() + (p.at - 1));
  }
  b.fillCount = k.fill;
  b.writeTo = k.fill;
  b.writeFrom = k.from;
  if (k.inFile) {
    // The file itself is not needed: the end scan never writes.
    x.headerFound = true;
    x.outputOpen = true;
    x.foundCount = 1;
    ScanForEnd(b, x, k.from);
  } else {
    ScanForHeader(b, x, 1);
  }
  EXPECT_EQ(b.fillCount, k.fillCount.value_or(k.fill));
  EXPECT_EQ(b.writeFrom, k.writeFrom.value_or(k.from));
  EXPECT_EQ(b.writeTo, k.writeTo.value_or(k.fill));
  EXPECT_EQ(x.headerFound, k.header.value_or(k.inFile));
  EXPECT_EQ(x.trackFound, k.track);
  EXPECT_EQ(x.finishFound, k.finish);
  EXPECT_EQ(x.outputOpen, k.inFile);
  EXPECT_EQ(x.foundCount, k.inFile ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(EngineScan, Scan, ::testing::ValuesIn(ScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
