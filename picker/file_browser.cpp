// Owns the file browser: a framed window of up to 3 columns of up to 21
// rows in which the user walks the directory tree of the current drive and
// picks a file. The frame is drawn once; every listing redraws the path line
// on row 25, the interior and the column separators; every key redraws the
// page. A page always shows whole entries from `first` to `last`, and every
// page change that follows the cursor keeps the page full.
#include <algorithm>
#include <string>

#include "console/key_codes.h"
#include "console/speaker_signals.h"
#include "picker/picker.h"

namespace {

constexpr int CellWidth = 24;  // name 12, blank, tag 9, blank, separator

struct Browser {
  int rows = 0;
  int columns = 0;
  int left = 0;
  int top = 0;
  std::string entryDir;
  std::string currentPath;     // the platform's own form after each listing
  std::string rememberedName;  // the directory left by the latest Enter on one
  int cursor = 0;
  int first = 0;
  int last = 0;
  int Page() const { return rows * columns; }
};

std::string WithName(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

// Base padded to 9 and extension to 3, so the extensions line up.
std::string NameField(const ListEntry& entry) {
  const std::string_view name = entry.name;
  if (entry.kind == UpDirEntry) return std::string(name) + std::string(12 - name.size(), ' ');
  const size_t dot = name.find('.');
  std::string base(name.substr(0, std::min(dot, name.size())));
  std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  base.resize(9, ' ');
  ext.resize(3, ' ');
  return base + ext;
}

std::string TagField(EntryKind kind) {
  switch (kind) {
    case UpDirEntry:
      return "\x11UP--DIR\x10";
    case SubDirEntry:
      return "\x10SUB-DIR\x11";
    default:
      return std::string(9, ' ');
  }
}

void ShowPathLine(Picker& p, const Browser& b) {
  TextScreen& screen = p.screen;
  screen.SetWindow(1, 25, 80, 25);
  SetScheme(p.screen, 18);
  screen.WriteText("\r\n");  // scrolls the one-row window: the row starts blank
  screen.WriteText(b.currentPath);
  screen.WriteChar('>');
  SetScheme(p.screen, 0);
  screen.WriteText(" [");
  screen.WriteNumber(p.listing.subDirCount);
  screen.WriteChar('/');
  screen.WriteNumber(p.listing.fileCount);
  screen.WriteChar(']');
}

void ClearInterior(Picker& p, const Browser& b, uint8_t dirScheme) {
  TextScreen& screen = p.screen;
  SetScheme(p.screen, dirScheme);
  screen.SetWindow(b.left + 1, b.top + 1, b.left + CellWidth * b.columns - 1, b.top + b.rows);
  screen.ClearWindow();
  for (int k = 1; k < b.columns; ++k) {
    for (int r = 1; r <= b.rows; ++r) {
      screen.MoveTo(CellWidth * k, r);
      screen.WriteChar(0xB3);
    }
  }
}

void ShowPage(Picker& p, const Browser& b, uint8_t dirScheme, uint8_t fileScheme,
              uint8_t cursorScheme) {
  TextScreen& screen = p.screen;
  const DirListing& list = p.listing;
  for (int i = b.first; i <= b.last; ++i) {
    const ListEntry& entry = list.entries[static_cast<size_t>(i)];
    const int n = i - b.first;
    const int k = n / b.rows;
    const int r = n % b.rows + 1;
    SetScheme(p.screen, entry.kind == FileEntry ? fileScheme : dirScheme);
    if (i == b.cursor) SetScheme(p.screen, cursorScheme);
    screen.MoveTo(CellWidth * k + 1, r);
    screen.WriteText(NameField(entry));
    SetScheme(p.screen, dirScheme);
    screen.MoveTo(CellWidth * k + 14, r);
    screen.WriteText(TagField(entry.kind));
  }
  // The hardware cursor rests on the blank after the first tag, in hidden colours.
  SetHiddenColours(p.screen, fileScheme);
  screen.MoveTo(23, 1);
  screen.WriteChar(' ');
  screen.MoveTo(23, 1);
}

// Moving back puts the cursor at the page's first cell, moving forward at
// its last one.
void PageBack(Browser& b, int total) {
  if (b.cursor < b.first) {
    b.first = b.cursor;
    b.last = std::min(b.cursor + b.Page() - 1, total - 1);
  }
}

void PageForward(Browser& b) {
  if (b.cursor > b.last) {
    b.last = b.cursor;
    b.first = std::max(b.last - (b.Page() - 1), 0);
  }
}

void MoveCursor(Browser& b, int code, int total) {
  if (total == 0) return;
  const int page = b.Page();
  switch (code) {
    case ScanHome:
      b.cursor = 0;
      b.first = 0;
      b.last = std::min(page, total) - 1;
      break;
    case ScanUp:
      if (b.cursor > 0) --b.cursor;
      if (b.cursor < b.first) {
        --b.first;
        --b.last;
      }
      break;
    case ScanPgUp:  // one page less one entry
      b.cursor = b.cursor < page ? 0 : b.cursor - (page - 1);
      PageBack(b, total);
      break;
    case ScanLeft:  // one list column
      b.cursor = b.cursor < b.rows ? 0 : b.cursor - b.rows;
      PageBack(b, total);
      break;
    case ScanRight:
      b.cursor = b.cursor + b.rows > total - 1 ? total - 1 : b.cursor + b.rows;
      PageForward(b);
      break;
    case ScanEnd:
      b.cursor = total - 1;
      b.last = total - 1;
      b.first = std::max(b.last - (page - 1), 0);
      break;
    case ScanDown:
      if (b.cursor < total - 1) ++b.cursor;
      if (b.cursor > b.last) {
        ++b.first;
        ++b.last;
      }
      break;
    case ScanPgDn:
      b.cursor = b.cursor + page > total - 1 ? total - 1 : b.cursor + page - 1;
      PageForward(b);
      break;
    default:
      break;
  }
}

// The way out when a directory cannot be searched: the message, the beep, one
// key, and the entry directory current again.
std::string ListingFailed(Picker& p, const Browser& b, int code, uint8_t cursorScheme) {
  TextScreen& screen = p.screen;
  screen.SetWindow(1, 25, 80, 25);
  SetScheme(p.screen, cursorScheme);
  if (code == DosCode::AccessDenied) {
    screen.WriteText("\r\nAccess denied,");
  } else if (code == DosCode::NoMoreFiles) {
    screen.WriteText("\r\nNo files,");
  }
  screen.WriteText(" press any key..");
  Beep(p.screen);
  screen.GetKey();
  p.dos.ChangeDirOrStop(b.entryDir, "BrowseFile");
  return {};
}

}  // namespace

std::string BrowseFile(Picker p, std::string_view title, std::string_view mask,
                       std::string_view cancelValue, uint8_t rows, uint8_t columns,
                       uint8_t dirScheme, uint8_t fileScheme, uint8_t cursorScheme,
                       FrameStyle style) {
  TextScreen& screen = p.screen;
  const DirListing& list = p.listing;
  Browser b;
  // At least one row and one column, so the page is never empty.
  b.rows = std::clamp<int>(rows, 1, 21);
  b.columns = std::clamp<int>(columns, 1, 3);
  // Centred, halves rounded up.
  b.left = (79 - CellWidth * b.columns + 1) / 2;
  b.top = (23 - b.rows + 1) / 2;
  DrawFrame(p.screen, std::string(title) + ": " + std::string(mask), static_cast<uint8_t>(b.left),
            static_cast<uint8_t>(b.top), static_cast<uint8_t>(b.left + CellWidth * b.columns),
            static_cast<uint8_t>(b.top + b.rows + 1), dirScheme, style);
  b.entryDir = p.dos.CurrentDir(0);
  b.currentPath = b.entryDir;
  screen.SetWindow(1, 25, 80, 25);
  SetScheme(p.screen, 0);
  screen.WriteText("\r\n");

  for (;;) {
    // A listing: at the start and after every Enter on a directory.
    p.dos.ChangeDirOrStop(b.currentPath, "BrowseFile");
    b.cursor = 0;
    const int code = BuildListing(p.dos, p.listing, mask);
    if (code != DosCode::Ok) return ListingFailed(p, b, code, cursorScheme);
    if (!b.rememberedName.empty()) {
      for (int i = list.specialCount; i < list.specialCount + list.subDirCount; ++i) {
        if (b.rememberedName == list.entries[static_cast<size_t>(i)].name) {
          b.cursor = i;
          break;
        }
      }
    }
    b.currentPath = p.dos.CurrentDir(0);
    ShowPathLine(p, b);
    ClearInterior(p, b, dirScheme);
    const int page = b.Page();
    b.last = page - 1;
    if (b.cursor > b.last) {
      b.first = b.cursor - (page - 1);
      b.last = b.cursor;
    } else {
      b.first = 0;
    }
    if (b.last >= list.total) b.last = list.total - 1;

    bool listAgain = false;
    while (!listAgain) {
      ShowPage(p, b, dirScheme, fileScheme, cursorScheme);
      const int key = ReadPickerKey(p.screen);
      if (key == KeyEscape) return std::string(cancelValue);
      if (key != KeyEnter) {
        MoveCursor(b, key, list.total);
        continue;
      }
      const ListEntry& entry = list.entries[static_cast<size_t>(b.cursor)];
      if (entry.kind == FileEntry) {
        p.dos.ChangeDirOrStop(b.entryDir, "BrowseFile");
        if (entry.name[0] == '\0') return {};  // an empty list
        return WithName(b.currentPath, entry.name);
      }
      // Into a subdirectory, or up: the platform resolves "..", and the
      // listing then takes the parent's own path.
      b.currentPath = WithName(b.currentPath, entry.name);
      const std::string shown = p.dos.CurrentDir(0);
      const size_t slash = shown.rfind('\\');
      b.rememberedName = slash == std::string::npos ? std::string() : shown.substr(slash + 1);
      listAgain = true;
    }
  }
}
