// Test support: the test rig (test_support.h).
#include "tests/support/test_support.h"

#include <utility>

TestRig::TestRig(DriveTable drives, std::vector<std::string> words, HostCalls& calls,
                 const RunOptions& options) {
  // The program is built on *dos, so the services must exist first; both share the rig's one fake
  // clock.
  dos = std::make_unique<DosServices>(std::move(drives), std::move(words), clock, calls);
  program = std::make_unique<Program>(screen, *dos, clock, options);
}

void TestRig::FinishLikeMain(const ProgramEnd& end) {
  ActOnProgramEnd(end, screen, *dos);
}

std::string TestRig::Row(int row) const {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Rows count from 1. Matching uses the trimmed row, so text whose last blanks were trimmed off is
// not found, and empty text gives row 1.
int TestRig::RowHolding(const std::string& text) const {
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    if (Row(row).find(text) != std::string::npos) return row;
  }
  return -1;
}
