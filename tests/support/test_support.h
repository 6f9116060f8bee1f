// Test support: a rig that assembles the real console (cells, no terminal)
// and the real DOS services over temporary directories, with scripted keys,
// a fake clock and a recording speaker, around the program's object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/program_exit.h"
#include "tests/support/console_doubles.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"

struct TestRig {
  // words: the command-line words as the host would hand them over.
  // options: the run's, as the host words would give them; a rig that walks
  // block by block opts out of the fast path here.
  explicit TestRig(DriveTable drives, std::vector<std::string> words = {},
                   HostCalls& calls = RealHostCalls(), const RunOptions& options = {});

  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  NullBackend backend;
  TextScreen screen{backend, keys, speaker, clock, true};
  std::unique_ptr<DosServices> dos;
  std::unique_ptr<Program> program;

  Program& p() { return *program; }
  // The start-up's parts and the picker's, over the program's records.
  StartUp up() { return program->StartUpParts(); }
  Picker picker() { return program->PickerParts(); }
  // Runs fn, catching the ProgramEnd it ends with, as main() does (partial
  // files removed, the report written); returns the exit code, or -1 when fn
  // returned normally.
  template <typename Fn>
  int Run(Fn&& fn) {
    try {
      fn(p());
    } catch (const ProgramEnd& end) {
      FinishLikeMain(end);
      return end.code;
    }
    return -1;
  }
  void FinishLikeMain(const ProgramEnd& end);
  // Screen text of a row (UTF-8), trailing blanks removed.
  std::string Row(int row) const;
  // The first row of the screen that holds text, or -1.
  int RowHolding(const std::string& text) const;
};
