// Test support for the engine alone: filler bytes that hold no tag, songs
// of our own composition, the numbered output names, and the settings of a
// run over C:\IN.DAT into C:\OUT. Header-only; uses the engine's records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/records.h"
#include "tools/midi_compose.h"

using Bytes = std::vector<uint8_t>;

// Random bytes without the pair "MT", so no tag forms in them or at their
// seams with a song (which begins with "M" and ends with 0); single 4D and
// FF bytes are common in it.
inline Bytes Filler(size_t count, uint64_t seed) {
  MidiCompose::Random random(seed * 0x9E3779B97F4A7C15ull + 1);
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<uint8_t>(random.Next() >> 56);
    if (out[i] == 'T' && (i == 0 || out[i - 1] == 'M')) out[i] = 'U';
  }
  return out;
}

inline void Append(Bytes& to, const Bytes& more) {
  to.insert(to.end(), more.begin(), more.end());
}

inline Bytes Song(uint16_t format, uint16_t tracks, uint32_t notes, uint64_t seed,
                  bool tagsInText = false) {
  MidiCompose::SongShape shape;
  shape.format = format;
  shape.trackCount = tracks;
  shape.notesPerTrack = notes;
  shape.seed = seed;
  shape.tagsInText = tagsInText;
  return MidiCompose::ComposeSong(shape);
}

inline std::string OutputName(uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  return digits + ".MID";
}

// The settings of a run over C:\IN.DAT whose outputs are numbered .MID files
// in C:\OUT.
inline void SetInDatToOut(RunSettings& s) {
  s.inputPath = "C:\\IN.DAT";
  s.inputName = "IN.DAT";
  s.outputDrive = "C:";
  s.outputDir = "\\OUT";
  s.outputExt = ".MID";
}
