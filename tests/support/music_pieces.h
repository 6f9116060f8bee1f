// Test support: small MUS and XMI pieces built byte by byte for the tests
// of their converters, and the run of a probe and a conversion at one
// offset of an input as a converting run makes it. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/music_formats.h"

namespace MusicPieces {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

inline void AppendText(Bytes& to, const std::string& text) {
  to.insert(to.end(), text.begin(), text.end());
}

// A variable-length number, seven bits a byte, the first byte the highest.
inline Bytes Number(uint64_t value) {
  Bytes groups;
  do {
    groups.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  Bytes out;
  for (size_t k = groups.size(); k-- > 0;) {
    out.push_back(static_cast<uint8_t>(groups[k] | (k != 0 ? 0x80 : 0)));
  }
  return out;
}

// --- MUS ---

// One MUS event: its type and channel, its data bytes, and with delay
// given, the last bit and the delay after it.
inline Bytes MusEvent(int type, int channel, std::initializer_list<int> data, int64_t delay = -1) {
  Bytes out;
  out.push_back(static_cast<uint8_t>((delay >= 0 ? 0x80 : 0) | type << 4 | channel));
  for (int b : data) out.push_back(static_cast<uint8_t>(b));
  if (delay >= 0) Append(out, Number(static_cast<uint64_t>(delay)));
  return out;
}

inline Bytes MusEnd() {
  return {0x60};
}

struct MusPiece {
  uint16_t primaryChannels = 2;
  uint16_t secondaryChannels = 0;
  std::vector<uint16_t> instruments = {0, 135};
  Bytes score;
  // The header as a DMX tool writes it: the score right after the
  // instrument list, its length exact.
  Bytes Build() const {
    Bytes out = {'M', 'U', 'S', 0x1A};
    auto put16 = [&](size_t v) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    };
    put16(score.size());
    put16(16 + 2 * instruments.size());
    put16(primaryChannels);
    put16(secondaryChannels);
    put16(instruments.size());
    put16(0);
    for (uint16_t i : instruments) put16(i);
    Append(out, score);
    return out;
  }
};

// --- XMI ---

inline Bytes Chunk(const std::string& tag, const Bytes& data) {
  Bytes out;
  AppendText(out, tag);
  const auto n = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
  Append(out, data);
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

inline Bytes Form(const std::string& type, const Bytes& chunks) {
  Bytes data;
  AppendText(data, type);
  Append(data, chunks);
  return Chunk("FORM", data);
}

// A delay as XMI writes it: bytes of at most 127, summed.
inline Bytes XmiDelay(uint64_t ticks) {
  Bytes out;
  for (; ticks > 127; ticks -= 127) out.push_back(127);
  if (ticks > 0) out.push_back(static_cast<uint8_t>(ticks));
  return out;
}

inline Bytes XmiNote(int channel, int note, int velocity, uint64_t duration) {
  Bytes out = {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note),
               static_cast<uint8_t>(velocity)};
  Append(out, Number(duration));
  return out;
}

inline Bytes XmiEnd() {
  return {0xFF, 0x2F, 0x00};
}

// One song's form: a timbre chunk and its events.
inline Bytes XmiSong(const Bytes& events) {
  Bytes chunks = Chunk("TIMB", {1, 0, 0, 0, 0});
  Append(chunks, Chunk("EVNT", events));
  return Form("XMID", chunks);
}

// The directory with its song count, then the catalogue of song forms.
inline Bytes XmiPiece(const std::vector<Bytes>& songForms, int declared = -1) {
  const auto count =
      static_cast<uint16_t>(declared >= 0 ? static_cast<size_t>(declared) : songForms.size());
  Bytes out =
      Form("XDIR", Chunk("INFO", {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}));
  Bytes catalogue;
  AppendText(catalogue, "XMID");
  for (const Bytes& form : songForms) Append(catalogue, form);
  Append(out, Chunk("CAT ", catalogue));
  return out;
}

// --- A run over an input ---

struct Found {
  PieceProbe probe;
  Conversion conversion;
};

// The probe at offset at of data, then the conversion of the bytes it asks
// for when it finds the piece plausible.
inline Found ProbeAndConvert(MusicFormat format, const Bytes& data, size_t at) {
  Found found;
  const size_t remaining = data.size() - at;
  found.probe =
      ProbePiece(format, data.data() + at, std::min(remaining, ProbeBytes), uint64_t{remaining});
  if (found.probe.plausible) {
    found.conversion =
        ConvertPiece(format, data.data() + at,
                     static_cast<size_t>(std::min<uint64_t>(found.probe.readLength, remaining)));
  }
  return found;
}

}  // namespace MusicPieces
