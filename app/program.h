// Owns the program's one object and the wiring of one run. The object holds
// the console and the DOS services the program was given, and the records
// of shared state, each written by the subsystem that owns it: the settings
// (start-up), the picker's listing, the panel (progress screen), the run
// (extraction engine), and the observers the run reports to. There is no
// other shared state.
#pragma once

#include "app/observer_list.h"
#include "base/clock.h"
#include "cli/cli.h"
#include "console/text_screen.h"
#include "dos/dos_services.h"
#include "engine/records.h"
#include "engine/run_driver.h"
#include "picker/picker.h"
#include "screen/panel_view.h"

struct Program {
  // options: what the host words asked of the run (--list, --convert,
  // --start); a test rig's own choice of the fast path.
  Program(TextScreen& screenIn, DosServices& dosIn, Clock& clock, const RunOptions& options)
      : screen(screenIn),
        dos(dosIn),
        panel(screenIn, clock, settings),
        run(settings, options, dosIn, observers) {
    observers.Add(panel);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  TextScreen& screen;
  DosServices& dos;
  RunSettings settings{};
  DirListing listing{};
  PanelView panel;
  ObserverList observers;
  ExtractRun run;

  StartUp StartUpParts() { return {screen, dos, settings, listing}; }
  Picker PickerParts() { return {screen, dos, listing}; }
};

// The main routine: start-up, the parameters, then the run. Ends the program
// (throws ProgramEnd) with exit code 0 or an earlier code.
[[noreturn]] void RunExtraction(Program& p);
// Everything after the parameters: the run, then the program's end with
// exit code 0 whether it completed or ESC stopped it.
[[noreturn]] void ExtractAndEnd(Program& p);
