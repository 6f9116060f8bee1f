// Test support: the real MIDI files of Debian's openttd-openmsx, which the
// check installs, sorted by name; none where the package is missing (the
// tests that read them then skip).
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

inline std::vector<std::filesystem::path> RealSongs() {
  std::vector<std::filesystem::path> songs;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/usr/share/games/openttd/baseset/openmsx", ignored)) {
    if (entry.path().extension() == ".mid") songs.push_back(entry.path());
  }
  std::sort(songs.begin(), songs.end());
  return songs;
}
