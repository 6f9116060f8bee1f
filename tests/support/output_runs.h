// Test support: the check that a run's outputs are what the extractor may
// write at all, whatever the input: each output is one contiguous run of the
// input that begins with "MThd" and a zero byte, the outputs follow each other
// in input order without overlapping, and each ends with an end-of-track
// event unless it is the last one and runs to the end of the input. Shared by
// the reliability tests and the engine's fuzz target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// "" when the outputs (their contents, in the order of their numbers) are
// consistent with the input searched from scanStart; else what is wrong.
inline std::string CheckOutputRuns(std::string_view input, size_t scanStart,
                                   const std::vector<std::string>& outputs) {
  static constexpr char Header[] = {'M', 'T', 'h', 'd', '\0'};
  static constexpr char End[] = {'\xFF', '\x2F', '\x00'};
  size_t from = scanStart;
  for (size_t k = 0; k < outputs.size(); ++k) {
    const std::string_view out = outputs[k];
    const std::string where = "output " + std::to_string(k + 1) + ": ";
    if (out.size() < sizeof Header || std::memcmp(out.data(), Header, sizeof Header) != 0) {
      return where + "does not begin with MThd 00";
    }
    const bool ended = out.size() >= sizeof Header + sizeof End &&
                       std::memcmp(out.data() + out.size() - sizeof End, End, sizeof End) == 0;
    size_t at = std::string_view::npos;
    if (ended) {
      // The earliest place at or after the previous output's end leaves the
      // most room for the ones that follow, so a greedy search decides.
      at = input.find(out, from);
    } else if (k + 1 == outputs.size() && out.size() <= input.size() &&
               input.size() - out.size() >= from &&
               input.substr(input.size() - out.size()) == out) {
      at = input.size() - out.size();
    } else {
      return where + "ends neither with FF 2F 00 nor, as the last, at the input's end";
    }
    if (at == std::string_view::npos) {
      return where + "is not a run of the input after output " + std::to_string(k);
    }
    from = at + out.size();
  }
  return "";
}
