// Test support: an independent reading of a Standard MIDI File into its
// channel events at times in seconds, every track merged and the tempo map
// applied, so that a converted song can be held against a decoding of its
// source. It shares no code with the converters or the structural verdict.
// Header-only; a file it cannot read whole gives ok false and a reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SmfEvents {

struct ChannelEvent {
  double seconds = 0;
  uint8_t status = 0;  // 8n..En, the channel in the low bits
  uint8_t data1 = 0;
  uint8_t data2 = 0;  // 0 for the one-byte events (Cn, Dn)
  uint64_t tick = 0;
  // A note-on with velocity 0 is a note-off.
  bool IsNoteOn() const { return (status & 0xF0) == 0x90 && data2 != 0; }
  bool IsNoteOff() const {
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
  }
  uint8_t Channel() const { return status & 0x0F; }
};

struct Reading {
  bool ok = false;
  std::string why;
  uint16_t format = 0;
  uint16_t tracks = 0;
  uint16_t division = 0;
  std::vector<ChannelEvent> events;  // in time order; a tie keeps track order
  double endSeconds = 0;             // the latest end-of-track event
  size_t tempoEvents = 0;
};

namespace detail {

inline uint32_t Big(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | p[k];
  return v;
}

struct Raw {
  uint64_t tick;
  size_t track;
  size_t order;
  bool tempo;
  uint32_t usPerQuarter;
  bool end;
  ChannelEvent event;
};

}  // namespace detail

inline Reading Read(const std::vector<uint8_t>& file) {
  using detail::Big;
  Reading r;
  const uint8_t* d = file.data();
  const size_t n = file.size();
  if (n < 14 || std::string(d, d + 4) != "MThd" || Big(d + 4, 4) != 6) {
    r.why = "no header chunk";
    return r;
  }
  r.format = static_cast<uint16_t>(Big(d + 8, 2));
  r.tracks = static_cast<uint16_t>(Big(d + 10, 2));
  r.division = static_cast<uint16_t>(Big(d + 12, 2));
  if (r.division == 0 || (r.division & 0x8000) != 0) {
    r.why = "no ticks per quarter note";
    return r;
  }
  std::vector<detail::Raw> raw;
  size_t at = 14;
  for (size_t t = 0; t < r.tracks; ++t) {
    if (at + 8 > n || std::string(d + at, d + at + 4) != "MTrk") {
      r.why = "track " + std::to_string(t + 1) + " missing";
      return r;
    }
    const size_t length = Big(d + at + 4, 4);
    size_t p = at + 8;
    const size_t stop = p + length;
    if (stop > n) {
      r.why = "track " + std::to_string(t + 1) + " runs past the end";
      return r;
    }
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
    auto vlq = [&](uint64_t& value) {
      value = 0;
      for (int k = 0; k < 4; ++k) {
        if (p >= stop) return false;
        const uint8_t b = d[p++];
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
      }
      return false;
    };
    while (p < stop && !ended) {
      uint64_t delta;
      if (!vlq(delta)) {
        r.why = "bad delta time";
        return r;
      }
      tick += delta;
      if (p >= stop) {
        r.why = "event cut";
        return r;
      }
      uint8_t status = d[p];
      if (status >= 0x80) {
        ++p;
      } else if (running == 0) {
        r.why = "data byte without status";
        return r;
      } else {
        status = running;
      }
      detail::Raw e{tick, t, raw.size(), false, 0, false, {}};
      if (status == 0xFF) {
        if (p >= stop) {
          r.why = "meta cut";
          return r;
        }
        const uint8_t type = d[p++];
        uint64_t len;
        if (!vlq(len) || p + len > stop) {
          r.why = "meta length";
          return r;
        }
        if (type == 0x51 && len == 3) {
          e.tempo = true;
          e.usPerQuarter = Big(d + p, 3);
          raw.push_back(e);
        } else if (type == 0x2F) {
          e.end = true;
          raw.push_back(e);
          ended = true;
        }
        p += len;
        running = 0;
      } else if (status == 0xF0 || status == 0xF7) {
        uint64_t len;
        if (!vlq(len) || p + len > stop) {
          r.why = "sysex length";
          return r;
        }
        p += len;
        running = 0;
      } else if (status >= 0xF0) {
        r.why = "system event in a track";
        return r;
      } else {
        const int size = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (p + static_cast<size_t>(size) > stop) {
          r.why = "channel event cut";
          return r;
        }
        e.event.status = status;
        e.event.data1 = d[p];
        e.event.data2 = size == 2 ? d[p + 1] : 0;
        e.event.tick = tick;
        p += static_cast<size_t>(size);
        running = status;
        raw.push_back(e);
      }
    }
    if (!ended) {
      r.why = "track " + std::to_string(t + 1) + " without end-of-track";
      return r;
    }
    at = stop;
  }
  std::stable_sort(raw.begin(), raw.end(), [](const detail::Raw& a, const detail::Raw& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    // At one tick a tempo change counts before the events of that tick.
    if (a.tempo != b.tempo) return a.tempo;
    return a.track != b.track ? a.track < b.track : a.order < b.order;
  });
  double seconds = 0;
  uint64_t lastTick = 0;
  double usPerQuarter = 500000;
  for (const detail::Raw& e : raw) {
    seconds += static_cast<double>(e.tick - lastTick) * usPerQuarter / 1e6 / r.division;
    lastTick = e.tick;
    if (e.tempo) {
      usPerQuarter = e.usPerQuarter;
      ++r.tempoEvents;
    } else if (e.end) {
      r.endSeconds = std::max(r.endSeconds, seconds);
    } else {
      ChannelEvent c = e.event;
      c.seconds = seconds;
      r.events.push_back(c);
    }
  }
  r.ok = true;
  return r;
}

}  // namespace SmfEvents
