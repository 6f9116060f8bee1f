// Owns the process: it answers the host words that need no console, builds
// the console, the DOS services and the program's object, runs the main
// routine, and turns the ProgramEnd that every exit throws into the exit
// code, after partial files are removed and the terminal is handed back; a
// final screen that could not be written changes it. Then the line that says
// why a file could not be had goes to standard error, and last, with --list,
// the report of the files written to standard output.
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
#include "engine/finds_repair.h"

namespace {

// --version: standard output only, the terminal untouched.
int ShowVersion() {
  if (WriteAll(STDOUT_FILENO, VersionLine() + "\n")) return 0;
  std::fprintf(stderr, "ferrolan: cannot write the version: %s\n", std::strerror(errno));
  return DosCode::DiskWriteFault;
}

// A word that looks like a host word and is none, or a host word whose
// value cannot be taken: said the way the host's tools say it, with the
// code of a bad parameter, before anything is opened or written.
int RefuseHostWord(const std::string& why) {
  const std::string text = "ferrolan: " + why +
                           "\n"
                           "Try 'ferrolan --help' for more information.\n";
  (void)WriteAll(STDERR_FILENO, text);
  return 4;
}

// The exit of a program that a signal ends once the run is over: the
// code it would have had during the run, or, for SIGQUIT, its own death.
int EndedByLateSignal(int signal) {
  if (signal == SIGQUIT) DieOfSignal(signal);
  return ExitCodeOfSignal(signal);
}

// The report, to its end or until a signal that ends the program comes: a
// write that the signal interrupts, or cuts short, is not gone on with, so
// that however slowly standard output takes the report the program ends at
// once. False, with errno set, when it could not be written or a signal
// came first.
bool WriteReport(const std::string& report) {
  size_t done = 0;
  while (done < report.size()) {
    if (PendingEndingSignal() != 0) {
      errno = EINTR;
      return false;
    }
    const ssize_t n = ::write(STDOUT_FILENO, report.data() + done, report.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A run over several inputs that completed but passed over one it could
// not read ends with the code of an input not found.
constexpr int SkippedInputs = 8;

int main(int argc, char** argv) {
  const HostWords host = SortHostWords(std::vector<std::string>(argv + 1, argv + argc));
  if (host.version) return ShowVersion();
  if (!host.badWord.empty()) return RefuseHostWord(host.badWhy);
  std::error_code ignored;
  // Where the shell stands, for the report's names of the outputs.
  const std::string startDir = std::filesystem::current_path(ignored).string();
  SystemClock clock;
  ConsoleParts parts = OpenConsole(clock);
  TextScreen screen(*parts.backend, *parts.keyboard, *parts.speaker, clock, parts.pausesWait);
  int code = 0;
  int dieOf = 0;
  int endedBy = 0;     // the signal that ended the run
  int lateSignal = 0;  // one that came once the run had ended
  std::string report;
  std::string reason;
  {
    DosServices dos(DefaultDriveTable(), host.dosWords, clock);
    Program program(screen, dos, clock,
                    {.keep = host.list || host.repair,
                     .convert = host.convert,
                     .startAt = host.start,
                     .noClobber = host.noClobber,
                     .names = host.names,
                     .unpack = host.unpack});
    program.settings.recursive = host.recursive;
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
      endedBy = end.signal;
      ActOnProgramEnd(end, screen, dos);
      try {
        reason = ReasonLine(end, dos);
      } catch (const std::bad_alloc&) {
        reason.clear();  // the program's own text has said what failed
      }
    }
    // Each input passed over, said as a failure of a file is said.
    for (const HostFailure& failure : program.run.skipped) reason += FailureLine(failure);
    for (const HostFailure& hint : program.run.hints) reason += FailureLine(hint);
    if (!program.run.skipped.empty() && code == 0) code = SkippedInputs;
    // Gone before the final screen, which may follow on the same terminal.
    if (progress) progress->Erase();
    // Drawings that wait belong to the program's object: written before it goes.
    screen.CatchUp();
    // Only a run that opened its input has files to mend or list, and one
    // that a signal ends goes without; a run that failed mends nothing.
    // Every file in the record is closed by now, so what is read back is
    // what was written. A signal meanwhile ends the program there.
    if ((program.run.extract.input != NoFile || program.run.listed) && endedBy == 0 && dieOf == 0) {
      if (host.repair && code == 0) {
        RepairFinds(program.run.finds, dos, [] { return PendingEndingSignal() != 0; });
      }
      if (host.list && PendingEndingSignal() == 0) {
        ReportPlace place{program.settings.outputRelative, startDir, host.convert,
                          program.run.extract.input, program.run.extract.inputSize};
        place.terminal = isatty(STDOUT_FILENO) != 0;
        place.repair = host.repair;
        place.stop = [] { return PendingEndingSignal() != 0; };
        report = FindsReport(program.run.finds, dos, place);
        if (!report.empty()) parts.backend->LeaveOutFinalText();
      }
      lateSignal = PendingEndingSignal();
      if (lateSignal != 0) report.clear();
    }
  }
  const int outputError = screen.Finish();
  if (outputError != 0) code = ExitCodeAfterFailedOutput(code, outputError);
  // Below the program's text, where the shell's prompt comes after it.
  if (!reason.empty()) static_cast<void>(WriteAll(STDERR_FILENO, reason));
  if (dieOf != 0) DieOfSignal(dieOf);
  if (lateSignal != 0) return EndedByLateSignal(lateSignal);
  // --help: the help as /h shows it, then what it says of the host, below
  // it on standard output, and the exit code of GNU tools.
  if (host.longHelp && code == 2) {
    code = 0;
    if (!WriteAll(STDOUT_FILENO, HostHelpSection())) {
      code = ExitCodeAfterFailedOutput(code, errno, "the help");
    }
  }
  if (!report.empty() && !WriteReport(report)) {
    if (PendingEndingSignal() != 0) return EndedByLateSignal(PendingEndingSignal());
    code = ExitCodeAfterFailedOutput(code, errno, "the list of files written");
  }
  return code;
}
