// Owns the command-line words that belong to the host rather than to the
// parameter scan: the usual help words of Linux programs, which the scan sees
// as "/h", and the words that are answered before any console is opened
// (--version), or that add to what the program does (--list). One table of words in host_words.cpp;
// a new word is one row there and, where it asks for more than a DOS word, one field here.
#pragma once

#include <string>
#include <vector>

struct HostWords {
  std::vector<std::string> dosWords;  // the rest, in order, for the parameter scan
  bool version = false;               // --version
  bool list = false;                  // --list: the report of the files written
};

HostWords SortHostWords(const std::vector<std::string>& words);

// "ferrolan 3.00 (...)": the program, its version and how it was built.
std::string VersionLine();
