// Owns the run driver: start-up, the set-up of the input, the block loop, the status line, the ESC
// poll and the closing line.
#include "app/context.h"

[[noreturn]] void RunExtraction(Context& c) {
  ExtractAll(c);
}
[[noreturn]] void ExtractAll(Context&) {
  DosServices::EndProgram(0);
}
void OpenInput(Context&) {}
void ReadBlock(Context&) {}
void ShowStatus(Context&) {}
bool PollEscape(Context&) {
  return false;
}
