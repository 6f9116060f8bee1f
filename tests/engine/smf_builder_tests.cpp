// Tests of the Standard MIDI File builder where the converters lean on it:
// note-offs known in advance take their place among later events, and the
// offs that wait count against the track's bound, so that a source of
// endless long notes cannot make them pile up without limit.
#include <gtest/gtest.h>

#include <vector>

#include "formats/midi_verdict.h"
#include "formats/smf_builder.h"

namespace {

TEST(SmfBuilder, WaitingNoteOffsComeBeforeLaterEventsAndAtTheEnd) {
  SmfTrack track;
  track.Event(0, 0x90, 60, 100);
  track.NoteOffAt(10, 0, 60);
  track.NoteOffAt(10, 0, 61);  // same tick: kept in the order added
  track.NoteOffAt(500, 0, 62);
  track.Event(10, 0x90, 60, 90);  // after the offs due at its tick
  track.End(20);                  // the last off, 490 ticks on, holds the end back
  ASSERT_TRUE(track.Ok());
  const std::vector<uint8_t> want = {0x00, 0x90, 60,   100,  0x0A, 0x80, 60,  0x40, 0x00,
                                     0x80, 61,   0x40, 0x00, 0x90, 60,   90,  0x83, 0x6A,
                                     0x80, 62,   0x40, 0x00, 0xFF, 0x2F, 0x00};
  EXPECT_EQ(track.Data(), want);
  std::vector<SmfTrack> tracks;
  tracks.push_back(track);
  const std::vector<uint8_t> file = BuildSmf(60, tracks);
  EXPECT_EQ(JudgeMidi(file.data(), file.size()).verdict, Verdict::Complete);
}

TEST(SmfBuilder, WaitingNoteOffsCountAgainstTheBound) {
  // Each waiting off will take at least four bytes: a bound of 40 holds the
  // first note-on (4 bytes) and nine offs, not ten.
  SmfTrack track(40);
  track.Event(0, 0x90, 60, 100);
  for (uint8_t k = 0; k < 9; ++k) track.NoteOffAt(1000, 0, k);
  EXPECT_TRUE(track.Ok());
  track.NoteOffAt(1000, 0, 9);
  EXPECT_FALSE(track.Ok());
}

}  // namespace
