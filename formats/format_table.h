// Owns the table of the converted formats: every entry, in the order of
// their ids, for whatever goes through all of them (the strong signatures
// tested at an index, the pairs and lanes of the vector scans, the names).
#pragma once

#include <array>
#include <cstddef>

#include "formats/cmf.h"
#include "formats/hmi.h"
#include "formats/hmp.h"
#include "formats/mus.h"
#include "formats/music_formats.h"
#include "formats/xmi.h"

inline constexpr std::array<FormatEntry, 5> ConvertedFormats = {
    MusFormat, XmiFormat, HmpFormat, HmiFormat, CmfFormat,
};

// The entry of format id k stands at k - 1, so that a look-up is an index.
constexpr bool InIdOrder() {
  for (size_t k = 0; k < ConvertedFormats.size(); ++k) {
    if (static_cast<size_t>(ConvertedFormats[k].id) != k + 1) return false;
  }
  return true;
}
static_assert(InIdOrder(), "ConvertedFormats must list the formats in the order of their ids");

// The entry of a converted format; nullptr for Smf or an unknown id.
constexpr const FormatEntry* EntryOf(MusicFormat format) {
  const auto k = static_cast<size_t>(format);
  return k >= 1 && k <= ConvertedFormats.size() ? &ConvertedFormats[k - 1] : nullptr;
}
