// Owns the parameter scan and the input-file test.
// The scan visits the parameters from the last to the first, so the output
// parameter is handled before the input one and a later option is handled
// before an earlier one; it fills RunSettings or ends the program with the
// help screen or an error and its exit code.
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "screen/screen.h"

namespace {

constexpr std::string_view DefaultOutput = ".MID";
// A DOS string holds 255 characters.
constexpr size_t MaxParameterLength = 255;

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The number after "/S": an optional sign, then decimal digits that fit a
// signed 32-bit value, or "$" and at most eight significant hexadecimal
// digits taken as the 32 bits of the value. The number is the whole text.
bool ReadStartOffset(std::string_view text, int32_t& value) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at < text.size() && text[at] == '$') {
    ++at;
    if (at == text.size()) return false;
    uint32_t bits = 0;
    int significant = 0;
    for (; at < text.size(); ++at) {
      const int digit = HexDigit(text[at]);
      if (digit < 0) return false;
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return false;
      bits = bits * 16 + static_cast<uint32_t>(digit);
    }
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  if (at == text.size()) return false;
  int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) return false;  // stops before it can overflow
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) return false;
  value = static_cast<int32_t>(signedValue);
  return true;
}

[[noreturn]] void BadParameter(StartUp& up, const std::string& parameter) {
  ParameterErrorExit(up, 4, {"Parameter error: ", "'", parameter, "'", " parameter bad!"});
}

[[noreturn]] void InputNotFound(StartUp& up) {
  ParameterErrorExit(up, 8, {"I/O error: ", "input file ", "not found!"});
}

// A parameter longer than a DOS string is one the DOS rules cannot hold:
// refused as bad, whatever it would have meant, before it is taken. A host
// absolute path is the host's, as long as the host allows.
void RefuseTooLong(StartUp& up, unsigned index, const std::string& s) {
  if (s.size() > MaxParameterLength && !up.dos.ParamIsHostPath(static_cast<int>(index))) {
    BadParameter(up, s);
  }
}

// An option while no input is known; the letter after the slash decides, and
// H, V and F ignore what follows it.
void TakeOption(StartUp& up, const std::string& s, unsigned& index) {
  RunSettings& run = up.settings;
  switch (s.size() > 1 ? s[1] : '\0') {
    case 'H':
    case 'h':
    case '?':
      up.screen.ClearWindow();
      DrawBanner(up.screen);
      ShowHelp(up.screen);
      RestoreCursorAndColours(up.screen);
      EndProgram(2);
    case 'S':
    case 's':
      if (!ReadStartOffset(std::string_view(s).substr(2), run.startOffset)) {
        ParameterErrorExit(up, 4, {"Parameter error: ", "/S", " parameter bad!"});
      }
      return;
    case 'V':
    case 'v':
      run.visualDump = true;
      return;
    case 'F':
    case 'f':
      PickInput(up, index);
      return;
    default:
      BadParameter(up, s);
  }
}

void TakeInput(StartUp& up, const std::string& s) {
  RunSettings& run = up.settings;
  const PathParts parts = SplitPathOrStop(up, s);
  std::string dir = parts.dir;
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  run.inputPath = parts.drive + dir + parts.name;
  run.inputName = parts.name;
  if (CanOpenFile(up.dos, run.inputPath)) return;
  if (run.recursive && up.dos.IsDirectory(run.inputPath)) {
    // The failed test of it as a file explains nothing now.
    up.dos.ForgetFailure();
    return;
  }
  InputNotFound(up);
}

// The scan can end with no output parameter handled (parameter 2 an option,
// or the picker option chose the input) and with no input at all (options
// only): the output then goes where the default output parameter puts it, and
// a missing input is reported as one that cannot be opened.
void FinishScan(StartUp& up) {
  RunSettings& run = up.settings;
  if (run.outputExt.empty()) SetOutputLocation(up, DefaultOutput);
  if (run.inputPath.empty()) {
    // No input was named: no failure of a file explains it.
    up.dos.ForgetFailure();
    InputNotFound(up);
  }
}

}  // namespace

bool CanOpenFile(DosServices& dos, std::string_view name) {
  if (name.empty()) return false;
  return dos.TestOpen(name) == DosCode::Ok;
}

void ParseParameters(StartUp up) {
  RunSettings& run = up.settings;
  run.visualDump = false;
  run.startOffset = 0;
  run.outputExt.clear();  // empty: no output parameter handled yet

  const int count = up.dos.ParamCount();
  if (count <= 0) {
    ParameterErrorExit(up, 1, {"Parameter error: ", "parameters ", "not specified!"});
  }
  unsigned index = static_cast<unsigned>(count);
  for (;;) {
    std::string s = up.dos.ParamStr(static_cast<int>(index));
    if (!s.empty() && s[0] == '/' && run.inputPath.empty()) {
      RefuseTooLong(up, index, s);
      TakeOption(up, s, index);
    } else {
      if (index == 1 && count < 2 && run.outputExt.empty()) {
        // A lone input: the default output parameter is handled first, as a
        // parameter 2 would be, and the scan then comes back to the input.
        index = 2;
        s = DefaultOutput;
      }
      if (index == 1 && run.inputPath.empty()) {
        RefuseTooLong(up, index, s);
        TakeInput(up, s);
      } else if (!run.inputPath.empty()) {
        break;
      } else if (index == 2) {
        RefuseTooLong(up, index, s);
        SetOutputLocation(up, s, up.dos.ParamIsHostPath(static_cast<int>(index)));
      } else {
        BadParameter(up, s);
      }
    }
    if (index <= 1) break;
    --index;
  }
  FinishScan(up);
}
