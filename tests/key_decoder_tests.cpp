// Tests of the key decoder: terminal key sequences to DOS codes, the lone ESC
// against the start of a sequence, dropped sequences and Ctrl-C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

// Feeds bytes into fresh decoders and compares the DOS codes that come out with the expected ones.
// Bytes enter through Feed or Add and are either queued or held as a possible sequence. Idle time
// is passed to Timeout as a number, so no test has to sleep. Drain then empties the queue for the
// comparison.
std::vector<int> Drain(KeyDecoder& decoder) {
  std::vector<int> codes;
  while (decoder.HasKey()) codes.push_back(decoder.TakeKey());
  return codes;
}

void Feed(KeyDecoder& decoder, const std::string& bytes) {
  // The cast keeps a high byte positive where char is signed: 0xFF stays 255 and does not become
  // -1.
  for (const char ch : bytes) decoder.Add(static_cast<uint8_t>(ch));
}

// Bytes fed all at once, then the input stays idle long enough.
std::vector<int> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  Feed(decoder, bytes);
  // Settles what is still held after the last byte: a lone ESC comes out as 27, an unfinished
  // sequence such as ESC [ 1 ; 5 is dropped.
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs);
  return Drain(decoder);
}

struct SequenceCase {
  const char* name;
  std::string bytes;
  std::vector<int> codes;
};

class KeyDecoderSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(KeyDecoderSequence, DecodesToDosCodes) {
  EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes);
}

// An extended key is two codes, 0 and then the one that tells the keys apart, so it takes two
// places in the queue.
const std::vector<int> Home{0, 71}, Up{0, 72}, PgUp{0, 73}, Left{0, 75}, Right{0, 77}, End{0, 79},
    Down{0, 80}, PgDn{0, 81}, None{};

// A hex escape swallows every hex digit after it. These literals work because no \x1b is directly
// followed by one; a new case that needs it must split the literal.
INSTANTIATE_TEST_SUITE_P(
    AllForms, KeyDecoderSequence,
    testing::Values(
        // xterm in normal cursor mode
        SequenceCase{"CsiUp", "\x1b[A", Up}, SequenceCase{"CsiDown", "\x1b[B", Down},
        SequenceCase{"CsiRight", "\x1b[C", Right}, SequenceCase{"CsiLeft", "\x1b[D", Left},
        SequenceCase{"CsiHome", "\x1b[H", Home}, SequenceCase{"CsiEnd", "\x1b[F", End},
        // xterm in application cursor mode
        SequenceCase{"Ss3Up", "\x1bOA", Up}, SequenceCase{"Ss3Down", "\x1bOB", Down},
        SequenceCase{"Ss3Right", "\x1bOC", Right}, SequenceCase{"Ss3Left", "\x1bOD", Left},
        SequenceCase{"Ss3Home", "\x1bOH", Home}, SequenceCase{"Ss3End", "\x1bOF", End},
        // linux console, screen, tmux; rxvt
        SequenceCase{"TildeHome1", "\x1b[1~", Home}, SequenceCase{"TildeEnd4", "\x1b[4~", End},
        SequenceCase{"TildeHome7", "\x1b[7~", Home}, SequenceCase{"TildeEnd8", "\x1b[8~", End},
        SequenceCase{"TildePgUp", "\x1b[5~", PgUp}, SequenceCase{"TildePgDn", "\x1b[6~", PgDn},
        // modifier forms count as the plain key
        SequenceCase{"CtrlUp", "\x1b[1;5A", Up}, SequenceCase{"ShiftEnd", "\x1b[1;2F", End},
        SequenceCase{"CtrlPgDn", "\x1b[6;5~", PgDn}, SequenceCase{"RxvtShiftHome", "\x1b[7$", Home},
        SequenceCase{"RxvtCtrlPgUp", "\x1b[5^", PgUp},
        SequenceCase{"RxvtShiftLeft", "\x1b[d", Left},
        SequenceCase{"RxvtCtrlRight", "\x1bOc", Right},
        // sequences that mean nothing here go whole, not as stray letters
        SequenceCase{"DeleteDropped", "\x1b[3~", None},
        SequenceCase{"InsertDropped", "\x1b[2~", None}, SequenceCase{"F1Dropped", "\x1bOP", None},
        SequenceCase{"F5Dropped", "\x1b[15~", None},
        SequenceCase{"ShiftTabDropped", "\x1b[Z", None},
        SequenceCase{"LinuxF1Dropped", "\x1b[[A", None},
        SequenceCase{"CursorReportDropped", "\x1b[12;40R", None},
        SequenceCase{"PrivateDropped", "\x1b[?1;2c", None},
        SequenceCase{"MouseDropped", "\x1b[<0;10;5M", None},
        SequenceCase{"AltLetterDropped", "\x1bx", None},
        SequenceCase{"IncompleteDropped", "\x1b[1;5", None},
        // plain bytes pass as their codes
        SequenceCase{"Enter", "\r", {13}}, SequenceCase{"Letters", "Gk", {'G', 'k'}},
        SequenceCase{"HighBytes", "\x80\xff", {0x80, 0xFF}},
        SequenceCase{"Nul", std::string(1, '\0'), {0}},
        SequenceCase{"KeysAroundSequence", "a\x1b[Ab", {'a', 0, 72, 'b'}},
        SequenceCase{"TwoSequences", "\x1b[5~\x1bOB", {0, 73, 0, 80}},
        // ESC followed by a control byte stood alone
        SequenceCase{"EscThenEnter", "\x1b\r", {27, 13}},
        SequenceCase{"EscEsc", "\x1b\x1b", {27, 27}},
        SequenceCase{"EscThenSequence", "\x1b\x1b[B", {27, 0, 80}},
        SequenceCase{"ControlAbandonsSequence", "\x1b[1\r", {13}}),
    [](const testing::TestParamInfo<SequenceCase>& p) { return std::string(p.param.name); });

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  decoder.Add(27);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.Holding());
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs - 1);
  EXPECT_FALSE(decoder.HasKey());
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs);
  EXPECT_EQ(Drain(decoder), std::vector<int>{27});
  EXPECT_FALSE(decoder.Holding());
}

TEST(KeyDecoder, SequenceCompletedWithinTheTimeoutIsOneKey) {
  KeyDecoder decoder;
  decoder.Add(27);
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs - 1);
  Feed(decoder, "[");
  // The two waits add up to more than the limit, yet the sequence survives: each call is judged by
  // its own idle time, not by a sum.
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs - 1);
  Feed(decoder, "A");
  EXPECT_EQ(Drain(decoder), Up);
}

TEST(KeyDecoder, FlushDecidesALoneEscAtOnce) {
  KeyDecoder decoder;
  decoder.Add(27);
  decoder.Flush();
  EXPECT_EQ(Drain(decoder), std::vector<int>{27});
}

TEST(KeyDecoder, TimeoutInsideASequenceDropsTheFragment) {
  KeyDecoder decoder;
  Feed(decoder, "\x1b[");
  decoder.Timeout(KeyDecoder::EscapeTimeoutMs);
  // Were ESC [ still held, this x would be taken as part of that sequence and give no key.
  Feed(decoder, "x");
  EXPECT_EQ(Drain(decoder), std::vector<int>{'x'});
}

TEST(KeyDecoder, CtrlCIsABreakNotACode) {
  KeyDecoder decoder;
  Feed(decoder, "a\x03");
  EXPECT_TRUE(decoder.TakeBreak());
  // Taking the break clears it, so one Ctrl-C is reported once.
  EXPECT_FALSE(decoder.TakeBreak());
  EXPECT_EQ(Drain(decoder), std::vector<int>{'a'});
}

// Byte 3 is a control byte, so like Enter it shows that the ESC before it stood alone. The ESC is
// queued as 27, the 3 only raises the break.
TEST(KeyDecoder, CtrlCAfterEscReleasesTheEsc) {
  KeyDecoder decoder;
  Feed(decoder, "\x1b\x03");
  EXPECT_TRUE(decoder.TakeBreak());
  EXPECT_EQ(Drain(decoder), std::vector<int>{27});
}

TEST(KeyDecoder, ClearForgetsQueuedKeysAndHeldSequence) {
  KeyDecoder decoder;
  Feed(decoder, "ab\x1b[");
  decoder.Clear();
  // With ESC [ still held, this A would complete Up and give 0, 72.
  Feed(decoder, "A");
  EXPECT_EQ(Drain(decoder), std::vector<int>{'A'});
}

TEST(KeyDecoder, FullQueueKeepsTheOldestKeys) {
  KeyDecoder decoder;
  for (size_t i = 0; i < KeyDecoder::QueueSize + 10; ++i) decoder.Add('x');
  decoder.Add('y');
  EXPECT_EQ(decoder.Queued(), KeyDecoder::QueueSize);
  // An extended key never loses its second half to a full queue.
  KeyDecoder nearlyFull;
  // Leaves one free place where Up needs two. Storing just its leading 0 would bring the count to
  // QueueSize, so the size and the last code show that the key was dropped whole.
  for (size_t i = 0; i < KeyDecoder::QueueSize - 1; ++i) nearlyFull.Add('x');
  Feed(nearlyFull, "\x1b[A");
  std::vector<int> codes = Drain(nearlyFull);
  EXPECT_EQ(codes.size(), KeyDecoder::QueueSize - 1);
  EXPECT_EQ(codes.back(), 'x');
}

TEST(KeyDecoder, EmptyDecoderGivesNoKey) {
  KeyDecoder decoder;
  // No key is -1 because 0 is a real code: a NUL byte, or the first half of an extended key.
  EXPECT_EQ(decoder.TakeKey(), -1);
  decoder.Flush();
  EXPECT_FALSE(decoder.HasKey());
}

}  // namespace
