// Test support: a program in a pseudo-terminal, read back through libvterm.
//
// Process layout: the test forks a stand-in shell, which makes a new session
// with the pseudo-terminal as its controlling terminal, forks the program into
// a process group of its own, puts that group in the terminal's foreground,
// and reports on a pipe first the program's pid and later its wait status.
// The test keeps the terminal's slave side open, so the output is never cut
// off by a hang-up and the modes can be read after the exit.
#include "tests/support/pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

// Runs a program on a pseudo-terminal and turns its output into a screen a test can query. The
// constructor starts the processes and returns once the program's pid is known. From then on
// nothing moves by itself: the wait methods call Pump, which feeds terminal output to libvterm,
// collects piped output and picks up the wait status. Cell, Row, Screen, Cursor and Pen merely
// look at what has been pumped so far, so a test waits first and reads afterwards. Modes asks the
// terminal itself and needs no pumping.
extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so a deadline 0.4 ms away already counts as reached, and one
// in the past gives 0. A negative value must not get out, because poll takes it as "wait for
// ever".
int MsLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Serves both typed keys and libvterm's replies. The master is non-blocking, so a full input queue
// gives EAGAIN; the loop then waits in steps of 50 ms for room, for 5 seconds at most. Any other
// error drops the rest silently, so a caller can't tell that bytes were lost.
void WriteFully(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (done < length && SteadyClock::now() < deadline) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 50);
    } else {
      return;
    }
  }
}

// The number of bytes follows from the size of the code point: U+2588 lies below 0x10000 and
// becomes three bytes, E2 from its top 4 bits, then 96 and 88 with 6 bits each.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The caller passes isDefault because libvterm has separate flags for default foreground and
// background. It is tested first, since a default colour also carries an indexed or direct value
// that would otherwise be returned.
int PaletteIndex(const VTermColor& colour, bool isDefault) {
  if (isDefault) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // a direct colour, which nothing of ours sends
}

// The state letter of /proc/<pid>/stat: R, S, T (stopped), Z ...
char ProcessState(pid_t pid) {
  // The second field is the program name in parentheses and may itself hold blanks or a ")".
  // Searching from the end copes with that: in "7 (a) b) S 1" the last ")" is followed by a blank
  // and then the S. A process that has gone has no such file, and gives '?'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

// "TERM=xterm" gives "TERM". An entry without "=" gives itself whole, which lets a bare NAME match
// the variable it is to remove.
std::string EnvName(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

// The functions libvterm calls back, as a friend struct so that they can reach the private fields.
// The user pointer is the PtyRun itself, registered by address in the constructor, so the object
// must not move while the emulator lives.
struct PtyRunCallbacks {
  static void Reply(const char* bytes, size_t length, void* user) {
    // Answers to queries from the program, such as a cursor position report, go in on the master
    // as if typed. This runs inside vterm_input_write, thus in the middle of Pump.
    WriteFully(static_cast<PtyRun*>(user)->master, bytes, length);
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* run = static_cast<PtyRun*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        run->cursorVisible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        run->cursorBlink = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        run->cursorShape = value->number;
        break;
      default:
        break;
    }
    return 1;
  }
  static const VTermScreenCallbacks& Screen() {
    // Static because libvterm keeps the pointer and does not copy the table.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &TermProp;
      return c;
    }();
    return callbacks;
  }
};

PtyRun::PtyRun(const std::filesystem::path& program, PtyOptions options) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // Close-on-exec keeps these descriptors out of the program. The copies dup2 makes on 0, 1 and 2
  // don't inherit the flag and stay open.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Pump reads until there is nothing left; on a blocking master its last read would hang.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, &PtyRunCallbacks::Reply, this);
  screen = vterm_obtain_screen(vt);
  // The callbacks are set before the reset, so the cursor properties that the reset announces
  // reach the fields.
  vterm_screen_set_callbacks(screen, &PtyRunCallbacks::Screen(), this);
  vterm_screen_reset(screen, 1);

  // Everything the children need is made before the fork.
  const std::string path = program.string();
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  // The pointers lead into argStrings, which must not grow or change from here until execve. The
  // same holds for envp and envStrings.
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  std::vector<std::string> overrides = options.env;
  for (const char* fallback : {"TERM=xterm", "LC_ALL=C.UTF-8"}) {
    bool given = false;
    // A bare "TERM" counts as given too: no fallback is added, and the program starts without
    // TERM.
    for (const auto& entry : overrides) given = given || EnvName(entry) == EnvName(fallback);
    if (!given) overrides.emplace_back(fallback);
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || EnvName(o) == EnvName(text);
    if (!replaced) envStrings.push_back(text);
  }
  for (const auto& o : overrides) {
    // A bare NAME has done its work by keeping the inherited entry out, and is not passed on.
    if (o.find('=') != std::string::npos) envStrings.push_back(o);
  }
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::string workDir = options.workDir.string();
  int inputFd = -1;
  if (options.input == PtyOptions::Input::DevNull) {
    inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  } else if (options.input == PtyOptions::Input::File) {
    inputFd = open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputFd < 0) throw std::runtime_error("cannot open " + options.inputFile.string());
  }
  int controlPipe[2];
  if (pipe2(controlPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int outPipe[2] = {-1, -1};
  if (options.outputToPipe && pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }

  leader = fork();
  if (leader < 0) throw std::runtime_error("fork failed");
  if (leader == 0) {
    // The stand-in shell.
    close(master);
    close(controlPipe[0]);
    // Comes before TIOCSCTTY, because only a session leader without a terminal can take one as its
    // controlling terminal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      // tcsetpgrp from a background group raises SIGTTOU, which would stop the child before it has
      // started the program. The loop below puts the default action back.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(slave, getpid());
      // A program starts with the default action for every signal and none blocked.
      for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (options.input == PtyOptions::Input::Terminal) {
        dup2(slave, STDIN_FILENO);
      } else if (options.input == PtyOptions::Input::Closed) {
        close(STDIN_FILENO);
      } else {
        dup2(inputFd, STDIN_FILENO);
      }
      dup2(options.outputToPipe ? outPipe[1] : slave, STDOUT_FILENO);
      dup2(slave, STDERR_FILENO);
      // The change of directory comes before execve, so a relative program path is looked up from
      // workDir. 126 and 127 are the shell's codes for a command that can't be run or isn't found.
      // _exit skips the test's own exit handlers and buffers, which fork has copied.
      if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    // A write end left open here would keep the reader from seeing the pipe end when the program
    // does.
    if (outPipe[1] >= 0) close(outPipe[1]);
    setpgid(child, child);
    tcsetpgrp(slave, child);
    ssize_t ignored = write(controlPipe[1], &child, sizeof child);
    int childStatus = 0;
    // Without WUNTRACED the wait goes on while the program is merely stopped, so SIGTSTP is not
    // reported as an end.
    while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    ignored = write(controlPipe[1], &childStatus, sizeof childStatus);
    (void)ignored;
    _exit(0);
  }

  close(controlPipe[1]);
  control = controlPipe[0];
  if (inputFd >= 0) close(inputFd);
  if (outPipe[1] >= 0) close(outPipe[1]);
  pipeRead = outPipe[0];
  if (pipeRead >= 0) fcntl(pipeRead, F_SETFL, fcntl(pipeRead, F_GETFL) | O_NONBLOCK);
  // The pid comes at once.
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (controlBytes.size() < sizeof(pid_t) && SteadyClock::now() < deadline) Pump(50);
  if (controlBytes.size() < sizeof(pid_t)) throw std::runtime_error("the program did not start");
  std::memcpy(&pid, controlBytes.data(), sizeof pid);
}

PtyRun::~PtyRun() {
  if (!exited) KillAndReap();
  if (leader > 0) waitpid(leader, nullptr, 0);
  for (const int fd : {master, slave, control, pipeRead}) {
    if (fd >= 0) close(fd);
  }
  vterm_free(vt);
}

// The result speaks of output alone: a wake-up that brings just the pid or the wait status returns
// false.
bool PtyRun::Pump(int timeoutMs) {
  pollfd fds[3] = {{master, POLLIN, 0}, {control, POLLIN, 0}, {pipeRead, POLLIN, 0}};
  const nfds_t count = pipeRead >= 0 ? 3 : 2;
  // poll skips an entry with a negative descriptor, so the closed control pipe no longer wakes it.
  if (control < 0) fds[1].fd = -1;
  if (poll(fds, count, timeoutMs) <= 0) return false;
  bool got = false;
  char buffer[4096];
  if (fds[0].revents != 0) {
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      raw.append(buffer, static_cast<size_t>(n));
      vterm_input_write(vt, buffer, static_cast<size_t>(n));
      got = true;
    }
  }
  if (count == 3 && fds[2].revents != 0) {
    for (;;) {
      const ssize_t n = ::read(pipeRead, buffer, sizeof buffer);
      if (n > 0) {
        piped.append(buffer, static_cast<size_t>(n));
        got = true;
        continue;
      }
      if (n == 0) {
        close(pipeRead);
        pipeRead = -1;
      }
      break;
    }
  }
  // Read last, so output that was ready in the same round is stored before exited is set.
  if (fds[1].fd >= 0 && fds[1].revents != 0) ReadStatus();
  return got;
}

void PtyRun::ReadStatus() {
  char buffer[64];
  const ssize_t n = ::read(control, buffer, sizeof buffer);
  if (n > 0) controlBytes.append(buffer, static_cast<size_t>(n));
  // The two values may come in one read or in several, so they are gathered first. With a 4-byte
  // pid_t and int, the status is bytes 4 to 7 and is complete at 8.
  if (controlBytes.size() >= sizeof(pid_t) + sizeof(int)) {
    std::memcpy(&status, controlBytes.data() + sizeof(pid_t), sizeof status);
    exited = true;
  }
  if (n <= 0) {
    close(control);
    control = -1;
    if (!exited && pid > 0) {
      // The stand-in died without a word: nothing more will be learnt.
      exited = true;
      status = -1;
    }
  }
}

void PtyRun::KillAndReap() {
  // SIGKILL also ends a stopped program, which would leave most other signals pending.
  if (pid > 0 && !exited) kill(pid, SIGKILL);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(5);
  while (!exited && SteadyClock::now() < deadline) Pump(50);
  if (!exited && leader > 0) kill(leader, SIGKILL);
  exited = true;
}

void PtyRun::Type(std::string_view bytes) {
  WriteFully(master, bytes.data(), bytes.size());
}

void PtyRun::Signal(int signal) {
  if (pid > 0 && !exited) kill(pid, signal);
}

void PtyRun::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  // The emulator changes first, so that what the program draws on SIGWINCH meets a grid of the new
  // size.
  vterm_set_size(vt, rows, columns);
  ioctl(master, TIOCSWINSZ, &size);
}

// The condition is tested before the clock, so it gets one look even with a timeout of 0. Pumping
// in slices of at most 50 ms also serves conditions that no output announces, such as the process
// state.
bool PtyRun::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (exited) {
      // Whatever the program wrote before it ended is still on its way.
      while (Pump(30)) {
      }
      return done();
    }
    if (MsLeft(deadline) == 0) return false;
    Pump(std::min(MsLeft(deadline), 50));
  }
  return true;
}

bool PtyRun::WaitForText(std::string_view text, int timeoutMs) {
  // Rows are joined by "\n" and lose their trailing blanks, so text that wraps, or that ends in
  // blanks at the end of a row, is not found.
  return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeoutMs);
}

bool PtyRun::WaitUntilStopped(int timeoutMs) {
  // The test of exited keeps a finished program's pid from being looked up. If the program ends
  // instead of stopping, the result is false without waiting out the time.
  return WaitUntil([&] { return !exited && ProcessState(pid) == 'T'; }, timeoutMs);
}

bool PtyRun::WaitForExit(int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited && MsLeft(deadline) > 0) Pump(std::min(MsLeft(deadline), 50));
  if (!exited) {
    ADD_FAILURE() << "the program did not end within " << timeoutMs
                  << " ms and was killed; screen:\n"
                  << Screen();
    KillAndReap();
    return false;
  }
  // The last output may still be on its way through the terminal, and the
  // pipe ends only when its last writer has gone.
  const auto drainDeadline = SteadyClock::now() + std::chrono::seconds(2);
  while (SteadyClock::now() < drainDeadline) {
    // A quiet 30 ms is enough once there is no open pipe. A descendant that still holds the pipe's
    // write end keeps the loop going for the full 2 seconds.
    if (!Pump(30) && pipeRead < 0) break;
  }
  if (leader > 0) {
    waitpid(leader, nullptr, 0);
    // Keeps the destructor from waiting again for a process already reaped.
    leader = -1;
  }
  return true;
}

PtyCell PtyRun::Cell(int column, int row) const {
  VTermScreenCell cell{};
  // libvterm counts from 0 and takes the row first: Cell(29, 6) reads row 5, column 28.
  vterm_screen_get_cell(screen, VTermPos{row - 1, column - 1}, &cell);
  PtyCell out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    if (cell.chars[i] == 0xFFFFFFFFu) break;  // the right half of a wide character
    AppendUtf8(out.text, cell.chars[i]);
  }
  // The right half of a wide character ends up here too, so Row shows a blank after each wide
  // character.
  if (out.text.empty()) out.text = " ";
  out.fg = PaletteIndex(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  out.bg = PaletteIndex(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  out.blink = cell.attrs.blink != 0;
  return out;
}

std::string PtyRun::Row(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt, &rows, &columns);
  std::string text;
  for (int column = 1; column <= columns; ++column) text += Cell(column, row).text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PtyRun::Screen() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt, &rows, &columns);
  std::string text;
  for (int row = 1; row <= rows; ++row) text += Row(row) + "\n";
  return text;
}

PtyCursor PtyRun::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  PtyCursor cursor;
  cursor.column = pos.col + 1;
  cursor.row = pos.row + 1;
  // Position can be asked of libvterm at any time, but these three come from what TermProp last
  // stored.
  cursor.visible = cursorVisible;
  cursor.blink = cursorBlink;
  cursor.shape = cursorShape;
  return cursor;
}

PtyCell PtyRun::Pen() const {
  const VTermState* state = vterm_obtain_state(vt);
  VTermValue value{};
  PtyCell pen;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  pen.fg = PaletteIndex(value.color, VTERM_COLOR_IS_DEFAULT_FG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  pen.bg = PaletteIndex(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
  pen.blink = value.boolean != 0;
  return pen;
}

int PtyRun::ExitCode() const {
  // -1 is ReadStatus's mark for a status never received, not a real wait status. An exit with code
  // 3 gives 3; death by a signal gives -1 here and its number from TermSignal.
  return exited && status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PtyRun::TermSignal() const {
  return exited && status != -1 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

termios PtyRun::Modes() const {
  termios modes{};
  tcgetattr(slave, &modes);
  return modes;
}

// Reports no failure, so it can be the condition of WaitUntil. Its checks must match those of
// ExpectTerminalHandedBack, or a test may stop waiting too early or wait in vain.
bool LooksHandedBack(const PtyRun& run) {
  const termios modes = run.Modes();
  const PtyCursor cursor = run.Cursor();
  const PtyCell pen = run.Pen();
  // NOFLSH is the one flag that must be clear: when set, it suppresses the flush on a signal key.
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0 &&
         (modes.c_lflag & ECHOCTL) != 0 && (modes.c_lflag & NOFLSH) == 0 &&
         (modes.c_lflag & ISIG) != 0 && cursor.visible && cursor.shape == 1 && cursor.blink &&
         pen.fg == -1 && pen.bg == -1 && !pen.blink;
}

void ExpectTerminalHandedBack(const PtyRun& run) {
  const termios modes = run.Modes();
  // EXPECT rather than ASSERT, so one run lists all the differences together.
  EXPECT_NE(modes.c_lflag & ICANON, 0u) << "canonical input not restored";
  EXPECT_NE(modes.c_lflag & ECHO, 0u) << "echo not restored";
  EXPECT_NE(modes.c_lflag & ECHOCTL, 0u) << "echo of control characters not restored";
  EXPECT_NE(modes.c_lflag & ISIG, 0u) << "signal keys not restored";
  EXPECT_EQ(modes.c_lflag & NOFLSH, 0u) << "the flush on a signal key not restored";
  const PtyCursor cursor = run.Cursor();
  EXPECT_TRUE(cursor.visible) << "cursor left hidden";
  EXPECT_EQ(cursor.shape, 1) << "cursor not in the terminal's own shape";
  EXPECT_TRUE(cursor.blink) << "cursor not in the terminal's own shape";
  const PtyCell pen = run.Pen();
  EXPECT_EQ(pen.fg, -1) << "colours not reset";
  EXPECT_EQ(pen.bg, -1) << "colours not reset";
  EXPECT_FALSE(pen.blink) << "blink not reset";
}
