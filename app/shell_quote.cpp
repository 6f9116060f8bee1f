// Owns the shell's $'...' form of a name (shell_quote.h).
#include "app/shell_quote.h"

#include <cstdint>

#include "base/unsafe_text.h"

namespace {

// One unsafe character or one byte outside a valid sequence settles it for the whole name. An
// empty name needs no quotes and comes back empty.
bool NeedsQuotes(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(name, at, code);
    if (length == 0 || IsUnsafeCharacter(code)) return true;
    at += length;
  }
  return false;
}

void PutEscaped(std::string& out, uint8_t byte) {
  switch (byte) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case 0x1B:
      out += "\\e";
      return;
    default:
      // Three digits even for small values, so that a digit following in the name is not read as
      // part of the escape: 0x9B gives 2, 3, 3, written \233.
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

std::string ShellQuotedName(std::string_view name) {
  if (!NeedsQuotes(name)) return std::string(name);
  std::string out = "$'";
  for (size_t at = 0; at < name.size();) {
    uint32_t code = 0;
    size_t length = Utf8SequenceAt(name, at, code);
    if (length == 0 || IsUnsafeCharacter(code)) {
      // A broken sequence has no length: one byte is escaped, and decoding starts afresh at the
      // next, so the loop moves on.
      if (length == 0) length = 1;
      for (size_t k = 0; k < length; ++k) PutEscaped(out, static_cast<uint8_t>(name[at + k]));
    } else if (code == '\\' || code == '\'') {
      out += '\\';
      out += static_cast<char>(code);
    } else {
      out.append(name.substr(at, length));
    }
    at += length;
  }
  return out + "'";
}
