// Owns the entry of HMI pieces: HMI's "HMI-MIDISONG061595" songs
// (music_formats.h), whose probe and converter hmi.cpp holds. Its strong
// signature: its first sixteen bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/music_formats.h"

PieceProbe ProbeHmi(const uint8_t* bytes, size_t count, uint64_t remaining);
// Hands the songs to sink as they are made (the entry's converter).
Conversion ConvertHmiInto(const uint8_t* bytes, size_t count, SongSink& sink);
// The songs kept in the conversion.
Conversion ConvertHmi(const uint8_t* bytes, size_t count);

inline constexpr FormatEntry HmiFormat{MusicFormat::Hmi,
                                       "hmi",
                                       std::string_view("HMI-MIDISONG061595", 18),
                                       StrongSignature::Of("HMI-MIDISONG061595").Gate(2),
                                       ProbeHmi,
                                       ConvertHmiInto};
