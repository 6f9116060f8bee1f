// Owns the picker option: choosing the input in the drive selector and the
// file browser instead of naming it. The path the browser returns is taken
// as it stands (neither split nor tested). When it returns, the current
// drive and directory are the ones found at the start, and the chosen drive
// has its own directory back.
#include <string>

#include "cli/cli.h"

void PickInput(StartUp up, unsigned& index) {
  DosServices& dos = up.dos;
  RunSettings& run = up.settings;
  const std::string start = dos.CurrentDir(0);

  const std::string drive =
      SelectDrive({up.screen, dos, up.listing}, "Select input drive", 3, 5, 10, 1);
  dos.ChangeDirOrStop(drive, "PickInput");
  // The browser may leave the chosen drive in another directory (Esc keeps
  // the one shown); it gets its own back, so that a drive-relative path
  // later in the scan means what it meant before the picker.
  const std::string browsedFrom = dos.CurrentDir(0);

  run.inputPath =
      BrowseFile({up.screen, dos, up.listing}, "Select input file", "*.*", "", 20, 3, 7, 8, 9, 1);
  const size_t slash = run.inputPath.rfind('\\');
  run.inputName = run.inputPath.substr(slash == std::string::npos ? 0 : slash + 1, 12);

  // As parameter 1 the option is visited again next: a chosen file then ends
  // the scan, and after a cancel the picker opens once more.
  if (index == 1) index = 2;

  dos.ChangeDirOrStop(browsedFrom, "PickInput");
  dos.ChangeDirOrStop(start, "PickInput");
  up.screen.SetWindow(1, 1, 80, 25);
  up.screen.SetBackColour(0);
}
