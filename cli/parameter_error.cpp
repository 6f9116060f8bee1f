// Owns the end of every parameter error: the first line made of its pieces,
// the hint, the beep, the cursor and colours restored, and the exit code.
// The scan and the path checks both end here, and it calls neither.
#include <string_view>

#include "cli/cli.h"
#include "console/speaker_signals.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view Hint = "Type /h or /? to get the help.";

}  // namespace

void ParameterErrorExit(StartUp up, int code, std::initializer_list<std::string_view> firstLine,
                        std::string_view changeBackTo) {
  TextScreen& screen = up.screen;
  for (const std::string_view piece : firstLine) screen.WriteText(piece);
  screen.WriteLineEnd();
  screen.WriteText(Hint);
  screen.WriteChar(10);
  screen.WriteChar(13);
  screen.WriteLineEnd();
  if (!changeBackTo.empty()) up.dos.ChangeDirOrStop(changeBackTo, "ParameterErrorExit");
  Beep(screen);
  RestoreCursorAndColours(screen);
  EndProgram(code);
}
