// Owns the run driver: the set-up of the input, the block loop and the end
// of the run. It reads the blocks, lets the detector mark where MIDI files
// begin, go on and end, has the writer write and close them, and tells the
// observer at each step; it never draws and never ends the program on its
// own account (a failing operation still ends it with its run-time error).
#pragma once

#include "dos/dos_services.h"
#include "engine/output_writer.h"
#include "engine/records.h"
#include "engine/run_observer.h"

// One run: the settings and the options it was given, the services and the
// observer it uses, and the engine's records, which it owns.
struct ExtractRun {
  ExtractRun(const RunSettings& settingsIn, const RunOptions& optionsIn, DosServices& dosIn,
             RunObserver& observerIn)
      : settings(settingsIn), options(optionsIn), dos(dosIn), observer(observerIn) {}
  ExtractRun(const ExtractRun&) = delete;
  ExtractRun& operator=(const ExtractRun&) = delete;

  const RunSettings& settings;
  // Given when the run is made; a test rig may still change them before the
  // run starts.
  RunOptions options;
  DosServices& dos;
  RunObserver& observer;
  ScanBlock block{};
  ExtractState extract{};
  FindsRecord finds{};
  ConvertState convert{};

  OutputWriter Writer() { return {settings, options, dos, block, extract, finds}; }
};

enum class RunEnd : uint8_t { Completed, Aborted };

// Everything after the parameters: the input opened, the block loop to the
// end of the input or to ESC, the outputs closed.
RunEnd ExtractAll(ExtractRun& run);
void OpenInput(ExtractRun& run);
void ReadBlock(ExtractRun& run);
