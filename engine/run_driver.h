// Owns the run driver: the set-up of the input, the block loop and the end
// of the run. It reads the blocks, lets the detector mark where MIDI files
// begin, go on and end, has the writer write and close them, and tells the
// observer at each step; it never draws and never ends the program on its
// own account (a failing operation still ends it with its run-time error).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/unpacked_members.h"
#include "dos/dos_services.h"
#include "engine/input_stream.h"
#include "engine/output_writer.h"
#include "engine/records.h"
#include "engine/run_observer.h"

// One input of a run over several: its host path, found by walking the
// host's directories, and its name as the panel shows it.
struct RunInput {
  std::string hostPath;
  std::string shownName;
  int64_t size = 0;  // as listed, for the run's progress
};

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
  OutputNaming naming{};
  // The inputs of a run over several (a folder's files, -r), searched one
  // after the other, the found count and the output numbers running on;
  // else the settings' input alone (extract.inputAt counts them).
  std::vector<RunInput> inputs;
  bool listed = false;  // inputs is the run's whole list, even when empty
  // What the host said of each input that could not be opened, passed
  // over.
  std::vector<HostFailure> skipped;
  // Inputs searched as they stand that are compressed archives or streams,
  // and what of them is (said without --unpack).
  std::vector<HostFailure> hints;

  // The input stream being searched, what it is read from, and how many
  // of the run's files were opened (or passed over).
  std::unique_ptr<InputStream> stream;
  std::unique_ptr<UnpackedMembers> unpacking;
  size_t filesOpened = 0;
  int64_t bytesBefore = 0;    // the listed sizes of the files opened or passed over
  std::string inputHostPath;  // the file being searched, for reason lines
  std::string fileName;       // and as the panel shows it
  int64_t fileBytes = 0;      // and its size
  InputStream& In() { return *stream; }

  OutputWriter Writer() { return {settings, options, dos, block, extract, finds, naming}; }
};

enum class RunEnd : uint8_t { Completed, Aborted };

// Everything after the parameters: the input opened, the block loop to the
// end of the input or to ESC, the outputs closed.
RunEnd ExtractAll(ExtractRun& run);
// The seam of the run's input streams: opens the next one, at the start
// offset (the settings' input; the next file of the list; with unpack,
// the next member of an archive, archives inside members opened in turn),
// passing over what cannot be opened (noted in skipped); false when no
// stream follows.
bool OpenInput(ExtractRun& run);
void ReadBlock(ExtractRun& run);
