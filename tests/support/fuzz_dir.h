// Fuzz-target support: one scratch directory for the life of the process,
// on tmpfs when there is one, removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

struct FuzzDir {
  std::filesystem::path root;
  explicit FuzzDir(const std::string& target) {
    const std::string base =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = base + "/ferrolan-" + target + "-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
  }
  ~FuzzDir() {
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
  FuzzDir(const FuzzDir&) = delete;
  FuzzDir& operator=(const FuzzDir&) = delete;
};
