// Owns the process: it answers the host words that need no console, builds
// the console, the DOS services and the program's object, runs the main
// routine, and turns the ProgramEnd that every exit throws into the exit
// code, after partial files are removed and the terminal is handed back; a
// final screen that could not be written changes it. Then the line that says
// why a file could not be had goes to standard error, and last, with --list,
// the report of the files written to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/finds_report.h"
#include "app/host_words.h"
#include "app/program.h"
#include "app/program_exit.h"
#include "app/progress_line.h"
#include "console/console.h"

namespace {

// --version: standard output only, the terminal untouched.
int ShowVersion() {
  if (WriteAll(STDOUT_FILENO, VersionLine() + "\n")) return 0;
  std::fprintf(stderr, "ferrolan: cannot write the version: %s\n", std::strerror(errno));
  return DosCode::DiskWriteFault;
}

// A host word whose value is no number: said the way the host's tools say
// it, with the code of a bad parameter.
int RefuseHostWord(const std::string& word) {
  const std::string text = "ferrolan: " + word +
                           ": not an offset (decimal, or hexadecimal after 0x)\n"
                           "Try 'ferrolan --help' for more information.\n";
  (void)WriteAll(STDERR_FILENO, text);
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  const HostWords host = SortHostWords(std::vector<std::string>(argv + 1, argv + argc));
  if (host.version) return ShowVersion();
  if (!host.badWord.empty()) return RefuseHostWord(host.badWord);
  std::error_code ignored;
  // Where the shell stands, for the report's names of the outputs.
  const std::string startDir = std::filesystem::current_path(ignored).string();
  SystemClock clock;
  ConsoleParts parts = OpenConsole(clock);
  TextScreen screen(*parts.backend, *parts.keyboard, *parts.speaker, clock, parts.pausesWait);
  int code = 0;
  int dieOf = 0;
  std::string report;
  std::string reason;
  {
    DosServices dos(DefaultDriveTable(), host.dosWords, clock);
    Program program(screen, dos, clock,
                    {.keep = host.list, .convert = host.convert, .startAt = host.start});
    std::optional<ProgressLine> progress;
    if (ProgressLine::Wanted()) {
      progress.emplace(STDERR_FILENO, clock);
      // Over a panel, only while the terminal is too small for it.
      if (parts.panel) progress->StandInFor(*parts.backend);
      program.observers.Add(*progress);
    }
    try {
      RunExtraction(program);
    } catch (const ProgramEnd& end) {
      code = end.code;
      dieOf = end.dieOfSignal;
      ActOnProgramEnd(end, screen, dos);
      try {
        reason = ReasonLine(end, dos);
      } catch (const std::bad_alloc&) {
        reason.clear();  // the program's own text has said what failed
      }
    }
    // Gone before the final screen, which may follow on the same terminal.
    if (progress) progress->Erase();
    // Drawings that wait belong to the program's object: written before it goes.
    screen.CatchUp();
    // Only a run that opened its input has files to list, and one that a
    // signal ends goes without. Every file in the record is closed by now,
    // so what is read back is what was written.
    if (host.list && program.run.extract.input != NoFile && dieOf == 0) {
      const ReportPlace place{program.settings.outputRelative, startDir, host.convert,
                              program.run.extract.input, program.run.extract.inputSize};
      report = FindsReport(program.run.finds, dos, place);
      parts.backend->LeaveOutFinalText();
    }
  }
  const int outputError = screen.Finish();
  if (outputError != 0) code = ExitCodeAfterFailedOutput(code, outputError);
  // Below the program's text, where the shell's prompt comes after it.
  if (!reason.empty()) static_cast<void>(WriteAll(STDERR_FILENO, reason));
  if (dieOf != 0) DieOfSignal(dieOf);
  // --help: the help as /h shows it, then what it says of the host, below
  // it on standard output, and the exit code of GNU tools.
  if (host.longHelp && code == 2) {
    code = 0;
    if (!WriteAll(STDOUT_FILENO, HostHelpSection())) {
      code = ExitCodeAfterFailedOutput(code, errno, "the help");
    }
  }
  if (!report.empty() && !WriteAll(STDOUT_FILENO, report)) {
    code = ExitCodeAfterFailedOutput(code, errno, "the list of files written");
  }
  return code;
}
