// Owns the entry of CMF pieces: Creative's "CTMF" files (music_formats.h),
// whose probe and converter cmf.cpp holds. Its strong signature: "CTMF" and a
// version 1.0 or 1.1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/music_formats.h"

PieceProbe ProbeCmf(const uint8_t* bytes, size_t count, uint64_t remaining);
// Hands the songs to sink as they are made (the entry's converter).
Conversion ConvertCmfInto(const uint8_t* bytes, size_t count, SongSink& sink);
// The songs kept in the conversion.
Conversion ConvertCmf(const uint8_t* bytes, size_t count);

inline constexpr FormatEntry CmfFormat{
    MusicFormat::Cmf,
    "cmf",
    std::string_view("CTMF", 4),
    StrongSignature::Of("CTMF").Masked(4, 0, 0xFE).Is(5, 1).Gate(5),
    ProbeCmf,
    ConvertCmfInto};
