// Test support: small Standard MIDI Files made chunk by chunk (header,
// track and other chunks with any declared length, events with and without
// their end-of-track event), for the structural verdict and the report.
// Header-only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/support/engine_bytes.h"

inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Chunk(const std::string& tag, const Bytes& data, uint32_t declared) {
  Bytes out = Text(tag);
  MidiCompose::PutBigEndian(out, declared, 4);
  Append(out, data);
  return out;
}

inline Bytes Chunk(const std::string& tag, const Bytes& data) {
  return Chunk(tag, data, static_cast<uint32_t>(data.size()));
}

inline Bytes Header(uint16_t format, uint16_t tracks, uint32_t length = 6) {
  Bytes data;
  MidiCompose::PutBigEndian(data, format, 2);
  MidiCompose::PutBigEndian(data, tracks, 2);
  MidiCompose::PutBigEndian(data, 96, 2);
  while (data.size() < length) data.push_back(0);
  return Chunk("MThd", data, length);
}

// A note on and off, then the end-of-track event unless left out.
inline Bytes Events(bool endOfTrack = true) {
  Bytes ev = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};
  if (endOfTrack) Append(ev, {0x00, 0xFF, 0x2F, 0x00});
  return ev;
}

inline Bytes Track(bool endOfTrack = true) {
  return Chunk("MTrk", Events(endOfTrack));
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

inline Bytes Cut(Bytes bytes, size_t less) {
  bytes.resize(bytes.size() - less);
  return bytes;
}
