// Test support: runs a program in a real pseudo-terminal and reads what it
// shows back through libvterm, as a person at an xterm would see it.
//
//   PtyRun run(FERROLAN_BINARY, {.args = {"in.dat", "out"}, .workDir = dir.path()});
//   ASSERT_TRUE(run.WaitForText("Press 'ESC' to abort"));
//   run.Type("\x1b");
//   ASSERT_TRUE(run.WaitForExit());
//   EXPECT_EQ(run.ExitCode(), 0);
//   EXPECT_EQ(run.Row(10), "Please, send me ...");
//   EXPECT_EQ(run.Cell(29, 6).fg, 9);   // palette index: DOS 12 light red is ANSI 9
//   ExpectTerminalHandedBack(run);
//
// The program runs as a shell runs a job: in its own process group, in the
// foreground of the terminal, whose session leader is a small stand-in for
// the shell. So Ctrl-C typed on the terminal signals the program alone, and
// SIGTSTP really stops it. Every wait is bounded; a program that does not end
// in time is killed and the test fails.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyOptions {
  std::vector<std::string> args{};  // argv[1...]
  std::filesystem::path workDir{};  // empty: the test's own
  // NAME=value, added to or replacing the test's environment; a NAME alone
  // removes it. TERM=xterm and LC_ALL=C.UTF-8 unless given (the glyphs the
  // tests read back need a UTF-8 locale, and CI may have none).
  std::vector<std::string> env{};
  int columns = 80;
  int rows = 25;
  enum class Input { Terminal, DevNull, Closed, File };
  Input input = Input::Terminal;      // where standard input comes from
  std::filesystem::path inputFile{};  // for Input::File
  bool outputToPipe = false;  // standard output a pipe (PipedOutput) instead of the terminal
};

struct PtyCell {
  std::string text;  // UTF-8; " " for an empty cell
  int fg = -1;       // palette index 0-15; -1 the terminal's default colour
  int bg = -1;
  bool blink = false;
};

struct PtyCursor {
  int column = 1;  // 1-based
  int row = 1;
  bool visible = true;
  bool blink = true;
  int shape = 1;  // 1 block (the terminal's default), 2 underline, 3 bar
};

class PtyRun {
 public:
  static constexpr int DefaultTimeoutMs = 10'000;

  explicit PtyRun(const std::filesystem::path& program, PtyOptions options = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Bytes as typed on the terminal's keyboard ("\x1b[A" is Up, "\x03" Ctrl-C).
  void Type(std::string_view bytes);
  void Signal(int signal);
  // The terminal changes size; the program receives SIGWINCH.
  void Resize(int columns, int rows);

  // Reads the program's output until done() holds (true) or the time is up
  // (false). done is looked at after every piece of output.
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs = DefaultTimeoutMs);
  bool WaitForText(std::string_view text, int timeoutMs = DefaultTimeoutMs);
  // The program has stopped (SIGTSTP, SIGSTOP).
  bool WaitUntilStopped(int timeoutMs = DefaultTimeoutMs);
  // The program has ended and all its output is read. On a timeout the
  // program is killed, the test fails (with the screen in the message) and
  // this returns false.
  bool WaitForExit(int timeoutMs = DefaultTimeoutMs);

  // What a person sees now.
  PtyCell Cell(int column, int row) const;  // 1-based
  std::string Row(int row) const;           // UTF-8, trailing blanks removed
  std::string Screen() const;               // every row, each ending in "\n"
  PtyCursor Cursor() const;
  // The colours and blink that text written now would get (SGR state).
  PtyCell Pen() const;

  bool Exited() const { return exited; }
  int ExitCode() const;    // -1 unless it exited normally
  int TermSignal() const;  // 0 unless a signal ended it
  // Every byte the program wrote to the terminal, and to the pipe.
  const std::string& Raw() const { return raw; }
  const std::string& PipedOutput() const { return piped; }
  // The terminal's modes now; after the exit, as the program left them.
  termios Modes() const;
  pid_t Pid() const { return pid; }
  // The terminal's slave side, for a test that plays another program on the
  // same terminal (a shell that writes and changes modes while this one is
  // stopped).
  int TerminalFd() const { return slave; }

 private:
  // Reads what is there, waiting up to timeoutMs for the first byte; true if
  // anything came.
  bool Pump(int timeoutMs);
  void ReadStatus();
  void KillAndReap();
  friend struct PtyRunCallbacks;

  int master = -1;
  int slave = -1;     // kept open, so the modes can be read after the exit
  int control = -1;   // from the stand-in shell: the program's pid, then its wait status
  int pipeRead = -1;  // the program's standard output, with outputToPipe
  pid_t leader = -1;  // the stand-in shell
  pid_t pid = -1;     // the program
  bool exited = false;
  int status = 0;
  std::string raw;
  std::string piped;
  std::string controlBytes;

  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  bool cursorBlink = true;
  int cursorShape = 1;
};

// The program has left the terminal as it found it: canonical input with
// echo (of control characters too) and signals that flush, the cursor visible in the terminal's own
// shape, the default colours. Reports each difference as a test failure. Whether every mode and pen
// state that ExpectTerminalHandedBack checks is back; a hand-back can reach the reader in pieces,
// so wait on this first.
bool LooksHandedBack(const PtyRun& run);
void ExpectTerminalHandedBack(const PtyRun& run);
