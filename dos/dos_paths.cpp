// Owns the drive table, the DOS names and capitals index of host
// directories, and the resolution of DOS paths (dos_paths.h).
#include "dos/dos_paths.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "base/dos_codes.h"

using namespace DosNames;

namespace {

// Directories whose capitals index is kept; more start the index afresh.
constexpr size_t MaxIndexedDirs = 16;

}  // namespace

DriveTable DefaultDriveTable() {
  DriveTable drives;
  DriveMount c;
  // Of any length: the C library finds a working directory deeper than a
  // path may be long, where a buffer of a fixed size would fail and leave
  // the root in its place.
  if (char* const found = ::getcwd(nullptr, 0); found != nullptr) {
    std::string cwd(found);
    std::free(found);
    while (!cwd.empty() && cwd.front() == '/') cwd.erase(0, 1);
    c.hostCurrent = cwd;
  }
  drives.mounts[2] = c;
  drives.current = 3;
  return drives;
}

DriveMount* DosPaths::Mount(int index) {
  if (index < 0 || index >= 26 || !drives.mounts[static_cast<size_t>(index)]) return nullptr;
  return &*drives.mounts[static_cast<size_t>(index)];
}

std::string DosPaths::HostDir(const DriveMount& mount, const std::vector<std::string>& comps) {
  std::string path = mount.hostRoot;
  for (const std::string& comp : comps) path += "/" + comp;
  return path.empty() ? "/" : path;
}

std::vector<std::string> DosPaths::StartComps(const DriveMount& mount, bool absolute) {
  return absolute ? std::vector<std::string>{} : SplitHost(mount.hostCurrent);
}

int DosPaths::List(const std::string& dir, std::vector<std::string>& out) {
  out.clear();
  const int error = calls.ListDir(dir.c_str(), &out);
  if (actOnSignals) actOnSignals();
  std::sort(out.begin(), out.end());
  return error;
}

const DirNames& DosPaths::Assign(const std::string& dir, const std::vector<std::string>& sorted) {
  DirNames& known = names[dir];
  std::vector<const std::string*> fresh;
  size_t entry = 0;
  for (const std::string& name : sorted) {
    Pace(entry++);
    if (!known.dosOf.count(name)) fresh.push_back(&name);
  }
  if (fresh.empty()) return known;
  std::map<std::string, int> capitalsCount;
  for (const std::string& name : sorted) {
    Pace(entry++);
    if (IsValid83(name)) ++capitalsCount[Upper(name)];
  }
  std::vector<const std::string*> needAlias;
  for (const std::string* name : fresh) {
    Pace(entry++);
    const std::string capitals = Upper(*name);
    if (IsValid83(*name) && capitalsCount[capitals] == 1 && !known.taken.count(capitals)) {
      known.dosOf[*name] = capitals;
      known.taken.insert(capitals);
    } else {
      needAlias.push_back(name);
    }
  }
  // Every name gets the alias with the lowest number that is free, as if
  // the numbers were tried from 1 up; but the numbers already found taken
  // are not tried again. The aliases of one number of digits share a stem:
  // names whose first alias of that width is the same have the same
  // candidates, so where the last search of that family stopped, all below
  // is taken (nothing is freed during an assignment). Each candidate is
  // thus looked at about once, and the assignment grows as n log n, not n².
  std::unordered_map<std::string, int> nextOfFamily;  // first alias of a width -> number to try
  for (const std::string* name : needAlias) {
    Pace(entry++);
    for (int first = 1;; first *= 10) {
      const int end = first > std::numeric_limits<int>::max() / 10 ? std::numeric_limits<int>::max()
                                                                   : first * 10;
      int& next = nextOfFamily.try_emplace(MakeAlias(*name, first), first).first->second;
      bool found = false;
      for (; next < end && !found; ++next) {
        std::string alias = MakeAlias(*name, next);
        if (known.taken.count(alias) || capitalsCount.count(alias)) continue;
        known.dosOf[*name] = alias;
        known.taken.insert(std::move(alias));
        found = true;
      }
      if (found) break;
    }
  }
  return known;
}

std::string DosPaths::DosName(const std::string& dir, const std::string& hostName) {
  std::vector<std::string> entries;
  if (List(dir, entries) == 0) {
    const DirNames& known = Assign(dir, entries);
    auto it = known.dosOf.find(hostName);
    if (it != known.dosOf.end()) return it->second;
  }
  return IsValid83(hostName) ? Upper(hostName) : MakeAlias(hostName, 1);
}

int DosPaths::CapitalsOf(const std::string& dir, const CapitalsIndex*& index) {
  if (const auto it = indexes.find(dir); it != indexes.end() && it->second.kept) {
    index = &it->second;
    return 0;
  }
  struct stat st {};
  const bool seen = calls.Stat(dir.c_str(), &st) == 0;
  if (seen) {
    const auto it = indexes.find(dir);
    if (it != indexes.end() && it->second.seen && SameLook(it->second, st)) {
      index = &it->second;
      return 0;
    }
  }
  std::vector<std::string> entries;
  const int error = List(dir, entries);
  if (error != 0) {
    indexes.erase(dir);
    return error;
  }
  // Built aside and stored whole: a signal that ends the program during a
  // long listing must not leave a part of an index that looks current.
  CapitalsIndex fresh;
  // Looked at before the listing: a change while it is read shows as a
  // change next time, and the directory is listed again.
  fresh.seen = seen;
  if (seen) TakeLook(fresh, st);
  // The entries come sorted, so the first of several names with the same
  // capitals is the one kept.
  size_t entry = 0;
  for (const std::string& name : entries) {
    Pace(entry++);
    fresh.firstOf.emplace(Upper(name), name);
  }
  if (indexes.size() >= MaxIndexedDirs && !indexes.count(dir)) indexes.clear();
  CapitalsIndex& stored = indexes[dir];
  stored = std::move(fresh);
  index = &stored;
  return 0;
}

bool DosPaths::SameLook(const CapitalsIndex& index, const struct stat& st) {
  return index.device == st.st_dev && index.inode == st.st_ino &&
         index.modified.tv_sec == st.st_mtim.tv_sec &&
         index.modified.tv_nsec == st.st_mtim.tv_nsec &&
         index.changed.tv_sec == st.st_ctim.tv_sec && index.changed.tv_nsec == st.st_ctim.tv_nsec;
}

void DosPaths::TakeLook(CapitalsIndex& index, const struct stat& st) {
  index.device = st.st_dev;
  index.inode = st.st_ino;
  index.modified = st.st_mtim;
  index.changed = st.st_ctim;
}

void DosPaths::Hold(const std::string& dir) {
  const CapitalsIndex* index = nullptr;
  if (CapitalsOf(dir, index) == 0) indexes[dir].kept = true;
}

void DosPaths::NoteCreated(const std::string& dir, const std::string& name) {
  const auto it = indexes.find(dir);
  if (it == indexes.end()) return;
  it->second.kept = true;
  it->second.firstOf.emplace(Upper(name), name);
}

int DosPaths::Lookup(const std::string& dir, const std::string& comp, bool byAlias,
                     std::string& found) {
  struct stat st {};
  if (!byAlias) {
    // A name to create: the index, fresh after one look at the directory,
    // tells at once whether anything has its capitals; only a different
    // name found there asks whether the exact one stands beside it. Saves a
    // status call for every new output.
    const CapitalsIndex* index = nullptr;
    if (CapitalsOf(dir, index) == 0) {
      const auto match = index->firstOf.find(Upper(comp));
      if (match == index->firstOf.end()) {
        return Stuck(DosCode::FileNotFound, JoinHost(dir, comp), ENOENT);
      }
      found = match->second == comp || calls.Lstat(JoinHost(dir, comp).c_str(), &st) == 0
                  ? comp
                  : match->second;
      return DosCode::Ok;
    }
  }
  if (calls.Lstat(JoinHost(dir, comp).c_str(), &st) == 0) {
    found = comp;
    return DosCode::Ok;
  }
  // A name too long for the host is too long in any capitals: the listing
  // cannot find it either, and saying it is missing would hide why.
  if (errno == ENOTDIR || errno == ENAMETOOLONG) {
    return Stuck(DosCode::PathNotFound, JoinHost(dir, comp), errno);
  }
  const CapitalsIndex* index = nullptr;
  const int listError = CapitalsOf(dir, index);
  if (listError != 0) return Stuck(CodeOfErrno(listError, DosCode::PathNotFound), dir, listError);
  const auto match = index->firstOf.find(Upper(comp));
  if (match != index->firstOf.end()) {
    found = match->second;
    return DosCode::Ok;
  }
  if (byAlias) {
    std::vector<std::string> entries;
    const int error = List(dir, entries);
    if (error != 0) return Stuck(CodeOfErrno(error, DosCode::PathNotFound), dir, error);
    const std::string wanted = Upper(comp);
    const DirNames& known = Assign(dir, entries);
    for (const std::string& name : entries) {
      if (known.dosOf.at(name) == wanted) {
        found = name;
        return DosCode::Ok;
      }
    }
  }
  return Stuck(DosCode::FileNotFound, JoinHost(dir, comp), ENOENT);
}

int DosPaths::WalkDirs(const DriveMount& mount, std::vector<std::string>& comps,
                       const std::vector<std::string>& parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // Above the drive's root: a DOS rule, the host has a parent there.
      if (comps.empty()) return Stuck(DosCode::PathNotFound, {}, 0);
      comps.pop_back();
      continue;
    }
    const std::string dir = HostDir(mount, comps);
    std::string hostName;
    const int code = Lookup(dir, part, true, hostName);
    if (code == DosCode::FileNotFound) return DosCode::PathNotFound;
    if (code != 0) return code;
    struct stat st {};
    const std::string path = JoinHost(dir, hostName);
    if (calls.Stat(path.c_str(), &st) != 0) {
      return Stuck(CodeOfErrno(errno, DosCode::PathNotFound), path, errno);
    }
    if (!S_ISDIR(st.st_mode)) return Stuck(DosCode::PathNotFound, path, ENOTDIR);
    comps.push_back(hostName);
  }
  return DosCode::Ok;
}

int DosPaths::Parse(std::string_view path, int& drive, bool& absolute,
                    std::vector<std::string>& parts) {
  drive = drives.current - 1;
  // A NUL would end the host's copy of the path early and name another file.
  if (path.find('\0') != std::string_view::npos) return Stuck(DosCode::PathNotFound, {}, 0);
  const int prefix = DrivePrefix(path);
  if (path.size() >= 2 && path[1] == ':') {
    if (prefix < 0 || Mount(prefix) == nullptr) return Stuck(DosCode::InvalidDrive, {}, 0);
    drive = prefix;
    path.remove_prefix(2);
  }
  if (Mount(drive) == nullptr) return Stuck(DosCode::InvalidDrive, {}, 0);
  absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
  parts = SplitComponents(path);
  return DosCode::Ok;
}

PathTarget DosPaths::Locate(std::string_view path, bool byAlias, ResolvedDir* memo) {
  PathTarget target;
  bool absolute = false;
  std::vector<std::string> parts;
  target.code = Parse(path, target.drive, absolute, parts);
  if (target.code != 0) return target;
  const DriveMount& mount = *Mount(target.drive);
  if (mount.mediumError != 0) {
    target.code = Stuck(mount.mediumError, {}, 0);
    return target;
  }
  const bool endsInDir = parts.empty() || IsDotName(parts.back());
  const size_t dirCount = endsInDir ? parts.size() : parts.size() - 1;
  std::string key;
  if (memo != nullptr) {
    // Parse refuses a NUL, so none stands in a part.
    key = std::string(1, static_cast<char>('A' + target.drive));
    key += '\0';
    key += absolute ? std::string("\\") : mount.hostCurrent;
    for (size_t i = 0; i < dirCount; ++i) {
      key += '\0';
      key += parts[i];
    }
  }
  std::vector<std::string> comps;
  if (memo != nullptr && memo->valid && memo->key == key) {
    comps = memo->comps;
  } else {
    comps = StartComps(mount, absolute);
    target.code = WalkDirs(mount, comps, parts, dirCount);
    if (target.code != 0) return target;
    if (memo != nullptr) *memo = ResolvedDir{true, key, comps};
  }
  target.dir = HostDir(mount, comps);
  if (endsInDir) {
    // The path names a directory; it stands as "." in itself.
    target.leaf = parts.empty() ? "" : ".";
    if (!parts.empty()) target.hostName = ".";
    return target;
  }
  target.leaf = parts.back();
  const int code = Lookup(target.dir, target.leaf, byAlias, target.hostName);
  if (code != DosCode::FileNotFound) target.code = code;
  return target;
}
