// Owns the one context object of the program: the platform and the records
// of shared state, each written by the subsystem that owns it. Every
// operation takes it by reference; there is no other shared state.
#pragma once

#include "cli/cli.h"
#include "console/speaker_signals.h"
#include "console/text_screen.h"
#include "dos/dos_services.h"
#include "engine/engine.h"
#include "picker/picker.h"
#include "screen/screen.h"

struct Context;

// Host code that follows the run from outside the panel (the progress line
// on standard error): told after every block, or run of blocks, once the
// panel has shown it. It only reads the records.
class RunWatcher {
 public:
  virtual void BlockDone(const Context& c) = 0;

 protected:
  ~RunWatcher() = default;
};

struct Context {
  TextScreen& screen;
  DosServices& dos;
  RunSettings settings{};         // command line and start-up
  ScanBlock block{};              // extraction engine
  ExtractState extract{};         // extraction engine
  FindsRecord finds{};            // extraction engine (output writer)
  ProgressState progress{};       // progress screen
  DirListing listing{};           // file picker
  RunWatcher* watcher = nullptr;  // set by main() when something follows the run
};

// The speaker signals as the subsystems sound them.
inline void Beep(Context& c) {
  Beep(c.screen);
}
inline void Trill(Context& c) {
  Trill(c.screen);
}
