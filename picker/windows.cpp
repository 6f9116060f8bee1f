// Owns the colour schemes, frames, shadows and centred titles of the picker
// windows. Every operation works on the console's state (active window,
// colours, cursor) and leaves it changed: nothing is saved or restored, so a
// caller sets its own window and colours afterwards.
#include <algorithm>
#include <string>

#include "console/key_codes.h"
#include "console/text_screen.h"
#include "picker/picker.h"

const std::array<SchemeColours, SchemeCount> SchemeTable{{
    {7, 0},   // 0 light grey on black
    {1, 0},   // 1 blue on black
    {2, 0},   // 2 green on black
    {3, 0},   // 3 cyan on black
    {4, 0},   // 4 red on black
    {6, 0},   // 5 brown on black
    {0, 1},   // 6 black on blue
    {11, 1},  // 7 light cyan on blue
    {7, 1},   // 8 light grey on blue
    {0, 2},   // 9 black on green
    {0, 3},   // 10 black on cyan
    {1, 3},   // 11 blue on cyan
    {7, 4},   // 12 light grey on red
    {0, 7},   // 13 black on light grey
    {1, 7},   // 14 blue on light grey
    {4, 7},   // 15 red on light grey
    {8, 0},   // 16 dark grey on black
    {14, 0},  // 17 yellow on black
    {15, 0},  // 18 white on black
    {15, 3},  // 19 white on cyan
    {15, 4},  // 20 white on red
}};

namespace {

constexpr size_t TitleLimit = 76;

struct BorderChars {
  uint8_t topLeft, topRight, bottomLeft, bottomRight, left, right, top, bottom;
};

BorderChars BorderOf(FrameStyle style) {
  switch (style) {
    case 1:  // raised: single lines top and left, double lines bottom and right
      return {0xDA, 0xB7, 0xD4, 0xBC, 0xB3, 0xBA, 0xC4, 0xCD};
    case 2:
      return {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xBA, 0xCD, 0xCD};
    default:
      return {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xB3, 0xC4, 0xC4};
  }
}

// The shadow in whole numbers, so that a frame at the right edge can ask for
// columns beyond 80 and have them cut away.
void Shadow(TextScreen& screen, int left, int top, int right, int bottom) {
  right = std::min(right, TextScreen::Columns);
  screen.SetTextColour(8);
  screen.SetBackColour(0);
  // A rectangle wholly beyond column 80, or one without a row below it, is
  // left alone: moves would otherwise land in whatever window was active.
  if (left < 1 || left > right || top < 1 || top > bottom || bottom + 1 > TextScreen::Rows) {
    return;
  }
  // One row taller than the rectangle: the write into its last cell moves the
  // cursor onto the extra row instead of scrolling the window.
  screen.SetWindow(left, top, right, bottom + 1);
  for (int row = 1; row <= bottom - top + 1; ++row) {
    for (int column = 1; column <= right - left + 1; ++column) {
      screen.MoveTo(column, row);
      screen.WriteChar(screen.ReadScreenChar());
    }
  }
}

}  // namespace

void SetScheme(TextScreen& screen, uint8_t scheme) {
  if (scheme >= SchemeCount) return;
  screen.SetTextColour(SchemeTable[scheme].text);
  screen.SetBackColour(SchemeTable[scheme].back);
}

void SetHiddenColours(TextScreen& screen, uint8_t scheme) {
  if (scheme >= SchemeCount) return;
  screen.SetTextColour(SchemeTable[scheme].back);
  screen.SetBackColour(SchemeTable[scheme].back);
}

void DropShadow(TextScreen& screen, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  Shadow(screen, left, top, right, bottom);
}

void WriteCentredTitle(TextScreen& screen, std::string_view title, uint8_t row) {
  const int width = screen.WinRight() - screen.WinLeft() + 1;
  // The cut keeps a blank and a corner free on either side of the title.
  const size_t room = static_cast<size_t>(std::max(width - 4, 0));
  if (title.size() >= room) title = title.substr(0, room);
  std::string text(1, ' ');
  text.append(title);
  text.push_back(' ');
  if (text.size() > TitleLimit) text.resize(TitleLimit);
  const int length = static_cast<int>(text.size());
  const int column = (width + 1 - length + 1) / 2;  // rounded up
  screen.MoveTo(column, row);
  screen.WriteText(text);
}

void DrawFrame(TextScreen& screen, std::string_view title, uint8_t left, uint8_t top, uint8_t right,
               uint8_t bottom, uint8_t scheme, FrameStyle style) {
  title = title.substr(0, std::min(title.size(), TitleLimit));
  const int w = right - left;
  const int h = bottom - top;

  SetScheme(screen, 0);
  Shadow(screen, left + 2, bottom + 1, right + 2, bottom + 1);
  Shadow(screen, right + 1, top + 1, right + 2, bottom + 1);

  SetScheme(screen, scheme);
  screen.SetWindow(left, top, right, bottom);
  const BorderChars border = BorderOf(style);
  screen.ClearWindow();

  // Writing into the window's bottom-right cell would scroll it, so the
  // corner goes one row higher and an inserted top line pushes it down.
  screen.MoveTo(w + 1, h);
  screen.WriteChar(border.bottomRight);
  screen.MoveTo(1, 1);
  screen.InsertLine();

  screen.MoveTo(1, 1);
  screen.WriteChar(border.topLeft);
  screen.MoveTo(w + 1, 1);
  screen.WriteChar(border.topRight);
  screen.MoveTo(1, h + 1);
  screen.WriteChar(border.bottomLeft);
  for (int row = 2; row <= h; ++row) {
    screen.MoveTo(1, row);
    screen.WriteChar(border.left);
    screen.MoveTo(w + 1, row);
    screen.WriteChar(border.right);
  }
  for (int column = 2; column <= w; ++column) {
    screen.MoveTo(column, 1);
    screen.WriteChar(border.top);
    screen.MoveTo(column, h + 1);
    screen.WriteChar(border.bottom);
  }
  WriteCentredTitle(screen, title, 1);

  // The interior's blanks carry a text colour equal to their background, so
  // the hardware cursor vanishes on any of them.
  SetHiddenColours(screen, scheme);
  screen.SetWindow(left + 1, top + 1, right - 1, bottom - 1);
  screen.ClearWindow();
  SetScheme(screen, scheme);
}

int ReadPickerKey(TextScreen& screen) {
  for (;;) {
    const int code = screen.GetKey();
    switch (code) {
      case KeyEnter:
      case KeyEscape:
      case ScanHome:
      case ScanUp:
      case ScanPgUp:
      case ScanLeft:
      case ScanRight:
      case ScanEnd:
      case ScanDown:
      case ScanPgDn:
        return code;
      default:
        break;
    }
  }
}
