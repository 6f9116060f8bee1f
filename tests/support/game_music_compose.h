// Test support: a composer of HMP, HMI and CMF pieces from a score, a list
// of notes, controllers and other events at ticks of a clock of given ticks
// per second, written byte by byte from the formats' published layouts and
// sharing no code with the converters. The score is also what the tests
// hold a converted song against: IntendedSounds gives its events in seconds.
// Header-only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/music_pieces.h"

namespace GameMusic {

using Bytes = std::vector<uint8_t>;

// One thing a composed track holds, at its tick.
struct Item {
  enum class Kind : uint8_t { Note, Channel, Meta, Sysex, Raw };
  Kind kind = Kind::Note;
  uint64_t tick = 0;
  // Note: its channel, key, velocity and how long it sounds, in ticks.
  uint8_t channel = 0;
  uint8_t key = 0;
  uint8_t velocity = 0;
  uint64_t duration = 0;
  // Channel: the status and data bytes as written (a controller's value may
  // be above 127, as HMP's and HMI's loop controllers are); Meta: the type
  // and the data; Sysex: F0 or F7 and the data; Raw: bytes written as they
  // are after the delay (HMI's FE events).
  Bytes bytes;
};

inline Item Note(uint64_t tick, uint8_t channel, uint8_t key, uint8_t velocity, uint64_t duration) {
  Item item;
  item.tick = tick;
  item.channel = channel;
  item.key = key;
  item.velocity = velocity;
  item.duration = duration;
  return item;
}
inline Item Channel(uint64_t tick, Bytes bytes) {
  Item item;
  item.kind = Item::Kind::Channel;
  item.tick = tick;
  item.bytes = std::move(bytes);
  return item;
}
inline Item Control(uint64_t tick, uint8_t channel, uint8_t controller, uint8_t value) {
  return Channel(tick, {static_cast<uint8_t>(0xB0 | channel), controller, value});
}
inline Item Program(uint64_t tick, uint8_t channel, uint8_t program) {
  return Channel(tick, {static_cast<uint8_t>(0xC0 | channel), program});
}
inline Item Meta(uint64_t tick, uint8_t type, const std::string& data) {
  Item item;
  item.kind = Item::Kind::Meta;
  item.tick = tick;
  item.bytes.push_back(type);
  item.bytes.insert(item.bytes.end(), data.begin(), data.end());
  return item;
}
inline Item Sysex(uint64_t tick, Bytes bytes) {
  Item item;
  item.kind = Item::Kind::Sysex;
  item.tick = tick;
  item.bytes = std::move(bytes);
  return item;
}
inline Item Raw(uint64_t tick, Bytes bytes) {
  Item item;
  item.kind = Item::Kind::Raw;
  item.tick = tick;
  item.bytes = std::move(bytes);
  return item;
}

struct Track {
  std::vector<Item> items;  // in any order; written in time order
  uint64_t end = 0;         // the end-of-track event's tick, or the last event's if later
};

struct Score {
  uint32_t ticksPerSecond = 120;
  uint32_t ticksPerQuarter = 60;  // as HMP and CMF headers state it
  std::vector<Track> tracks;
  // Repeated status bytes of channel events are left out.
  bool runningStatus = false;
};

// --- Numbers and fields. ---

// A Standard MIDI File number: high group first, the top bit on every byte
// but the last, as the MUS and XMI pieces write it.
using MusicPieces::Number;
// An HMP delay: low group first, the top bit on the last byte only.
inline Bytes HmpNumber(uint64_t value) {
  Bytes out;
  do {
    out.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  out.back() |= 0x80;
  return out;
}
inline void PutLe(Bytes& out, size_t at, uint64_t value, int count) {
  if (out.size() < at + static_cast<size_t>(count)) out.resize(at + static_cast<size_t>(count));
  for (int k = 0; k < count; ++k)
    out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}
inline uint32_t Le32At(const Bytes& in, size_t at) {
  return uint32_t{in.at(at)} | uint32_t{in.at(at + 1)} << 8 | uint32_t{in.at(at + 2)} << 16 |
         uint32_t{in.at(at + 3)} << 24;
}
inline void PutText(Bytes& out, size_t at, const std::string& text) {
  if (out.size() < at + text.size()) out.resize(at + text.size());
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// --- The event stream of one track. ---

enum class Stream : uint8_t { Hmp, Hmi, Cmf };

namespace detail {

struct Timed {
  uint64_t tick;
  int rank;  // at one tick: offs of notes that began earlier, then the rest, then offs of notes of
             // no length
  size_t order;
  Bytes bytes;   // the event after its delay
  bool channel;  // a channel event whose status may be left out
};

inline std::vector<Timed> Lower(const Track& track, Stream stream) {
  std::vector<Timed> timed;
  size_t order = 0;
  size_t notes = 0;
  for (const Item& item : track.items) {
    switch (item.kind) {
      case Item::Kind::Note: {
        Bytes on = {static_cast<uint8_t>(0x90 | item.channel), item.key, item.velocity};
        if (stream == Stream::Hmi) {
          const Bytes length = Number(item.duration);
          on.insert(on.end(), length.begin(), length.end());
          timed.push_back({item.tick, 1, order++, on, true});
        } else {
          timed.push_back({item.tick, 1, order++, on, true});
          // Half of the note-offs as 8n, half as a note-on of velocity 0.
          const Bytes off = notes++ % 2 == 0
                                ? Bytes{static_cast<uint8_t>(0x80 | item.channel), item.key, 0x40}
                                : Bytes{static_cast<uint8_t>(0x90 | item.channel), item.key, 0};
          timed.push_back(
              {item.tick + item.duration, item.duration == 0 ? 2 : 0, order++, off, true});
        }
        break;
      }
      case Item::Kind::Channel: {
        Bytes event = item.bytes;
        if (stream == Stream::Hmi && (event[0] & 0xF0) == 0x90) {
          const Bytes length = Number(item.duration);
          event.insert(event.end(), length.begin(), length.end());
        }
        timed.push_back({item.tick, 1, order++, event, true});
        break;
      }
      case Item::Kind::Meta: {
        Bytes event = {0xFF, item.bytes[0]};
        const Bytes length = Number(item.bytes.size() - 1);
        event.insert(event.end(), length.begin(), length.end());
        event.insert(event.end(), item.bytes.begin() + 1, item.bytes.end());
        timed.push_back({item.tick, 1, order++, event, false});
        break;
      }
      case Item::Kind::Sysex: {
        Bytes event = {item.bytes[0]};
        const Bytes length = Number(item.bytes.size() - 1);
        event.insert(event.end(), length.begin(), length.end());
        event.insert(event.end(), item.bytes.begin() + 1, item.bytes.end());
        timed.push_back({item.tick, 1, order++, event, false});
        break;
      }
      case Item::Kind::Raw:
        timed.push_back({item.tick, 1, order++, item.bytes, false});
        break;
    }
  }
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.order < b.order;
  });
  return timed;
}

}  // namespace detail

// The track's events, each after its delay, ending with the end-of-track
// event.
inline Bytes TrackEvents(const Track& track, Stream stream, bool runningStatus) {
  Bytes out;
  uint64_t at = 0;
  uint8_t running = 0;
  auto delay = [&](uint64_t tick) {
    const Bytes number = stream == Stream::Hmp ? HmpNumber(tick - at) : Number(tick - at);
    out.insert(out.end(), number.begin(), number.end());
    at = tick;
  };
  for (const detail::Timed& event : detail::Lower(track, stream)) {
    delay(event.tick);
    size_t from = 0;
    if (event.channel && runningStatus && event.bytes[0] == running) from = 1;
    running = event.channel ? event.bytes[0] : 0;
    out.insert(out.end(), event.bytes.begin() + static_cast<std::ptrdiff_t>(from),
               event.bytes.end());
  }
  delay(std::max(track.end, at));
  out.insert(out.end(), {0xFF, 0x2F, 0x00});
  return out;
}

// --- Whole pieces. ---

enum class HmpDate : uint8_t { Original, January1995 };

// HMIMIDIP: the header, then one chunk a track.
inline Bytes ComposeHmp(const Score& score, HmpDate date = HmpDate::Original) {
  const size_t first = date == HmpDate::Original ? 0x308 : 0x388;
  Bytes out(first, 0);
  PutText(out, 0, date == HmpDate::Original ? "HMIMIDIP" : "HMIMIDIP013195");
  PutLe(out, 0x30, score.tracks.size(), 4);
  PutLe(out, 0x34, score.ticksPerQuarter, 4);
  PutLe(out, 0x38, score.ticksPerSecond, 4);
  for (size_t t = 0; t < score.tracks.size(); ++t) {
    const Bytes events = TrackEvents(score.tracks[t], Stream::Hmp, score.runningStatus);
    const size_t at = out.size();
    PutLe(out, at, t, 4);
    PutLe(out, at + 4, 12 + events.size(), 4);
    PutLe(out, at + 8, t, 4);
    out.insert(out.end(), events.begin(), events.end());
  }
  PutLe(out, 0x20, out.size(), 4);
  return out;
}

struct HmiLayout {
  size_t directory = 0x172;
  size_t trackHeader = 0xA9;  // from a track's start to its events
  size_t gap = 0;             // bytes of zeros after each track but the last
  // For each track, the devices it is meant for, written at 0x99 of its
  // header (up to eight, 0 after them); a track past the list names none.
  std::vector<std::vector<uint16_t>> devices{};
};

// HMI-MIDISONG061595: the header, the track directory, then the tracks.
inline Bytes ComposeHmi(const Score& score, const HmiLayout& layout = {}) {
  Bytes out(layout.directory + 4 * score.tracks.size(), 0);
  PutText(out, 0, "HMI-MIDISONG061595");
  PutLe(out, 0xD4, score.ticksPerSecond, 2);
  PutLe(out, 0xE4, score.tracks.size(), 2);
  PutLe(out, 0xE8, layout.directory, 4);
  for (size_t t = 0; t < score.tracks.size(); ++t) {
    if (t > 0) out.resize(out.size() + layout.gap, 0);
    const size_t at = out.size();
    PutLe(out, layout.directory + 4 * t, at, 4);
    out.resize(at + layout.trackHeader, 0);
    PutText(out, at, "HMI-MIDITRACK");
    PutLe(out, at + 0x57, layout.trackHeader, 4);
    if (t < layout.devices.size()) {
      for (size_t d = 0; d < layout.devices[t].size(); ++d) {
        PutLe(out, at + 0x99 + 2 * d, layout.devices[t][d], 2);
      }
    }
    const Bytes events = TrackEvents(score.tracks[t], Stream::Hmi, score.runningStatus);
    out.insert(out.end(), events.begin(), events.end());
  }
  return out;
}

struct CmfLayout {
  bool version11 = true;
  std::string title{}, composer{}, remarks{};
  size_t instruments = 2;
  // The music block first, the texts and the instruments after it.
  bool musicFirst = false;
};

// CTMF: the header, the texts, the instrument block and the music block of
// the score's one track.
inline Bytes ComposeCmf(const Score& score, const CmfLayout& layout = {}) {
  const size_t headerEnd = layout.version11 ? 0x28 : 0x25;
  Bytes out(headerEnd, 0);
  PutText(out, 0, "CTMF");
  out[4] = layout.version11 ? 1 : 0;
  out[5] = 1;
  PutLe(out, 0x0A, score.ticksPerQuarter, 2);
  PutLe(out, 0x0C, score.ticksPerSecond, 2);
  for (size_t c = 0; c < 16; ++c) out[0x14 + c] = c < 9 ? 1 : 0;
  if (layout.version11) {
    PutLe(out, 0x24, layout.instruments, 2);
    PutLe(out, 0x26, 120, 2);
  } else {
    out[0x24] = static_cast<uint8_t>(layout.instruments);
  }
  const Bytes music = TrackEvents(score.tracks.at(0), Stream::Cmf, score.runningStatus);
  auto putMusic = [&] {
    PutLe(out, 0x08, out.size(), 2);
    out.insert(out.end(), music.begin(), music.end());
  };
  if (layout.musicFirst) putMusic();
  const std::string* texts[3] = {&layout.title, &layout.composer, &layout.remarks};
  for (size_t k = 0; k < 3; ++k) {
    if (texts[k]->empty()) continue;
    PutLe(out, 0x0E + 2 * k, out.size(), 2);
    out.insert(out.end(), texts[k]->begin(), texts[k]->end());
    out.push_back(0);
  }
  PutLe(out, 0x06, out.size(), 2);
  for (size_t i = 0; i < layout.instruments; ++i) {
    for (size_t b = 0; b < 16; ++b) out.push_back(static_cast<uint8_t>(i * 16 + b));
  }
  if (!layout.musicFirst) putMusic();
  return out;
}

// A score that touches what the three formats hold: a conductor track of a
// text and the loop controllers (with their values of 255 and 128), then
// tracks of notes on several channels (drums on 9, the last channel 15),
// chords, a note of no length, a key struck again while it sounds, program,
// volume and pitch-bend events, and a last note ten hours in (or as far as
// a delay reaches), where any error of the clock would show. With one track, that track is all the
// score has.
inline Score SampleTune(uint32_t ticksPerSecond, uint32_t ticksPerQuarter, size_t tracks) {
  Score score;
  score.ticksPerSecond = ticksPerSecond;
  score.ticksPerQuarter = ticksPerQuarter;
  const uint64_t beat = ticksPerQuarter != 0 ? ticksPerQuarter : 60;
  Track melody;
  melody.items = {Program(0, 0, 19),
                  Control(0, 0, 7, 100),
                  Note(0, 0, 60, 100, beat),
                  Note(0, 0, 64, 90, beat),
                  Note(beat, 0, 67, 80, beat / 2),
                  Channel(beat + 3, {0xE0, 0x00, 0x50}),
                  Note(2 * beat, 0, 72, 70, 0),
                  Note(2 * beat, 0, 60, 60, beat),
                  Note(2 * beat + beat / 2, 0, 60, 50, beat),
                  Note(3 * beat, 15, 40, 127, 1),
                  Note(std::min<uint64_t>(uint64_t{ticksPerSecond} * 36000, 200000000), 0, 48, 33,
                       ticksPerSecond)};
  melody.end = 4 * beat;
  Track drums;
  drums.items = {Note(0, 9, 36, 120, 1), Note(beat / 2, 9, 42, 100, 1), Note(beat, 9, 38, 110, 2),
                 Control(beat, 9, 10, 64), Note(4 * beat, 9, 49, 127, 3)};
  drums.end = 6 * beat;
  Track conductor;
  conductor.items = {Meta(0, 0x01, "sample"), Control(0, 0, 110, 255),
                     Control(4 * beat, 0, 111, 128)};
  conductor.end = 4 * beat;
  if (tracks <= 1) {
    melody.items.insert(melody.items.end(), drums.items.begin(), drums.items.end());
    score.tracks = {melody};
  } else {
    score.tracks = {conductor, melody, drums};
    for (size_t t = 3; t < tracks; ++t) {
      Track extra;
      const auto channel = static_cast<uint8_t>(t % 16);
      extra.items = {Program(0, channel, static_cast<uint8_t>(t)),
                     Note(t, channel, static_cast<uint8_t>(30 + t), 64, beat)};
      extra.end = beat * 2;
      score.tracks.push_back(extra);
    }
  }
  return score;
}

// HMI's FE events at tick, one of every layout the format has, their
// contents bytes that would read as notes were they not passed over.
inline std::vector<Item> HmiEvents(uint64_t tick) {
  return {Raw(tick, {0xFE, 0x10, 0x90, 0x3C, 3, 0x91, 0x3D, 0x7F, 0x92, 0x3E, 0x7F, 0x00}),
          Raw(tick, {0xFE, 0x11, 0x90, 0x3C, 0x7F, 0x91, 0x3D, 0x7F}),
          Raw(tick, {0xFE, 0x12, 0x93, 0x40}),
          Raw(tick, {0xFE, 0x13, 0x94, 0x41, 0x7F, 0xFF, 0x2F, 0x00}),
          Raw(tick, {0xFE, 0x14, 0xFF, 0x2F}),
          Raw(tick, {0xFE, 0x15, 0x95, 0x42, 0x7F, 0x96, 0x43, 0x7F}),
          Raw(tick, {0xFE, 0x16, 0xC0, 0x05})};
}

// --- What the score sounds like. ---

// A note from its on to its off, or another channel event (off = on), in
// seconds.
struct Sound {
  double on = 0;
  double off = 0;
  uint8_t status = 0;  // 9n for a note; else the channel event's status
  uint8_t data1 = 0;
  uint8_t data2 = 0;  // a note's velocity
};

// The score's sounds as a player would make them: notes from on to off,
// controllers at their time with a value above 127 read as 127 (the most a
// Standard MIDI File holds), note-ons of velocity 0 as nothing of their own.
inline std::vector<Sound> IntendedSounds(const Score& score) {
  std::vector<Sound> sounds;
  const double second = static_cast<double>(score.ticksPerSecond);
  for (const Track& track : score.tracks) {
    for (const Item& item : track.items) {
      const double at = static_cast<double>(item.tick) / second;
      if (item.kind == Item::Kind::Note) {
        sounds.push_back({at, static_cast<double>(item.tick + item.duration) / second,
                          static_cast<uint8_t>(0x90 | item.channel), item.key, item.velocity});
      } else if (item.kind == Item::Kind::Channel) {
        const uint8_t kind = item.bytes[0] & 0xF0;
        if (kind == 0x90 || kind == 0x80) continue;
        const uint8_t data2 = item.bytes.size() > 2 ? std::min<uint8_t>(item.bytes[2], 0x7F) : 0;
        sounds.push_back({at, at, item.bytes[0], item.bytes[1], data2});
      }
    }
  }
  return sounds;
}

}  // namespace GameMusic
