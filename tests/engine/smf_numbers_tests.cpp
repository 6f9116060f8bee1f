// The variable-length numbers of formats/smf.h: a table of numbers at their
// edges, cut short and too long, and every length the SMF writer writes read
// back by the one reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/smf.h"
#include "formats/smf_builder.h"

namespace {

struct NumberCase {
  const char* name;
  std::vector<uint8_t> bytes;
  VarLengthRead read;
  uint32_t value;  // when Done
  size_t at;       // where the reader stops
};

const NumberCase NumberCases[] = {
    {"Zero", {0x00}, VarLengthRead::Done, 0, 1},
    {"OneGroupMost", {0x7F, 0x55}, VarLengthRead::Done, 0x7F, 1},
    {"TwoGroups", {0x81, 0x00}, VarLengthRead::Done, 0x80, 2},
    {"ThreeGroupsMost", {0xFF, 0xFF, 0x7F}, VarLengthRead::Done, 0x1FFFFF, 3},
    {"FourGroupsMost", {0xFF, 0xFF, 0xFF, 0x7F}, VarLengthRead::Done, SmfMaxVarLength, 4},
    {"CutInTheSecondGroup", {0x81}, VarLengthRead::Short, 0, 1},
    {"NothingAtAll", {}, VarLengthRead::Short, 0, 0},
    {"AFifthGroup", {0x80, 0x80, 0x80, 0x80, 0x00}, VarLengthRead::TooLong, 0, 4},
};

class VarLength : public testing::TestWithParam<NumberCase> {};

TEST_P(VarLength, ReadsAsWritten) {
  const NumberCase& k = GetParam();
  size_t at = 0;
  uint32_t value = 0;
  EXPECT_EQ(ReadVarLength(k.bytes.data(), k.bytes.size(), at, value), k.read);
  EXPECT_EQ(at, k.at);
  if (k.read == VarLengthRead::Done) {
    EXPECT_EQ(value, k.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, VarLength, testing::ValuesIn(NumberCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The writer's lengths, each at a group's edge, read back: the meta event's
// length follows its FF and type.
TEST(VarLength, TheWritersLengthsReadBack) {
  for (const uint32_t length : {0u, 1u, 0x7Fu, 0x80u, 0x3FFFu, 0x4000u, 0x1FFFFFu, 0x200000u}) {
    SmfTrack track(size_t{1} << 23);
    const std::vector<uint8_t> data(length, 'x');
    track.Meta(0, 0x01, data.data(), data.size());
    ASSERT_TRUE(track.Ok());
    const std::vector<uint8_t>& bytes = track.Data();
    size_t at = 3;  // the delta time 0, FF, the type
    uint32_t value = 0;
    ASSERT_EQ(ReadVarLength(bytes.data(), bytes.size(), at, value), VarLengthRead::Done);
    EXPECT_EQ(value, length);
    EXPECT_EQ(bytes.size() - at, length);
  }
}

}  // namespace
