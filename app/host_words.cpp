// Owns the host words (host_words.h) and the version line.
#include "app/host_words.h"

#include <cstdint>
#include <string_view>

#include "app/build_info.h"
#include "screen/screen.h"

namespace {

enum class Meaning {
  Help,      // the scan's "/h", in the word's own place (the scan visits from the last)
  LongHelp,  // the same, with the host section after it and exit code 0
  Version,   // one line on standard output, exit 0, nothing else done
  List,      // the report of the files written, after the run; the run is unchanged
  Convert,   // the run also converts pieces of other formats
  Repair,    // after the run, damaged finds are mended where foreign blocks explain them
  Start,     // where the search starts, beyond what /S can say
};

struct HostWord {
  std::string_view word;
  Meaning meaning;
  bool takesValue = false;  // the word ends with "=" and a value follows it
};

constexpr HostWord Words[] = {
    {"--help", Meaning::LongHelp}, {"-h", Meaning::Help},
    {"-?", Meaning::Help},         {"--version", Meaning::Version},
    {"--list", Meaning::List},     {"--convert", Meaning::Convert},
    {"--repair", Meaning::Repair}, {"--start=", Meaning::Start, true},
};

std::string Compiler() {
#if defined(__clang__)
  return "Clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "an unknown compiler";
#endif
}

}  // namespace

HostWords SortHostWords(const std::vector<std::string>& words) {
  HostWords host;
  for (const std::string& word : words) {
    const HostWord* found = nullptr;
    for (const HostWord& entry : Words) {
      if (entry.takesValue ? word.starts_with(entry.word) : entry.word == word) found = &entry;
    }
    if (found == nullptr) {
      host.dosWords.push_back(word);
      continue;
    }
    switch (found->meaning) {
      case Meaning::Help:
        host.dosWords.emplace_back("/h");
        break;
      case Meaning::LongHelp:
        host.dosWords.emplace_back("/h");
        host.longHelp = true;
        break;
      case Meaning::Convert:
        host.convert = true;
        break;
      case Meaning::Repair:
        host.repair = true;
        break;
      case Meaning::Start:
        if (!ReadHostOffset(std::string_view(word).substr(found->word.size()), host.start)) {
          host.badWord = word;
        }
        break;
      case Meaning::Version:
        host.version = true;
        break;
      case Meaning::List:
        host.list = true;
        break;
    }
  }
  return host;
}

std::string VersionLine() {
  std::string build = "built with " + Compiler();
  const std::string_view commit = FERROLAN_BUILD_COMMIT;
  if (!commit.empty()) {
    build += ", commit " + std::string(commit);
  } else {
    build += ", " + std::string(FERROLAN_BUILD_DATE);
  }
  return "ferrolan " + VersionNumber() + " (" + build + ")";
}

std::string HostHelpSection() {
  return "\n"
         "On this host also:\n"
         " --list         after the run, a tab-separated report of every file written\n"
         " --convert      also find MUS, XMI, HMP, HMI and CMF music and write each song\n"
         "                as a Standard MIDI File\n"
         " --repair       mend finds that foreign blocks of a disk image break (left out)\n"
         "                and declared lengths a few bytes short (set right)\n"
         " --start=N      start searching at byte N (decimal, or hexadecimal after 0x),\n"
         "                any offset within the input\n"
         " --version      the program's version\n"
         " /F             choose the input in picker windows\n"
         "See the manual page: man ferrolan\n";
}

bool ReadHostOffset(std::string_view text, int64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t n = 0;
  for (const char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return false;
    }
    if (n > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(digit)) /
                static_cast<uint64_t>(base)) {
      return false;
    }
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  value = static_cast<int64_t>(n);
  return true;
}
