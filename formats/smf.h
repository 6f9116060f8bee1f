// Owns how a Standard MIDI File is spelled, for every part of the program
// that reads or writes one: the chunk tags, the end-of-track event, the
// header chunk's layout, and the variable-length numbers of delta times and
// lengths. The writer (smf_builder.h) and the verdict (midi_verdict.h) are
// built on it, and the detector looks for what it names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::array<uint8_t, 4> SmfHeaderTag = {'M', 'T', 'h', 'd'};
inline constexpr std::array<uint8_t, 4> SmfTrackTag = {'M', 'T', 'r', 'k'};
inline constexpr std::array<uint8_t, 3> SmfEndOfTrack = {0xFF, 0x2F, 0x00};

// A chunk: its tag, its length (four bytes, big-endian), its data.
constexpr size_t SmfChunkHeadBytes = 8;
// The header chunk: tag, length 6, then the format (0 to 2), the track
// count and the division, two bytes each.
constexpr uint32_t SmfHeaderLength = 6;
constexpr size_t SmfHeaderBytes = SmfChunkHeadBytes + SmfHeaderLength;
constexpr size_t SmfFormatAt = 8;
constexpr size_t SmfTracksAt = 10;
constexpr size_t SmfDivisionAt = 12;
constexpr uint16_t SmfHighestFormat = 2;

// What the detector takes for the start of a file: the header tag and the
// first byte of its length, zero.
inline constexpr std::array<uint8_t, 5> SmfHeaderSignature = {'M', 'T', 'h', 'd', 0};
// What a further file inside a written one begins with: the header tag and
// its length.
inline constexpr std::array<uint8_t, 8> SmfHeaderStart = {'M', 'T', 'h', 'd', 0, 0, 0, 6};

// A variable-length number: up to four groups of seven bits, high group
// first, each but the last with its top bit set; at most 2^28 - 1.
constexpr uint32_t SmfMaxVarLength = 0x0FFFFFFF;
enum class VarLengthRead : uint8_t { Done, Short, TooLong };
// Reads the number at bytes[at], within count bytes; at moves past what was
// read. Short: the bytes end inside it; TooLong: a fifth group would follow.
VarLengthRead ReadVarLength(const uint8_t* bytes, size_t count, size_t& at, uint32_t& value);
