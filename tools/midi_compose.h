// Owns the composer of Standard MIDI Files of our own making, for the demo
// input and the tests: a header chunk, then tracks of tempo, names, programme
// changes, controllers, pitch bends and notes, each ending with its
// end-of-track event. Header-only, so the generator and the tests share it
// without a library of their own.
//
// What the extractor relies on holds for every file composed here: the
// bytes FF 2F 00 stand only at the end of a track (no running status, so a
// delta time is always followed by a status byte of 80 or more; data bytes
// stay below 80; delta-time bytes never reach FF), and the tracks follow
// each other directly. Text inside a track may well hold "MThd" or "MTrk":
// inside a track they are ordinary bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MidiCompose {

// A small, fast generator with a fixed sequence for a given seed, so that a
// composition can be made twice (once to learn its size, once to write it).
class Random {
 public:
  explicit Random(uint64_t seed) : state(seed) {}
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. bound - 1; bound must be above 0.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }
  // lo .. hi inclusive.
  uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Below(hi - lo + 1); }

 private:
  uint64_t state;
};

struct SongShape {
  uint16_t format = 0;      // 0: one track; 1: a tempo track and instrument tracks
  uint16_t trackCount = 1;  // 1 for format 0
  uint32_t notesPerTrack = 16;
  uint16_t division = 480;  // ticks per quarter note
  // A text event in each track holding the bytes "MThd", 0 and "MTrk", to
  // show that tags inside a track are copied like any other byte.
  bool tagsInText = false;
  uint64_t seed = 1;
};

inline void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
  }
}

// A variable-length quantity. Values stay below 0x3F80, so no byte is FF.
inline void PutDelta(std::vector<uint8_t>& out, uint32_t ticks) {
  if (ticks > 0x3F7F) ticks = 0x3F7F;
  if (ticks >= 0x80) out.push_back(static_cast<uint8_t>(0x80 | (ticks >> 7)));
  out.push_back(static_cast<uint8_t>(ticks & 0x7F));
}

inline void PutMeta(std::vector<uint8_t>& out, uint32_t delta, uint8_t type,
                    const std::vector<uint8_t>& data) {
  PutDelta(out, delta);
  out.push_back(0xFF);
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(data.size()));  // always below 0x80 here
  out.insert(out.end(), data.begin(), data.end());
}

inline std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The events of one track, without the chunk's tag and length.
inline std::vector<uint8_t> ComposeTrackEvents(const SongShape& shape, uint16_t index,
                                               Random& random) {
  std::vector<uint8_t> ev;
  const bool conductor = shape.format == 1 && index == 0;
  PutMeta(ev, 0, 0x03, TextBytes((conductor ? "Tempo map " : "Voice ") + std::to_string(index)));
  if (shape.tagsInText) {
    const uint8_t tags[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 'M', 'T', 'r', 'k'};
    PutMeta(ev, 0, 0x01, std::vector<uint8_t>(std::begin(tags), std::end(tags)));
  }
  if (conductor || shape.format == 0) {
    // 4/4, and a tempo whose three bytes stay below FF.
    PutMeta(ev, 0, 0x58, {0x04, 0x02, 0x18, 0x08});
    const uint32_t tempo = random.Between(300000, 900000);
    PutMeta(ev, 0, 0x51,
            {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>((tempo >> 8) & 0xFF),
             static_cast<uint8_t>(tempo & 0xFE)});
  }
  if (conductor) {
    // A few tempo changes spread over the song.
    for (uint32_t k = 0; k < shape.notesPerTrack / 64 + 1; ++k) {
      const uint32_t tempo = random.Between(300000, 900000);
      PutMeta(ev, random.Between(0, 4 * shape.division), 0x51,
              {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>((tempo >> 8) & 0xFE),
               static_cast<uint8_t>(tempo & 0xFE)});
    }
  } else {
    const uint8_t channel = static_cast<uint8_t>(index % 16);
    PutDelta(ev, 0);
    ev.push_back(static_cast<uint8_t>(0xC0 | channel));
    ev.push_back(static_cast<uint8_t>(random.Below(128)));
    for (uint32_t n = 0; n < shape.notesPerTrack; ++n) {
      const uint8_t note = static_cast<uint8_t>(random.Between(24, 108));
      const uint32_t kind = random.Below(16);
      if (kind == 0) {
        PutDelta(ev, random.Below(60));
        ev.push_back(static_cast<uint8_t>(0xB0 | channel));
        ev.push_back(static_cast<uint8_t>(random.Below(120)));
        ev.push_back(static_cast<uint8_t>(random.Below(128)));
      } else if (kind == 1) {
        PutDelta(ev, random.Below(30));
        ev.push_back(static_cast<uint8_t>(0xE0 | channel));
        ev.push_back(static_cast<uint8_t>(random.Below(128)));
        ev.push_back(static_cast<uint8_t>(random.Below(128)));
      }
      PutDelta(ev, random.Between(0, shape.division));
      ev.push_back(static_cast<uint8_t>(0x90 | channel));
      ev.push_back(note);
      ev.push_back(static_cast<uint8_t>(random.Between(1, 127)));
      PutDelta(ev, random.Between(1, 2 * shape.division));
      ev.push_back(static_cast<uint8_t>(0x80 | channel));
      ev.push_back(note);
      ev.push_back(0x40);
    }
  }
  PutDelta(ev, 0);
  ev.push_back(0xFF);
  ev.push_back(0x2F);
  ev.push_back(0x00);
  return ev;
}

// A whole file: "MThd", length 6, format, track count, division, then every
// "MTrk" chunk.
inline std::vector<uint8_t> ComposeSong(const SongShape& shape) {
  Random random(shape.seed);
  const uint16_t tracks = shape.format == 0 ? uint16_t{1} : shape.trackCount;
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  PutBigEndian(out, 6, 4);
  PutBigEndian(out, shape.format, 2);
  PutBigEndian(out, tracks, 2);
  PutBigEndian(out, shape.division, 2);
  for (uint16_t t = 0; t < tracks; ++t) {
    const std::vector<uint8_t> events = ComposeTrackEvents(shape, t, random);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBigEndian(out, static_cast<uint32_t>(events.size()), 4);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

// A shape drawn from the mix the demo and the tests use, its size kept
// roughly below budget bytes (notes take about eight bytes each): format 0
// songs of one track, format 1 songs of several, and now and then a large
// one of many tracks.
inline SongShape PickShape(Random& random, uint64_t budget) {
  SongShape shape;
  shape.seed = random.Next();
  shape.division = random.Below(2) == 0 ? 96 : 480;
  shape.tagsInText = random.Below(4) == 0;
  const uint32_t kind = random.Below(20);
  uint64_t notes = 0;
  if (kind < 5) {
    shape.format = 0;
    notes = random.Between(2, 40);
  } else if (kind < 11) {
    shape.format = 0;
    notes = random.Between(40, 600);
  } else if (kind < 18) {
    shape.format = 1;
    shape.trackCount = static_cast<uint16_t>(random.Between(2, 7));
    notes = random.Between(20, 400);
  } else {
    shape.format = 1;
    shape.trackCount = static_cast<uint16_t>(random.Between(6, 16));
    notes = random.Between(1000, 8000);
  }
  const uint64_t perNote = 8ull * shape.trackCount;
  const uint64_t room = budget > 200 ? (budget - 200) / perNote : 1;
  if (notes > room) notes = room < 1 ? 1 : room;
  shape.notesPerTrack = static_cast<uint32_t>(notes);
  return shape;
}

}  // namespace MidiCompose
