// Owns the end of every parameter error: the first line made of its pieces,
// the hint, the beep, the cursor and colours restored, and the exit code.
// The scan and the path checks both end here, and it calls neither.
#include <string_view>

#include "app/context.h"

namespace {

constexpr std::string_view Hint = "Type /h or /? to get the help.";

}  // namespace

void ParameterErrorExit(Context& c, int code, std::initializer_list<std::string_view> firstLine,
                        std::string_view changeBackTo) {
  TextScreen& screen = c.screen;
  for (const std::string_view piece : firstLine) screen.WriteText(piece);
  screen.WriteLineEnd();
  screen.WriteText(Hint);
  screen.WriteChar(10);
  screen.WriteChar(13);
  screen.WriteLineEnd();
  if (!changeBackTo.empty()) c.dos.ChangeDirOrStop(changeBackTo, "ParameterErrorExit");
  Beep(c);
  RestoreCursorAndColours(c);
  EndProgram(code);
}
