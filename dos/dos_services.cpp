// Owns the façade of the DOS services (dos_services.h): the command-line
// words in DOS form, each drive's current directory and its change, the
// directory searches, and the record of the last failure's host path and
// reason. The file operations are dos_file_services.cpp's, the state both
// share dos_services_state.h's. Names, paths and open files are the rooms
// behind it (dos_names, dos_paths, open_files); every host call goes
// through HostCalls.
#include "dos/dos_services.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/program_end.h"
#include "dos/dos_services_state.h"

using namespace DosNames;

// --- Construction ---

DosServices::DosServices(DriveTable drives, std::vector<std::string> hostWords, Clock& clockIn,
                         HostCalls& calls)
    : clock(clockIn), impl(std::make_unique<Impl>(std::move(drives), calls)) {
  // A write past the file-size limit must come back as EFBIG, a write fault,
  // rather than end the process; an inherited disposition other than the
  // default is left alone.
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
  impl->hostWords = std::move(hostWords);
  impl->startDrives = impl->paths.drives;
}

// The open files close (and flush) themselves as the state goes.
DosServices::~DosServices() = default;

void DosServices::ActOnSignalsWith(std::function<void()> act) {
  impl->paths.actOnSignals = act;
  impl->files.onInterrupt = std::move(act);
}

int DosServices::CloseAllFiles() noexcept {
  return impl->files.CloseAll();
}

// --- Parameters ---

const std::vector<std::string>& DosServices::Impl::Params() {
  if (!converted) {
    std::vector<std::string> words;
    std::vector<bool> fromHost;
    for (const std::string& word : hostWords) {
      words.push_back(ConvertWord(word));
      fromHost.push_back(IsHostAbsolute(word));
    }
    params = std::move(words);
    hostPathParams = std::move(fromHost);
    converted = true;
  }
  return params;
}

std::string DosServices::Impl::OnItsDrive(const std::string& hostPath) const {
  int best = -1;
  size_t bestLength = 0;
  for (int index = 0; index < 26; ++index) {
    const auto& mount = startDrives.mounts[static_cast<size_t>(index)];
    if (!mount) continue;
    const std::string& root = mount->hostRoot;
    const bool holds = hostPath.compare(0, root.size(), root) == 0 &&
                       (hostPath.size() == root.size() || hostPath[root.size()] == '/');
    if (holds && (best < 0 || root.size() > bestLength)) {
      best = index;
      bestLength = root.size();
    }
  }
  if (best < 0) return "C:" + hostPath;
  const std::string rest = hostPath.substr(bestLength);
  return std::string(1, static_cast<char>('A' + best)) + ":" + (rest.empty() ? "/" : rest);
}

// An option ("/..." as typed) or a path: slashes become backslashes, and
// each component that exists on the host but is not a valid DOS name is
// replaced by its DOS name, from the left up to the first component that
// does not exist. So a host name like freedoom1.wad reaches the program as
// FREEDO~1.WAD, which resolves back.
std::string DosServices::Impl::ConvertWord(const std::string& word) {
  std::string path = word;
  if (!word.empty() && word.front() == '/') {
    if (!IsHostAbsolute(word)) return word;
    path = OnItsDrive(word);
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  size_t pos = 0;
  int drive = startDrives.current - 1;
  if (path.size() >= 2 && path[1] == ':') {
    drive = DrivePrefix(path);
    pos = 2;
  }
  const DriveMount* mount =
      drive >= 0 && drive < 26 && startDrives.mounts[static_cast<size_t>(drive)]
          ? &*startDrives.mounts[static_cast<size_t>(drive)]
          : nullptr;
  if (mount == nullptr || mount->mediumError != 0) return path;
  std::vector<std::string> comps =
      DosPaths::StartComps(*mount, pos < path.size() && path[pos] == '\\');
  std::string out = path.substr(0, pos);
  bool substituting = true;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (substituting && !part.empty() && part != ".") {
      if (part == "..") {
        substituting = !comps.empty();
        if (substituting) comps.pop_back();
      } else {
        const std::string dir = DosPaths::HostDir(*mount, comps);
        std::string hostName;
        substituting = paths.Lookup(dir, part, true, hostName) == DosCode::Ok;
        if (substituting) {
          if (!IsValid83(part)) part = paths.DosName(dir, hostName);
          comps.push_back(hostName);
        }
      }
    }
    out += part;
    if (end < path.size()) out += '\\';
    pos = end + 1;
  }
  return out;
}

int DosServices::ParamCount() {
  return static_cast<int>(impl->Params().size());
}

std::string DosServices::ParamStr(int k) {
  const std::vector<std::string>& params = impl->Params();
  return k >= 1 && k <= static_cast<int>(params.size()) ? params[static_cast<size_t>(k - 1)]
                                                        : std::string();
}

bool DosServices::ParamIsHostPath(int k) {
  impl->Params();
  const std::vector<bool>& fromHost = impl->hostPathParams;
  return k >= 1 && k <= static_cast<int>(fromHost.size()) && fromHost[static_cast<size_t>(k - 1)];
}

// --- Drives and directories ---

std::string DosServices::CurrentDir(int drive) {
  const int index = drive == 0 ? impl->paths.drives.current - 1 : drive - 1;
  const char letter = static_cast<char>('A' + std::clamp(index, 0, 25));
  std::string out = std::string(1, letter) + ":\\";
  const DriveMount* mount = impl->paths.Mount(index);
  if (mount == nullptr) return out;
  std::vector<std::string> comps;
  bool first = true;
  for (const std::string& comp : SplitHost(mount->hostCurrent)) {
    if (!first) out += "\\";
    first = false;
    // A medium that cannot be read keeps its names as they stand.
    out += mount->mediumError != 0 ? Upper(comp)
                                   : impl->paths.DosName(DosPaths::HostDir(*mount, comps), comp);
    comps.push_back(comp);
  }
  return out;
}

int DosServices::CurrentDrive() const {
  return impl->paths.drives.current;
}

int DosServices::ChangeDir(std::string_view path) {
  Impl& m = *impl;
  if (path.find('\0') != std::string_view::npos) return m.Failed(DosCode::PathNotFound, {}, 0);
  if (path.size() >= 2 && path[1] == ':') {
    const int drive = DrivePrefix(path);
    if (drive < 0 || m.paths.Mount(drive) == nullptr) return m.Failed(DosCode::InvalidDrive, {}, 0);
    m.paths.drives.current = drive + 1;
    path.remove_prefix(2);
    if (path.empty()) return DosCode::Ok;
  }
  if (path.empty()) return m.Failed(DosCode::PathNotFound, {}, 0);
  DriveMount& mount = *m.paths.Mount(m.paths.drives.current - 1);
  if (mount.mediumError != 0) return m.Failed(mount.mediumError, {}, 0);
  const bool absolute = path.front() == '\\' || path.front() == '/';
  std::vector<std::string> comps = DosPaths::StartComps(mount, absolute);
  const std::vector<std::string> parts = SplitComponents(path);
  const int code = m.paths.WalkDirs(mount, comps, parts, parts.size());
  if (code != 0) return m.Stuck(code);
  struct stat st {};
  const std::string dir = DosPaths::HostDir(mount, comps);
  if (m.calls.Stat(dir.c_str(), &st) != 0) {
    const int error = errno;
    return m.Failed(CodeOfErrno(error, DosCode::PathNotFound), dir, error);
  }
  if (!S_ISDIR(st.st_mode)) return m.Failed(DosCode::PathNotFound, dir, ENOTDIR);
  std::string current;
  for (const std::string& comp : comps) current += (current.empty() ? "" : "/") + comp;
  mount.hostCurrent = current;
  return DosCode::Ok;
}

void DosServices::ChangeDirOrStop(std::string_view path, const char* where) {
  const int code = ChangeDir(path);
  if (code != 0) impl->Stop(code, where);
}

// --- Directory search ---

int DosServices::FindFirst(std::string_view pattern, uint8_t attrMask, SearchRec& rec) {
  rec = SearchRec{};
  // The pattern's last component is the wildcard; what goes before it names
  // the directory.
  const size_t cut = pattern.find_last_of("\\/");
  std::string_view dirPart;
  std::string_view namePart = pattern;
  if (cut != std::string_view::npos) {
    dirPart = pattern.substr(0, cut + 1);
    namePart = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dirPart = pattern.substr(0, 2);
    namePart = pattern.substr(2);
  }
  int drive = 0;
  bool absolute = false;
  std::vector<std::string> parts;
  int code = impl->paths.Parse(dirPart, drive, absolute, parts);
  if (code != 0) return impl->Stuck(code);
  const DriveMount& mount = *impl->paths.Mount(drive);
  if (mount.mediumError != 0) return impl->Failed(mount.mediumError, {}, 0);
  std::vector<std::string> comps = DosPaths::StartComps(mount, absolute);
  code = impl->paths.WalkDirs(mount, comps, parts, parts.size());
  if (code != 0) return impl->Stuck(code);
  const std::string dir = DosPaths::HostDir(mount, comps);
  std::vector<std::string> entries;
  const int error = impl->paths.List(dir, entries);
  if (error != 0) return impl->Failed(CodeOfErrno(error, DosCode::PathNotFound), dir, error);
  const DirNames& known = impl->paths.Assign(dir, entries);

  const FcbName wanted = ExpandFcb(namePart);
  auto offer = [&](const std::string& dosName, uint8_t attr, int64_t size) {
    // Hidden, system, label and directory entries only when asked for.
    constexpr uint8_t Special =
        DosAttr::Hidden | DosAttr::System | DosAttr::VolumeLabel | DosAttr::Directory;
    if ((attr & Special & ~attrMask) != 0) return;
    if (!FcbMatches(wanted, ExpandFcb(dosName))) return;
    rec.pending.push_back({dosName, attr, size});
  };
  if (!comps.empty()) {
    offer(".", DosAttr::Directory, 0);
    offer("..", DosAttr::Directory, 0);
  }
  size_t entry = 0;
  for (const std::string& name : entries) {
    impl->paths.Pace(entry++);
    const std::string path = JoinHost(dir, name);
    struct stat st {};
    // A link shows what it points to; a dangling one is still an entry.
    if (impl->calls.Stat(path.c_str(), &st) != 0 && impl->calls.Lstat(path.c_str(), &st) != 0) {
      continue;  // gone since the listing
    }
    uint8_t attr = S_ISDIR(st.st_mode) ? DosAttr::Directory : DosAttr::Archive;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      attr |= DosAttr::System;
    }
    if (name.front() == '.') attr |= DosAttr::Hidden;
    if (impl->calls.Access(path.c_str(), W_OK) != 0) attr |= DosAttr::ReadOnly;
    offer(known.dosOf.at(name), attr, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0);
  }
  return FindNext(rec);
}

int DosServices::FindNext(SearchRec& rec) {
  if (rec.next >= rec.pending.size()) return DosCode::NoMoreFiles;
  const SearchRec::Entry& entry = rec.pending[rec.next++];
  rec.name = entry.name;
  rec.attr = entry.attr;
  rec.size = entry.size;
  return DosCode::Ok;
}

// --- The last failure ---

const HostFailure& DosServices::LastFailure() const {
  return impl->failure;
}

void DosServices::ForgetFailure() {
  impl->failure = {};
}

void DosServices::DiscardPartialFiles() noexcept {
  impl->files.DiscardPartials();
}

// --- For tests and diagnostics ---

std::string DosServices::HostPath(std::string_view dosPath) {
  const PathTarget target = impl->paths.Locate(dosPath, true);
  if (target.code != 0) return {};
  return target.leaf.empty() || target.hostName == "." ? target.dir : target.Path();
}

std::string DosServices::DosNameOf(const std::string& hostDir, const std::string& hostName) {
  std::string dir = hostDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return impl->paths.DosName(dir, hostName);
}
