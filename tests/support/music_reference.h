// Test support: a plain reference decoding of MUS and XMI sources into
// note and channel events at times in seconds, taken straight from each
// format's tick rate, so that a converted song (read back with
// smf_events.h) can be held against its source; the comparison of the two;
// and where the real game data that tools/fetch_test_data.sh unpacks is
// found. It shares no code with the converters. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/smf_events.h"

namespace MusicReference {

// One channel event as a player would hear it. kind is the status's high
// nibble, with a note-on of velocity 0 taken as a note-off (8); a
// note-off's velocity is not kept.
struct Event {
  uint64_t tick = 0;  // at the source's own tick rate
  double seconds = 0;
  int channel = 0;
  int kind = 0;
  int a = 0;
  int b = 0;
  auto Key() const { return std::tie(tick, channel, kind, a, b); }
};

struct Song {
  bool ok = false;
  std::string why;
  std::vector<Event> events;
  double lengthSeconds = 0;
};

inline Event MakeEvent(uint64_t tick, double ticksPerSecond, int channel, int status, int a,
                       int b) {
  Event e;
  e.tick = tick;
  e.seconds = static_cast<double>(tick) / ticksPerSecond;
  e.channel = channel;
  e.kind = status >> 4;
  e.a = a;
  e.b = b;
  if (e.kind == 0x9 && b == 0) e.kind = 0x8;
  if (e.kind == 0x8) e.b = 0;
  if (e.kind == 0xC || e.kind == 0xD) e.b = 0;
  return e;
}

// --- MUS: 140 ticks a second. ---

constexpr double MusTicksPerSecond = 140;

// The MIDI channel each MUS channel is heard on: percussion (15) on 9, the
// rest in order around it.
inline int MusChannelTable(int mus) {
  if (mus == 15) return 9;
  if (mus <= 8) return mus;
  return mus + 1;
}

inline Song DecodeMus(const uint8_t* p, size_t n) {
  Song song;
  auto u16 = [&](size_t at) { return p[at] | p[at + 1] << 8; };
  if (n < 16) {
    song.why = "short";
    return song;
  }
  const size_t length = static_cast<size_t>(u16(4));
  const size_t start = static_cast<size_t>(u16(6));
  if (start + length > n) {
    song.why = "score past the data";
    return song;
  }
  // Translation of MUS controllers 1..9 and system events 10..14.
  const int controllers[15] = {-1, 0, 1, 7, 10, 11, 91, 93, 64, 67, 120, 123, 126, 127, 121};
  int volume[16];
  for (int& v : volume) v = 127;
  size_t at = start;
  const size_t end = start + length;
  uint64_t time = 0;
  while (true) {
    if (at >= end) {
      song.why = "no score end";
      return song;
    }
    const int head = p[at++];
    const int type = (head >> 4) & 7;
    const int mus = head & 15;
    const int ch = MusChannelTable(mus);
    if (type == 6) break;
    auto next = [&]() -> int {
      if (at >= end) throw std::string("cut");
      return p[at++];
    };
    try {
      if (type == 0) {
        song.events.push_back(MakeEvent(time, MusTicksPerSecond, ch, 0x80, next() & 127, 0));
      } else if (type == 1) {
        const int note = next();
        // As the engines' converter writes them: a volume past 127 keeps its
        // low seven bits.
        if (note & 128) volume[mus] = next() & 127;
        song.events.push_back(
            MakeEvent(time, MusTicksPerSecond, ch, 0x90, note & 127, volume[mus]));
      } else if (type == 2) {
        const int bend = next() * 64;  // 14 bits, 8192 at rest
        song.events.push_back(MakeEvent(time, MusTicksPerSecond, ch, 0xE0, bend & 127, bend >> 7));
      } else if (type == 3) {
        const int number = next();
        if (number < 10 || number > 14) throw std::string("bad system event");
        song.events.push_back(MakeEvent(time, MusTicksPerSecond, ch, 0xB0, controllers[number], 0));
      } else if (type == 4) {
        const int number = next();
        const int raw = next();
        // A program keeps its low seven bits, a controller's value past 127
        // is 127.
        const int value = std::min(raw, 127);
        if (number == 0) {
          song.events.push_back(MakeEvent(time, MusTicksPerSecond, ch, 0xC0, raw & 127, 0));
        } else if (number < 10) {
          song.events.push_back(
              MakeEvent(time, MusTicksPerSecond, ch, 0xB0, controllers[number], value));
        } else {
          throw std::string("bad controller");
        }
      } else {
        throw std::string("bad event type");
      }
      if (head & 128) {
        uint64_t delay = 0;
        int b;
        do {
          b = next();
          delay = delay * 128 + static_cast<uint64_t>(b & 127);
        } while (b & 128);
        time += delay;
      }
    } catch (const std::string& why) {
      song.why = why;
      return song;
    }
  }
  song.lengthSeconds = static_cast<double>(time) / MusTicksPerSecond;
  song.ok = true;
  return song;
}

// --- XMI: 120 ticks a second, whatever its tempo events say. ---

constexpr double XmiTicksPerSecond = 120;

inline uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline Song DecodeXmiEvents(const uint8_t* e, size_t n) {
  Song song;
  size_t at = 0;
  uint64_t time = 0;
  uint64_t last = 0;
  bool ended = false;
  auto next = [&]() -> int {
    if (at >= n) throw std::string("cut");
    return e[at++];
  };
  auto number = [&]() {
    uint64_t v = 0;
    int b;
    do {
      b = next();
      v = v * 128 + static_cast<uint64_t>(b & 127);
    } while (b & 128);
    return v;
  };
  try {
    while (at < n && !ended) {
      const int status = next();
      if (status < 0x80) {
        time += static_cast<uint64_t>(status);
        continue;
      }
      const int kind = status >> 4;
      const int ch = status & 15;
      if (kind == 0x9) {
        const int note = next();
        const int velocity = next();
        const uint64_t duration = number();
        song.events.push_back(MakeEvent(time, XmiTicksPerSecond, ch, 0x90, note, velocity));
        song.events.push_back(MakeEvent(time + duration, XmiTicksPerSecond, ch, 0x80, note, 0));
        last = std::max(last, time + duration);
      } else if (kind == 0xC || kind == 0xD) {
        const int a = next();
        song.events.push_back(MakeEvent(time, XmiTicksPerSecond, ch, status, a, 0));
      } else if (kind < 0xF) {
        const int a = next();
        const int b = next();
        // The Miles driver's controllers (110 to 120) and the channel mode
        // messages after them are not heard on a General MIDI synthesizer;
        // patch bank select (114) is heard as bank select.
        if (kind != 0xB || a < 110) {
          song.events.push_back(MakeEvent(time, XmiTicksPerSecond, ch, status, a, b));
        } else if (a == 114) {
          song.events.push_back(MakeEvent(time, XmiTicksPerSecond, ch, status, 0, b));
        }
      } else if (status == 0xFF) {
        const int type = next();
        const uint64_t length = number();
        at += static_cast<size_t>(length);
        if (type == 0x2F) ended = true;
      } else if (status == 0xF0 || status == 0xF7) {
        at += static_cast<size_t>(number());
      } else {
        throw std::string("bad status");
      }
      if (at > n) throw std::string("cut");
    }
  } catch (const std::string& why) {
    song.why = why;
    return song;
  }
  song.lengthSeconds = static_cast<double>(std::max(time, last)) / XmiTicksPerSecond;
  song.ok = true;
  return song;
}

// The songs of an XMI piece of n bytes: the events chunk of each song
// form, whether the forms stand in a catalogue or one stands alone.
inline std::vector<Song> DecodeXmi(const uint8_t* p, size_t n) {
  std::vector<Song> songs;
  auto tagIs = [&](size_t at, const char* tag) {
    return at + 4 <= n && std::string(p + at, p + at + 4) == tag;
  };
  auto songForm = [&](size_t at) {
    // at: a "FORM" whose type is XMID.
    const size_t end = at + 8 + Big32(p + at + 4);
    for (size_t c = at + 12; c + 8 <= end;) {
      const uint32_t length = Big32(p + c + 4);
      if (tagIs(c, "EVNT")) {
        songs.push_back(DecodeXmiEvents(p + c + 8, length));
        return;
      }
      c += 8 + length + (length & 1);
    }
    Song missing;
    missing.why = "no EVNT";
    songs.push_back(missing);
  };
  if (tagIs(8, "XMID")) {
    songForm(0);
    return songs;
  }
  const uint32_t dirLength = Big32(p + 4);
  const size_t cat = 8 + dirLength + (dirLength & 1);
  if (!tagIs(cat, "CAT ")) return songs;
  const size_t end = cat + 8 + Big32(p + cat + 4);
  for (size_t f = cat + 12; f + 12 <= end;) {
    const uint32_t length = Big32(p + f + 4);
    if (tagIs(f, "FORM") && tagIs(f + 8, "XMID")) songForm(f);
    f += 8 + length + (length & 1);
  }
  return songs;
}

// --- The comparison. ---

// The converted song's channel events at the source's tick rate, each
// tick taken back from the event's time in seconds.
inline std::vector<Event> FromSmf(const SmfEvents::Reading& reading, double ticksPerSecond) {
  std::vector<Event> events;
  for (const SmfEvents::ChannelEvent& c : reading.events) {
    Event e = MakeEvent(static_cast<uint64_t>(std::llround(c.seconds * ticksPerSecond)),
                        ticksPerSecond, c.Channel(), c.status, c.data1, c.data2);
    e.seconds = c.seconds;
    events.push_back(e);
  }
  return events;
}

// Empty when the converted song holds exactly the source's channel events,
// each within a millisecond of its time, and lasts as long; else the first
// difference.
inline std::string Compare(const Song& source, const SmfEvents::Reading& converted,
                           double ticksPerSecond) {
  if (!source.ok) return "source not decoded: " + source.why;
  if (!converted.ok) return "converted song not read: " + converted.why;
  std::vector<Event> want = source.events;
  std::vector<Event> got = FromSmf(converted, ticksPerSecond);
  auto order = [](const Event& x, const Event& y) { return x.Key() < y.Key(); };
  std::stable_sort(want.begin(), want.end(), order);
  std::stable_sort(got.begin(), got.end(), order);
  auto describe = [](const Event& e) {
    return std::to_string(e.seconds) + "s ch" + std::to_string(e.channel) + " " +
           std::to_string(e.kind) + " " + std::to_string(e.a) + " " + std::to_string(e.b);
  };
  for (size_t k = 0; k < std::min(want.size(), got.size()); ++k) {
    if (want[k].Key() != got[k].Key() || std::fabs(want[k].seconds - got[k].seconds) > 0.001) {
      return "event " + std::to_string(k) + ": source " + describe(want[k]) + ", converted " +
             describe(got[k]);
    }
  }
  if (want.size() != got.size()) {
    return std::to_string(want.size()) + " source events, " + std::to_string(got.size()) +
           " converted";
  }
  if (std::fabs(source.lengthSeconds - converted.endSeconds) > 0.001) {
    return "source lasts " + std::to_string(source.lengthSeconds) + " s, converted " +
           std::to_string(converted.endSeconds) + " s";
  }
  return {};
}

// --- The real game data. ---

// Where tools/fetch_test_data.sh unpacks its packages.
inline std::filesystem::path DataDir() {
  if (const char* dir = std::getenv("FERROLAN_TEST_DATA"); dir != nullptr && *dir != 0) {
    return dir;
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0) {
    return std::filesystem::path(cache) / "ferrolan-test-data";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".cache" / "ferrolan-test-data";
}

// A file of an unpacked package, as package/path; empty when it is not
// there.
inline std::vector<uint8_t> DataFile(const std::string& relative) {
  std::ifstream in(DataDir() / relative, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string MissingData(const std::string& relative) {
  return (DataDir() / relative).string() + " is missing: run tools/fetch_test_data.sh";
}

// Every offset where signature stands in data.
inline std::vector<size_t> Occurrences(const std::vector<uint8_t>& data,
                                       const std::string& signature) {
  std::vector<size_t> at;
  auto it = data.begin();
  while ((it = std::search(it, data.end(), signature.begin(), signature.end())) != data.end()) {
    at.push_back(static_cast<size_t>(it - data.begin()));
    ++it;
  }
  return at;
}

}  // namespace MusicReference
