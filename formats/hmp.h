// Owns the entry of HMP pieces: HMI's "HMIMIDIP" songs (music_formats.h),
// whose probe and converter hmp.cpp holds. Its strong signature: its first
// eight bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/music_formats.h"

PieceProbe ProbeHmp(const uint8_t* bytes, size_t count, uint64_t remaining);
// Hands the songs to sink as they are made (the entry's converter).
Conversion ConvertHmpInto(const uint8_t* bytes, size_t count, SongSink& sink);
// The songs kept in the conversion.
Conversion ConvertHmp(const uint8_t* bytes, size_t count);

inline constexpr FormatEntry HmpFormat{MusicFormat::Hmp,
                                       "hmp",
                                       std::string_view("HMIMIDIP", 8),
                                       StrongSignature::Of("HMIMIDIP").Gate(2),
                                       ProbeHmp,
                                       ConvertHmpInto};
