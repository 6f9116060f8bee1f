// Test support: holds a converted song against the score it was composed
// from (game_music_compose.h), read back through the independent reader of
// Standard MIDI Files (smf_events.h); and finds the fetched real data
// (tools/fetch_test_data.sh) whose signature occurrences must convert to
// nothing. Header-only, for GoogleTest tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/midi_verdict.h"
#include "formats/music_formats.h"
#include "tests/support/game_music_compose.h"
#include "tests/support/smf_events.h"

namespace GameMusic {

// The song's sounds: each note-on paired with the first off of its channel
// and key after it, every other channel event as it is.
inline std::vector<Sound> HeardSounds(const SmfEvents::Reading& reading) {
  std::vector<Sound> sounds;
  std::map<std::pair<uint8_t, uint8_t>, std::vector<size_t>> sounding;
  for (const SmfEvents::ChannelEvent& e : reading.events) {
    const std::pair<uint8_t, uint8_t> key{e.Channel(), e.data1};
    if (e.IsNoteOn()) {
      sounding[key].push_back(sounds.size());
      sounds.push_back({e.seconds, -1, static_cast<uint8_t>(0x90 | e.Channel()), e.data1, e.data2});
    } else if (e.IsNoteOff()) {
      std::vector<size_t>& waiting = sounding[key];
      if (waiting.empty()) continue;  // an off of nothing sounds like nothing
      sounds[waiting.front()].off = e.seconds;
      waiting.erase(waiting.begin());
    } else {
      sounds.push_back({e.seconds, e.seconds, e.status, e.data1, e.data2});
    }
  }
  return sounds;
}

inline void SortSounds(std::vector<Sound>& sounds) {
  auto key = [](const Sound& s) {
    return std::make_tuple(std::llround(s.on * 1e6), s.status, s.data1, s.data2,
                           std::llround(s.off * 1e6));
  };
  std::stable_sort(sounds.begin(), sounds.end(),
                   [&](const Sound& a, const Sound& b) { return key(a) < key(b); });
}

// The song is a complete Standard MIDI File that plays the score: the same
// notes, velocities and channels, each note on and off within a millisecond
// of its time in the score, and the same other channel events.
inline void ExpectPlays(const std::vector<uint8_t>& song, const Score& score) {
  const Judgement judgement = JudgeMidi(song.data(), song.size());
  EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;
  const SmfEvents::Reading reading = SmfEvents::Read(song);
  ASSERT_TRUE(reading.ok) << reading.why;
  EXPECT_EQ(reading.tracks, score.tracks.size());
  EXPECT_EQ(reading.tempoEvents, 1u);
  std::vector<Sound> heard = HeardSounds(reading);
  std::vector<Sound> intended = IntendedSounds(score);
  SortSounds(heard);
  SortSounds(intended);
  ASSERT_EQ(heard.size(), intended.size());
  for (size_t k = 0; k < heard.size(); ++k) {
    SCOPED_TRACE(testing::Message()
                 << "sound " << k << " of the score, at " << intended[k].on << " s");
    EXPECT_EQ(heard[k].status, intended[k].status);
    EXPECT_EQ(heard[k].data1, intended[k].data1);
    EXPECT_EQ(heard[k].data2, intended[k].data2);
    EXPECT_NEAR(heard[k].on, intended[k].on, 1e-3);
    EXPECT_NEAR(heard[k].off, intended[k].off, 1e-3);
  }
}

// Names each case of a table of test cases by its name field.
struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// The problem of a refused piece: there, one line without a tab.
inline void ExpectRefused(const Conversion& conversion) {
  EXPECT_FALSE(conversion.Converted());
  EXPECT_TRUE(conversion.songs.empty());
  EXPECT_FALSE(conversion.problem.empty());
  EXPECT_EQ(conversion.problem.find_first_of("\t\r\n"), std::string::npos) << conversion.problem;
}

// A piece whose events break off after a note: each song a complete
// Standard MIDI File, at least one of them cut with a one-line reason.
inline void ExpectCut(const Conversion& conversion) {
  ASSERT_TRUE(conversion.Converted()) << conversion.problem;
  EXPECT_TRUE(conversion.problem.empty());
  bool cut = false;
  for (const ConvertedSong& song : conversion.songs) {
    const Judgement judgement = JudgeMidi(song.smf.data(), song.smf.size());
    EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;
    EXPECT_EQ(song.cut.find_first_of("\t\r\n"), std::string::npos) << song.cut;
    if (!song.cut.empty()) cut = true;
  }
  EXPECT_TRUE(cut);
}

// A piece cut at any byte is either refused or written: each song complete,
// and cut unless the bytes reach the end of all its events.
inline void ExpectWrittenOrRefused(const Conversion& conversion, size_t given) {
  if (!conversion.Converted()) {
    EXPECT_FALSE(conversion.problem.empty());
    return;
  }
  EXPECT_LE(conversion.extent, given);
  EXPECT_LE(conversion.examined, given);
  for (const ConvertedSong& song : conversion.songs) {
    const Judgement judgement = JudgeMidi(song.smf.data(), song.smf.size());
    EXPECT_EQ(judgement.verdict, Verdict::Complete) << judgement.reason;
  }
}

// Where tools/fetch_test_data.sh unpacks the real data: $FERROLAN_TEST_DATA,
// else $XDG_CACHE_HOME (or ~/.cache) /ferrolan-test-data.
inline std::filesystem::path FetchedDataDir() {
  if (const char* dir = std::getenv("FERROLAN_TEST_DATA"); dir != nullptr && *dir != 0) return dir;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0) {
    return std::filesystem::path(cache) / "ferrolan-test-data";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".cache" / "ferrolan-test-data";
}

// Every occurrence of the format's signature in every file of the fetched
// packages, each probed (and converted where the probe allows it) as the
// converting run would; what is found is added to occurrences, and every
// one that probes plausible or converts whole to failures.
struct RealDataScan {
  size_t files = 0;
  size_t occurrences = 0;
  std::vector<std::string> failures;
};

inline RealDataScan ScanFetchedData(MusicFormat format, std::string_view signature) {
  RealDataScan scan;
  const std::filesystem::path root = FetchedDataDir();
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename() == ".apt") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    ++scan.files;
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    for (size_t at = text.find(signature); at != std::string_view::npos;
         at = text.find(signature, at + 1)) {
      ++scan.occurrences;
      const uint64_t remaining = data.size() - at;
      const size_t seen = remaining < ProbeBytes ? static_cast<size_t>(remaining) : ProbeBytes;
      const PieceProbe probe = ProbePiece(format, data.data() + at, seen, remaining);
      const Conversion conversion =
          ConvertPiece(format, data.data() + at, static_cast<size_t>(remaining));
      if (probe.plausible || conversion.Converted()) {
        scan.failures.push_back(it->path().string() + " at " + std::to_string(at));
      }
    }
  }
  return scan;
}

}  // namespace GameMusic
