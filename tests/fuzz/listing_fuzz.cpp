// Fuzz target of the directory listing: host entries with arbitrary names
// (any bytes but "/" and NUL: control codes, escapes, invalid UTF-8, names
// of any length, names equal in capitals), listed as the browser lists them.
//
// The data is a list of entries, each a kind byte and a name ended by NUL:
// an odd kind byte makes a directory, an even one a file. The first byte
// chooses between listing the drive's root and a subdirectory of it.
//
// Every listed name must be a DOS name (8.3 in the DOS character set;
// files in lower case), no name may be listed twice, the counts must add up
// to the host entries that the listing shows (names with a leading dot are
// hidden), each group must be sorted, and every entry beyond the total empty.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "base/program_end.h"
#include "picker/picker.h"
#include "tests/support/files.h"
#include "tests/support/fuzz_dir.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "listing fuzz: %s\n", what.c_str());
  std::abort();
}

bool IsDosChar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         (ch != '\0' && std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr);
}

bool IsDosName(std::string name, bool lower) {
  if (lower) {
    for (char& ch : name) {
      if (ch >= 'A' && ch <= 'Z') return false;
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (char ch : base + ext) {
    if (!IsDosChar(ch)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDir dir("listing");
  if (size < 1) return 0;
  const bool inSub = (data[0] & 1) != 0;
  const fs::path listed = inSub ? dir.root / "sub" : dir.root;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir.root, error)) {
    fs::remove_all(entry.path(), error);
  }
  if (inSub) fs::create_directory(listed);

  // The host entries, as the listing should show them.
  std::set<std::string> dirs;
  std::set<std::string> files;
  size_t i = 1;
  while (i < size && dirs.size() + files.size() < 64) {
    const bool isDir = (data[i] & 1) != 0;
    std::string name;
    for (++i; i < size && data[i] != 0; ++i) {
      if (data[i] != '/' && name.size() < 255) name += static_cast<char>(data[i]);
    }
    ++i;
    if (name.empty() || name == "." || name == ".." || dirs.count(name) || files.count(name)) {
      continue;
    }
    const fs::path path = listed / name;
    if (isDir) {
      if (!fs::create_directory(path, error)) continue;
    } else {
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr) continue;
      std::fclose(file);
    }
    if (name[0] == '.') continue;  // hidden
    (isDir ? dirs : files).insert(name);
  }

  FakeClock clock;
  DosServices dos(MakeDrives({{'D', dir.root.string() + (inSub ? "|sub" : "")}}), {}, clock);
  static DirListing list;
  int code = -1;
  try {
    code = BuildListing(dos, list, "*.*");
  } catch (const ProgramEnd& end) {
    Fault("the listing ended the program with code " + std::to_string(end.code));
  }
  const bool empty = !inSub && dirs.empty() && files.empty();
  if (code != (empty ? DosCode::NoMoreFiles : DosCode::Ok)) {
    Fault("the listing gave code " + std::to_string(code));
  }
  if (code != DosCode::Ok) return 0;

  if (list.specialCount != (inSub ? 1 : 0)) Fault("parent entry wrong");
  if (list.subDirCount != static_cast<int>(dirs.size())) Fault("subdirectory count wrong");
  if (list.fileCount != static_cast<int>(files.size())) Fault("file count wrong");
  if (list.total != list.specialCount + list.subDirCount + list.fileCount) Fault("total wrong");
  if (inSub && (std::strcmp(list.entries[0].name, "..") != 0 || list.entries[0].kind != UpDirEntry))
    Fault("entry 0 is not the parent");
  std::set<std::string> seen;
  for (int k = list.specialCount; k < list.total; ++k) {
    const ListEntry& entry = list.entries[static_cast<size_t>(k)];
    const bool isDir = k < list.specialCount + list.subDirCount;
    if (entry.kind != (isDir ? SubDirEntry : FileEntry)) Fault("groups mixed");
    const std::string name = entry.name;
    if (!IsDosName(name, !isDir)) Fault("not a DOS name: " + name);
    std::string capitals = name;
    for (char& ch : capitals) ch = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
    if (!seen.insert(capitals).second) Fault("listed twice: " + name);
    if (k > list.specialCount) {
      const ListEntry& before = list.entries[static_cast<size_t>(k - 1)];
      if (before.kind == entry.kind && std::strcmp(before.name, entry.name) > 0) {
        Fault("not sorted: " + std::string(before.name) + " before " + name);
      }
    }
  }
  for (int k = list.total; k < ListCapacity; ++k) {
    const ListEntry& entry = list.entries[static_cast<size_t>(k)];
    if (entry.name[0] != '\0' || entry.kind != FileEntry) Fault("entry beyond the total");
  }
  return 0;
}
