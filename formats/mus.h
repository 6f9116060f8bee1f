// Owns the entry of MUS pieces: the score format of the DMX sound library
// (Doom and its kin) (music_formats.h), whose probe and converter mus.cpp
// holds. Its strong signature: "MUS" 1A, the high bytes of its channel counts
// and its reserved word zero; "MUS" 1A repeated is turned down at the gate by
// the reserved word's last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/music_formats.h"

PieceProbe ProbeMus(const uint8_t* bytes, size_t count, uint64_t remaining);
// Hands the songs to sink as they are made (the entry's converter).
Conversion ConvertMusInto(const uint8_t* bytes, size_t count, SongSink& sink);
// The songs kept in the conversion.
Conversion ConvertMus(const uint8_t* bytes, size_t count);

inline constexpr FormatEntry MusFormat{MusicFormat::Mus,
                                       "mus",
                                       std::string_view("MUS\x1A", 4),
                                       StrongSignature::Of(std::string_view("MUS\x1A", 4))
                                           .Is(9, 0)
                                           .Is(11, 0)
                                           .Is(14, 0)
                                           .Is(15, 0)
                                           .Gate(3)
                                           .Gate(15),
                                       ProbeMus,
                                       ConvertMusInto};
