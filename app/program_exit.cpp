// Owns what happens once the program has ended (program_exit.h).
#include "app/program_exit.h"

void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept {
  screen.ending = true;
  screen.endCode = end.code;
  if (end.discardPartial) dos.DiscardPartialFiles();
  if (!end.report.empty()) {
    if (screen.WhereX() != 1) screen.WriteLineEnd();
    screen.WriteText(end.report);
    screen.WriteLineEnd();
  }
}
