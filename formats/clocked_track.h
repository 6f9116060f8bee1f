// Owns what the HMP, HMI and CMF converters share: the exact Standard MIDI
// File clock for a piece timed in ticks per second, and the reading of one
// of their MIDI-like event streams into an SmfTrack, one source tick to one
// SMF tick, each event on the channel it came on.
//
// The three streams differ only in three points (TrackGrammar): how delays
// are written, whether a note-on carries its duration, and whether HMI's FE
// events occur. Tempo events of the source are left out: these pieces are
// played by a timer of fixed rate, which the SMF clock already states.
//
// A stream that breaks off (an event the grammar does not allow, or the
// track's bytes ending inside an event) ends the track there, after its last
// whole event, as the format's players stop a track there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "formats/byte_order.h"
#include "formats/music_formats.h"
#include "formats/smf_builder.h"

// Division (ticks per quarter note) and tempo at which one SMF tick lasts
// exactly 1/ticksPerSecond seconds.
struct SmfClock {
  uint16_t division = 0;
  uint32_t usPerQuarter = 0;
};

// The clock whose division is the multiple of the smallest exact division
// that comes nearest wantedDivision from below (or that smallest one, where
// wantedDivision is below it); none where no division of 15 bits with a
// tempo of 24 bits is exact.
std::optional<SmfClock> ExactClock(uint32_t ticksPerSecond, uint32_t wantedDivision);

struct TrackGrammar {
  // HMP: a delay is written low group first, the last byte's top bit set.
  bool reversedDelays = false;
  // HMI: every note-on is followed by its duration in ticks.
  bool noteDurations = false;
  // HMP and HMI: FE events (HMI's own, of fixed layouts) occur and are
  // passed over; one of a kind of no known layout ends the track.
  bool hmiEvents = false;
};

// One track's events: bytes[begin, limit), a delay first. limitIsDataEnd:
// limit is where the bytes handed to the converter end, not the track's own
// end.
struct TrackSource {
  const uint8_t* bytes = nullptr;
  size_t begin = 0;
  size_t limit = 0;
  TrackGrammar grammar;
  bool limitIsDataEnd = false;
};

struct TrackReading {
  // The end-of-track event was read.
  bool ended = false;
  // Offset in bytes just past the end-of-track event, or past the last
  // whole event where the events break off.
  size_t end = 0;
  // Why the events break off, one line; empty when ended.
  std::string cut;
  // They break off at limit, and limit is the end of the data.
  bool ranOut = false;
  // The furthest offset looked at.
  size_t examined = 0;
};

// Reads the events up to the end-of-track event into track and ends it
// there, or after the last whole event where the events run past limit,
// break the grammar or do not fit a Standard MIDI File.
TrackReading ReadClockedTrack(const TrackSource& source, SmfTrack& track);

// How the header checks of the clocked formats refuse: why into problem,
// and false.
inline bool Refuse(std::string& problem, std::string why) {
  problem = std::move(why);
  return false;
}

// A plausible piece whose header does not state its extent: the probe asks
// for a bound on it.
inline PieceProbe BoundedProbe(uint64_t remaining) {
  return {true, remaining < MaxPieceBytes ? remaining : MaxPieceBytes, false};
}
