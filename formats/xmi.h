// Owns the entry of XMI pieces: the Extended MIDI of the Miles sound system
// (music_formats.h), whose probe and converter xmi.cpp holds. Its strong
// signature: "FORM" and a form type "X?I?" ("XDIR" or "XMID").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/music_formats.h"

PieceProbe ProbeXmi(const uint8_t* bytes, size_t count, uint64_t remaining);
// Hands the songs to sink as they are made (the entry's converter).
Conversion ConvertXmiInto(const uint8_t* bytes, size_t count, SongSink& sink);
// The songs kept in the conversion.
Conversion ConvertXmi(const uint8_t* bytes, size_t count);

inline constexpr FormatEntry XmiFormat{MusicFormat::Xmi,
                                       "xmi",
                                       std::string_view("FORM", 4),
                                       StrongSignature::Of("FORM").Is(8, 'X').Is(10, 'I').Gate(8),
                                       ProbeXmi,
                                       ConvertXmiInto};
