// Owns how a host name is written where a person reads it on a terminal:
// as ls does, a name that holds a character a terminal acts on, or that
// hides or turns round the text around it (base/unsafe_text.h), or bytes
// that are no UTF-8, is written whole in the shell's $'...' form, which
// the shell opens as printed; any other name as it stands.
#pragma once

#include <string>
#include <string_view>

// The name, or $'...' with every unsafe character's bytes, every byte of
// no valid sequence, and \ and ' escaped (\t, \n, \r, \e by their letters,
// others as three octal digits).
std::string ShellQuotedName(std::string_view name);
