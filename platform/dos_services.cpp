// Owns the host side of the DOS services: the drive table and each drive's
// current directory, the DOS names (8.3 capitals or stable aliases) of host
// entries, path resolution, directory searches, the open files with their
// read-ahead and write buffers, and the command-line words in DOS form.
//
// Invariants:
// - Every host system call goes through `calls`, a copy of the HostCalls
//   table handed in, so a test can fail any of them.
// - A DOS name, once given to a host entry of a directory, stays with it for
//   the life of the object, and no two entries of a directory share one.
// - Memory per open file is fixed when the file is opened (128 KiB
//   read-ahead for an input, 64 KiB for an output); nothing grows with the data.
//
// Host errors become DOS codes by this table (CodeOfErrno):
//   ENOENT                      2 for the last component, 3 for a directory on the way
//   ENOTDIR, ENAMETOOLONG       3  path not found
//   EMFILE, ENFILE              4  too many open files
//   EACCES, EPERM, EISDIR,      5  access denied (ELOOP: a symbolic link where an
//   ELOOP, ENXIO, ETXTBSY,         output is created; ENXIO: a FIFO without reader)
//   EBUSY, EEXIST, EAGAIN
//   ENOSPC, EFBIG, EDQUOT     101  disk write fault (any write that stores less)
//   EROFS                     150  write-protected medium
//   ENOMEDIUM, ENODEV         152  drive not ready
//   EIO                       161  read fault
//   anything else               5
#include "platform/dos_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

namespace {

// Small enough that the window the kernel copies into is still in the core's
// own cache when the blocks are taken out of it, and large enough that the
// reads cost no more than the copy (larger windows measured no faster).
constexpr size_t kReadBufferBytes = size_t{128} << 10;
// On a refill after a sequential read, this much of the old window is kept in
// front of the new one, so that the step back after a cut block (at most 512
// bytes) never needs the file again, even across a window seam.
constexpr size_t kKeepBehindBytes = 4096;
constexpr size_t kWriteBufferBytes = size_t{64} << 10;
constexpr size_t kMaxOpenFiles = 16;
constexpr size_t kMaxChangeDirPath = 127;
// Directories whose capitals index is kept; more start the index afresh.
constexpr size_t kMaxIndexedDirs = 16;

// --- The real host calls ---

int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int RealFcntl(int fd, int cmd, int arg) {
  return ::fcntl(fd, cmd, arg);
}
int RealListDir(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return errno;
  names->clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// --- Characters and names ---

bool IsDosChar(unsigned char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(ch)) != std::string_view::npos;
}

char UpperChar(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpperChar(ch);
  return out;
}

bool AllDosChars(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return IsDosChar(static_cast<unsigned char>(ch)); });
}

// A name DOS could store as it stands: 1-8 characters, optionally a dot and
// 1-3 more, all of them valid.
bool IsValid83(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllDosChars(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && AllDosChars(ext);
}

std::string ValidCapitals(std::string_view text, size_t limit) {
  std::string out;
  for (char ch : text) {
    if (out.size() == limit) break;
    if (IsDosChar(static_cast<unsigned char>(ch))) out += UpperChar(ch);
  }
  return out;
}

// BASE~N.EXT for a host name. Leading dots are dropped; the last dot left
// separates the extension. The base shrinks as N grows so that it stays
// within eight characters.
std::string MakeAlias(std::string_view hostName, int number) {
  std::string_view rest = hostName;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const size_t dot = rest.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? rest : rest.substr(0, dot);
  const std::string ext =
      dot == std::string_view::npos ? std::string() : ValidCapitals(rest.substr(dot + 1), 3);
  const std::string tail = "~" + std::to_string(number);
  std::string stem = ValidCapitals(base, std::min<size_t>(6, 8 - std::min<size_t>(8, tail.size())));
  if (stem.empty()) stem = "_";
  std::string alias = stem + tail;
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> SplitHost(const std::string& relative) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    if (end > start) parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

int CodeOfErrno(int error, int missingCode) {
  switch (error) {
    case ENOENT:
      return missingCode;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosCode::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosCode::TooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return DosCode::DiskWriteFault;
    case EROFS:
      return DosCode::WriteProtected;
    case ENOMEDIUM:
    case ENODEV:
      return DosCode::DriveNotReady;
    case EIO:
      return DosCode::ReadFault;
    default:
      return DosCode::AccessDenied;
  }
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

// A drive letter and colon at the front of a DOS path: the drive's index
// (0 A, 1 B, ...), or -1 when the path has none.
int DrivePrefix(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return -1;
  const char letter = UpperChar(path[0]);
  return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// A name or pattern spread over the eleven places of a directory entry:
// eight of the base and three of the extension, padded with blanks. A "*"
// fills the rest of its field with "?", which matches any character, the
// padding blank included; so "*" matches only names without an extension,
// "*.*" every name.
using FcbName = std::array<char, 11>;

FcbName ExpandFcb(std::string_view text) {
  FcbName out;
  out.fill(' ');
  if (IsDotName(text)) {
    std::copy(text.begin(), text.end(), out.begin());
    return out;
  }
  auto fill = [&](std::string_view field, size_t first, size_t width) {
    for (size_t i = 0; i < width && i < field.size(); ++i) {
      if (field[i] == '*') {
        std::fill(out.begin() + static_cast<ptrdiff_t>(first + i),
                  out.begin() + static_cast<ptrdiff_t>(first + width), '?');
        return;
      }
      out[first + i] = UpperChar(field[i]);
    }
  };
  const size_t dot = text.find('.');
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(text.substr(dot + 1), 8, 3);
  return out;
}

bool FcbMatches(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

const HostCalls& RealHostCalls() {
  static const HostCalls calls{
      RealOpen, ::close,  ::read,   ::write,     ::lseek,   ::fstat,     ::stat,
      ::lstat,  ::unlink, ::access, RealListDir, RealFcntl, ::ftruncate,
  };
  return calls;
}

DriveTable DefaultDriveTable() {
  DriveTable drives;
  DriveMount c;
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) != nullptr) {
    cwd.resize(std::strlen(cwd.c_str()));
    while (!cwd.empty() && cwd.front() == '/') cwd.erase(0, 1);
    c.hostCurrent = cwd;
  }
  drives.mounts[2] = c;
  drives.current = 3;
  return drives;
}

// --- The state behind DosServices ---

namespace {

// A file's buffer starts on a page of its own: the kernel then copies whole
// pages into a window that lies in step with them. A window sixteen bytes off
// the page grid made every read of the page cache several times as slow on
// some processors, depending on where the allocator happened to put it.
constexpr std::align_val_t kPageAlignment{4096};
struct PageFree {
  void operator()(uint8_t* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};
using PageBuffer = std::unique_ptr<uint8_t[], PageFree>;
PageBuffer NewPageBuffer(size_t bytes) {
  return PageBuffer(static_cast<uint8_t*>(::operator new[](bytes, kPageAlignment)));
}

struct OpenFile {
  bool inUse = false;
  bool writing = false;
  int fd = -1;
  std::string hostPath;  // for deleting a partial output
  int64_t size = 0;      // an input's size as last seen; an output's logical size
  int64_t offset = 0;    // the file's DOS offset
  int64_t fdPos = 0;     // where the host descriptor stands
  // An input's read-ahead window, or an output's pending bytes, which belong
  // at bufStart.
  PageBuffer buffer;
  int64_t bufStart = 0;
  size_t bufLen = 0;
};

// The entries of one host directory by their capitals, as last listed, with
// how the directory looked (identity, modification and change times) just
// before. While it looks the same, a lookup by capitals needs no listing, so
// creating the thousandth output costs what the first did. The files this
// process creates are entered as they are made; a change by anyone else
// changes the directory's times (kernels keep them fine-grained once they
// have been looked at), and the directory is listed again.
struct CapitalsIndex {
  bool seen = false;  // the look below was taken
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::unordered_map<std::string, std::string> firstOf;  // capitals -> host name
};

// The host directories that a DOS path's directory part led to.
struct ResolvedDir {
  bool valid = false;
  std::string key;  // drive, its current directory or the root, and the parts
  std::vector<std::string> comps;
};

// DOS names of one host directory's entries.
struct DirNames {
  std::map<std::string, std::string> dosOf;  // host name -> DOS name
  std::set<std::string> taken;               // every DOS name given out
};

// Where a DOS path leads: the host directory of its last component, and the
// host entry that component names.
struct Target {
  int code = 0;
  int drive = 0;         // index into the drive table
  std::string dir;       // host directory
  std::string leaf;      // last component as given
  std::string hostName;  // the matching host entry; empty when there is none
  std::string Path() const { return JoinHost(dir, hostName.empty() ? leaf : hostName); }
};

}  // namespace

struct DosServices::Impl {
  HostCalls calls;
  DriveTable drives;
  std::vector<std::string> params;
  std::map<std::string, DirNames> names;         // by host directory
  std::map<std::string, CapitalsIndex> indexes;  // by host directory
  ResolvedDir outputDir;                         // where the last output went
  std::array<OpenFile, kMaxOpenFiles> files;

  DriveMount* Mount(int index) {
    if (index < 0 || index >= 26 || !drives.mounts[static_cast<size_t>(index)]) return nullptr;
    return &*drives.mounts[static_cast<size_t>(index)];
  }

  static std::string HostDir(const DriveMount& mount, const std::vector<std::string>& comps) {
    std::string path = mount.hostRoot;
    for (const std::string& comp : comps) path += "/" + comp;
    return path.empty() ? "/" : path;
  }

  // Sorted entry names of a host directory; 0 or an errno value.
  int List(const std::string& dir, std::vector<std::string>& out) {
    out.clear();
    const int error = calls.listDir(dir.c_str(), &out);
    std::sort(out.begin(), out.end());
    return error;
  }

  // Gives DOS names to the entries of a directory that have none yet: first
  // the valid 8.3 names that are unique in capitals and still free, then, in
  // host-name order, an alias with the lowest free number. An alias also
  // avoids the capitals of every valid name present, so a DOS name never
  // matches another entry case-insensitively.
  DirNames& Assign(const std::string& dir, const std::vector<std::string>& sorted) {
    DirNames& known = names[dir];
    std::vector<const std::string*> fresh;
    for (const std::string& name : sorted) {
      if (!known.dosOf.count(name)) fresh.push_back(&name);
    }
    if (fresh.empty()) return known;
    std::map<std::string, int> capitalsCount;
    for (const std::string& name : sorted) {
      if (IsValid83(name)) ++capitalsCount[Upper(name)];
    }
    std::vector<const std::string*> needAlias;
    for (const std::string* name : fresh) {
      const std::string capitals = Upper(*name);
      if (IsValid83(*name) && capitalsCount[capitals] == 1 && !known.taken.count(capitals)) {
        known.dosOf[*name] = capitals;
        known.taken.insert(capitals);
      } else {
        needAlias.push_back(name);
      }
    }
    for (const std::string* name : needAlias) {
      for (int number = 1;; ++number) {
        std::string alias = MakeAlias(*name, number);
        if (known.taken.count(alias) || capitalsCount.count(alias)) continue;
        known.dosOf[*name] = alias;
        known.taken.insert(std::move(alias));
        break;
      }
    }
    return known;
  }

  std::string DosName(const std::string& dir, const std::string& hostName) {
    std::vector<std::string> entries;
    if (List(dir, entries) == 0) {
      const DirNames& known = Assign(dir, entries);
      auto it = known.dosOf.find(hostName);
      if (it != known.dosOf.end()) return it->second;
    }
    return IsValid83(hostName) ? Upper(hostName) : MakeAlias(hostName, 1);
  }

  // The capitals index of a host directory, listed again only when the
  // directory no longer looks as it did; 0 or an errno value.
  int CapitalsOf(const std::string& dir, const CapitalsIndex*& index) {
    struct stat st {};
    const bool seen = calls.stat(dir.c_str(), &st) == 0;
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
    if (indexes.size() >= kMaxIndexedDirs && !indexes.count(dir)) indexes.clear();
    CapitalsIndex& fresh = indexes[dir];
    fresh = CapitalsIndex{};
    // Looked at before the listing: a change while it is read shows as a
    // change next time, and the directory is listed again.
    fresh.seen = seen;
    if (seen) TakeLook(fresh, st);
    // The entries come sorted, so the first of several names with the same
    // capitals is the one kept.
    for (const std::string& name : entries) fresh.firstOf.emplace(Upper(name), name);
    index = &fresh;
    return 0;
  }

  static bool SameLook(const CapitalsIndex& index, const struct stat& st) {
    return index.device == st.st_dev && index.inode == st.st_ino &&
           index.modified.tv_sec == st.st_mtim.tv_sec &&
           index.modified.tv_nsec == st.st_mtim.tv_nsec &&
           index.changed.tv_sec == st.st_ctim.tv_sec && index.changed.tv_nsec == st.st_ctim.tv_nsec;
  }

  static void TakeLook(CapitalsIndex& index, const struct stat& st) {
    index.device = st.st_dev;
    index.inode = st.st_ino;
    index.modified = st.st_mtim;
    index.changed = st.st_ctim;
  }

  // A file this process has just created under a name that had no entry
  // (the index was looked at moments before, by the lookup that found none):
  // the index takes the name and the directory's new look, so the next
  // output costs a stat, not a listing.
  void NoteCreated(const std::string& dir, const std::string& name) {
    const auto it = indexes.find(dir);
    if (it == indexes.end()) return;
    struct stat st {};
    if (!it->second.seen || calls.stat(dir.c_str(), &st) != 0 || st.st_dev != it->second.device ||
        st.st_ino != it->second.inode) {
      indexes.erase(it);
      return;
    }
    TakeLook(it->second, st);
    it->second.firstOf.emplace(Upper(name), name);
  }

  // The host entry of a directory that a DOS component names: the exact
  // name, else the first name equal to it in capitals, else (byAlias) the
  // entry whose DOS name it is. 0 found, 2 no such entry, or the code of a
  // directory that cannot be read.
  int Lookup(const std::string& dir, const std::string& comp, bool byAlias, std::string& found) {
    struct stat st {};
    if (calls.lstat(JoinHost(dir, comp).c_str(), &st) == 0) {
      found = comp;
      return DosCode::Ok;
    }
    if (errno == ENOTDIR) return DosCode::PathNotFound;
    const CapitalsIndex* index = nullptr;
    const int listError = CapitalsOf(dir, index);
    if (listError != 0) return CodeOfErrno(listError, DosCode::PathNotFound);
    const auto match = index->firstOf.find(Upper(comp));
    if (match != index->firstOf.end()) {
      found = match->second;
      return DosCode::Ok;
    }
    if (byAlias) {
      std::vector<std::string> entries;
      const int error = List(dir, entries);
      if (error != 0) return CodeOfErrno(error, DosCode::PathNotFound);
      const std::string wanted = Upper(comp);
      const DirNames& known = Assign(dir, entries);
      for (const std::string& name : entries) {
        if (known.dosOf.at(name) == wanted) {
          found = name;
          return DosCode::Ok;
        }
      }
    }
    return DosCode::FileNotFound;
  }

  // Follows directory components from comps; every one must be a directory.
  int WalkDirs(const DriveMount& mount, std::vector<std::string>& comps,
               const std::vector<std::string>& parts, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const std::string& part = parts[i];
      if (part == ".") continue;
      if (part == "..") {
        if (comps.empty()) return DosCode::PathNotFound;
        comps.pop_back();
        continue;
      }
      const std::string dir = HostDir(mount, comps);
      std::string hostName;
      const int code = Lookup(dir, part, true, hostName);
      if (code == DosCode::FileNotFound) return DosCode::PathNotFound;
      if (code != 0) return code;
      struct stat st {};
      if (calls.stat(JoinHost(dir, hostName).c_str(), &st) != 0) {
        return CodeOfErrno(errno, DosCode::PathNotFound);
      }
      if (!S_ISDIR(st.st_mode)) return DosCode::PathNotFound;
      comps.push_back(hostName);
    }
    return DosCode::Ok;
  }

  // The drive a DOS path names (or the current one) and the components that
  // follow; absolute when they start at the root.
  int Parse(std::string_view path, int& drive, bool& absolute, std::vector<std::string>& parts) {
    drive = drives.current - 1;
    // A NUL would end the host's copy of the path early and name another file.
    if (path.find('\0') != std::string_view::npos) return DosCode::PathNotFound;
    const int prefix = DrivePrefix(path);
    if (path.size() >= 2 && path[1] == ':') {
      if (prefix < 0 || Mount(prefix) == nullptr) return DosCode::InvalidDrive;
      drive = prefix;
      path.remove_prefix(2);
    }
    if (Mount(drive) == nullptr) return DosCode::InvalidDrive;
    absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
    parts = SplitComponents(path);
    return DosCode::Ok;
  }

  // Resolves all but the last component as directories and looks the last
  // one up (exact, capitals, and by alias when byAlias).
  // With memo, the directories on the way are resolved once for each DOS
  // directory and drive state: the host path found then is used again, and
  // the host resolves its names each time, so a directory that has gone
  // fails the same way (code 3) as a fresh resolution would.
  Target Locate(std::string_view path, bool byAlias, ResolvedDir* memo = nullptr) {
    Target target;
    bool absolute = false;
    std::vector<std::string> parts;
    target.code = Parse(path, target.drive, absolute, parts);
    if (target.code != 0) return target;
    const DriveMount& mount = *Mount(target.drive);
    if (mount.mediumError != 0) {
      target.code = mount.mediumError;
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
      if (!absolute) comps = SplitHost(mount.hostCurrent);
      target.code = WalkDirs(mount, comps, parts, dirCount);
      if (target.code != 0) return target;
      if (memo != nullptr) *memo = ResolvedDir{true, key, comps};
    }
    if (endsInDir) {
      // The path names a directory; it stands as "." in itself.
      target.dir = HostDir(mount, comps);
      target.leaf = parts.empty() ? "" : ".";
      if (!parts.empty()) target.hostName = ".";
      return target;
    }
    target.dir = HostDir(mount, comps);
    target.leaf = parts.back();
    const int code = Lookup(target.dir, target.leaf, byAlias, target.hostName);
    if (code != DosCode::FileNotFound) target.code = code;
    return target;
  }

  // The host file is one of those open for reading.
  bool IsOpenInput(const struct stat& st) {
    for (const OpenFile& file : files) {
      struct stat input {};
      if (file.inUse && !file.writing && calls.fstat(file.fd, &input) == 0 &&
          input.st_dev == st.st_dev && input.st_ino == st.st_ino) {
        return true;
      }
    }
    return false;
  }

  OpenFile* File(FileId id) {
    if (id < 0 || static_cast<size_t>(id) >= files.size()) return nullptr;
    OpenFile& file = files[static_cast<size_t>(id)];
    return file.inUse ? &file : nullptr;
  }

  FileId FreeSlot() const {
    for (size_t i = 0; i < files.size(); ++i) {
      if (!files[i].inUse) return static_cast<FileId>(i);
    }
    return NoFile;
  }

  // Opens an input: a regular file or a block device; anything else is
  // refused before a read could block on it.
  int OpenInput(std::string_view path, int& fd, struct stat& st) {
    const Target target = Locate(path, true);
    if (target.code != 0) return target.code;
    if (target.hostName.empty()) return DosCode::FileNotFound;
    fd = calls.open(target.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return CodeOfErrno(errno, DosCode::FileNotFound);
    int code = DosCode::Ok;
    if (calls.fstat(fd, &st) != 0) {
      code = CodeOfErrno(errno, DosCode::FileNotFound);
    } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      code = DosCode::AccessDenied;
    } else if (calls.fcntl(fd, F_SETFL, 0) != 0) {
      code = CodeOfErrno(errno, DosCode::FileNotFound);
    }
    if (code != 0) {
      calls.close(fd);
      fd = -1;
    }
    return code;
  }

  // Stores an output's pending bytes; 0 or the code of the failure.
  int Flush(OpenFile& file) {
    if (file.bufLen == 0) return DosCode::Ok;
    const size_t count = file.bufLen;
    file.bufLen = 0;  // a failed flush is not tried again
    if (file.fdPos != file.bufStart) {
      if (calls.lseek(file.fd, static_cast<off_t>(file.bufStart), SEEK_SET) < 0) {
        return CodeOfErrno(errno, DosCode::SeekError);
      }
      file.fdPos = file.bufStart;
    }
    return WriteAll(file, file.buffer.get(), count);
  }

  // One write of count bytes at fdPos; storing fewer is a write fault.
  int WriteAll(OpenFile& file, const uint8_t* data, size_t count) {
    ssize_t stored;
    do {
      stored = calls.write(file.fd, data, count);
    } while (stored < 0 && errno == EINTR);
    if (stored > 0) file.fdPos += stored;
    return stored == static_cast<ssize_t>(count) ? DosCode::Ok : DosCode::DiskWriteFault;
  }

  void Release(OpenFile& file) { file = OpenFile{}; }

  std::string ConvertWord(const std::string& word);
};

// --- Construction ---

DosServices::DosServices(DriveTable drives, std::vector<std::string> hostWords, Clock& clockIn,
                         const HostCalls& calls)
    : clock(clockIn), impl(std::make_unique<Impl>()) {
  impl->calls = calls;
  impl->drives = std::move(drives);
  // A write past the file-size limit must come back as EFBIG, a write fault,
  // rather than end the process; an inherited disposition other than the
  // default is left alone.
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
  for (const std::string& word : hostWords) impl->params.push_back(impl->ConvertWord(word));
}

DosServices::~DosServices() {
  CloseAllFiles();
}

int DosServices::CloseAllFiles() noexcept {
  int first = DosCode::Ok;
  for (OpenFile& file : impl->files) {
    if (!file.inUse) continue;
    const int code = file.writing ? impl->Flush(file) : DosCode::Ok;
    const bool closed = impl->calls.close(file.fd) == 0 || errno == EINTR;
    impl->Release(file);
    if (first == DosCode::Ok) first = code != 0 ? code : closed ? 0 : DosCode::DiskWriteFault;
  }
  return first;
}

// --- Parameters ---

// An option ("/..." as typed, and the usual help words as "/h") or a path:
// slashes become backslashes, and each component that exists on the host
// but is not a valid DOS name is replaced by its DOS name, from the left up
// to the first component that does not exist. So a host name like
// freedoom1.wad reaches the program as FREEDO~1.WAD, which resolves back.
std::string DosServices::Impl::ConvertWord(const std::string& word) {
  if (!word.empty() && word.front() == '/') return word;
  if (word == "-h" || word == "-?" || word == "--help") return "/h";
  std::string path = word;
  std::replace(path.begin(), path.end(), '/', '\\');
  size_t pos = 0;
  int drive = drives.current - 1;
  if (path.size() >= 2 && path[1] == ':') {
    drive = DrivePrefix(path);
    pos = 2;
  }
  const DriveMount* mount = Mount(drive);
  if (mount == nullptr || mount->mediumError != 0) return path;
  std::vector<std::string> comps = pos < path.size() && path[pos] == '\\'
                                       ? std::vector<std::string>{}
                                       : SplitHost(mount->hostCurrent);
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
        const std::string dir = HostDir(*mount, comps);
        std::string hostName;
        substituting = Lookup(dir, part, true, hostName) == DosCode::Ok;
        if (substituting) {
          if (!IsValid83(part)) part = DosName(dir, hostName);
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

int DosServices::ParamCount() const {
  return static_cast<int>(impl->params.size());
}

std::string DosServices::ParamStr(int k) const {
  return k >= 1 && k <= ParamCount() ? impl->params[static_cast<size_t>(k - 1)] : std::string();
}

// --- Drives and directories ---

std::string DosServices::CurrentDir(int drive) {
  const int index = drive == 0 ? impl->drives.current - 1 : drive - 1;
  const char letter = static_cast<char>('A' + std::clamp(index, 0, 25));
  std::string out = std::string(1, letter) + ":\\";
  const DriveMount* mount = impl->Mount(index);
  if (mount == nullptr) return out;
  std::vector<std::string> comps;
  bool first = true;
  for (const std::string& comp : SplitHost(mount->hostCurrent)) {
    if (!first) out += "\\";
    first = false;
    // A medium that cannot be read keeps its names as they stand.
    out +=
        mount->mediumError != 0 ? Upper(comp) : impl->DosName(Impl::HostDir(*mount, comps), comp);
    comps.push_back(comp);
  }
  return out;
}

int DosServices::CurrentDrive() const {
  return impl->drives.current;
}

int DosServices::ChangeDir(std::string_view path) {
  if (path.size() > kMaxChangeDirPath) path = path.substr(0, kMaxChangeDirPath);
  if (path.find('\0') != std::string_view::npos) return DosCode::PathNotFound;
  if (path.size() >= 2 && path[1] == ':') {
    const int drive = DrivePrefix(path);
    if (drive < 0 || impl->Mount(drive) == nullptr) return DosCode::InvalidDrive;
    impl->drives.current = drive + 1;
    path.remove_prefix(2);
    if (path.empty()) return DosCode::Ok;
  }
  if (path.empty()) return DosCode::PathNotFound;
  DriveMount& mount = *impl->Mount(impl->drives.current - 1);
  if (mount.mediumError != 0) return mount.mediumError;
  const bool absolute = path.front() == '\\' || path.front() == '/';
  std::vector<std::string> comps =
      absolute ? std::vector<std::string>{} : SplitHost(mount.hostCurrent);
  const std::vector<std::string> parts = SplitComponents(path);
  const int code = impl->WalkDirs(mount, comps, parts, parts.size());
  if (code != 0) return code;
  struct stat st {};
  if (impl->calls.stat(Impl::HostDir(mount, comps).c_str(), &st) != 0) {
    return CodeOfErrno(errno, DosCode::PathNotFound);
  }
  if (!S_ISDIR(st.st_mode)) return DosCode::PathNotFound;
  std::string current;
  for (const std::string& comp : comps) current += (current.empty() ? "" : "/") + comp;
  mount.hostCurrent = current;
  return DosCode::Ok;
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
  int code = impl->Parse(dirPart, drive, absolute, parts);
  if (code != 0) return code;
  const DriveMount& mount = *impl->Mount(drive);
  if (mount.mediumError != 0) return mount.mediumError;
  std::vector<std::string> comps =
      absolute ? std::vector<std::string>{} : SplitHost(mount.hostCurrent);
  code = impl->WalkDirs(mount, comps, parts, parts.size());
  if (code != 0) return code;
  const std::string dir = Impl::HostDir(mount, comps);
  std::vector<std::string> entries;
  const int error = impl->List(dir, entries);
  if (error != 0) return CodeOfErrno(error, DosCode::PathNotFound);
  const DirNames& known = impl->Assign(dir, entries);

  const FcbName wanted = ExpandFcb(namePart);
  auto offer = [&](const std::string& dosName, uint8_t attr, int64_t size) {
    // Hidden, system, label and directory entries only when asked for.
    constexpr uint8_t kSpecial =
        DosAttr::Hidden | DosAttr::System | DosAttr::VolumeLabel | DosAttr::Directory;
    if ((attr & kSpecial & ~attrMask) != 0) return;
    if (!FcbMatches(wanted, ExpandFcb(dosName))) return;
    rec.pending.emplace_back(dosName, attr);
    rec.pendingSizes.push_back(size);
  };
  if (!comps.empty()) {
    offer(".", DosAttr::Directory, 0);
    offer("..", DosAttr::Directory, 0);
  }
  for (const std::string& name : entries) {
    const std::string path = JoinHost(dir, name);
    struct stat st {};
    // A link shows what it points to; a dangling one is still an entry.
    if (impl->calls.stat(path.c_str(), &st) != 0 && impl->calls.lstat(path.c_str(), &st) != 0) {
      continue;  // gone since the listing
    }
    uint8_t attr = S_ISDIR(st.st_mode) ? DosAttr::Directory : DosAttr::Archive;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
      attr |= DosAttr::System;
    }
    if (name.front() == '.') attr |= DosAttr::Hidden;
    if (impl->calls.access(path.c_str(), W_OK) != 0) attr |= DosAttr::ReadOnly;
    offer(known.dosOf.at(name), attr, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0);
  }
  return FindNext(rec);
}

int DosServices::FindNext(SearchRec& rec) {
  if (rec.next >= rec.pending.size()) return DosCode::NoMoreFiles;
  rec.name = rec.pending[rec.next].first;
  rec.attr = rec.pending[rec.next].second;
  rec.size = rec.next < rec.pendingSizes.size() ? rec.pendingSizes[rec.next] : 0;
  ++rec.next;
  return DosCode::Ok;
}

// --- Files ---

int DosServices::OpenRead(std::string_view path, FileId& file) {
  file = NoFile;
  const FileId slot = impl->FreeSlot();
  if (slot == NoFile) return DosCode::TooManyOpenFiles;
  int fd = -1;
  struct stat st {};
  const int code = impl->OpenInput(path, fd, st);
  if (code != 0) return code;
  OpenFile& open = impl->files[static_cast<size_t>(slot)];
  open.inUse = true;
  open.fd = fd;
  open.size = static_cast<int64_t>(st.st_size);
  if (S_ISBLK(st.st_mode)) {
    // A block device's size is where its end lies.
    const off_t end = impl->calls.lseek(fd, 0, SEEK_END);
    open.size = end > 0 ? static_cast<int64_t>(end) : 0;
    open.fdPos = open.size;
  }
  open.buffer = NewPageBuffer(kReadBufferBytes);
  file = slot;
  return DosCode::Ok;
}

FileId DosServices::OpenReadOrStop(std::string_view path, const char* where) {
  FileId file = NoFile;
  const int code = OpenRead(path, file);
  if (code != 0) Fail(code, where);
  return file;
}

int DosServices::TestOpen(std::string_view path) {
  int fd = -1;
  struct stat st {};
  const int code = impl->OpenInput(path, fd, st);
  if (code == 0) impl->calls.close(fd);
  return code;
}

FileId DosServices::CreateOrStop(std::string_view path, const char* where) {
  const FileId slot = impl->FreeSlot();
  if (slot == NoFile) Fail(DosCode::TooManyOpenFiles, where);
  // A new file takes the name as given, unless a host entry equals it in
  // capitals; an alias never redirects an output to another file.
  const Target target = impl->Locate(path, false, &impl->outputDir);
  if (target.code != 0) Fail(target.code, where);
  if (target.leaf.empty() || IsDotName(target.leaf)) Fail(DosCode::AccessDenied, where);
  const std::string hostPath = target.Path();
  int fd = -1;
  if (target.hostName.empty()) {
    // No entry has the name: a file made afresh is an empty regular file and
    // needs no test. Someone else's entry made since (EEXIST, a link too) is
    // opened as any existing one below.
    fd = impl->calls.open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd >= 0) {
      impl->NoteCreated(target.dir, target.leaf);
    } else if (errno != EEXIST) {
      Fail(CodeOfErrno(errno, DosCode::PathNotFound), where);
    } else {
      impl->indexes.erase(target.dir);
    }
  }
  if (fd < 0) {
    // O_NOFOLLOW: a symbolic link planted under the output's name must not
    // send the output elsewhere; O_NONBLOCK: a FIFO must not hang the open.
    fd = impl->calls.open(hostPath.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) Fail(CodeOfErrno(errno, DosCode::PathNotFound), where);
    struct stat st {};
    int code = DosCode::Ok;
    if (impl->calls.fstat(fd, &st) != 0) {
      code = CodeOfErrno(errno, DosCode::PathNotFound);
    } else if (!S_ISREG(st.st_mode) || impl->IsOpenInput(st)) {
      // Emptying a file that is being read would destroy the input itself
      // (an output named like the input, or a link to it).
      code = DosCode::AccessDenied;
    } else if (impl->calls.ftruncate(fd, 0) != 0 || impl->calls.fcntl(fd, F_SETFL, 0) != 0) {
      code = CodeOfErrno(errno, DosCode::PathNotFound);
    }
    if (code != 0) {
      impl->calls.close(fd);
      Fail(code, where);
    }
  }
  OpenFile& open = impl->files[static_cast<size_t>(slot)];
  open.inUse = true;
  open.writing = true;
  open.fd = fd;
  open.hostPath = hostPath;
  open.buffer = NewPageBuffer(kWriteBufferBytes);
  return slot;
}

size_t DosServices::ReadOrStop(FileId id, uint8_t* buffer, size_t count, const char* where) {
  OpenFile* file = impl->File(id);
  if (file == nullptr) Fail(DosCode::InvalidHandle, where);
  if (file->writing) Fail(DosCode::AccessDenied, where);
  size_t done = 0;
  while (done < count) {
    const int64_t windowEnd = file->bufStart + static_cast<int64_t>(file->bufLen);
    if (file->offset >= file->bufStart && file->offset < windowEnd) {
      const size_t n = std::min(count - done, static_cast<size_t>(windowEnd - file->offset));
      std::memcpy(buffer + done, file->buffer.get() + (file->offset - file->bufStart), n);
      done += n;
      file->offset += static_cast<int64_t>(n);
      continue;
    }
    // Refill at the offset; after a sequential read keep the tail of the old
    // window in front.
    size_t keep = 0;
    if (file->offset == windowEnd && file->bufLen > 0) {
      keep = std::min(kKeepBehindBytes, file->bufLen);
      std::memmove(file->buffer.get(), file->buffer.get() + (file->bufLen - keep), keep);
    }
    if (file->fdPos != file->offset) {
      if (impl->calls.lseek(file->fd, static_cast<off_t>(file->offset), SEEK_SET) < 0) {
        file->bufLen = 0;
        Fail(CodeOfErrno(errno, DosCode::SeekError), where);
      }
      file->fdPos = file->offset;
    }
    ssize_t got;
    do {
      got = impl->calls.read(file->fd, file->buffer.get() + keep, kReadBufferBytes - keep);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      file->bufLen = 0;
      Fail(CodeOfErrno(errno, DosCode::ReadFault), where);
    }
    file->bufStart = file->offset - static_cast<int64_t>(keep);
    file->bufLen = keep + static_cast<size_t>(got);
    file->fdPos += got;
    if (got == 0) {
      // The end came sooner than the size said (the file shrank): the size
      // follows, so that the end test holds and a reader cannot loop forever.
      file->size = file->offset;
      break;
    }
    file->size = std::max(file->size, file->offset + got);
  }
  return done;
}

void DosServices::WriteOrStop(FileId id, const uint8_t* data, size_t count, const char* where) {
  OpenFile* file = impl->File(id);
  if (file == nullptr) Fail(DosCode::InvalidHandle, where);
  if (!file->writing) Fail(DosCode::AccessDenied, where);
  if (count == 0) return;
  if (file->bufLen > 0 && (file->offset != file->bufStart + static_cast<int64_t>(file->bufLen) ||
                           count > kWriteBufferBytes - file->bufLen)) {
    const int code = impl->Flush(*file);
    if (code != 0) Fail(code, where);
  }
  if (count >= kWriteBufferBytes) {
    if (file->fdPos != file->offset) {
      if (impl->calls.lseek(file->fd, static_cast<off_t>(file->offset), SEEK_SET) < 0) {
        Fail(CodeOfErrno(errno, DosCode::SeekError), where);
      }
      file->fdPos = file->offset;
    }
    const int code = impl->WriteAll(*file, data, count);
    if (code != 0) Fail(code, where);
  } else {
    if (file->bufLen == 0) file->bufStart = file->offset;
    std::memcpy(file->buffer.get() + file->bufLen, data, count);
    file->bufLen += count;
  }
  file->offset += static_cast<int64_t>(count);
  file->size = std::max(file->size, file->offset);
}

void DosServices::SeekOrStop(FileId id, int64_t offset, const char* where) {
  OpenFile* file = impl->File(id);
  if (file == nullptr) Fail(DosCode::InvalidHandle, where);
  if (offset < 0) Fail(DosCode::SeekError, where);
  // An input moves only its offset; the next read decides whether the file
  // is needed at all.
  file->offset = offset;
}

int64_t DosServices::SizeOrStop(FileId id, const char* where) {
  OpenFile* file = impl->File(id);
  if (file == nullptr) Fail(DosCode::InvalidHandle, where);
  if (!file->writing) {
    struct stat st {};
    if (impl->calls.fstat(file->fd, &st) != 0) Fail(CodeOfErrno(errno, DosCode::ReadFault), where);
    if (S_ISREG(st.st_mode)) file->size = static_cast<int64_t>(st.st_size);
  }
  return file->size;
}

int64_t DosServices::Offset(FileId id) const {
  const OpenFile* file = impl->File(id);
  return file == nullptr ? 0 : file->offset;
}

bool DosServices::AtEnd(FileId id) const {
  const OpenFile* file = impl->File(id);
  return file == nullptr || file->offset >= file->size;
}

size_t DosServices::BufferedAhead(FileId id, const uint8_t*& bytes) const {
  bytes = nullptr;
  const OpenFile* file = impl->File(id);
  if (file == nullptr || file->writing || file->buffer == nullptr) return 0;
  const int64_t windowEnd = file->bufStart + static_cast<int64_t>(file->bufLen);
  if (file->offset < file->bufStart || file->offset >= windowEnd) return 0;
  bytes = file->buffer.get() + (file->offset - file->bufStart);
  return static_cast<size_t>(windowEnd - file->offset);
}

void DosServices::SkipBuffered(FileId id, size_t count) {
  OpenFile* file = impl->File(id);
  if (file == nullptr || file->writing) return;
  file->offset += static_cast<int64_t>(count);
}

void DosServices::CloseOrStop(FileId id, const char* where) {
  OpenFile* file = impl->File(id);
  if (file == nullptr) Fail(DosCode::InvalidHandle, where);
  if (file->writing) {
    const int code = impl->Flush(*file);
    if (code != 0) Fail(code, where);  // still open: a partial file to discard
    // An output whose name was removed meanwhile (its directory too) is
    // lost however well it was written; that is a failure, not a find.
    struct stat st {};
    if (impl->calls.fstat(file->fd, &st) == 0 && st.st_nlink == 0) {
      Fail(DosCode::FileNotFound, where);
    }
  }
  const int fd = file->fd;
  impl->Release(*file);
  if (impl->calls.close(fd) != 0 && errno != EINTR) {
    Fail(CodeOfErrno(errno, DosCode::DiskWriteFault), where);
  }
}

void DosServices::EraseOrStop(std::string_view path, const char* where) {
  const Target target = impl->Locate(path, true);
  if (target.code != 0) Fail(target.code, where);
  if (target.hostName.empty())
    Fail(target.leaf.empty() ? DosCode::PathNotFound : DosCode::FileNotFound, where);
  // The index would still hold the name; the next lookup lists afresh.
  impl->indexes.erase(target.dir);
  if (impl->calls.unlink(target.Path().c_str()) != 0) {
    Fail(CodeOfErrno(errno, DosCode::FileNotFound), where);
  }
}

void DosServices::DiscardPartialFiles() noexcept {
  for (OpenFile& file : impl->files) {
    if (!file.inUse || !file.writing) continue;
    impl->calls.close(file.fd);
    impl->calls.unlink(file.hostPath.c_str());
    impl->Release(file);
  }
}

// --- Ending the program ---

void DosServices::Fail(int code, const char* where) {
  throw ProgramEnd{code, true, "Runtime error " + std::to_string(code) + " at " + where + "."};
}

void DosServices::EndProgram(int code) {
  throw ProgramEnd{code, false, {}};
}

// --- For tests and diagnostics ---

std::string DosServices::HostPath(std::string_view dosPath) {
  const Target target = impl->Locate(dosPath, true);
  if (target.code != 0) return {};
  return target.leaf.empty() || target.hostName == "." ? target.dir : target.Path();
}

std::string DosServices::DosNameOf(const std::string& hostDir, const std::string& hostName) {
  std::string dir = hostDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return impl->DosName(dir, hostName);
}
