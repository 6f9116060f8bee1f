// Tests of the terminal side of the console. The terminal back end's frames on
// a pipe (colour sequences, frame rate, nothing written when nothing changed);
// then the console probe in a real pseudo-terminal read back through libvterm:
// what a person sees, the streamed start, that no byte of the data reaches the
// terminal as a control code, keys, the terminal handed back after every kind
// of end, stops and continues, resizes, and the runs without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "console/terminal_backend.h"
#include "tests/support/pty_harness.h"
#include "tests/support/test_support.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ====================================================================
// The back end's frames, on a pipe
// ====================================================================

class TerminalBackendFrames : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    backend = std::make_unique<TerminalBackend>(fds[1], clock, nullptr);
    screen = std::make_unique<TextScreen>(*backend, keys, speaker, clock, false);
  }
  void TearDown() override {
    screen.reset();
    backend.reset();
    close(fds[0]);
    close(fds[1]);
  }
  // What the back end has written since the last call.
  std::string Written() { return ReadAll(fds[0]); }

  int fds[2] = {-1, -1};
  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  std::unique_ptr<TerminalBackend> backend;
  std::unique_ptr<TextScreen> screen;
};

TEST_F(TerminalBackendFrames, NothingIsWrittenWhenNothingChanged) {
  screen->ClearWindow();
  screen->Flush();
  EXPECT_NE(Written(), "");
  screen->Flush();
  clock.AdvanceMs(1000);
  EXPECT_FALSE(screen->KeyWaiting());
  EXPECT_EQ(Written(), "");
}

TEST_F(TerminalBackendFrames, UnforcedFramesComeAtMostSixtyTimesASecond) {
  screen->SetCursorVisible(false);
  screen->ClearWindow();
  screen->Flush();
  Written();
  screen->WriteChar('a');
  backend->Present(*screen, false);
  EXPECT_EQ(Written(), "");  // too soon after the last frame
  clock.AdvanceMs(TerminalBackend::FrameIntervalMs);
  backend->Present(*screen, false);
  // The cleared terminal's cursor is still at the top-left.
  EXPECT_EQ(Written(), "\x1b[0;37;40ma");
  screen->WriteChar('b');
  screen->Flush();  // forced: at once
  EXPECT_EQ(Written(), "b");
}

TEST_F(TerminalBackendFrames, ColourIsSentOnlyWhereTheAttributeChanges) {
  screen->SetCursorVisible(false);
  screen->ClearWindow();
  screen->Flush();
  Written();
  screen->SetTextColour(14);
  screen->SetBackColour(1);
  screen->MoveTo(1, 1);
  screen->WriteText("abcd");
  screen->MoveTo(1, 2);
  screen->WriteText("efgh");
  screen->RestoreStartColours();
  screen->WriteText("ij");
  screen->Flush();
  const std::string frame = Written();
  EXPECT_EQ(Count(frame, "m"), 2u) << frame;
  EXPECT_EQ(frame, "\x1b[0;93;44mabcd\x1b[2;1Hefgh\x1b[0;37;40mij");
}

TEST_F(TerminalBackendFrames, StreamingShowsTheStartAttributeInTheTerminalsOwnColours) {
  screen->WriteText("ab");
  screen->SetTextColour(12);
  screen->WriteText("c");
  screen->RestoreStartColours();
  screen->WriteText("d\x01\r\n");
  screen->Flush();
  EXPECT_EQ(Written(), "ab\x1b[0;91;40mc\x1b[0md☺\r\n\x1b[4 q\x1b[?25h");
}

TEST_F(TerminalBackendFrames, CursorShownAfterBeingHiddenIsAnUnderline) {
  screen->SetCursorVisible(false);
  screen->ClearWindow();
  screen->Flush();
  EXPECT_EQ(Written().find("\x1b[4 q"), std::string::npos);
  screen->MoveTo(3, 2);
  screen->SetCursorVisible(true);
  screen->Flush();
  EXPECT_EQ(Written(), "\x1b[2;3H\x1b[4 q\x1b[?25h");
}

TEST_F(TerminalBackendFrames, FinishPutsTheCursorBelowTheProgramsAndHandsBack) {
  screen->SetCursorVisible(false);
  screen->ClearWindow();
  screen->MoveTo(5, 7);
  screen->Finish();
  const std::string written = Written();
  EXPECT_NE(written.find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(written.ends_with("\x1b[8;1H\x1b[0m\x1b[0 q\x1b[?25h")) << written;
}

// Trailing blanks in the start colours are the terminal's own, whole rows of
// them too; text and blanks in other colours keep theirs.
TEST_F(TerminalBackendFrames, TrailingBlanksInTheStartColoursAreTheTerminalsOwn) {
  screen->SetCursorVisible(false);
  screen->ClearWindow();
  screen->MoveTo(1, 1);
  screen->WriteText("ab");
  screen->SetBackColour(1);
  screen->MoveTo(1, 2);
  screen->WriteText("c ");
  screen->Flush();
  Written();
  // A row that held text and is blanked again: its cells go back to the default.
  screen->SetBackColour(0);
  screen->MoveTo(1, 1);
  screen->WriteText("  ");
  screen->Flush();
  EXPECT_EQ(Written(), "\x1b[1;1H\x1b[0m  ");
}

struct SgrCase {
  uint8_t attr;
  const char* sgr;
};

class DosColourToSgr : public testing::TestWithParam<SgrCase> {};

TEST_P(DosColourToSgr, UsesTheAnsiColourOfTheSameName) {
  char text[24] = {};
  const size_t n = DosAttrToSgr(GetParam().attr, text);
  EXPECT_EQ(std::string(text, n), GetParam().sgr);
}

INSTANTIATE_TEST_SUITE_P(Each, DosColourToSgr,
                         testing::Values(SgrCase{0x01, "0;34;40"},    // blue
                                         SgrCase{0x04, "0;31;40"},    // red
                                         SgrCase{0x03, "0;36;40"},    // cyan
                                         SgrCase{0x06, "0;33;40"},    // brown
                                         SgrCase{0x07, "0;37;40"},    // light grey
                                         SgrCase{0x08, "0;90;40"},    // dark grey
                                         SgrCase{0x8C, "0;5;91;40"},  // light red blinking
                                         SgrCase{0x1F, "0;97;44"},    // white on blue
                                         SgrCase{0x4E, "0;93;41"},    // yellow on red
                                         SgrCase{0x30, "0;30;46"}));  // black on cyan

// ====================================================================
// The probe in a pseudo-terminal
// ====================================================================

// The ANSI palette index of each DOS colour: the colour of the same name.
constexpr int Palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

PtyOptions ProbeArgs(std::vector<std::string> args) {
  PtyOptions options;
  options.args = std::move(args);
  return options;
}

// Every escape in the output is one of the console's own sequences (SGR,
// cursor moves, clear, cursor visibility and shape), and the only other
// control bytes are line ends, backspace and the bell; no C1 control is
// smuggled in UTF-8 either. Returns a description of the first stray byte.
std::string StrayControl(const std::string& raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<uint8_t>(raw[i]);
    if (byte == 0x1B) {
      size_t j = i + 1;
      if (j >= raw.size() || raw[j] != '[') return "ESC without [ at " + std::to_string(i);
      ++j;
      while (j < raw.size() && (std::isdigit(static_cast<unsigned char>(raw[j])) || raw[j] == ';' ||
                                raw[j] == '?' || raw[j] == ' ')) {
        ++j;
      }
      if (j >= raw.size() || std::string("mHJlhq").find(raw[j]) == std::string::npos) {
        return "foreign sequence at " + std::to_string(i) + ": " + raw.substr(i, 12);
      }
      i = j;
    } else if (byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\a' && byte != '\b') {
      return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
    } else if (byte == 0x7F) {
      return "DEL at " + std::to_string(i);
    } else if (byte == 0xC2 && i + 1 < raw.size() && static_cast<uint8_t>(raw[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(raw[i + 1]) <= 0x9F) {
      return "C1 control in UTF-8 at " + std::to_string(i);
    }
  }
  return "";
}

bool Raw(const PtyRun& run) {
  return (run.Modes().c_lflag & ICANON) == 0;
}

TEST(TerminalProbe, ShowsCharactersColoursAndCursorAsAPersonSeesThem) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"3"}));
  // A frame may reach the reader in pieces: wait for its end, where the
  // cursor is placed, not only for its text.
  ASSERT_TRUE(run.WaitUntil([&] {
    const PtyCursor cursor = run.Cursor();
    return run.Screen().find("Press a key:") != std::string::npos && cursor.visible &&
           cursor.column == 14 && cursor.row == 7;
  })) << run.Screen();

  EXPECT_EQ(run.Row(1), "Colours:0123456789ABCDEF");
  for (int colour = 0; colour < 16; ++colour) {
    const PtyCell cell = run.Cell(9 + colour, 1);
    EXPECT_EQ(cell.fg, Palette[colour]) << "DOS colour " << colour;
    EXPECT_EQ(cell.bg, 0);
    EXPECT_FALSE(cell.blink);
  }
  EXPECT_EQ(run.Row(2), "Backs:01234567");
  for (int back = 0; back < 8; ++back) {
    EXPECT_EQ(run.Cell(7 + back, 2).bg, Palette[back]) << "DOS background " << back;
    EXPECT_EQ(run.Cell(7 + back, 2).fg, 15);
  }
  EXPECT_EQ(run.Row(3), "Blink");
  EXPECT_TRUE(run.Cell(1, 3).blink);
  EXPECT_EQ(run.Cell(1, 3).fg, 9);
  EXPECT_FALSE(run.Cell(6, 3).blink);
  EXPECT_EQ(run.Row(4), "╔═╗█░÷");
  // The bytes of a data file show as their glyphs; none acts on the terminal.
  EXPECT_EQ(run.Row(5), "←¢  ☺⌂¥É←[2J");
  // Blanks carry their colours where something follows them on the row;
  // trailing ones in the start colours are the terminal's own.
  EXPECT_EQ(run.Cell(80, 25).bg, -1);

  const PtyCursor waiting = run.Cursor();
  EXPECT_TRUE(waiting.visible);
  EXPECT_EQ(waiting.column, 14);
  EXPECT_EQ(waiting.row, 7);
  EXPECT_EQ(waiting.shape, 2) << "an underline";
  EXPECT_FALSE(waiting.blink);

  run.Type("x");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 3);
  EXPECT_EQ(run.Row(8), "Keys: 120");
  EXPECT_EQ(run.Row(10), "Probe done");
  EXPECT_EQ(run.Row(1), "Colours:0123456789ABCDEF") << "the last screen stays";
  EXPECT_EQ(run.Cursor().column, 1);
  EXPECT_EQ(run.Cursor().row, 11);
  ExpectTerminalHandedBack(run);

  EXPECT_EQ(StrayControl(run.Raw()), "");
  EXPECT_EQ(Count(run.Raw(), "\a"), 1u) << "one bell, the beep's";
  EXPECT_EQ(Count(run.Raw(), "\x1b[?1049"), 0u) << "no alternate screen";
}

TEST(TerminalProbe, StreamsTextAtTheTerminalsCursorBeforeTheFirstClear) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"5", "stream"}));
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 5);
  EXPECT_EQ(run.Row(1), "Probe streaming red");
  EXPECT_EQ(run.Row(2), "second line");
  EXPECT_EQ(run.Cell(1, 1).fg, -1) << "the start colours are the terminal's own";
  EXPECT_EQ(run.Cell(1, 1).bg, -1);
  EXPECT_EQ(run.Cell(17, 1).fg, 9);
  EXPECT_EQ(run.Cell(1, 2).fg, -1);
  EXPECT_TRUE(run.Raw().starts_with("Probe streaming")) << run.Raw();
  EXPECT_EQ(run.Raw().find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(run.Raw().find('H'), std::string::npos) << "no cursor positioning";
  EXPECT_EQ(run.Cursor().row, 3);
  EXPECT_EQ(run.Cursor().column, 1);
  EXPECT_EQ(StrayControl(run.Raw()), "");
  ExpectTerminalHandedBack(run);
}

TEST(TerminalProbe, KeysTypedOnTheTerminalArriveAsDosCodes) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0", "keys=3"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  run.Type("\x1b[1;5A");  // Ctrl-Up: 0 and 72
  ASSERT_TRUE(run.WaitForText("72"));
  run.Type("\x1b");  // ESC alone, told from a sequence by the time that passes
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.Row(8), "Keys: 0   72  27");
  ExpectTerminalHandedBack(run);
}

// --- Ends by signal ---

struct SignalEndCase {
  const char* name;
  int signal;  // sent to the program; 0: typed
  const char* typed;
  int code;
  const char* row7;
};

class TerminalProbeEnd : public testing::TestWithParam<SignalEndCase> {};

TEST_P(TerminalProbeEnd, HandsTheTerminalBack) {
  const SignalEndCase& c = GetParam();
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  if (c.signal != 0) {
    run.Signal(c.signal);
  } else {
    run.Type(c.typed);
  }
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), c.code);
  EXPECT_EQ(run.Row(7), c.row7);
  EXPECT_EQ(run.Row(1), "Colours:0123456789ABCDEF");
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(
    Each, TerminalProbeEnd,
    testing::Values(SignalEndCase{"Interrupt", SIGINT, "", 255, "Press a key: ^C"},
                    SignalEndCase{"CtrlCTyped", 0, "\x03", 255, "Press a key: ^C"},
                    SignalEndCase{"Terminate", SIGTERM, "", 143, "Press a key:"},
                    SignalEndCase{"HangUp", SIGHUP, "", 129, "Press a key:"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalProbe, CrashHandsTheTerminalBackAndDiesOfTheSignal) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  run.Signal(SIGABRT);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.TermSignal(), SIGABRT);
  ExpectTerminalHandedBack(run);
}

// --- Stops, continues, resizes ---

TEST(TerminalProbe, CtrlZGivesTheTerminalBackAndContinueTakesItAgain) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  const size_t clears = Count(run.Raw(), "\x1b[2J");
  run.Type("\x1a");
  ASSERT_TRUE(run.WaitUntilStopped());
  run.WaitUntil([&] { return LooksHandedBack(run); }, 2000);
  ExpectTerminalHandedBack(run);

  run.Signal(SIGCONT);
  ASSERT_TRUE(run.WaitUntil([&] { return Raw(run) && Count(run.Raw(), "\x1b[2J") > clears; }));
  // The redraw can arrive in pieces: the cursor is placed at the end of it.
  ASSERT_TRUE(run.WaitUntil([&] {
    return run.Row(7) == "Press a key:" && run.Cursor().shape == 2 && run.Cursor().row == 7;
  }));
  EXPECT_EQ(run.Row(1), "Colours:0123456789ABCDEF");
  EXPECT_EQ(run.Cursor().shape, 2);
  EXPECT_EQ(run.Cursor().row, 7);
  run.Type("k");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Row(8), "Keys: 107");
  ExpectTerminalHandedBack(run);
}

TEST(TerminalProbe, ContinueAfterAForeignStopRetakesAndRedraws) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  run.Signal(SIGSTOP);
  ASSERT_TRUE(run.WaitUntilStopped());
  // Meanwhile a shell has the terminal: it writes over the panel and sets
  // its own modes.
  const std::string scribble = "\x1b[H\x1b[2J$ ls\r\n";
  ASSERT_EQ(write(run.TerminalFd(), scribble.data(), scribble.size()),
            static_cast<ssize_t>(scribble.size()));
  termios cooked = run.Modes();
  cooked.c_lflag |= ICANON | ECHO;
  tcsetattr(run.TerminalFd(), TCSANOW, &cooked);
  ASSERT_TRUE(run.WaitForText("$ ls"));

  run.Signal(SIGCONT);
  ASSERT_TRUE(run.WaitForText("Colours:"));
  ASSERT_TRUE(run.WaitUntil([&] { return Raw(run) && run.Row(7) == "Press a key:"; }));
  EXPECT_EQ(run.Screen().find("$ ls"), std::string::npos);
  run.Type("k");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  ExpectTerminalHandedBack(run);
}

TEST(TerminalProbe, ResizeRedrawsEverything) {
  PtyRun run(FERROLAN_CONSOLE_PROBE, ProbeArgs({"0"}));
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  const size_t clears = Count(run.Raw(), "\x1b[2J");
  run.Resize(100, 30);
  ASSERT_TRUE(run.WaitUntil([&] { return Count(run.Raw(), "\x1b[2J") > clears; }));
  // The redraw can arrive in pieces: the cursor is placed at the end of it.
  ASSERT_TRUE(
      run.WaitUntil([&] { return run.Row(7) == "Press a key:" && run.Cursor().column == 14; }));
  EXPECT_EQ(run.Row(1), "Colours:0123456789ABCDEF");
  EXPECT_EQ(run.Row(4), "╔═╗█░÷");
  EXPECT_EQ(run.Cell(8, 2).bg, Palette[1]);
  EXPECT_EQ(run.Cursor().column, 14);
  run.Type("k");
  ASSERT_TRUE(run.WaitForExit());
  ExpectTerminalHandedBack(run);
}

// --- Without a terminal ---

TEST(TerminalProbe, OutputToAPipeGetsTheFinalScreenAsText) {
  PtyOptions options = ProbeArgs({"0"});
  options.outputToPipe = true;
  PtyRun run(FERROLAN_CONSOLE_PROBE, options);
  // The keys still come from the terminal, in raw mode.
  ASSERT_TRUE(run.WaitUntil([&] { return Raw(run); }));
  run.Type("x");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.PipedOutput(),
            "Colours:0123456789ABCDEF\n"
            "Backs:01234567\n"
            "Blink\n"
            "╔═╗█░÷\n"
            "←¢  ☺⌂¥É←[2J\n"
            "\n"
            "Press a key:\n"
            "Keys: 120\n"
            "\n"
            "Probe done\n");
  EXPECT_EQ(run.Raw(), "") << "nothing on the terminal";
  const termios modes = run.Modes();
  EXPECT_NE(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);
}

struct EmptyInputCase {
  const char* name;
  PtyOptions::Input input;
};

// Without the panel (output to a pipe) standard input's bytes are the keys.
class TerminalProbeWithoutKeys : public testing::TestWithParam<EmptyInputCase> {};

TEST_P(TerminalProbeWithoutKeys, KeyWaitAtTheEndOfTheInputEndsWith255) {
  PtyOptions options = ProbeArgs({"0"});
  options.input = GetParam().input;
  options.outputToPipe = true;
  PtyRun run(FERROLAN_CONSOLE_PROBE, options);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 255);
  EXPECT_NE(run.PipedOutput().find("\nPress a key:\n"), std::string::npos) << run.PipedOutput();
  EXPECT_EQ(run.PipedOutput().find("^C"), std::string::npos);
  ExpectTerminalHandedBack(run);
}

INSTANTIATE_TEST_SUITE_P(Each, TerminalProbeWithoutKeys,
                         testing::Values(EmptyInputCase{"DevNull", PtyOptions::Input::DevNull},
                                         EmptyInputCase{"Closed", PtyOptions::Input::Closed}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TerminalProbe, KeysFromAFileAreDecodedLikeTypedOnes) {
  TempDir dir;
  PtyOptions options = ProbeArgs({"0", "keys=3"});
  options.input = PtyOptions::Input::File;
  options.inputFile = dir.Write("keys", std::string("\x1b[A\x1b"));
  options.outputToPipe = true;
  PtyRun run(FERROLAN_CONSOLE_PROBE, options);
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_NE(run.PipedOutput().find("\nKeys: 0   72  27\n"), std::string::npos) << run.PipedOutput();
  ExpectTerminalHandedBack(run);
}

// With the panel on the terminal the keys are typed there, whatever standard
// input is; its bytes are left for whoever reads it next.
TEST_P(TerminalProbeWithoutKeys, WithThePanelKeysComeFromTheTerminal) {
  PtyOptions options = ProbeArgs({"0"});
  options.input = GetParam().input;
  PtyRun run(FERROLAN_CONSOLE_PROBE, options);
  ASSERT_TRUE(run.WaitForText("Press a key:"));
  ASSERT_TRUE(run.WaitUntil([&] { return Raw(run); }));
  run.Type("k");
  ASSERT_TRUE(run.WaitForExit());
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Row(8), "Keys: 107");
  ExpectTerminalHandedBack(run);
}

}  // namespace
