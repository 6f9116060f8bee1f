// Owns the command line and start-up: the parameter scan, path splitting
// and the output-location test, the parameter errors, the help screen and
// the picker option. The scan fills RunSettings (the engine's record of the
// run's parameters) or ends the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "dos/dos_services.h"
#include "engine/records.h"
#include "picker/picker.h"

// What the start-up works with: the console it writes its errors and the
// help to, the DOS services, the settings it fills, and the listing of the
// picker option.
struct StartUp {
  TextScreen& screen;
  DosServices& dos;
  RunSettings& settings;
  DirListing& listing;
};

struct PathParts {
  std::string drive;  // letter and colon
  uint8_t driveNumber = 0;
  std::string dir;   // empty or "\" for the root, else "\A\B"
  std::string name;  // at most 12 characters
  // How many characters at the front of dir are the drive's current
  // directory (a relative path continues from it), not what was typed.
  size_t fromCurrent = 0;
};

// --- Parameter scan ---
void ParseParameters(StartUp up);
[[nodiscard]] bool CanOpenFile(DosServices& dos, std::string_view name);

// --- Parameter errors ---
// Every parameter error ends here: the first line from its pieces, the hint
// line, the beep, the cursor and colours restored, the exit code. A non-empty
// changeBackTo is entered after the hint and before the beep.
[[noreturn]] void ParameterErrorExit(StartUp up, int code,
                                     std::initializer_list<std::string_view> firstLine,
                                     std::string_view changeBackTo = {});

// --- Paths ---
// The absolute drive, directory and name of a path as typed; nothing when a
// colon stands elsewhere than after a drive letter.
std::optional<PathParts> SplitPath(DosServices& dos, std::string_view text);
// A path's parts, or the parameter error of a misplaced colon.
PathParts SplitPathOrStop(StartUp up, std::string_view text);
// hostPath: the text is a host absolute path in DOS form
// (DosServices::ParamIsHostPath), whose length is the host's.
void SetOutputLocation(StartUp up, std::string_view text, bool hostPath = false);

// --- Help ---
void ShowHelp(TextScreen& screen);

// --- Picker option: index is the scan's parameter index, which it may move.
void PickInput(StartUp up, unsigned& index);
