// Owns the drive selector: a one-line window of the 26 drive letters, in
// which the user moves a highlight over the drives that exist and picks one
// whose root can be read. Availability is probed once, with drive-only
// changes that never touch a medium; the medium is read only when a drive is
// chosen. On return the entry drive is current again and no drive's current
// directory has changed.
#include <array>
#include <string>

#include "console/key_codes.h"
#include "console/speaker_signals.h"
#include "picker/picker.h"

namespace {

constexpr int Letters = 26;

struct DriveSelector {
  std::array<bool, Letters> available{};
  int cursor = 0;  // always on an available letter
};

char LetterOf(int index) {
  return static_cast<char>('A' + index);
}

std::string DriveText(int index) {
  return std::string(1, LetterOf(index)) + ":";
}

int FirstAvailable(const DriveSelector& sel) {
  for (int i = 0; i < Letters; ++i) {
    if (sel.available[static_cast<size_t>(i)]) return i;
  }
  return sel.cursor;
}

int LastAvailable(const DriveSelector& sel) {
  for (int i = Letters - 1; i >= 0; --i) {
    if (sel.available[static_cast<size_t>(i)]) return i;
  }
  return sel.cursor;
}

// The next available letter in the given direction, going round from Z to A
// and from A to Z; the cursor itself when it is the only one.
int StepAvailable(const DriveSelector& sel, int step) {
  int i = sel.cursor;
  for (int n = 0; n < Letters; ++n) {
    i = (i + step + Letters) % Letters;
    if (sel.available[static_cast<size_t>(i)]) return i;
  }
  return sel.cursor;
}

void DrawLetters(Picker& p, const DriveSelector& sel, uint8_t normal, uint8_t unavailable,
                 uint8_t highlight) {
  TextScreen& screen = p.screen;
  // The line end in the one-row window scrolls it: row 25 is left blank in
  // the normal colours, wiping any message of the previous pass.
  screen.SetWindow(1, 25, 80, 25);
  SetScheme(p.screen, normal);
  screen.WriteLineEnd();

  screen.SetWindow(2, 11, 79, 13);
  screen.ClearWindow();
  auto writeLetter = [&](int i) {
    screen.MoveTo(3 * i + 1, 2);
    screen.WriteChar(' ');
    screen.WriteChar(static_cast<uint8_t>(LetterOf(i)));
    screen.WriteChar(' ');
  };
  for (int i = 0; i < Letters; ++i) {
    SetScheme(p.screen, sel.available[static_cast<size_t>(i)] ? normal : unavailable);
    writeLetter(i);
  }
  SetScheme(p.screen, highlight);
  writeLetter(sel.cursor);

  // The hardware cursor rests on a blank in hidden colours.
  SetHiddenColours(p.screen, normal);
  screen.MoveTo(1, 1);
  screen.WriteChar(' ');
  screen.WriteChar(8);
}

// Reads the root of the cursor's drive; 0 when it can be read, in which case
// the drive has its own current directory back (the root change moved it).
int TestDrive(Picker& p, const DriveSelector& sel) {
  const std::string remembered = p.dos.CurrentDir(sel.cursor + 1);
  const int code = p.dos.ChangeDir(DriveText(sel.cursor) + "\\");
  if (code != DosCode::Ok) return code;
  p.dos.ChangeDirOrStop(remembered, "SelectDrive");
  return DosCode::Ok;
}

void ReportUnreadable(Picker& p, int code, uint8_t highlight) {
  TextScreen& screen = p.screen;
  screen.SetWindow(1, 25, 80, 25);
  SetScheme(p.screen, highlight);
  // The line feed scrolls the one-row window, so row 25 is blanked in the
  // highlight colours before the text.
  if (code == DosCode::DriveNotReady) {
    screen.WriteText("\r\nRead error,");
  } else if (code == DosCode::ReadFault) {
    screen.WriteText("\r\nRead fault,");
  }
  screen.WriteText(" press any key..");
  Beep(p.screen);
  // One code only: the rest of an extended key waits for the next pass.
  p.screen.GetKey();
}

}  // namespace

std::string SelectDrive(Picker p, std::string_view title, uint8_t normalScheme,
                        uint8_t unavailableScheme, uint8_t highlightScheme, FrameStyle style) {
  DosServices& dos = p.dos;
  const std::string current = dos.CurrentDir(0);
  const std::string entryDrive = current.substr(0, current.find(':'));

  DriveSelector sel;
  bool onEntry = false;
  for (int i = 0; i < Letters; ++i) {
    sel.available[static_cast<size_t>(i)] = dos.ChangeDir(DriveText(i)) == DosCode::Ok;
    if (entryDrive.size() == 1 && LetterOf(i) == entryDrive[0]) {
      sel.cursor = i;
      onEntry = true;
    }
  }
  if (!onEntry || !sel.available[static_cast<size_t>(sel.cursor)]) sel.cursor = FirstAvailable(sel);

  DrawFrame(p.screen, std::string(title) + ":", 1, 10, 80, 14, normalScheme, style);

  for (;;) {
    DrawLetters(p, sel, normalScheme, unavailableScheme, highlightScheme);
    const int code = ReadPickerKey(p.screen);

    switch (code) {
      case KeyEnter: {
        const int result = TestDrive(p, sel);
        if (result != DosCode::Ok) {
          ReportUnreadable(p, result, highlightScheme);
          break;
        }
        dos.ChangeDirOrStop(entryDrive + ":", "SelectDrive");
        return DriveText(sel.cursor);
      }
      case KeyEscape:
        // The entry drive exists: selecting it again cannot fail.
        static_cast<void>(dos.ChangeDir(entryDrive + ":"));
        return entryDrive + ":";
      case ScanHome:
      case ScanUp:
      case ScanPgUp:
        sel.cursor = FirstAvailable(sel);
        break;
      case ScanLeft:
        sel.cursor = StepAvailable(sel, -1);
        break;
      case ScanRight:
        sel.cursor = StepAvailable(sel, 1);
        break;
      default:  // End, Down, PgDn
        sel.cursor = LastAvailable(sel);
        break;
    }
  }
}
