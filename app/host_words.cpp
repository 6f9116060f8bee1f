// Owns the host words (host_words.h) and the version line.
#include "app/host_words.h"

#include <string_view>

#include "app/build_info.h"
#include "screen/screen.h"

namespace {

enum class Meaning {
  Help,     // the scan's "/h", in the word's own place (the scan visits from the last)
  Version,  // one line on standard output, exit 0, nothing else done
  List,     // the report of the files written, after the run; the run is unchanged
};

struct HostWord {
  std::string_view word;
  Meaning meaning;
};

constexpr HostWord Words[] = {
    {"--help", Meaning::Help},       {"-h", Meaning::Help},     {"-?", Meaning::Help},
    {"--version", Meaning::Version}, {"--list", Meaning::List},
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
      if (entry.word == word) found = &entry;
    }
    if (found == nullptr) {
      host.dosWords.push_back(word);
      continue;
    }
    switch (found->meaning) {
      case Meaning::Help:
        host.dosWords.emplace_back("/h");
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
