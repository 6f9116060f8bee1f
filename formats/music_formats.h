// Owns the game-music formats that a converting run (--convert) finds beside
// Standard MIDI Files, as one kind of entry: each format's id, name, the
// bytes a piece of it begins with, its strong signature, its probe and its
// converter. Each format has a file of its own (mus.h and mus.cpp, xmi,
// hmp, hmi, cmf) that holds its entry, and format_table.h lists them; what
// asks a format for anything goes through its entry.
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

// The formats a find may be in: a Standard MIDI File copied, or a converted
// format, each the id of its entry in format_table.h.
enum class MusicFormat : uint8_t { Smf, Mus, Xmi, Hmp, Hmi, Cmf };

// "smf", or the entry's name ("mus", "xmi", "hmp", "hmi", "cmf").
const char* MusicFormatName(MusicFormat format);

// The most bytes a probe looks at.
constexpr size_t ProbeBytes = 1024;
// The longest piece that is converted; a header that claims more is taken
// for no piece at all.
constexpr uint64_t MaxPieceBytes = uint64_t{64} << 20;
// The bytes a strong signature's test at an index reads from that index on.
constexpr int PieceLookAhead = 16;

struct PieceProbe {
  // The header passes every check its format allows from the bytes seen.
  bool plausible = false;
  // Bytes from the signature on that the conversion needs: the piece's
  // extent where its header states it, else a bound on it; never more than
  // MaxPieceBytes or the bytes left in the input.
  uint64_t readLength = 0;
  // readLength is the extent the header states, not a bound on it.
  bool exact = false;
};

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

// Where a converter puts the songs it makes, a track at a time as each is
// made, so that what it holds is one track, not the song: a song begins,
// its tracks follow, each a track chunk's events ended by its end-of-track
// event, and it ends whole or cut. A converter that refuses its piece after
// all may have begun songs: what takes them only keeps them once the
// conversion says they are given (ConvertPiece), or hands over only a
// conversion it already knows gives them.
class SongSink {
 public:
  virtual ~SongSink() = default;
  // A song of tracks tracks at division ticks a quarter note.
  virtual void BeginSong(uint16_t tracks, uint16_t division) = 0;
  virtual void AddTrack(const std::vector<uint8_t>& events) = 0;
  // cut and note as ConvertedSong's.
  virtual void EndSong(const std::string& cut, const std::string& note) = 0;
};

// What a converter gives: songs, or the reason there are none. There is no
// other way for a converter to fail.
struct Conversion {
  // The songs ended in its sink; none when the piece is refused.
  uint32_t songCount = 0;
  // Each a complete Standard MIDI File, in the piece's order, where the
  // conversion went through ConvertPiece; none when the piece is refused.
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

  bool Converted() const { return songCount != 0; }
};

// A piece refused for why; ranOut when why is the end of the bytes handed.
Conversion Refused(std::string why, uint64_t examined, bool ranOut = false);

// The bytes of a format's header that are fixed, or bounded by what its
// probe accepts, within PieceLookAhead bytes of its start: byte k must be
// value[k] where mask[k] keeps every bit, and its masked bits must equal
// value[k] where mask keeps some. Only an index where it holds is probed, so
// that bytes which merely begin like a signature ("MUS" 1A in a program,
// "FORM" in text) cost a compare and never a probe. The vector scans test
// the gate bytes first, those rare in text and code beside the first two.
struct StrongSignature {
  std::array<uint8_t, PieceLookAhead> value{};
  std::array<uint8_t, PieceLookAhead> mask{};
  std::array<bool, PieceLookAhead> gate{};

  // The first PieceLookAhead bytes of text, each whole.
  static constexpr StrongSignature Of(std::string_view text) {
    StrongSignature s;
    for (size_t k = 0; k < text.size() && k < s.value.size(); ++k)
      s.Is(k, static_cast<uint8_t>(text[k]));
    return s;
  }
  constexpr StrongSignature& Is(size_t k, uint8_t byte) { return Masked(k, byte, 0xFF); }
  constexpr StrongSignature& Masked(size_t k, uint8_t byte, uint8_t bits) {
    value[k] = static_cast<uint8_t>(byte & bits);
    mask[k] = bits;
    return *this;
  }
  constexpr StrongSignature& Gate(size_t k) {
    gate[k] = true;
    return *this;
  }
  bool HoldsAt(const uint8_t* p) const {
    for (size_t k = 0; k < value.size(); ++k) {
      if ((p[k] & mask[k]) != value[k]) return false;
    }
    return true;
  }
};

using ProbeFunction = PieceProbe (*)(const uint8_t* bytes, size_t count, uint64_t remaining);
using ConvertFunction = Conversion (*)(const uint8_t* bytes, size_t count, SongSink& sink);

struct FormatEntry {
  MusicFormat id;
  const char* name;
  // The bytes a piece begins with; its offset in the input is where they
  // stand. The first two are what the scans look for first.
  std::string_view signature;
  StrongSignature strong;
  // bytes: the input from the signature on, count = min(ProbeBytes,
  // remaining); remaining: the bytes from the signature to the end of the
  // input.
  ProbeFunction probe;
  // bytes: the readLength bytes the probe asked for, or fewer where the
  // input ends first, or a first part of them, and more on ranOut. A piece
  // refused gives no song.
  ConvertFunction convert;
};

// The entry's probe and converter for format; the Smf format has neither:
// no piece is plausible and none converts. ConvertPiece keeps the songs in
// the conversion; ConvertPieceInto hands them to sink as they are made.
PieceProbe ProbePiece(MusicFormat format, const uint8_t* bytes, size_t count, uint64_t remaining);
Conversion ConvertPiece(MusicFormat format, const uint8_t* bytes, size_t count);
Conversion ConvertPieceInto(MusicFormat format, const uint8_t* bytes, size_t count, SongSink& sink);
// The strong signature at p, which holds PieceLookAhead readable bytes.
bool PieceSignatureAt(const uint8_t* p, MusicFormat& format);
