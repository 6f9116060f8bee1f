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

// One song of a piece: a complete Standard MIDI File, each track ended with
// its end-of-track event.
struct ConvertedSong {
  std::vector<uint8_t> smf;
  // Why the song ends before its source does (an event stream that breaks
  // off, or that the data ends inside): it holds what was read up to the
  // last whole event. Empty when the song is whole.
  std::string cut;
  // What of the source was left out on purpose, for the report; empty for
  // nothing.
  std::string note;

  bool operator==(const ConvertedSong&) const = default;
};

// What a converter gives: songs, or the reason there are none. There is no
// other way for a converter to fail.
struct Conversion {
  // Each a complete Standard MIDI File, in the piece's order; none when the
  // piece is refused.
  std::vector<ConvertedSong> songs;
  // Bytes of the input the piece spans, from its signature; set when songs
  // are given.
  uint64_t extent = 0;
  // Why the piece is refused, one line without a tab that does not name the
  // format (the report does); empty when songs are given.
  std::string problem;
  // The conversion stopped at the end of the bytes it was handed: more of
  // the input might let it go on.
  bool ranOut = false;
  // Bytes from the signature that were looked at, at most the count handed
  // over: what the conversion cost.
  uint64_t examined = 0;

  bool Converted() const { return !songs.empty(); }
};

// A piece refused for why; ranOut when why is the end of the bytes handed.
Conversion Refused(std::string why, uint64_t examined, bool ranOut = false);

// bytes: the readLength bytes the probe asked for, or fewer where the input
// ends first (or where the caller hands a first part and more on ranOut).
// A refused piece gives no song.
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
