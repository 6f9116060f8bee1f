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
#include <cstring>
#include <fstream>

#include "platform/dos_services.h"
#include "tests/test_support.h"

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

// Host calls that count reads and seeks and fail on demand. Function
// pointers cannot capture, so the switches are file-level.
struct Faults {
  int reads = 0;
  int seeks = 0;
  int writes = 0;
  ssize_t writeLimit = -1;  // a write stores at most this many bytes
  int readErrno = 0;
  std::string unreadableDir;  // listDir of it gives EACCES
  std::string unwritable;     // access(W_OK) of it fails
};
Faults gFaults;

[[maybe_unused]] HostCalls FaultyCalls() {
  gFaults = Faults{};
  HostCalls calls = RealHostCalls();
  calls.read = [](int fd, void* buf, size_t n) -> ssize_t {
    ++gFaults.reads;
    if (gFaults.readErrno != 0) {
      errno = gFaults.readErrno;
      return -1;
    }
    return ::read(fd, buf, n);
  };
  calls.lseek = [](int fd, off_t offset, int whence) {
    ++gFaults.seeks;
    return ::lseek(fd, offset, whence);
  };
  calls.write = [](int fd, const void* buf, size_t n) -> ssize_t {
    ++gFaults.writes;
    if (gFaults.writeLimit >= 0 && n > static_cast<size_t>(gFaults.writeLimit)) {
      n = static_cast<size_t>(gFaults.writeLimit);
    }
    return ::write(fd, buf, n);
  };
  calls.listDir = [](const char* path, std::vector<std::string>* names) {
    if (path == gFaults.unreadableDir) return EACCES;
    return RealHostCalls().listDir(path, names);
  };
  calls.access = [](const char* path, int mode) {
    if ((mode & W_OK) != 0 && path == gFaults.unwritable) {
      errno = EACCES;
      return -1;
    }
    return ::access(path, mode);
  };
  return calls;
}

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
      services = std::make_unique<DosServices>(Drives(), std::move(words), clock, calls);
    return *services;
  }
  virtual DriveTable Drives() {
    return MakeDrives({{'D', d.path().string()}, {'E', e.path().string()}});
  }
  TempDir d;
  TempDir e;
  FakeClock clock;
  HostCalls calls = RealHostCalls();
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
    const char* path;
    int code;
  } cases[] = {
      {"D:\\README.TXT", 0},   {"d:\\mixed.dat", 0}, {"D:\\MISSING.TXT", 2},
      {"D:\\NODIR\\X.TXT", 3}, {"Q:\\X.TXT", 15},    {"D:\\GAMES", 5},
      {"D:\\PIPE", 5},         {"D:\\..\\X.TXT", 3}, {"D:\\README.TXT\\X", 3},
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

TEST_F(DosDrives, DiscardPartialFiles_DeletesOnlyOutputsStillOpen) {
  DosServices& dos = Dos();
  const FileId done = dos.CreateOrStop("E:\\DONE.MID", "Create");
  dos.WriteOrStop(done, reinterpret_cast<const uint8_t*>("x"), 1, "Write");
  dos.CloseOrStop(done, "Close");
  const FileId partial = dos.CreateOrStop("E:\\PART.MID", "Create");
  dos.WriteOrStop(partial, reinterpret_cast<const uint8_t*>("x"), 1, "Write");
  const FileId input = dos.OpenReadOrStop("D:\\README.TXT", "Open");
  dos.DiscardPartialFiles();
  EXPECT_TRUE(std::filesystem::exists(e / "DONE.MID"));
  EXPECT_FALSE(std::filesystem::exists(e / "PART.MID"));
  EXPECT_TRUE(std::filesystem::exists(d / "README.TXT"));
  EXPECT_FALSE(dos.AtEnd(input));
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

class DosMedium : public DosDrives {
 protected:
  DriveTable Drives() override {
    DriveTable drives = DosDrives::Drives();
    drives.mounts['E' - 'A']->mediumError = DosCode::DriveNotReady;
    return drives;
  }
};

TEST_F(DosMedium, MediumError_EveryAccessButTheDriveOnlyChange) {
  DosServices& dos = Dos();
  EXPECT_EQ(dos.ChangeDir("E:"), 0);
  EXPECT_EQ(dos.CurrentDrive(), 5);
  EXPECT_EQ(dos.ChangeDir("E:\\"), 152);
  EXPECT_EQ(dos.ChangeDir("E:\\OUT"), 152);
  EXPECT_EQ(dos.CurrentDir(5), "E:\\");
  FileId file = NoFile;
  EXPECT_EQ(dos.OpenRead("E:\\X", file), 152);
  EXPECT_EQ(dos.TestOpen("E:\\X"), 152);
  SearchRec rec;
  EXPECT_EQ(dos.FindFirst("E:\\*.*", 0x30, rec), 152);
  EXPECT_EQ(Stops([&] { dos.CreateOrStop("E:\\X.MID", "Create"); }).first, 152);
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

}  // namespace
