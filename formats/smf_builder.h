// Owns the building of the Standard MIDI Files that converted songs become.
// A track is a list of events at absolute ticks, added in time order; each
// becomes a delta time and the event's bytes, with no running status.
// Note-offs that a converter knows in advance (a note-on that carries its
// duration) wait in the track and are written in their place among the
// later events. A delta time that a variable-length number cannot hold
// (2^28 ticks or more) or a track grown past its bound makes the track
// fail; EndEarly then keeps what was written up to the last whole event.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "formats/smf.h"

class SmfTrack {
 public:
  // A track of at most maxBytes of events.
  explicit SmfTrack(size_t maxBytes = size_t{16} << 20) : limit(maxBytes) {}

  // A channel event at tick (not before the last one added): its status
  // byte and one or two data bytes.
  void Event(uint64_t tick, uint8_t status, uint8_t data1);
  void Event(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2);
  // A meta event FF type, with its length and data.
  void Meta(uint64_t tick, uint8_t type, const uint8_t* data, size_t count);
  // The tempo event, in microseconds per quarter note (below 2^24).
  void Tempo(uint64_t tick, uint32_t usPerQuarter);
  // A system-exclusive event (status F0 or F7), its length and data.
  void Sysex(uint64_t tick, uint8_t status, const uint8_t* data, size_t count);
  // A note-off (8n note 40) due at tick, at or after the last event added;
  // offs due at the same tick keep the order they were added in. The track
  // fails when the offs that wait could not all fit in its bound.
  void NoteOffAt(uint64_t tick, uint8_t channel, uint8_t note);
  // The note-offs due at or before tick are written; Event, Meta and the
  // like do this first themselves.
  void FlushOffsUntil(uint64_t tick);
  // Every note-off that waits, then the end-of-track event at tick, or at the
  // last of them where that is later. Nothing may be added after it.
  void End(uint64_t tick);
  // The end of a track whose source breaks off: as End where the track has
  // not failed and its offs fit; else the events up to the last one added
  // whole, the waiting offs left out, and the end-of-track event at the
  // last of them.
  void EndEarly(uint64_t tick);

  bool Ok() const { return ok; }
  bool Ended() const { return ended; }
  // The tick of the last event written.
  uint64_t LastTick() const { return last; }
  // Note-offs added by NoteOffAt and not written yet.
  size_t PendingOffs() const { return offs.size(); }
  // Note-ons of a velocity above 0 written so far.
  uint64_t Notes() const { return notes; }
  // The track chunk's data: every event written so far.
  const std::vector<uint8_t>& Data() const { return bytes; }

 private:
  struct PendingOff {
    uint64_t tick;
    uint64_t order;
    uint8_t channel;
    uint8_t note;
    bool operator>(const PendingOff& other) const {
      return tick != other.tick ? tick > other.tick : order > other.order;
    }
  };
  // Writes the delta time to tick; false (and the track failed) when it
  // cannot.
  bool Delta(uint64_t tick);
  void Put(uint8_t byte);
  void PutLength(size_t count);
  // Notes what is written as whole, where the track has not failed.
  void Mark();

  std::vector<uint8_t> bytes;
  std::priority_queue<PendingOff, std::vector<PendingOff>, std::greater<PendingOff>> offs;
  uint64_t offOrder = 0;
  uint64_t last = 0;
  uint64_t notes = 0;
  // The bytes and the last tick after the last whole event.
  size_t wholeBytes = 0;
  uint64_t wholeLast = 0;
  size_t limit;
  bool ok = true;
  bool ended = false;
};

// The header chunk of a file of tracks tracks (format 0 for one track, else
// format 1) at division ticks per quarter note.
std::array<uint8_t, SmfHeaderBytes> SmfHeaderChunk(uint16_t tracks, uint16_t division);
// The tag and length of a track chunk of count bytes of events.
std::array<uint8_t, SmfChunkHeadBytes> SmfTrackChunkHead(size_t count);
// A whole file: the header chunk, then one track chunk per track. Each
// track must have ended.
std::vector<uint8_t> BuildSmf(uint16_t division, const std::vector<SmfTrack>& tracks);
