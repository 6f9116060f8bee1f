// Owns the command line and start-up: the parsed parameters (RunSettings),
// the parameter scan, path splitting and the output-location test, the
// banner, the help screen, the cursor shape, and the picker option.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct Context;

// Written only before the run, by the parameter scan; read afterwards.
struct RunSettings {
  std::string inputPath;    // D:\GAMES\MUSIC.DAT, or what the browser returned
  std::string inputName;    // name part, at most 12 characters
  std::string outputDrive;  // letter and colon
  std::string outputDir;    // from the root, leading "\", no trailing one; empty at the root
  std::string outputMask;   // may be empty
  std::string outputExt;    // with its dot; empty until an output parameter was handled
  int32_t startOffset = 0;  // /S, as typed: signed 32-bit
  bool visualDump = false;  // /V
};

struct PathParts {
  std::string drive;  // letter and colon
  uint8_t driveNumber = 0;
  std::string dir;   // empty or "\" for the root, else "\A\B"
  std::string name;  // at most 12 characters
};

// --- Parameter scan ---
void ParseParameters(Context& c);
[[nodiscard]] bool CanOpenFile(Context& c, std::string_view name);

// --- Parameter errors ---
// Every parameter error ends here: the first line from its pieces, the hint
// line, the beep, the cursor and colours restored, the exit code. A non-empty
// changeBackTo is entered after the hint and before the beep.
[[noreturn]] void ParameterErrorExit(Context& c, int code,
                                     std::initializer_list<std::string_view> firstLine,
                                     std::string_view changeBackTo = {});

// --- Paths ---
PathParts SplitPath(Context& c, std::string_view text);
void SetOutputLocation(Context& c, std::string_view text);

// --- Banner, help, cursor ---
std::string TwoDigits(unsigned n);
// "3.00", as the banner's title shows it.
std::string VersionNumber();
void DrawBanner(Context& c);
void ShowHelp(Context& c);
void SetCursorVisible(Context& c, bool visible);
void RestoreCursorAndColours(Context& c);

// --- Picker option: index is the scan's parameter index, which it may move.
void PickInput(Context& c, unsigned& index);
