// Owns what the program knows of characters that must not reach a terminal
// or a reader of lines as they stand: the decoding of one UTF-8 sequence,
// and which characters act on a terminal or hide or reorder the text
// around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The length of the valid UTF-8 sequence at text[at], with its code point in
// code; 0 when the bytes there are no valid sequence (overlong forms,
// surrogates and values past U+10FFFF are not).
size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t& code);

// The control characters (C0, DEL, C1), the line and paragraph separators
// (U+2028, U+2029), the marks and overrides that change the direction of
// text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), and
// the characters of no width that hide between others (U+180E, U+200B to
// U+200D, U+2060 to U+2064, U+FEFF).
bool IsUnsafeCharacter(uint32_t code);
