// Owns where a DOS path leads on the host: the drive table with each drive's
// host root and current directory, the DOS names given to the entries of
// each host directory, the capitals index of recently used directories, and
// the resolution of a DOS path to a host directory and entry, and where on
// the host the last resolution that failed stopped.
//
// Invariants:
// - Every host system call goes through the HostCalls handed in.
// - A DOS name, once given to a host entry of a directory, stays with it for
//   the life of the object, and no two entries of a directory share one.
// - A component resolves against its host directory case-insensitively (an
//   exact match first), or by its alias.
#pragma once

#include <sys/stat.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_calls.h"

struct DriveMount {
  std::string hostRoot;     // absolute host directory, without a trailing "/" ("" for "/")
  std::string hostCurrent;  // current directory, relative to hostRoot ("" at the root)
  // A code that every access to the drive's medium gives (152 drive not
  // ready, 161 read fault), for removable media and for tests; 0 for none.
  int mediumError = 0;
};
struct DriveTable {
  std::array<std::optional<DriveMount>, 26> mounts;  // index 0 A, 1 B, ...
  int current = 3;                                   // 1 A, 2 B, 3 C, ...
};

// C: is the host root, its current directory the process's working directory.
DriveTable DefaultDriveTable();

// DOS names of one host directory's entries.
struct DirNames {
  std::map<std::string, std::string> dosOf;  // host name -> DOS name
  std::set<std::string> taken;               // every DOS name given out
};

// The host directories that a DOS path's directory part led to.
struct ResolvedDir {
  bool valid = false;
  std::string key;  // drive, its current directory or the root, and the parts
  std::vector<std::string> comps;
};

// Where on the host a resolution that failed stopped: the host path of the
// component it could not take and the host's errno. An empty path is a
// failure of the DOS rules alone (no such drive, above the root), with no
// host side.
struct PathTrouble {
  std::string path;
  int error = 0;
};

// Where a DOS path leads: the host directory of its last component, and the
// host entry that component names.
struct PathTarget {
  int code = 0;
  int drive = 0;         // index into the drive table
  std::string dir;       // host directory
  std::string leaf;      // last component as given
  std::string hostName;  // the matching host entry; empty when there is none
  std::string Path() const { return DosNames::JoinHost(dir, hostName.empty() ? leaf : hostName); }
};

class DosPaths {
 public:
  DosPaths(DriveTable drivesIn, HostCalls& callsIn) : drives(std::move(drivesIn)), calls(callsIn) {}

  // The mount of a drive index (0 A, 1 B, ...); null for none.
  DriveMount* Mount(int index);
  static std::string HostDir(const DriveMount& mount, const std::vector<std::string>& comps);
  // The host components a DOS path starts from: none at the drive's root,
  // else those of its current directory.
  static std::vector<std::string> StartComps(const DriveMount& mount, bool absolute);

  // Sorted entry names of a host directory; 0 or an errno value.
  [[nodiscard]] int List(const std::string& dir, std::vector<std::string>& out);
  // Gives DOS names to the entries of a directory that have none yet: first
  // the valid 8.3 names that are unique in capitals and still free, then, in
  // host-name order, an alias with the lowest free number. An alias also
  // avoids the capitals of every valid name present, so a DOS name never
  // matches another entry case-insensitively.
  const DirNames& Assign(const std::string& dir, const std::vector<std::string>& sorted);
  // The DOS name of a host entry of a directory.
  std::string DosName(const std::string& dir, const std::string& hostName);

  // The host entry of a directory that a DOS component names: the exact
  // name, else the first name equal to it in capitals, else (byAlias) the
  // entry whose DOS name it is. 0 found, 2 no such entry, or the code of a
  // directory that cannot be read.
  [[nodiscard]] int Lookup(const std::string& dir, const std::string& comp, bool byAlias,
                           std::string& found);
  // Follows the first count parts from comps; every one must be a directory.
  [[nodiscard]] int WalkDirs(const DriveMount& mount, std::vector<std::string>& comps,
                             const std::vector<std::string>& parts, size_t count);
  // The drive a DOS path names (or the current one) and the components that
  // follow; absolute when they start at the root.
  [[nodiscard]] int Parse(std::string_view path, int& drive, bool& absolute,
                          std::vector<std::string>& parts);
  // Resolves all but the last component as directories and looks the last
  // one up (exact, capitals, and by alias when byAlias).
  // With memo, the directories on the way are resolved once for each DOS
  // directory and drive state: the host path found then is used again, and
  // the host resolves its names each time, so a directory that has gone
  // fails the same way (code 3) as a fresh resolution would.
  [[nodiscard]] PathTarget Locate(std::string_view path, bool byAlias, ResolvedDir* memo = nullptr);

  // A file this process has just created under a name that had no entry
  // (the index was looked at moments before, by the lookup that found
  // none): the index takes the name and is kept from then on as this run
  // made it, so that the next output costs neither a listing nor a look at
  // the directory. A name another program puts into the directory while the
  // run writes its outputs there is not seen by the later ones.
  void NoteCreated(const std::string& dir, const std::string& name);
  // The names a directory holds now are the ones to be found in it from
  // here on, with those this process creates: its index is taken now and
  // kept, and a name another program adds later is not seen (an output
  // given it finds it taken when it is linked, and passes it over).
  void Hold(const std::string& dir);
  // The directory changed in a way the index cannot follow; the next lookup
  // lists it afresh.
  void Forget(const std::string& dir) { indexes.erase(dir); }

  DriveTable drives;
  // Set by every Lookup, WalkDirs, Parse and Locate that fails (a lookup
  // that finds no entry included), for the caller that turns the code into
  // a failure of its own; a success leaves it as it was.
  PathTrouble trouble;
  // Acts on a signal that is waiting (it may end the program), looked at
  // every ListingPace entries of a listing, an assignment or an index, so
  // that a directory of many names does not hold off Ctrl-C; none by default.
  std::function<void()> actOnSignals;
  static constexpr size_t ListingPace = 256;
  void Pace(size_t entry) const {
    if (entry % ListingPace == ListingPace - 1 && actOnSignals) actOnSignals();
  }

 private:
  // The entries of one host directory by their capitals, as last listed,
  // with how the directory looked (identity, modification and change times)
  // just before. While it looks the same, a lookup by capitals needs no
  // listing, so creating the thousandth output costs what the first did.
  // The files this process creates are entered as they are made; a change by
  // anyone else changes the directory's times (kernels keep them
  // fine-grained once they have been looked at), and the directory is listed
  // again.
  struct CapitalsIndex {
    bool seen = false;  // the look below was taken
    bool kept = false;  // kept by this run's own outputs since it was listed
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    std::unordered_map<std::string, std::string> firstOf;  // capitals -> host name
  };

  // The capitals index of a host directory, listed again only when the
  // directory no longer looks as it did; 0 or an errno value.
  int CapitalsOf(const std::string& dir, const CapitalsIndex*& index);
  // Notes where a resolution stopped and returns code.
  int Stuck(int code, std::string path, int error) {
    trouble = {std::move(path), error};
    return code;
  }
  static bool SameLook(const CapitalsIndex& index, const struct stat& st);
  static void TakeLook(CapitalsIndex& index, const struct stat& st);

  HostCalls& calls;
  std::map<std::string, DirNames> names;         // by host directory
  std::map<std::string, CapitalsIndex> indexes;  // by host directory
};
