// Owns the report of the files a run wrote (--list): one tab-separated line
// per file in the order written, under a header line naming the columns and
// above a line of totals, each file judged by reading it back.
#pragma once

#include <functional>
#include <string>

#include "dos/dos_services.h"
#include "engine/records.h"

// Where the report stands: how the shell reaches the outputs, and whether
// the run converted.
struct ReportPlace {
  bool relative = false;  // the output location was given from startDir
  std::string startDir;   // the host directory the program was started in
  bool convert = false;
  FileId input = NoFile;
  int64_t inputSize = 0;
  // Standard output is a terminal: a name that would act on it is written
  // in the shell's $'...' form (shell_quote.h) rather than as it stands.
  bool terminal = false;
  bool repair = false;  // --repair: the totals count the files mended
  // Asked before each file is judged: true gives the report up.
  std::function<bool()> stop = {};
};

// The report's text. Each file of the writer's record is read back in
// pieces and judged by its own structure; one that cannot be read is
// "unreadable", with the system's reason. Empty when place.stop gave it up.
std::string FindsReport(const FindsRecord& finds, DosServices& dos, const ReportPlace& place);
