// A small program that drives the console the way ferrolan does, for the
// terminal tests: it streams two lines, goes positional, draws colours,
// blinking text, code page 437 graphics and bytes that look like control
// codes, waits for keys and shows their codes, beeps, and ends.
//
//   console_probe CODE [stream] [keys=N]
//     CODE    the exit code to end with
//     stream  end after the two streamed lines, never positional
//     keys=N  wait for N key codes (default 1) and show each on row 8
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"

namespace {

struct ProbeOptions {
  int code = 0;
  bool streamOnly = false;
  int keys = 1;
};

void Run(TextScreen& screen, const ProbeOptions& options) {
  screen.SetCursorVisible(false);

  // Streamed: no position is needed yet.
  screen.WriteText("Probe streaming");
  screen.SetTextColour(12);
  screen.WriteText(" red");
  screen.RestoreStartColours();
  screen.WriteLineEnd();
  screen.WriteText("second line");
  screen.WriteLineEnd();
  if (options.streamOnly) throw ProgramEnd{options.code, false, {}};

  screen.SetTextColour(7);
  screen.SetBackColour(0);
  screen.ClearWindow();

  // Row 1: the sixteen text colours, each shown by its hexadecimal digit.
  screen.WriteText("Colours:");
  for (unsigned colour = 0; colour < 16; ++colour) {
    screen.SetTextColour(colour);
    screen.WriteChar(static_cast<uint8_t>("0123456789ABCDEF"[colour]));
  }
  // Row 2: the eight backgrounds under white.
  screen.MoveTo(1, 2);
  screen.SetTextColour(7);
  screen.WriteText("Backs:");
  for (unsigned back = 0; back < 8; ++back) {
    screen.SetTextColour(15);
    screen.SetBackColour(back);
    screen.WriteChar(static_cast<uint8_t>('0' + back));
  }
  screen.SetBackColour(0);
  // Row 3: light red blinking, as the abort hint is shown.
  screen.MoveTo(1, 3);
  screen.SetTextColour(140);
  screen.WriteText("Blink");
  screen.SetTextColour(7);
  // Row 4: box drawing, a block and the division sign.
  screen.MoveTo(1, 4);
  screen.WriteText("\xC9\xCD\xBB\xDB\xB0\xF6");
  // Row 5: bytes of a data file as the visual dump writes them; 7 becomes a
  // blank so that the bell stays silent.
  screen.MoveTo(1, 5);
  const uint8_t dump[] = {0x1B, 0x9B, 0x07, 0x00, 0x01, 0x7F, 0x9D, 0x90, 0x1B, '[', '2', 'J'};
  for (const uint8_t byte : dump) screen.WriteChar(byte == 7 ? ' ' : byte);

  // Row 7: the key prompt, with the cursor visible after it.
  screen.MoveTo(1, 7);
  screen.WriteText("Press a key:");
  screen.MoveTo(14, 7);
  screen.SetCursorVisible(true);
  screen.MoveTo(1, 8);
  screen.WriteText("Keys:");
  for (int k = 0; k < options.keys; ++k) {
    screen.MoveTo(14, 7);
    const int code = screen.GetKey();
    screen.MoveTo(7 + 4 * k, 8);
    screen.WriteNumber(code);
  }
  screen.SetCursorVisible(false);

  screen.Tone(880);
  screen.Pause(50);
  screen.Silence();

  screen.MoveTo(1, 10);
  screen.RestoreStartColours();
  screen.WriteText("Probe done");
  screen.WriteLineEnd();
  throw ProgramEnd{options.code, false, {}};
}

}  // namespace

int main(int argc, char** argv) {
  ProbeOptions options;
  const std::vector<std::string> words(argv + 1, argv + argc);
  for (size_t i = 0; i < words.size(); ++i) {
    if (i == 0) {
      options.code = std::atoi(words[i].c_str());
    } else if (words[i] == "stream") {
      options.streamOnly = true;
    } else if (words[i].rfind("keys=", 0) == 0) {
      options.keys = std::atoi(words[i].c_str() + 5);
    }
  }

  SystemClock clock;
  ConsoleParts parts = OpenConsole(clock);
  InstallSignalHandlers(parts.pausesWait);
  TextScreen screen(*parts.backend, *parts.keyboard, *parts.speaker, clock, parts.pausesWait);
  int code = 0;
  try {
    Run(screen, options);
  } catch (const ProgramEnd& end) {
    code = end.code;
    // Its final screen always goes to standard output.
    screen.BeginEnding(0);
  }
  screen.Finish();
  return code;
}
