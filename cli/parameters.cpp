// Owns the parameter scan and the input-file test.
// The scan visits the parameters from the last to the first, so the output
// parameter is handled before the input one and a later option is handled
// before an earlier one; it fills RunSettings or ends the program with the
// help screen or an error and its exit code.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context.h"

namespace {

constexpr std::string_view DefaultOutput = ".MID";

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

[[noreturn]] void BadParameter(Context& c, const std::string& parameter) {
  ParameterErrorExit(c, 4, {"Parameter error: ", "'", parameter, "'", " parameter bad!"});
}

[[noreturn]] void InputNotFound(Context& c) {
  ParameterErrorExit(c, 8, {"I/O error: ", "input file ", "not found!"});
}

// An option while no input is known; the letter after the slash decides, and
// H, V and F ignore what follows it.
void TakeOption(Context& c, const std::string& s, unsigned& index) {
  RunSettings& run = c.settings;
  switch (s.size() > 1 ? s[1] : '\0') {
    case 'H':
    case 'h':
    case '?':
      c.screen.ClearWindow();
      DrawBanner(c);
      ShowHelp(c);
      RestoreCursorAndColours(c);
      EndProgram(2);
    case 'S':
    case 's':
      if (!ReadStartOffset(std::string_view(s).substr(2), run.startOffset)) {
        ParameterErrorExit(c, 4, {"Parameter error: ", "/S", " parameter bad!"});
      }
      return;
    case 'V':
    case 'v':
      run.visualDump = true;
      return;
    case 'F':
    case 'f':
      PickInput(c, index);
      return;
    default:
      BadParameter(c, s);
  }
}

void TakeInput(Context& c, const std::string& s) {
  RunSettings& run = c.settings;
  const PathParts parts = SplitPath(c, s);
  std::string dir = parts.dir;
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  run.inputPath = parts.drive + dir + parts.name;
  run.inputName = parts.name;
  if (!CanOpenFile(c, run.inputPath)) InputNotFound(c);
}

// The scan can end with no output parameter handled (parameter 2 an option,
// or the picker option chose the input) and with no input at all (options
// only): the output then goes where the default output parameter puts it, and
// a missing input is reported as one that cannot be opened.
void FinishScan(Context& c) {
  RunSettings& run = c.settings;
  if (run.outputExt.empty()) SetOutputLocation(c, DefaultOutput);
  if (run.inputPath.empty()) InputNotFound(c);
}

}  // namespace

bool CanOpenFile(Context& c, std::string_view name) {
  if (name.empty()) return false;
  return c.dos.TestOpen(name) == DosCode::Ok;
}

void ParseParameters(Context& c) {
  RunSettings& run = c.settings;
  run.visualDump = false;
  run.startOffset = 0;
  run.outputExt.clear();  // empty: no output parameter handled yet

  const int count = c.dos.ParamCount();
  if (count <= 0) {
    ParameterErrorExit(c, 1, {"Parameter error: ", "parameters ", "not specified!"});
  }
  unsigned index = static_cast<unsigned>(count);
  for (;;) {
    std::string s = c.dos.ParamStr(static_cast<int>(index));
    if (!s.empty() && s[0] == '/' && run.inputPath.empty()) {
      TakeOption(c, s, index);
    } else {
      if (index == 1 && count < 2 && run.outputExt.empty()) {
        // A lone input: the default output parameter is handled first, as a
        // parameter 2 would be, and the scan then comes back to the input.
        index = 2;
        s = DefaultOutput;
      }
      if (index == 1 && run.inputPath.empty()) {
        TakeInput(c, s);
      } else if (!run.inputPath.empty()) {
        break;
      } else if (index == 2) {
        SetOutputLocation(c, s);
      } else {
        BadParameter(c, s);
      }
    }
    if (index <= 1) break;
    --index;
  }
  FinishScan(c);
}
