// Owns the process: it builds the platform and the context, runs the main
// routine, and turns the ProgramEnd that every exit throws into the exit
// code, after partial files are removed and the terminal is handed back.
#include <cstdio>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/program_exit.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  SystemClock clock;
  ConsoleParts parts = OpenConsole(clock);
  InstallSignalHandlers(parts.pausesWait);
  TextScreen screen(*parts.backend, *parts.keyboard, *parts.speaker, clock, parts.pausesWait);
  std::vector<std::string> words(argv + 1, argv + argc);
  int code = 0;
  {
    DosServices dos(DefaultDriveTable(), std::move(words), clock);
    Context context{screen, dos};
    try {
      RunExtraction(context);
    } catch (const ProgramEnd& end) {
      code = end.code;
      ActOnProgramEnd(end, screen, dos);
    }
    // Drawings that wait belong to the context: written before it goes.
    screen.CatchUp();
  }
  screen.Finish();
  return code;
}
