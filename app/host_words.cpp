// Owns the host words (host_words.h) and the version line.
#include "app/host_words.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "app/build_info.h"
#include "screen/screen.h"

namespace {

enum class Meaning {
  Help,       // the scan's "/h", in the word's own place (the scan visits from the last)
  LongHelp,   // the same, with the host section after it and exit code 0
  Version,    // one line on standard output, exit 0, nothing else done
  List,       // the report of the files written, after the run; the run is unchanged
  Convert,    // the run also converts pieces of other formats
  Repair,     // after the run, damaged finds are mended where foreign blocks explain them
  Start,      // where the search starts, beyond what /S can say
  Names,      // outputs named after the archive members they came from
  NoClobber,  // no file replaced that the run did not make
  Recursive,  // parameter 1 may be a folder, whose files are all searched
  Unpack,     // archives and compressed streams searched for what they hold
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
    {"--names", Meaning::Names},   {"--no-clobber", Meaning::NoClobber},
    {"-n", Meaning::NoClobber},    {"--recursive", Meaning::Recursive},
    {"-r", Meaning::Recursive},    {"--unpack", Meaning::Unpack},
};

// A word the host's tools would take for an option: "--" and more, or a
// dash and a letter ("-5" and "-" are names).
bool LooksLikeHostWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '-') return false;
  if (word[1] == '-') return word.size() > 2;
  const auto second = static_cast<unsigned char>(word[1]);
  return (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z');
}

// The single-letter words that may be run together ("-nh"): each letter's
// row, or nullptr when one of them is no such word (its letter in bad).
bool SplitLetters(const std::string& word, std::vector<const HostWord*>& rows, char& bad) {
  for (size_t k = 1; k < word.size(); ++k) {
    const HostWord* row = nullptr;
    for (const HostWord& entry : Words) {
      if (entry.word.size() == 2 && entry.word[0] == '-' && entry.word[1] == word[k] &&
          !entry.takesValue) {
        row = &entry;
      }
    }
    if (row == nullptr) {
      bad = word[k];
      return false;
    }
    rows.push_back(row);
  }
  return true;
}

std::string Compiler() {
#if defined(__clang__)
  return "Clang " __clang_version__;
#elif defined(__GNUC__)
  return "GCC " __VERSION__;
#else
  return "an unknown compiler";
#endif
}

void Refuse(HostWords& host, const std::string& word, std::string why) {
  if (!host.badWord.empty()) return;  // the first one is said
  host.badWord = word;
  host.badWhy = std::move(why);
}

void Take(HostWords& host, const HostWord& found, const std::string& word) {
  switch (found.meaning) {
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
      if (!ReadHostOffset(std::string_view(word).substr(found.word.size()), host.start)) {
        Refuse(host, word, word + ": not an offset (decimal, or hexadecimal after 0x)");
      }
      break;
    case Meaning::Version:
      host.version = true;
      break;
    case Meaning::List:
      host.list = true;
      break;
    case Meaning::Names:
      host.names = true;
      break;
    case Meaning::NoClobber:
      host.noClobber = true;
      break;
    case Meaning::Recursive:
      host.recursive = true;
      break;
    case Meaning::Unpack:
      host.unpack = true;
      break;
  }
}

}  // namespace

HostWords SortHostWords(const std::vector<std::string>& words) {
  HostWords host;
  bool hostWordsEnded = false;
  for (const std::string& word : words) {
    if (hostWordsEnded) {
      host.dosWords.push_back(word);
      continue;
    }
    if (word == "--") {
      hostWordsEnded = true;
      continue;
    }
    const HostWord* found = nullptr;
    for (const HostWord& entry : Words) {
      if (entry.takesValue ? word.starts_with(entry.word) : entry.word == word) found = &entry;
    }
    if (found != nullptr) {
      Take(host, *found, word);
      continue;
    }
    if (!LooksLikeHostWord(word)) {
      host.dosWords.push_back(word);
      continue;
    }
    std::vector<const HostWord*> rows;
    char bad = 0;
    if (word[1] == '-') {
      const size_t equals = word.find('=');
      const std::string bare = word.substr(0, equals);
      bool flag = false;
      bool valued = false;
      for (const HostWord& entry : Words) {
        flag = flag || (!entry.takesValue && entry.word == bare);
        valued = valued || (entry.takesValue && entry.word == bare + "=");
      }
      Refuse(host, word,
             flag && equals != std::string::npos ? "option '" + bare + "' doesn't allow an argument"
             : valued                            ? "option '" + word + "' requires an argument"
                                                 : "unrecognized option '" + word + "'");
    } else if (SplitLetters(word, rows, bad)) {
      for (const HostWord* row : rows) Take(host, *row, word);
    } else {
      Refuse(host, word, std::string("invalid option -- '") + bad + "'");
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
         " --names        name each output after the archive member it came from\n"
         " -n, --no-clobber\n"
         "                replace no file that the run did not make\n"
         " -r, --recursive\n"
         "                the input may be a folder: every file below it is searched\n"
         " --unpack       search what archives and compressed streams hold (zip, tar.gz,\n"
         "                .deb, 7z, ...), each member on its own, archives in them too\n"
         " --             the words after it are no host words (a file named -x)\n"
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
