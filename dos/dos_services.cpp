// Owns the façade of the DOS services (dos_services.h): the command-line
// words in DOS form, each drive's current directory and its change, the
// directory searches, the open and create rules for inputs and outputs, and
// the *OrStop operations, which alone turn a code into the end of the
// program, and the record of the last failure's host path and reason. Names,
// paths and open files are the rooms behind it (dos_names, dos_paths,
// open_files); every host call goes through HostCalls.
#include "dos/dos_services.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/program_end.h"

using namespace DosNames;

namespace {

// The services' own reasons, where they refuse what the host would allow.
constexpr const char* ADirectory = "a directory";
constexpr const char* NotRegular = "not a regular file";
constexpr const char* TheInput = "the input itself";
// A write that stored less, where the host said nothing more.
constexpr const char* FewerStored = "fewer bytes stored than written";

}  // namespace

// The output directory, open for the run: outputs are created, renamed and
// deleted relative to it, so they stay in the directory that was named even
// when it is renamed or replaced (by a link, say) while the run goes on.
struct HeldDir {
  explicit HeldDir(HostCalls& callsIn) : calls(callsIn) {}
  ~HeldDir() {
    if (fd >= 0) calls.Close(fd);
  }
  HeldDir(const HeldDir&) = delete;
  HeldDir& operator=(const HeldDir&) = delete;

  // The descriptor of the host directory path, opened the first time it is
  // asked for; -1 with errno set when it cannot be opened.
  int Of(const std::string& dir) {
    if (fd >= 0 && dir == path) return fd;
    const int opened = calls.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (opened < 0) return -1;
    if (fd >= 0) calls.Close(fd);
    fd = opened;
    path = dir;
    unnamed = true;
    return fd;
  }

  HostCalls& calls;
  int fd = -1;
  std::string path;     // as resolved when it was opened
  bool unnamed = true;  // unnamed files not refused there (yet)
};

struct DosServices::Impl {
  Impl(DriveTable drives, HostCalls& callsIn)
      : calls(callsIn), paths(std::move(drives), callsIn), outputDirFd(callsIn), files(callsIn) {}

  HostCalls& calls;
  DosPaths paths;
  HeldDir outputDirFd;  // before files: an output open in it goes first
  OpenFiles files;
  bool procSeen = false;  // /proc is there to link unnamed files by
  // The host words, converted to DOS form the first time they are asked
  // for, as the drives stood at the start: a word that names a directory of
  // many entries lists it, and that belongs in the run, where a signal or
  // memory running out ends the program the one way.
  std::vector<std::string> hostWords;
  DriveTable startDrives;
  std::vector<std::string> params;
  std::vector<bool> hostPathParams;
  bool converted = false;
  ResolvedDir outputDir;  // where the last output went
  HostFailure failure;
  // The host path of each open file, for the failures of the calls on it.
  std::array<std::string, OpenFiles::MaxOpenFiles> slotPaths;

  // Each records the failure of the operation under way and returns its
  // code: the host's errno on a host path, the services' own reason, the
  // place where a resolution stopped, or the errno of a call on an open file.
  int Failed(int code, std::string path, int error) {
    failure = {error != 0 ? std::move(path) : std::string(),
               error != 0 ? std::strerror(error) : std::string(), false};
    return code;
  }
  int Refused(int code, std::string path, const char* reason) {
    failure = {std::move(path), reason, false};
    return code;
  }
  int Stuck(int code) { return Failed(code, paths.trouble.path, paths.trouble.error); }
  int FailedOn(int code, FileId file) {
    const int error = files.LastError();
    const bool known = file >= 0 && static_cast<size_t>(file) < slotPaths.size();
    const std::string path = known ? slotPaths[static_cast<size_t>(file)] : std::string();
    if (error == 0 && code == DosCode::DiskWriteFault) return Refused(code, path, FewerStored);
    return Failed(code, path, error);
  }
  // Ends the program with the failure just recorded.
  [[noreturn]] void Stop(int code, const char* where) {
    failure.stopped = true;
    Fail(code, where);
  }

  // Opens an input: a regular file or a block device; anything else is
  // refused before a read could block on it.
  int OpenForReading(std::string_view path, int& fd, struct stat& st, std::string& hostPath) {
    const PathTarget target = paths.Locate(path, true);
    if (target.code != 0) return Stuck(target.code);
    // A path that ends at a drive's root names that directory.
    if (target.leaf.empty()) return Refused(DosCode::FileNotFound, target.dir, ADirectory);
    hostPath = target.hostName == "." ? target.dir : target.Path();
    if (target.hostName.empty()) return Failed(DosCode::FileNotFound, hostPath, ENOENT);
    fd = calls.Open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
      const int error = errno;
      return Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
    }
    int code = DosCode::Ok;
    if (calls.Fstat(fd, &st) != 0) {
      const int error = errno;
      code = Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
    } else if (S_ISDIR(st.st_mode)) {
      code = Refused(DosCode::AccessDenied, hostPath, ADirectory);
    } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      code = Refused(DosCode::AccessDenied, hostPath, NotRegular);
    } else if (calls.Fcntl(fd, F_SETFL, 0) != 0) {
      const int error = errno;
      code = Failed(CodeOfErrno(error, DosCode::FileNotFound), hostPath, error);
    }
    if (code != 0) {
      calls.Close(fd);
      fd = -1;
    }
    return code;
  }

  // An output made without a name, in the held directory: it cannot be
  // found, taken or left behind while it is written, not even by a run
  // killed outright, and is linked under its name when whole. -1 where the
  // file system has no such files (EOPNOTSUPP; EISDIR from a kernel without
  // them; EINVAL), which is then asked no more, or where /proc is not there
  // to link them by (looked at once); -1 too on any other failure, which
  // the named create that follows reports as it always has.
  int OpenUnnamed() {
    if (!outputDirFd.unnamed) return -1;
    const int fd = calls.OpenUnnamed(outputDirFd.fd, O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) outputDirFd.unnamed = false;
      return -1;
    }
    struct stat st {};
    if (!procSeen && calls.Stat(OpenFiles::DescriptorPath(fd).c_str(), &st) != 0) {
      calls.Close(fd);
      outputDirFd.unnamed = false;
      return -1;
    }
    procSeen = true;
    return fd;
  }

  std::string ConvertWord(const std::string& word);
  // No option holds a second slash, so "/tmp/x/game.wad" (or what the shell
  // makes of "~/game.wad") can only be a host absolute path. A word of one
  // component such as "/data.bin" stays an option; C:/data.bin names that file.
  static bool IsHostAbsolute(const std::string& word) {
    return !word.empty() && word.front() == '/' && word.find('/', 1) != std::string::npos;
  }
  const std::vector<std::string>& Params() {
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

  // A host absolute path on the drive whose root holds it, the deepest such
  // root (by default C:, the host root): "C:/tmp/x". C: when none does.
  std::string OnItsDrive(const std::string& hostPath) const {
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
};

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

// --- Files ---

int DosServices::OpenRead(std::string_view path, FileId& file) {
  file = NoFile;
  const FileId slot = impl->files.FreeSlot();
  if (slot == NoFile) return impl->Failed(DosCode::TooManyOpenFiles, {}, 0);
  int fd = -1;
  struct stat st {};
  std::string hostPath;
  const int code = impl->OpenForReading(path, fd, st, hostPath);
  if (code != 0) return code;
  impl->files.AddInput(slot, fd, st);
  impl->slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
  file = slot;
  return DosCode::Ok;
}

FileId DosServices::OpenReadOrStop(std::string_view path, const char* where) {
  FileId file = NoFile;
  const int code = OpenRead(path, file);
  if (code != 0) impl->Stop(code, where);
  return file;
}

int DosServices::TestOpen(std::string_view path) {
  int fd = -1;
  struct stat st {};
  std::string hostPath;
  const int code = impl->OpenForReading(path, fd, st, hostPath);
  if (code == 0) impl->calls.Close(fd);
  return code;
}

bool DosServices::IsDirectory(std::string_view path) {
  const std::string host = HostPath(path);
  struct stat st {};
  return !host.empty() && impl->calls.Stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileId DosServices::CreateOrStop(std::string_view path, const char* where, bool mayReplace) {
  Impl& m = *impl;
  const FileId slot = m.files.FreeSlot();
  if (slot == NoFile) m.Stop(m.Failed(DosCode::TooManyOpenFiles, {}, 0), where);
  // A new file takes the name as given, unless a host entry equals it in
  // capitals; an alias never redirects an output to another file.
  const PathTarget target = m.paths.Locate(path, false, &m.outputDir);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty() || IsDotName(target.leaf)) {
    m.Stop(m.Refused(DosCode::AccessDenied, target.dir, ADirectory), where);
  }
  const int dirFd = m.outputDirFd.Of(target.dir);
  if (dirFd < 0) {
    const int error = errno;
    m.Stop(m.Failed(CodeOfErrno(error, DosCode::PathNotFound), target.dir, error), where);
  }
  const std::string finalName = target.hostName.empty() ? target.leaf : target.hostName;
  std::string hostPath = JoinHost(target.dir, finalName);
  // An output that replaces nothing takes its name by a link, which no
  // directory, device or input under the name can be harmed by.
  const bool replaces = mayReplace && !target.hostName.empty();
  if (replaces) {
    // An existing entry is replaced once the output is whole, its other
    // links untouched; but a link planted under the name, a directory or a
    // device is refused, and so is the input itself (an output named like
    // the input, or a hard link to it), which would be lost as it is read.
    struct stat st {};
    if (m.calls.Fstatat(dirFd, finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      const char* refusal = S_ISDIR(st.st_mode)       ? ADirectory
                            : !S_ISREG(st.st_mode)    ? NotRegular
                            : m.files.IsOpenInput(st) ? TheInput
                                                      : nullptr;
      if (refusal != nullptr) m.Stop(m.Refused(DosCode::AccessDenied, hostPath, refusal), where);
    }
  }
  // Made without a name, or else under a name of the run's own, so that
  // the DOS name shows only whole files; a fresh empty regular file either
  // way, so it needs no test.
  int fd = m.OpenUnnamed();
  if (fd >= 0) {
    m.files.AddOutput(slot, fd, dirFd, {}, finalName, replaces);
    m.slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
    return slot;
  }
  std::string temporary;
  for (int tries = 0; fd < 0; ++tries) {
    temporary = m.files.NextTemporaryName();
    fd = m.calls.Openat(dirFd, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || tries >= 100)) {
      // Said of the output's own name: the temporary one is the run's affair.
      const int error = errno;
      m.Stop(m.Failed(CodeOfErrno(error, DosCode::PathNotFound), hostPath, error), where);
    }
  }
  m.files.AddOutput(slot, fd, dirFd, std::move(temporary), finalName, replaces);
  m.slotPaths[static_cast<size_t>(slot)] = std::move(hostPath);
  return slot;
}

size_t DosServices::ReadOrStop(FileId file, uint8_t* buffer, size_t count, const char* where) {
  size_t done = 0;
  const int code = impl->files.Read(file, buffer, count, done);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  return done;
}

void DosServices::WriteOrStop(FileId file, const uint8_t* data, size_t count, const char* where) {
  const int code = impl->files.Write(file, data, count);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

void DosServices::SeekOrStop(FileId file, int64_t offset, const char* where) {
  const int code = impl->files.Seek(file, offset);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

int64_t DosServices::SizeOrStop(FileId file, const char* where) {
  int64_t size = 0;
  const int code = impl->files.Size(file, size);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  return size;
}

int64_t DosServices::Offset(FileId file) const {
  return impl->files.Offset(file);
}

bool DosServices::AtEnd(FileId file) const {
  return impl->files.AtEnd(file);
}

size_t DosServices::BufferedAhead(FileId file, const uint8_t*& bytes) const {
  return impl->files.BufferedAhead(file, bytes);
}

int64_t DosServices::DataFrom(FileId file, int64_t offset) {
  return impl->files.DataFrom(file, offset);
}

size_t DosServices::BufferedAt(FileId file, int64_t offset, const uint8_t*& bytes) const {
  return impl->files.BufferedAt(file, offset, bytes);
}

size_t DosServices::ReadAtOrStop(FileId file, int64_t offset, uint8_t* buffer, size_t count,
                                 const char* where) {
  size_t done = 0;
  const int code = ReadAt(file, offset, buffer, count, done);
  if (code != 0) Fail(code, where);
  return done;
}

void DosServices::SkipBuffered(FileId file, size_t count) {
  impl->files.SkipBuffered(file, count);
}

void DosServices::CloseOrStop(FileId file, const char* where) {
  const std::string name = impl->files.FinalName(file);
  const int code = impl->files.Close(file);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
  // The name appeared by the link or the rename: the next lookup need not
  // list again.
  if (!name.empty()) impl->paths.NoteCreated(impl->outputDirFd.path, name);
}

bool DosServices::CloseOutputOrStop(FileId file, const char* where) {
  Impl& m = *impl;
  const std::string name = m.files.FinalName(file);
  const int code = m.files.Close(file);
  if (code == DosCode::FileExists) {
    // Whatever has the name now stands in the index from here on.
    m.paths.NoteCreated(m.outputDirFd.path, name);
    return false;
  }
  if (code != 0) m.Stop(m.FailedOn(code, file), where);
  m.paths.NoteCreated(m.outputDirFd.path, name);
  return true;
}

void DosServices::RenameOutputOrStop(FileId file, std::string_view path, const char* where) {
  Impl& m = *impl;
  const PathTarget target = m.paths.Locate(path, false, &m.outputDir);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty() || IsDotName(target.leaf)) {
    m.Stop(m.Refused(DosCode::AccessDenied, target.dir, ADirectory), where);
  }
  std::string finalName = target.hostName.empty() ? target.leaf : target.hostName;
  m.slotPaths[static_cast<size_t>(file)] = JoinHost(target.dir, finalName);
  m.files.Rename(file, std::move(finalName));
}

void DosServices::DiscardOrStop(FileId file, const char* where) {
  const int code = impl->files.Discard(file);
  if (code != 0) impl->Stop(impl->FailedOn(code, file), where);
}

std::string DosServices::OutputHostName(FileId file) const {
  return impl->files.FinalName(file);
}

std::string DosServices::OutputHostDir() const {
  return impl->outputDirFd.path;
}

int DosServices::ReadAt(FileId file, int64_t offset, uint8_t* buffer, size_t count, size_t& done) {
  done = 0;
  const int64_t back = impl->files.Offset(file);
  int code = impl->files.Seek(file, offset);
  if (code == 0) code = impl->files.Read(file, buffer, count, done);
  const int returned = impl->files.Seek(file, back);
  return code != 0 ? code : returned;
}

int DosServices::OpenClosedOutput(const std::string& hostName) {
  if (impl->outputDirFd.fd < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = -1;
  do {
    fd = impl->calls.Openat(impl->outputDirFd.fd, hostName.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void DosServices::EraseOrStop(std::string_view path, const char* where) {
  Impl& m = *impl;
  const PathTarget target = m.paths.Locate(path, true);
  if (target.code != 0) m.Stop(m.Stuck(target.code), where);
  if (target.leaf.empty()) m.Stop(m.Refused(DosCode::PathNotFound, target.dir, ADirectory), where);
  if (target.hostName.empty())
    m.Stop(m.Failed(DosCode::FileNotFound, target.Path(), ENOENT), where);
  // The index would still hold the name; the next lookup lists afresh.
  m.paths.Forget(target.dir);
  if (m.calls.Unlink(target.Path().c_str()) != 0) {
    const int error = errno;
    m.Stop(m.Failed(CodeOfErrno(error, DosCode::FileNotFound), target.Path(), error), where);
  }
}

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
