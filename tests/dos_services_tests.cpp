// Tests of the DOS services over real temporary directories mapped as drives:
// name resolution, DOS names and aliases, directory searches, drive and
// directory changes, parameter conversion, and files with their buffers and
// write faults (injected through the host-call table).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>

#include "dos/dos_services.h"
#include "tests/support/test_support.h"

namespace {

// Ends what fn does with the code and report of the ProgramEnd it throws;
// code -1 when it returns normally.
template <typename Fn>
std::pair<int, std::string> Stops(Fn&& fn) {
  try {
    fn();
  } catch (const ProgramEnd& end) {
    return {end.code, end.report};
  }
  return {-1, {}};
}

// Host calls that count reads and seeks and fail on demand.
struct FaultyCalls final : ForwardingHostCalls {
  ssize_t Read(int fd, void* buf, size_t n) override {
    ++reads;
    if (readErrno != 0) {
      errno = readErrno;
      return -1;
    }
    return real.Read(fd, buf, n);
  }
  off_t Lseek(int fd, off_t offset, int whence) override {
    ++seeks;
    return real.Lseek(fd, offset, whence);
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    ++writes;
    const off_t at = real.Lseek(fd, 0, SEEK_CUR);
    writesAt.emplace_back(at, n);
    if (writeLimit >= 0 && n > static_cast<size_t>(writeLimit)) n = static_cast<size_t>(writeLimit);
    return real.Write(fd, buf, n);
  }
  int ListDir(const char* path, std::vector<std::string>* names) override {
    if (path == unreadableDir) return EACCES;
    if (path == countedDir) ++countedListings;
    return real.ListDir(path, names);
  }
  int Access(const char* path, int mode) override {
    if ((mode & W_OK) != 0 && path == unwritable) {
      errno = EACCES;
      return -1;
    }
    return real.Access(path, mode);
  }

  int OpenUnnamed(int dirFd, int flags, mode_t mode) override {
    ++unnamedOpens;
    return ForwardingHostCalls::OpenUnnamed(dirFd, flags, mode);
  }
  int Stat(const char* path, struct stat* st) override {
    if (!procMissing.empty() && std::string_view(path).starts_with(procMissing)) {
      errno = ENOENT;
      return -1;
    }
    return real.Stat(path, st);
  }
  int Linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) override {
    if (linkErrno != 0) {
      errno = linkErrno;
      return -1;
    }
    if ((flags & AT_EMPTY_PATH) != 0) {
      ++linksByDescriptor;
      if (refuseLinkByDescriptor) {
        errno = ENOENT;
        return -1;
      }
    }
    return real.Linkat(fromDirFd, from, toDirFd, to, flags);
  }
  int Renameat(int fromDirFd, const char* from, int toDirFd, const char* to) override {
    if (renameErrno != 0) {
      errno = renameErrno;
      return -1;
    }
    return real.Renameat(fromDirFd, from, toDirFd, to);
  }

  int reads = 0;
  int seeks = 0;
  int writes = 0;
  std::vector<std::pair<off_t, size_t>> writesAt;  // where each write began, and its size
  int unnamedOpens = 0;
  std::string procMissing;  // Stat of paths under it fails with ENOENT
  int linkErrno = 0;        // Linkat fails with it
  // Linkat by the descriptor alone (AT_EMPTY_PATH) is counted, and refused
  // as by a kernel that allows it only with CAP_DAC_READ_SEARCH.
  int linksByDescriptor = 0;
  bool refuseLinkByDescriptor = false;
  int renameErrno = 0;      // Renameat fails with it
  ssize_t writeLimit = -1;  // a write stores at most this many bytes
  int readErrno = 0;
  std::string unreadableDir;  // ListDir of it gives EACCES
  std::string unwritable;     // Access(W_OK) of it fails
  std::string countedDir;     // ListDir calls of it are counted
  int countedListings = 0;
};

// Two drives: D: over one temporary directory, E: over another.
class DosDrives : public ::testing::Test {
 protected:
  DosDrives() {
    d.Write("README.TXT", "readme");
    d.Write("Mixed.Dat", "mixed");
    d.Write("GAMES/SOUND/TUNE.MID", "tune");
    e.MakeDir("OUT");
  }
  DosServices& Dos(std::vector<std::string> words = {}) {
    if (!services)
      services = std::make_unique<DosServices>(Drives(), std::move(words), clock, *calls);
    return *services;
  }
  virtual DriveTable Drives() {
    return MakeDrives({{'D', d.path().string()}, {'E', e.path().string()}});
  }
  TempDir d;
  TempDir e;
  FakeClock clock;
  FaultyCalls faults;
  HostCalls* calls = &RealHostCalls();  // &faults in the tests that inject faults
  std::unique_ptr<DosServices> services;
};

// --- Resolution and files ---

TEST_F(DosDrives, Resolve_CaseInsensitiveWithExactMatchFirst) {
  d.Write("readme.txt", "lower");
  DosServices& dos = Dos();
  EXPECT_EQ(dos.HostPath("D:\\README.TXT"), (d / "README.TXT").string());
  EXPECT_EQ(dos.HostPath("d:\\readme.txt"), (d / "readme.txt").string());
  EXPECT_EQ(dos.HostPath("\\MIXED.DAT"), (d / "Mixed.Dat").string());
  EXPECT_EQ(dos.HostPath("games\\sound\\tune.mid"), (d / "GAMES/SOUND/TUNE.MID").string());
  EXPECT_EQ(dos.HostPath("D:\\GAMES\\..\\GAMES\\.\\SOUND\\TUNE.MID"),
            (d / "GAMES/SOUND/TUNE.MID").string());
  EXPECT_EQ(dos.HostPath("D:\\NOWHERE\\X"), "");
}

TEST_F(DosDrives, OpenRead_ReportsDosCodes) {
  mkfifo((d / "pipe").c_str(), 0600);
  DosServices& dos = Dos();
  struct Case {
    std::string_view path;
    int code;
  } cases[] = {
      {std::string_view("D:\\README.TXT\0X", 15), 3},  // never the name before the NUL
      {"D:\\README.TXT", 0},
      {"d:\\mixed.dat", 0},
      {"D:\\MISSING.TXT", 2},
      {"D:\\NODIR\\X.TXT", 3},
      {"Q:\\X.TXT", 15},
      {"D:\\GAMES", 5},
      {"D:\\PIPE", 5},
      {"D:\\..\\X.TXT", 3},
      {"D:\\README.TXT\\X", 3},
  };
  for (const Case& c : cases) {
    FileId file = NoFile;
    EXPECT_EQ(dos.OpenRead(c.path, file), c.code) << c.path;
    EXPECT_EQ(dos.TestOpen(c.path), c.code) << c.path;
    if (file != NoFile) dos.CloseOrStop(file, "Close");
  }
}

TEST_F(DosDrives, Files_CreateWriteReadBack) {
  DosServices& dos = Dos();
  const FileId out = dos.CreateOrStop("E:\\OUT\\SONG0001.MID", "Create");
  const std::string text = "MThd and the rest";
  dos.WriteOrStop(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "Write");
  EXPECT_EQ(dos.Offset(out), static_cast<int64_t>(text.size()));
  dos.CloseOrStop(out, "Close");
  EXPECT_EQ(ReadFileBytes(e / "OUT/SONG0001.MID"), text);

  const FileId in = dos.OpenReadOrStop("E:\\OUT\\song0001.mid", "Open");
  EXPECT_EQ(dos.SizeOrStop(in, "Size"), static_cast<int64_t>(text.size()));
  uint8_t buffer[64];
  dos.SeekOrStop(in, 5, "Seek");
  ASSERT_EQ(dos.ReadOrStop(in, buffer, sizeof buffer, "Read"), text.size() - 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), text.size() - 5), text.substr(5));
  EXPECT_TRUE(dos.AtEnd(in));
  dos.CloseOrStop(in, "Close");

  dos.EraseOrStop("E:\\OUT\\SONG0001.MID", "Erase");
  EXPECT_FALSE(std::filesystem::exists(e / "OUT/SONG0001.MID"));
  EXPECT_EQ(Stops([&] { dos.EraseOrStop("E:\\OUT\\SONG0001.MID", "Erase"); }),
            std::make_pair(2, std::string("Runtime error 2 at Erase.")));
}

TEST_F(DosDrives, Create_ReplacesAMatchInCapitalsAndRefusesOddNames) {
  DosServices& dos = Dos();
  dos.CloseOrStop(dos.CreateOrStop("D:\\readme.txt", "Create"), "Close");
  EXPECT_EQ(ReadFileBytes(d / "README.TXT"), "");
  EXPECT_FALSE(std::filesystem::exists(d / "readme.txt"));

  std::filesystem::create_symlink(d / "README.TXT", e / "OUT/LINK.MID");
  for (const char* path : {"E:\\OUT\\", "E:\\OUT\\.", "E:\\OUT\\..", "E:\\OUT\\LINK.MID"}) {
    EXPECT_EQ(Stops([&] { dos.CreateOrStop(path, "Create"); }).first, 5) << path;
  }
  EXPECT_EQ(Stops([&] { dos.CreateOrStop("E:\\NODIR\\X.MID", "Create"); }).first, 3);
}

TEST_F(DosDrives, Create_ListsTheOutputDirectoryOnceAndKeepsItsIndexItself) {
  calls = &faults;
  faults.countedDir = (e / "OUT").string();
  DosServices& dos = Dos();
  char name[32];
  for (int k = 1; k <= 200; ++k) {
    std::snprintf(name, sizeof name, "E:\\OUT\\F%05d.MID", k);
    const FileId out = dos.CreateOrStop(name, "Create");
    dos.WriteOrStop(out, reinterpret_cast<const uint8_t*>("x"), 1, "Write");
    dos.CloseOrStop(out, "Close");
  }
  EXPECT_EQ(ListNames(e / "OUT").size(), 200u);
  // The outputs go into the index as they are made: the two hundredth costs
  // what the first did.
  EXPECT_EQ(faults.countedListings, 1);

  // Someone else puts a name that equals the next output's in capitals: the
  // index is the run's own by now, and the output takes its own name beside
  // that file, which stays as it was.
  e.Write("OUT/f00201.mid", "foreign");
  dos.CloseOrStop(dos.CreateOrStop("E:\\OUT\\F00201.MID", "Create"), "Close");
  EXPECT_EQ(ReadFileBytes(e / "OUT/f00201.mid"), "foreign");
  EXPECT_TRUE(std::filesystem::exists(e / "OUT/F00201.MID"));
  EXPECT_EQ(faults.countedListings, 1);

  // An erased output leaves the index; a name made again is looked up
  // afresh, and one that equals a foreign name in capitals replaces it.
  dos.EraseOrStop("E:\\OUT\\F00001.MID", "Erase");
  e.Write("OUT/f00001.mid", "foreign");
  dos.CloseOrStop(dos.CreateOrStop("E:\\OUT\\F00001.MID", "Create"), "Close");
  EXPECT_EQ(ReadFileBytes(e / "OUT/f00001.mid"), "");
  EXPECT_FALSE(std::filesystem::exists(e / "OUT/F00001.MID"));
}

// The temporary name moved away and another file put under it: that file
// is neither published under the output's name nor deleted.
TEST_F(DosDrives, Close_PublishesOnlyTheFileItWrote) {
  faults.refuseUnnamed = EOPNOTSUPP;
  calls = &faults;
  DosServices& dos = Dos();
  const FileId out = dos.CreateOrStop("E:\\OUT\\SONG.MID", "Create");
  dos.WriteOrStop(out, reinterpret_cast<const uint8_t*>("ours"), 4, "Write");
  const std::filesystem::path temporary = OutputInProgress(e / "OUT");
  ASSERT_FALSE(temporary.empty());
  std::filesystem::rename(temporary, e / "OUT/MOVED");
  e.Write("OUT/" + temporary.filename().string(), "foreign");
  EXPECT_EQ(Stops([&] { dos.CloseOrStop(out, "Close"); }).first, 2);
  dos.DiscardPartialFiles();
  EXPECT_FALSE(std::filesystem::exists(e / "OUT/SONG.MID"));
  EXPECT_EQ(ReadFileBytes(temporary), "foreign");
}

// An output is written without a name and linked under its name when it is
// closed: while it is written the directory holds only what was there;
// then the name, never another entry. A file under the name when the
// output was made is replaced, not written into (its other link keeps its
// bytes); one put there while it was written is left alone, decided by the
// link itself, and the output takes the name it is given next.
TEST_F(DosDrives, Close_LinksTheUnnamedOutputUnderItsNameAndNothingElse) {
  struct Case {
    const char* what;
    bool before;  // the file is there when the output is made
    bool during;  // put there while the output is written
  };
  const Case cases[] = {
      {"a new name", false, false},
      {"a name taken before", true, false},
      {"a name taken while it is written", false, true},
  };
  const std::string bytes(70000, 'm');  // more than an output's buffer
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir out;
    DosServices dos(MakeDrives({{'E', out.path().string()}}), {}, clock);
    const auto putTheirs = [&] {
      out.Write("SONG.MID", "theirs");
      std::filesystem::create_hard_link(out / "SONG.MID", out / "KEPT");
    };
    if (k.before) putTheirs();
    const FileId file = dos.CreateOrStop("E:\\SONG.MID", "Create");
    dos.WriteOrStop(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "Write");
    if (k.during) putTheirs();
    const std::vector<std::string> others = k.before || k.during
                                                ? std::vector<std::string>{"KEPT", "SONG.MID"}
                                                : std::vector<std::string>{};
    EXPECT_EQ(ListNames(out.path()), others);
    EXPECT_EQ(UnnamedOutputs(out.path()).size(), 1u);
    if (k.during) {
      ASSERT_FALSE(dos.CloseOutputOrStop(file, "Close"));
      EXPECT_EQ(ReadFileBytes(out / "SONG.MID"), "theirs");
      dos.RenameOutputOrStop(file, "E:\\SONG2.MID", "Close");
      ASSERT_TRUE(dos.CloseOutputOrStop(file, "Close"));
      EXPECT_EQ(ReadFileBytes(out / "SONG2.MID"), bytes);
      EXPECT_EQ(ListNames(out.path()), (std::vector<std::string>{"KEPT", "SONG.MID", "SONG2.MID"}));
    } else {
      dos.CloseOrStop(file, "Close");
      EXPECT_EQ(ReadFileBytes(out / "SONG.MID"), bytes);
      EXPECT_EQ(ListNames(out.path()).size(), others.empty() ? 1u : 2u);
    }
    if (!others.empty()) {
      EXPECT_EQ(ReadFileBytes(out / "KEPT"), "theirs");
    }
    EXPECT_TRUE(UnnamedOutputs(out.path()).empty());
  }
}

// A link by the descriptor alone is refused (ENOENT, as without
// CAP_DAC_READ_SEARCH on kernels before it was allowed): the output is
// linked by its /proc path, and so is every later one, without asking again.
TEST_F(DosDrives, Close_LinksByProcWhereALinkByTheDescriptorIsRefused) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    TempDir out;
    FaultyCalls linking;
    linking.refuseLinkByDescriptor = refuse;
    DosServices dos(MakeDrives({{'E', out.path().string()}}), {}, clock, linking);
    for (const char* name : {"A.MID", "B.MID", "C.MID"}) {
      const FileId file = dos.CreateOrStop(std::string("E:\\") + name, "Create");
      dos.WriteOrStop(file, reinterpret_cast<const uint8_t*>(name), 5, "Write");
      dos.CloseOrStop(file, "Close");
      EXPECT_EQ(ReadFileBytes(out / name), name);
    }
    EXPECT_EQ(ListNames(out.path()), (std::vector<std::string>{"A.MID", "B.MID", "C.MID"}));
    EXPECT_EQ(linking.linksByDescriptor, refuse ? 1 : 3);
  }
}

// Where unnamed files cannot be made (a file system without them, a kernel
// that does not know them) or linked (no /proc), outputs are written under a
// temporary name and renamed, and the refusal is not asked again in the
// run. Another failure of the unnamed create leaves it to the named one.
TEST_F(DosDrives, Create_FallsBackToATemporaryNameWhereUnnamedFilesAreRefused) {
  struct Case {
    const char* what;
    int refuse;
    bool noProc;
    int unnamedOpens;  // for two outputs
  };
  const Case cases[] = {
      {"EOPNOTSUPP", EOPNOTSUPP, false, 1},
      {"EISDIR", EISDIR, false, 1},
      {"EINVAL", EINVAL, false, 1},
      {"no /proc", 0, true, 1},
      {"EACCES, asked again", EACCES, false, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir out;
    FaultyCalls refusing;
    refusing.refuseUnnamed = k.refuse;
    if (k.noProc) refusing.procMissing = "/proc/self/fd/";
    DosServices dos(MakeDrives({{'E', out.path().string()}}), {}, clock, refusing);
    for (const char* name : {"A.MID", "B.MID"}) {
      const FileId file = dos.CreateOrStop(std::string("E:\\") + name, "Create");
      dos.WriteOrStop(file, reinterpret_cast<const uint8_t*>(name), 5, "Write");
      const std::filesystem::path temporary = OutputInProgress(out.path());
      EXPECT_EQ(temporary.parent_path(), out.path());
      EXPECT_TRUE(temporary.filename().string().starts_with(".ferrolan-")) << temporary;
      dos.CloseOrStop(file, "Close");
      EXPECT_EQ(ReadFileBytes(out / name), name);
    }
    EXPECT_EQ(ListNames(out.path()), (std::vector<std::string>{"A.MID", "B.MID"}));
    EXPECT_EQ(refusing.unnamedOpens, k.unnamedOpens);
  }
}

// An output that cannot be given its name reports what a failed link or
// rename reports, on either path, and leaves no name behind: a full
// directory (ENOSPC, EDQUOT: 101), a file with too many links (EMLINK: 5).
// A new name is taken by a link (the named output's second one); where the
// name was taken when the output was made, the unnamed output is linked
// under a temporary name first and renamed onto it, and that goes too.
TEST_F(DosDrives, Close_AFailedLinkOrRenameReportsTheCodeAndLeavesNoName) {
  struct Case {
    int error;
    int code;
  };
  const Case cases[] = {{ENOSPC, 101}, {EDQUOT, 101}, {EMLINK, 5}};
  for (const Case& k : cases) {
    for (const int path : {0, 1, 2}) {  // unnamed, unnamed over a taken name, named
      SCOPED_TRACE(std::to_string(k.error) + " on path " + std::to_string(path));
      TempDir out;
      FaultyCalls failing;
      failing.refuseUnnamed = path == 2 ? EOPNOTSUPP : 0;
      DosServices dos(MakeDrives({{'E', out.path().string()}}), {}, clock, failing);
      if (path == 1) out.Write("SONG.MID", "theirs");
      const FileId file = dos.CreateOrStop("E:\\SONG.MID", "Create");
      dos.WriteOrStop(file, reinterpret_cast<const uint8_t*>("ours"), 4, "Write");
      (path == 1 ? failing.renameErrno : failing.linkErrno) = k.error;
      EXPECT_EQ(
          Stops([&] { dos.CloseOrStop(file, "CloseOutput"); }),
          std::make_pair(k.code, "Runtime error " + std::to_string(k.code) + " at CloseOutput."));
      dos.DiscardPartialFiles();
      EXPECT_EQ(ListNames(out.path()),
                path == 1 ? std::vector<std::string>{"SONG.MID"} : std::vector<std::string>{});
      if (path == 1) {
        EXPECT_EQ(ReadFileBytes(out / "SONG.MID"), "theirs");
      }
    }
  }
}

// Unnamed, or under a temporary name where unnamed files are refused.
TEST_F(DosDrives, DiscardPartialFiles_DeletesOnlyOutputsStillOpen) {
  for (const int refuse : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refuse);
    faults.refuseUnnamed = refuse;
    DosServices dos(Drives(), {}, clock, faults);
    const FileId done = dos.CreateOrStop("E:\\DONE.MID", "Create");
    dos.WriteOrStop(done, reinterpret_cast<const uint8_t*>("x"), 1, "Write");
    dos.CloseOrStop(done, "Close");
    const FileId partial = dos.CreateOrStop("E:\\PART.MID", "Create");
    dos.WriteOrStop(partial, reinterpret_cast<const uint8_t*>("x"), 1, "Write");
    ASSERT_FALSE(OutputInProgress(e.path()).empty());
    const FileId input = dos.OpenReadOrStop("D:\\README.TXT", "Open");
    dos.DiscardPartialFiles();
    EXPECT_EQ(ListNames(e.path()), (std::vector<std::string>{"DONE.MID", "OUT"}));
    EXPECT_TRUE(OutputInProgress(e.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(d / "README.TXT"));
    EXPECT_FALSE(dos.AtEnd(input));
    std::filesystem::remove(e / "DONE.MID");
  }
}

// --- Drives and directories ---

TEST_F(DosDrives, ChangeDir_DrivesRelativeAndParent) {
  DosServices& dos = Dos();
  EXPECT_EQ(dos.CurrentDrive(), 4);
  EXPECT_EQ(dos.CurrentDir(), "D:\\");
  EXPECT_EQ(dos.ChangeDir("games"), 0);
  EXPECT_EQ(dos.ChangeDir("SOUND"), 0);
  EXPECT_EQ(dos.CurrentDir(), "D:\\GAMES\\SOUND");
  EXPECT_EQ(dos.ChangeDir(".."), 0);
  EXPECT_EQ(dos.CurrentDir(), "D:\\GAMES");
  EXPECT_EQ(dos.ChangeDir("E:"), 0);
  EXPECT_EQ(dos.CurrentDrive(), 5);
  EXPECT_EQ(dos.ChangeDir("OUT"), 0);
  EXPECT_EQ(dos.CurrentDir(), "E:\\OUT");
  EXPECT_EQ(dos.CurrentDir(4), "D:\\GAMES");  // each drive keeps its own
  EXPECT_EQ(dos.CurrentDir(17), "Q:\\");      // no such drive: the root form
  EXPECT_EQ(dos.HostPath("D:SOUND\\TUNE.MID"), (d / "GAMES/SOUND/TUNE.MID").string());

  EXPECT_EQ(dos.ChangeDir("Q:"), 15);
  EXPECT_EQ(dos.ChangeDir("Q:\\"), 15);
  EXPECT_EQ(dos.CurrentDrive(), 5);
  EXPECT_EQ(dos.ChangeDir("D:\\NOWHERE"), 3);
  EXPECT_EQ(dos.CurrentDrive(), 4);  // the drive change stays made
  EXPECT_EQ(dos.CurrentDir(), "D:\\GAMES");
  EXPECT_EQ(dos.ChangeDir("\\README.TXT"), 3);
  EXPECT_EQ(dos.ChangeDir("\\.."), 3);
  EXPECT_EQ(dos.ChangeDir("\\"), 0);
  EXPECT_EQ(dos.CurrentDir(), "D:\\");
}

TEST_F(DosDrives, MediumError_EveryAccessButTheDriveOnlyChange) {
  for (const int medium : {DosCode::DriveNotReady, DosCode::ReadFault}) {
    DriveTable drives = Drives();
    drives.mounts['E' - 'A']->mediumError = medium;
    DosServices dos(drives, {}, clock);
    EXPECT_EQ(dos.ChangeDir("E:"), 0);
    EXPECT_EQ(dos.CurrentDrive(), 5);
    EXPECT_EQ(dos.ChangeDir("E:\\"), medium);
    EXPECT_EQ(dos.ChangeDir("E:\\OUT"), medium);
    EXPECT_EQ(dos.CurrentDir(5), "E:\\");
    FileId file = NoFile;
    EXPECT_EQ(dos.OpenRead("E:\\X", file), medium);
    EXPECT_EQ(dos.TestOpen("E:\\X"), medium);
    SearchRec rec;
    EXPECT_EQ(dos.FindFirst("E:\\*.*", 0x30, rec), medium);
    EXPECT_EQ(Stops([&] { dos.CreateOrStop("E:\\X.MID", "Create"); }).first, medium);
  }
}

TEST(DosDefaults, DriveCIsTheHostRootAndCurrent) {
  const DriveTable drives = DefaultDriveTable();
  EXPECT_EQ(drives.current, 3);
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(drives.mounts[i].has_value(), i == 2);
  EXPECT_EQ(drives.mounts[2]->hostRoot, "");
  FakeClock clock;
  DosServices dos(DefaultDriveTable(), {}, clock);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_EQ(dos.CurrentDir().substr(0, 3), "C:\\");
  EXPECT_EQ(dos.HostPath(dos.CurrentDir()), std::string(before));
  TempDir dir;
  EXPECT_EQ(dos.ChangeDir(dir.path().string()), 0);
  EXPECT_EQ(dos.CurrentDir().substr(0, 7), "C:\\TMP\\");
  EXPECT_EQ(dos.HostPath(dos.CurrentDir()), dir.path().string());
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);  // the process itself never moves
  EXPECT_EQ(dos.ChangeDir("A:"), 15);
}

// --- DOS names and directory search ---

using Entries = std::vector<std::pair<std::string, int>>;

// Every entry a search gives, with its attribute byte; the code of the
// first call.
std::pair<int, Entries> SearchAll(DosServices& dos, std::string_view pattern, uint8_t mask) {
  SearchRec rec;
  Entries entries;
  const int code = dos.FindFirst(pattern, mask, rec);
  for (int c = code; c == 0; c = dos.FindNext(rec)) entries.emplace_back(rec.name, rec.attr);
  EXPECT_EQ(dos.FindNext(rec), 18);
  return {code, entries};
}

std::vector<std::string> NamesOf(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& [name, attr] : entries) names.push_back(name);
  return names;
}

bool AllDosNameChars(const std::string& name) {
  for (char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                    std::strchr("!#$%&'()-@^_`{}~.", ch) != nullptr;
    if (!ok || ch == '\0') return false;
  }
  return true;
}

class DosNames : public ::testing::Test {
 protected:
  DosNames() {
    for (const char* name : {"test long name.txt", "freedoom1.wad",
                             "\xC3\x9Cn\xC3\xAF"
                             "code.mid",
                             "\x1b[31m.mid", "same.txt", "SAME.TXT", "ABCDEF~1", "abcdefghij",
                             "+++.txt", "a.b.c", "Plain.Txt"}) {
      dir.Write(name, "x");
    }
  }
  DosServices& Dos() {
    if (!services) {
      services = std::make_unique<DosServices>(MakeDrives({{'D', dir.path().string()}}),
                                               std::vector<std::string>{}, clock);
    }
    return *services;
  }
  TempDir dir;
  FakeClock clock;
  std::unique_ptr<DosServices> services;
};

TEST_F(DosNames, Aliases_ForNamesDosCannotHold) {
  DosServices& dos = Dos();
  const std::string root = dir.path().string();
  const std::pair<const char*, const char*> cases[] = {
      {"Plain.Txt", "PLAIN.TXT"},
      {"test long name.txt", "TESTLO~1.TXT"},
      {"freedoom1.wad", "FREEDO~1.WAD"},
      {"\xC3\x9Cn\xC3\xAF"
       "code.mid",
       "NCODE~1.MID"},
      {"\x1b[31m.mid", "31M~1.MID"},
      {"SAME.TXT", "SAME~1.TXT"},  // equal in capitals: neither keeps its name
      {"same.txt", "SAME~2.TXT"},
      {"ABCDEF~1", "ABCDEF~1"},  // a real name is never taken by an alias
      {"abcdefghij", "ABCDEF~2"},
      {"+++.txt", "_~1.TXT"},
      {"a.b.c", "AB~1.C"},
  };
  for (const auto& [host, dosName] : cases) {
    EXPECT_EQ(dos.DosNameOf(root, host), dosName) << host;
    EXPECT_EQ(dos.HostPath(std::string("D:\\") + dosName), root + "/" + host) << dosName;
  }
  const auto [code, entries] = SearchAll(dos, "*.*", 0x37);
  ASSERT_EQ(code, 0);
  std::vector<std::string> names = NamesOf(entries);
  for (const std::string& name : names) EXPECT_TRUE(AllDosNameChars(name)) << name;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a DOS name twice";
}

TEST_F(DosNames, Aliases_StayAcrossListingsAsEntriesCome) {
  DosServices& dos = Dos();
  const std::string root = dir.path().string();
  const std::vector<std::string> before = NamesOf(SearchAll(dos, "*.*", 0x37).second);
  dir.Write("freedoom0.wad", "x");  // sorts before freedoom1.wad
  dir.Write("FREEDO~1.WAD", "x");   // a real name equal to a given alias
  const std::vector<std::string> after = NamesOf(SearchAll(dos, "*.*", 0x37).second);
  for (const std::string& name : before) {
    EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
  }
  EXPECT_EQ(dos.DosNameOf(root, "freedoom1.wad"), "FREEDO~1.WAD");
  // New aliases in host-name order, capitals first.
  EXPECT_EQ(dos.DosNameOf(root, "FREEDO~1.WAD"), "FREEDO~2.WAD");
  EXPECT_EQ(dos.DosNameOf(root, "freedoom0.wad"), "FREEDO~3.WAD");
  EXPECT_EQ(dos.HostPath("D:\\FREEDO~1.WAD"), root + "/FREEDO~1.WAD");  // the exact name first
}

TEST_F(DosDrives, Search_AttributesAndDotEntries) {
  calls = &faults;
  d.Write(".profile", "x");
  d.MakeDir(".cache");
  mkfifo((d / "pipe").c_str(), 0600);
  faults.unwritable = (d / "Mixed.Dat").string();
  DosServices& dos = Dos();
  EXPECT_EQ(SearchAll(dos, "D:\\*.*", 0x37).second, (Entries{{"CACHE~1", 0x12},
                                                             {"PROFIL~1", 0x22},
                                                             {"GAMES", 0x10},
                                                             {"MIXED.DAT", 0x21},
                                                             {"README.TXT", 0x20},
                                                             {"PIPE", 0x24}}));
  // Mask 0x30: no hidden or system entries; a root has no "." and "..".
  EXPECT_EQ(NamesOf(SearchAll(dos, "D:\\*.*", 0x30).second),
            (std::vector<std::string>{"GAMES", "MIXED.DAT", "README.TXT"}));
  EXPECT_EQ(SearchAll(dos, "D:\\GAMES\\*.*", 0x30).second,
            (Entries{{".", 0x10}, {"..", 0x10}, {"SOUND", 0x10}}));
  // Without the directory bit only files.
  EXPECT_EQ(NamesOf(SearchAll(dos, "D:\\GAMES\\SOUND\\*.*", 0).second),
            (std::vector<std::string>{"TUNE.MID"}));
  SearchRec rec;
  ASSERT_EQ(dos.FindFirst("D:\\README.TXT", 0, rec), 0);
  EXPECT_EQ(rec.size, 6);
}

TEST_F(DosDrives, Search_WildcardsInEightPlusThreeFields) {
  TempDir w;
  for (const char* name : {"TEST", "TEST.EXE", "README.TXT", "AB.C"}) w.Write(name, "");
  FakeClock fake;
  DosServices dos(MakeDrives({{'W', w.path().string()}}), {}, fake);
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"*", {"TEST"}},
      {"*.*", {"AB.C", "README.TXT", "TEST", "TEST.EXE"}},
      {"*Y*", {"TEST"}},
      {"T*.EXE", {"TEST.EXE"}},
      {"????", {"TEST"}},
      {"TEST.???", {"TEST", "TEST.EXE"}},
      {"readme.txt", {"README.TXT"}},
      {"RE?DME.T*", {"README.TXT"}},
      {"??.?", {"AB.C"}},
      {"README", {}},
      {"", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    const auto [code, entries] = SearchAll(dos, pattern, 0x30);
    EXPECT_EQ(code, expected.empty() ? 18 : 0) << pattern;
    EXPECT_EQ(NamesOf(entries), expected) << pattern;
  }
}

TEST_F(DosDrives, Search_Codes) {
  calls = &faults;
  faults.unreadableDir = (d / "GAMES").string();
  TempDir empty;
  DriveTable drives = Drives();
  DriveMount f;
  f.hostRoot = empty.path().string();
  drives.mounts['F' - 'A'] = f;
  DosServices dos(drives, {}, clock, *calls);
  const std::pair<const char*, int> cases[] = {
      {"D:\\*.*", 0},     {"D:\\NOWHERE\\*.*", 3},      {"D:\\README.TXT\\*.*", 3},
      {"Q:\\*.*", 15},    {"D:\\GAMES\\*.*", 5},        {"F:\\*.*", 18},
      {"D:\\NONE.*", 18}, {"D:GAMES\\SOUND\\*.MID", 0},
  };
  for (const auto& [pattern, code] : cases) {
    SearchRec rec;
    EXPECT_EQ(dos.FindFirst(pattern, 0x30, rec), code) << pattern;
  }
}

TEST_F(DosDrives, ChangeDir_ByAliasAndShownByIt) {
  d.MakeDir("long directory name/inner");
  DosServices& dos = Dos();
  EXPECT_EQ(dos.ChangeDir("D:\\LONGDI~1\\INNER"), 0);
  EXPECT_EQ(dos.CurrentDir(), "D:\\LONGDI~1\\INNER");
  EXPECT_EQ(dos.HostPath("."), (d / "long directory name/inner").string());
}

// --- Parameters ---

TEST_F(DosDrives, Params_OptionsSlashesHostAbsolutePathsAndAliases) {
  d.Write("freedoom1.wad", "x");
  d.Write("GAMES/my song.dat", "x");
  // A second slash makes a host absolute path, on the drive whose host
  // directory holds it (C:, which this table lacks, when none does).
  DosServices& dos =
      Dos({"/S$64", d.path().string() + "/GAMES/my song.dat", e.path().string() + "/OUT/new.mid",
           e.path().string() + "/", "/nowhere/x", "freedoom1.wad", "games/my song.dat",
           "D:/GAMES/my song.dat", "/GAMES", "missing dir/my song.dat",
           "games/nothing here/my song.dat", "E:out/x y", "README.TXT", ""});
  const std::vector<std::string> expected = {
      "/S$64",
      "D:\\GAMES\\MYSONG~1.DAT",
      "E:\\OUT\\new.mid",
      "E:\\",
      "C:\\nowhere\\x",
      "FREEDO~1.WAD",
      "games\\MYSONG~1.DAT",
      "D:\\GAMES\\MYSONG~1.DAT",
      "/GAMES",
      "missing dir\\my song.dat",
      "games\\nothing here\\my song.dat",
      "E:out\\x y",
      "README.TXT",
      "",
  };
  ASSERT_EQ(dos.ParamCount(), static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(dos.ParamStr(static_cast<int>(k + 1)), expected[k]) << k + 1;
  }
  EXPECT_EQ(dos.ParamStr(0), "");
  EXPECT_EQ(dos.ParamStr(dos.ParamCount() + 1), "");
  EXPECT_EQ(dos.TestOpen(dos.ParamStr(2)), 0);
  EXPECT_EQ(dos.TestOpen(dos.ParamStr(6)), 0);
  EXPECT_EQ(dos.TestOpen(dos.ParamStr(7)), 0);
}

// --- Buffers, large files and write faults ---

TEST_F(DosDrives, Read_StepBackAfterACutBlockStaysInTheWindow) {
  calls = &faults;
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  d.Write("BIG.DAT", data);
  DosServices& dos = Dos();
  const FileId in = dos.OpenReadOrStop("D:\\BIG.DAT", "Open");
  std::string got;
  uint8_t block[512];
  int64_t position = 0;
  while (!dos.AtEnd(in)) {
    const size_t n = dos.ReadOrStop(in, block, sizeof block, "Read");
    const size_t consumed = n < 512 ? n : n - 200;  // a cut block: 200 bytes read again
    got.append(reinterpret_cast<char*>(block), consumed);
    position += static_cast<int64_t>(consumed);
    dos.SeekOrStop(in, position, "Seek");
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(faults.seeks, 0);       // every step back, window seams included
  EXPECT_LE(faults.reads, 30);      // about one read per 124 KiB
  dos.SeekOrStop(in, 100, "Seek");  // far back: the file again, at that offset
  ASSERT_EQ(dos.ReadOrStop(in, block, 4, "Read"), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), data.substr(100, 4));
}

TEST_F(DosDrives, Read_SparseFileBeyondFourGiB) {
  const int64_t size = (int64_t{5} << 30) + 1000;
  const int64_t at = (int64_t{4} << 30) + 12345;
  {
    const int fd = ::open((d / "SPARSE.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, "MThd", 4, at), 4);
    ::close(fd);
  }
  DosServices& dos = Dos();
  const FileId in = dos.OpenReadOrStop("D:\\SPARSE.DAT", "Open");
  EXPECT_EQ(dos.SizeOrStop(in, "Size"), size);
  dos.SeekOrStop(in, at - 2, "Seek");
  uint8_t block[8];
  ASSERT_EQ(dos.ReadOrStop(in, block, sizeof block, "Read"), sizeof block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), std::string("\0\0MThd\0\0", 8));
  EXPECT_EQ(dos.Offset(in), at + 6);
  dos.SeekOrStop(in, size - 3, "Seek");
  EXPECT_EQ(dos.ReadOrStop(in, block, sizeof block, "Read"), 3u);
  EXPECT_TRUE(dos.AtEnd(in));
}

TEST_F(DosDrives, Read_FaultStopsWith161) {
  calls = &faults;
  DosServices& dos = Dos();
  const FileId in = dos.OpenReadOrStop("D:\\README.TXT", "Open");
  faults.readErrno = EIO;
  uint8_t block[16];
  EXPECT_EQ(Stops([&] { dos.ReadOrStop(in, block, sizeof block, "ReadBlock"); }),
            std::make_pair(161, std::string("Runtime error 161 at ReadBlock.")));
}

TEST_F(DosDrives, Write_BufferedAndAShortWriteStopsWith101) {
  calls = &faults;
  DosServices& dos = Dos();
  const FileId out = dos.CreateOrStop("E:\\OUT\\A.MID", "Create");
  const std::vector<uint8_t> block(512, 0x4D);
  for (int i = 0; i < 100; ++i) dos.WriteOrStop(out, block.data(), block.size(), "WriteRange");
  EXPECT_LE(faults.writes, 1);  // 50 KiB still fit in the buffer
  dos.CloseOrStop(out, "CloseOutput");
  EXPECT_EQ(ReadFileBytes(e / "OUT/A.MID").size(), 51200u);

  const FileId full = dos.CreateOrStop("E:\\OUT\\B.MID", "Create");
  faults.writeLimit = 100;  // a full disk takes only part of what is asked
  EXPECT_EQ(Stops([&] {
              for (int i = 0; i < 300; ++i) dos.WriteOrStop(full, block.data(), 512, "WriteRange");
            }),
            std::make_pair(101, std::string("Runtime error 101 at WriteRange.")));
  dos.DiscardPartialFiles();
  EXPECT_FALSE(std::filesystem::exists(e / "OUT/B.MID"));

  // An output still open at the end: its last bytes are stored, and a
  // failure to store them is reported rather than lost.
  faults.writeLimit = -1;
  const FileId last = dos.CreateOrStop("E:\\OUT\\C.MID", "Create");
  dos.WriteOrStop(last, block.data(), block.size(), "WriteRange");
  EXPECT_EQ(dos.CloseAllFiles(), 0);
  EXPECT_EQ(ReadFileBytes(e / "OUT/C.MID").size(), 512u);
  const FileId lost = dos.CreateOrStop("E:\\OUT\\D.MID", "Create");
  dos.WriteOrStop(lost, block.data(), block.size(), "WriteRange");
  faults.writeLimit = 0;
  EXPECT_EQ(dos.CloseAllFiles(), 101);
  EXPECT_TRUE(dos.AtEnd(lost));  // closed all the same
}

// An output reaches the host in whole pieces of 128 KiB that begin and end
// on the piece grid of the file, whatever sizes it is written in, and only
// its last bytes at the close in a piece of their own. The file holds
// exactly what was written.
TEST_F(DosDrives, Write_ReachesTheHostInWholeAlignedPieces) {
  calls = &faults;
  DosServices& dos = Dos();
  constexpr size_t Piece = size_t{128} << 10;
  std::mt19937 random(5);
  auto between = [&random](size_t lo, size_t hi) {
    return std::uniform_int_distribution<size_t>(lo, hi)(random);
  };
  std::vector<uint8_t> bytes(3 * Piece + 5000);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(between(0, 255));
  const FileId out = dos.CreateOrStop("E:\\OUT\\P.MID", "Create");
  for (size_t at = 0; at < bytes.size();) {
    // Sizes from a byte to more than two pieces, mostly about a window.
    const size_t kind = between(0, 3);
    size_t n = kind == 0   ? between(1, 600)
               : kind == 1 ? between(1, 3 * Piece)
                           : between(Piece - 2000, Piece + 2000);
    n = std::min(n, bytes.size() - at);
    dos.WriteOrStop(out, bytes.data() + at, n, "WriteRange");
    at += n;
  }
  const size_t before = faults.writesAt.size();
  for (const auto& [at, n] : faults.writesAt) {
    EXPECT_EQ(static_cast<size_t>(at) % Piece, 0u);
    EXPECT_EQ(n % Piece, 0u);
  }
  EXPECT_GE(before, 1u);
  dos.CloseOrStop(out, "CloseOutput");
  ASSERT_EQ(faults.writesAt.size(), before + 1);
  EXPECT_EQ(faults.writesAt.back(), std::make_pair(static_cast<off_t>(3 * Piece), size_t{5000}));
  const std::string got = ReadFileBytes(e / "OUT/P.MID");
  EXPECT_TRUE(got == std::string(bytes.begin(), bytes.end()));
}

TEST_F(DosDrives, Write_PastTheFileSizeLimitStopsWith101AtClose) {
  struct sigaction ignore {};
  struct sigaction oldAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  rlimit oldLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  DosServices& dos = Dos();
  const FileId out = dos.CreateOrStop("E:\\OUT\\BIG.MID", "Create");
  rlimit small = oldLimit;
  small.rlim_cur = 10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<uint8_t> data(20000, 1);
  dos.WriteOrStop(out, data.data(), data.size(), "WriteRange");  // buffered
  const auto stop = Stops([&] { dos.CloseOrStop(out, "CloseOutput"); });
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);
  EXPECT_EQ(stop, std::make_pair(101, std::string("Runtime error 101 at CloseOutput.")));
}

}  // namespace
