// Fuzz-target support for the converted formats' probes and converters:
// the input is the data from a signature on, probed as a converting run
// probes it, then converted from a buffer of exactly the bytes handed over,
// so that a read past them is caught.
//
// The probe must ask for no more than there is and than the longest piece;
// a conversion must lie within what it was given and look at no more, give
// songs that are each a complete Standard MIDI File that an independent
// reader reads whole (a song cut anywhere included), and give the same files
// (cut songs cut again) when handed its extent alone; a refused one gives no
// song and a one-line problem without a tab.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/music_formats.h"
#include "tests/support/smf_events.h"

inline void FuzzCheck(bool holds) {
  if (!holds) std::abort();
}

inline Conversion ConvertCopy(MusicFormat format, const uint8_t* data, size_t count) {
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[count == 0 ? 1 : count]);
  if (count != 0) std::memcpy(copy.get(), data, count);
  return ConvertPiece(format, copy.get(), count);
}

// signature: bytes the fuzzer's input is taken to follow (its corpus then
// holds what comes after them); empty when the input begins with them.
inline void FuzzPiece(MusicFormat format, const uint8_t* input, size_t inputSize,
                      std::string_view signature = {}) {
  std::vector<uint8_t> joined(signature.begin(), signature.end());
  joined.insert(joined.end(), input, input + inputSize);
  const uint8_t* data = joined.data();
  const size_t size = joined.size();
  const size_t seen = size < ProbeBytes ? size : ProbeBytes;
  // The probe's window in a buffer of its own size, so that a read past
  // it is caught.
  const std::vector<uint8_t> window(data, data + seen);
  const PieceProbe probe = ProbePiece(format, window.data(), seen, size);
  FuzzCheck(probe.readLength <= size && probe.readLength <= MaxPieceBytes);
  // What the probe turns down is converted too: the converter trusts no
  // probe.
  const size_t given = probe.plausible ? static_cast<size_t>(probe.readLength) : size;
  const Conversion conversion = ConvertCopy(format, data, given);
  FuzzCheck(conversion.problem.find_first_of("\t\r\n") == std::string::npos);
  FuzzCheck(conversion.examined <= given);
  if (!conversion.Converted()) {
    FuzzCheck(conversion.songs.empty() && !conversion.problem.empty());
    return;
  }
  FuzzCheck(conversion.problem.empty() && !conversion.songs.empty());
  FuzzCheck(conversion.extent > 0 && conversion.extent <= given);
  for (const ConvertedSong& song : conversion.songs) {
    FuzzCheck(JudgeMidi(song.smf.data(), song.smf.size()).verdict == Verdict::Complete);
    FuzzCheck(SmfEvents::Read(song.smf).ok);
    FuzzCheck(song.cut.find_first_of("\t\r\n") == std::string::npos);
  }
  const Conversion alone = ConvertCopy(format, data, static_cast<size_t>(conversion.extent));
  // The extent alone gives the same files; a song cut where its bytes
  // break off may then be cut by the end of the data instead.
  FuzzCheck(alone.Converted() && alone.extent == conversion.extent &&
            alone.songs.size() == conversion.songs.size());
  for (size_t k = 0; k < alone.songs.size(); ++k) {
    FuzzCheck(alone.songs[k].cut.empty() == conversion.songs[k].cut.empty());
    // A cut song's last notes may end otherwise where the data ends first.
    if (conversion.songs[k].cut.empty()) FuzzCheck(alone.songs[k].smf == conversion.songs[k].smf);
  }
}
