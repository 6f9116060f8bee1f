// Owns the wiring of one run (program.h): the start-up of the console, the
// parameter scan, the run with its observers, and the end of the program.
#include <new>

#include "app/input_folder.h"
#include "app/program.h"
#include "screen/screen.h"

// Memory is taken only before the run (names of the directories looked
// at, the picker's listing); running out of it ends the program with its
// run-time error, as any failing operation does.
[[noreturn]] void RunExtraction(Program& p) try {
  // A read of an input that blocks returns on a signal; the signal ends the
  // run (or stops it, or redraws) there as it would between two blocks.
  p.dos.ActOnSignalsWith([&screen = p.screen] { screen.CheckSignals(); });
  p.screen.RestoreStartColours();
  SetCursorVisible(p.screen, false);
  p.screen.SetTextColour(7);
  p.screen.SetBackColour(0);
  StartUp up = p.StartUpParts();
  ParseParameters(up);
  if (p.settings.recursive && p.dos.IsDirectory(p.settings.inputPath)) ListFolderInputs(p);
  ExtractAndEnd(p);
} catch (const std::bad_alloc&) {
  HeapOverflow("RunExtraction");
}

// A run-time error during the run is reported where the closing line would
// stand, below the panel, not at whatever place of the panel was drawn last.
[[noreturn]] void ExtractAndEnd(Program& p) {
  try {
    ExtractAll(p.run);
  } catch (const ProgramEnd& end) {
    if (!end.report.empty()) p.panel.MoveBelow();
    throw;
  }
  EndProgram(0);
}
