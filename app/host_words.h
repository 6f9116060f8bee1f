// Owns the command-line words that belong to the host rather than to the
// parameter scan: the usual help words of Linux programs, which the scan sees
// as "/h" (--help adds a section on the host words to it), the words that
// are answered before any console is opened (--version), and those that add
// to what the program does (--list, --convert, --repair, --start=N,
// --names, --no-clobber, ...). One table of words in host_words.cpp; a new
// word is one row there and, where it asks for more than a DOS word, one
// field here. A word that looks like a host word (a "--" and more, or a
// "-" and a letter) and is none is refused, wherever it stands: taken for
// the input or the mask it would name files nobody meant; "--" alone ends
// the host words, so a name beginning with a dash can follow it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct HostWords {
  std::vector<std::string> dosWords;  // the rest, in order, for the parameter scan
  bool version = false;               // --version
  bool list = false;                  // --list: the report of the files written
  bool convert = false;               // --convert: pieces of other formats converted
  bool repair = false;                // --repair: damaged finds mended after the run
  bool longHelp = false;              // --help: the help, its host section, exit code 0
  bool names = false;                 // --names: outputs named after their members
  bool noClobber = false;             // -n, --no-clobber: no file replaced the run did not make
  bool recursive = false;             // -r, --recursive: the input may be a folder
  bool unpack = false;                // --unpack: archives' members searched
  int64_t start = -1;                 // --start=N: where the search starts; -1 not given
  std::string badWord;                // a word refused, as typed; empty: none
  std::string badWhy;                 // the line that says why, without the program's name
};

HostWords SortHostWords(const std::vector<std::string>& words);

// "ferrolan 3.00 (...)": the program, its version and how it was built.
std::string VersionLine();

// What --help adds below the help: the host words, the picker option and
// where the manual page is; lines of at most 80 characters, each with its
// line end.
std::string HostHelpSection();

// The value of --start=: decimal, or hexadecimal after 0x; false when the
// text is no such number or does not fit 63 bits.
bool ReadHostOffset(std::string_view text, int64_t& value);
