// Owns what happens once the program has ended: the last words on the
// screen and the removal of partial outputs, the same for main() and tests.
#include "platform/program_end.h"

#include "platform/dos_services.h"
#include "platform/text_screen.h"

void ActOnProgramEnd(const ProgramEnd& end, TextScreen& screen, DosServices& dos) noexcept {
  screen.ending = true;
  if (end.discardPartial) dos.DiscardPartialFiles();
  if (!end.report.empty()) {
    if (screen.WhereX() != 1) screen.WriteLineEnd();
    screen.WriteText(end.report);
    screen.WriteLineEnd();
  }
}
