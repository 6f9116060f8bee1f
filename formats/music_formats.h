// Owns the game-music formats that a converting run (--convert) finds beside
// Standard MIDI Files: the signature each piece begins with, the probe of a
// piece's header, and the conversion of a whole piece into Standard MIDI
// Files, one per song. One file per format holds its probe and its
// converter (mus.cpp, xmi.cpp, hmp.cpp, hmi.cpp, cmf.cpp); music_formats.cpp
// dispatches.
//
// A converter trusts none of the piece's bytes: it reads only the bytes it
// is handed, bounds every length, count, delay and nesting, and allocates
// only from sizes it has checked against what it was handed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class MusicFormat : uint8_t { Smf, Mus, Xmi, Hmp, Hmi, Cmf };

// "smf", "mus", "xmi", "hmp", "hmi", "cmf".
const char* MusicFormatName(MusicFormat format);

// The bytes a piece of each converted format begins with; its offset in the
// input is where they stand.
struct MusicSignature {
  MusicFormat format;
  std::string_view bytes;
};
constexpr std::array<MusicSignature, 5> MusicSignatures = {{
    {MusicFormat::Mus, std::string_view("MUS\x1A", 4)},
    {MusicFormat::Xmi, std::string_view("FORM", 4)},
    {MusicFormat::Hmp, std::string_view("HMIMIDIP", 8)},
    {MusicFormat::Hmi, std::string_view("HMI-MIDISONG061595", 18)},
    {MusicFormat::Cmf, std::string_view("CTMF", 4)},
}};

// The most bytes a probe looks at.
constexpr size_t ProbeBytes = 1024;
// The longest piece that is converted; a header that claims more is taken
// for no piece at all.
constexpr uint64_t MaxPieceBytes = uint64_t{64} << 20;

struct PieceProbe {
  // The header passes every check its format allows from the bytes seen.
  bool plausible = false;
  // Bytes from the signature on that the conversion needs: the piece's
  // extent where its header states it, else a bound on it; never more than
  // MaxPieceBytes or the bytes left in the input.
  uint64_t readLength = 0;
};

// bytes: the input from the signature on, count = min(ProbeBytes, remaining);
// remaining: the bytes from the signature to the end of the input.
PieceProbe ProbePiece(MusicFormat format, const uint8_t* bytes, size_t count, uint64_t remaining);

struct Conversion {
  // The piece parsed whole, and songs holds every song of it.
  bool whole = false;
  // Bytes of the input the piece spans, from its signature; set when whole.
  uint64_t extent = 0;
  // Each a complete Standard MIDI File, in the piece's order.
  std::vector<std::vector<uint8_t>> songs;
  // Why the piece is not whole, one line without a tab; empty when whole.
  std::string problem;
};

// bytes: the readLength bytes the probe asked for, or fewer where the input
// ends first. Nothing of a piece that is not whole is kept: songs is empty.
Conversion ConvertPiece(MusicFormat format, const uint8_t* bytes, size_t count);

// --- One probe and one converter per format, as ProbePiece and
// ConvertPiece call them. ---
PieceProbe ProbeMus(const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertMus(const uint8_t* bytes, size_t count);
PieceProbe ProbeXmi(const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertXmi(const uint8_t* bytes, size_t count);
PieceProbe ProbeHmp(const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertHmp(const uint8_t* bytes, size_t count);
PieceProbe ProbeHmi(const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertHmi(const uint8_t* bytes, size_t count);
PieceProbe ProbeCmf(const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertCmf(const uint8_t* bytes, size_t count);
