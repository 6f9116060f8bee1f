// Test support: temporary directories and the rest of files.h.
#include "tests/support/files.h"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

// Either branch stores the canonical path, so root holds no symbolic links, and throws when no
// directory could be made.
TempDir::TempDir(Name name) {
  if (name == Name::Dos) {
    // mkdtemp replaces the six X's in place, so it needs a writable string; "fl" and six
    // characters fill the eight of an 8.3 name.
    std::string pattern = (fs::temp_directory_path() / "flXXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory");
    root = fs::canonical(pattern);
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("ferrolan-test-" + std::to_string(getpid()) +
                                                      "-" + std::to_string(random()));
    std::error_code error;
    // False means the name is taken or the call failed; both just lead to another random name, up
    // to 100 times.
    if (fs::create_directory(candidate, error)) {
      root = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // Tests may have taken rights away; give them back so everything goes.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  // The body runs before the increment that opens a directory, so each gets its rights back just
  // before the walk enters it. Links are passed over because fs::permissions would follow them and
  // change a target outside the tree.
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(root, error);
}

fs::path TempDir::Write(const std::string& rel, const std::string& bytes) const {
  // Keep rel relative: an absolute one would replace root in the join.
  const fs::path target = root / rel;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return target;
}

fs::path TempDir::Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
  return Write(rel, std::string(bytes.begin(), bytes.end()));
}

fs::path TempDir::MakeDir(const std::string& rel) const {
  fs::create_directories(root / rel);
  return root / rel;
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

void ExecProgram(const char* path, const std::vector<std::string>& words) {
  // The program sees its own path as argument 0. The pointers borrow from words, which must stay
  // unchanged until execv.
  std::vector<char*> argv{const_cast<char*>(path)};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(path, argv.data());
  ::_exit(127);
}

// The child sets up its directory, user and streams, then becomes the program; the parent drains
// both pipes and only then reaps it. The code stays -1 when a pipe or the fork fails or a signal
// ends the program.
SplitRun RunSplit(const char* path, const fs::path& dir, const std::vector<std::string>& words,
                  const SplitOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0) return {};
  // A few keys fit the pipe: written and closed before the program starts.
  if (write(inPipe[1], options.keys.data(), options.keys.size()) !=
      static_cast<ssize_t>(options.keys.size())) {
    return {};
  }
  // Closed before the fork so that neither process holds a write end; otherwise the program would
  // never see its input end.
  close(inPipe[1]);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (options.asNobody && geteuid() == 0) {
      constexpr uid_t Nobody = 65534;
      // Groups go before the user, since after setuid the process no longer has the right to
      // change them.
      if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(126);
      // access checks the real user, which setuid called by root has changed too, so this answers
      // for nobody.
      if (access(path, X_OK) != 0 || access(dir.c_str(), X_OK) != 0) _exit(126);
    }
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0]}) close(fd);
    ExecProgram(path, words);
  }
  close(inPipe[0]);
  // While the parent held these write ends, its reads would never reach end of file and the loop
  // below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  SplitRun run;
  pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    // Waiting on both pipes at once keeps the program from blocking on a full one while the parent
    // reads the other.
    if (poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(streams[i].fd);
        // poll ignores a negative descriptor, so a finished stream drops out while the other goes
        // on.
        streams[i].fd = -1;
        --open;
        continue;
      }
      texts[i]->append(buffer, static_cast<size_t>(n));
    }
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.code = WEXITSTATUS(status);
  }
  return run;
}

std::vector<std::string> ListNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<fs::path> UnnamedOutputs(const fs::path& dir, pid_t pid) {
  std::vector<fs::path> found;
  std::error_code error;
  // The links under /proc show resolved paths, so dir must be resolved before it can serve as
  // their prefix.
  const fs::path real = fs::canonical(dir, error);
  if (error) return found;
  // The kernel shows a file without a name as "#INODE (deleted)" in its
  // directory.
  const std::string prefix = real.string() + "/#";
  const std::string suffix = " (deleted)";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // A descriptor may be closed between the listing and this read; it is then skipped.
    std::error_code gone;
    const std::string target = fs::read_symlink(entry.path(), gone).string();
    // With dir /tmp/d, "/tmp/d/#123 (deleted)" matches, but "/tmp/d/#a (deleted)" does not. The
    // size test demands at least one digit, as all_of accepts an empty range.
    if (!gone && target.starts_with(prefix) && target.ends_with(suffix) &&
        target.size() > prefix.size() + suffix.size() &&
        std::all_of(target.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                    target.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char ch) { return ch >= '0' && ch <= '9'; })) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A temporary name wins over an unnamed file; pid narrows only the unnamed search.
fs::path OutputInProgress(const fs::path& dir, pid_t pid) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".ferrolan-") && name.ends_with(".tmp")) return entry.path();
  }
  const std::vector<fs::path> unnamed = UnnamedOutputs(dir, pid);
  return unnamed.empty() ? fs::path() : unnamed.front();
}

DriveTable MakeDrives(const std::map<char, std::string>& mounts) {
  DriveTable drives;
  for (const auto& [letter, spec] : mounts) {
    DriveMount mount;
    const auto bar = spec.find('|');
    // "/tmp/x|SUB" gives root "/tmp/x" and current "SUB"; without a bar, substr takes the whole
    // text.
    mount.hostRoot = spec.substr(0, bar);
    if (mount.hostRoot == "/") mount.hostRoot.clear();
    if (bar != std::string::npos) mount.hostCurrent = spec.substr(bar + 1);
    // Letters must be capitals from 'A' on, as they index the table directly: 'C' goes to slot 2.
    drives.mounts[static_cast<size_t>(letter - 'A')] = mount;
  }
  // The map is sorted, so its first key is the lowest letter. current counts from one, unlike the
  // slots: 'C' gives 3.
  if (!mounts.empty()) drives.current = mounts.begin()->first - 'A' + 1;
  return drives;
}
