// Owns the file picker: colour schemes and framed, shadowed windows, the
// drive selector, the directory listing and the file browser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "dos/dos_services.h"

struct DirListing;

// What the drive selector and the file browser work with: the console, the
// DOS services and the listing the browser fills.
struct Picker {
  TextScreen& screen;
  DosServices& dos;
  DirListing& listing;
};

// --- Window primitives ---
struct SchemeColours {
  uint8_t text;
  uint8_t back;
};
constexpr int SchemeCount = 21;
extern const std::array<SchemeColours, SchemeCount> SchemeTable;
using FrameStyle = uint8_t;  // 1 raised, 2 double, any other single

void SetScheme(TextScreen& screen, uint8_t scheme);
void SetHiddenColours(TextScreen& screen, uint8_t scheme);
void DrawFrame(TextScreen& screen, std::string_view title, uint8_t left, uint8_t top, uint8_t right,
               uint8_t bottom, uint8_t scheme, FrameStyle style);
void DropShadow(TextScreen& screen, uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void WriteCentredTitle(TextScreen& screen, std::string_view title, uint8_t row);
// Waits for a key and reads codes until one the picker windows act on
// arrives (Enter, Esc, and the scan codes of key_codes.h); every other
// code, the 0 before an extended key included, is dropped, each judged alone.
int ReadPickerKey(TextScreen& screen);

// --- Drive selector: returns "D:" ---
std::string SelectDrive(Picker p, std::string_view title, uint8_t normalScheme,
                        uint8_t unavailableScheme, uint8_t highlightScheme, FrameStyle style);

// --- Directory listing ---
enum EntryKind : uint8_t { FileEntry = 0, SubDirEntry = 1, UpDirEntry = 2 };
constexpr int ListCapacity = 4097;
struct ListEntry {
  char name[13] = {};  // at most 12 characters, NUL-terminated
  EntryKind kind = FileEntry;
};
// One fixed block for the whole capacity; nothing is allocated per entry.
struct DirListing {
  std::array<ListEntry, ListCapacity> entries{};
  int specialCount = 0;  // 1 when entries[0] is ".."
  int subDirCount = 0;
  int fileCount = 0;
  int total = 0;
};
// 0 with the listing filled, or the search's code (5, 18, ...).
[[nodiscard]] int BuildListing(DosServices& dos, DirListing& list, std::string_view mask);
uint8_t LowerCaseChar(uint8_t ch);

// --- File browser ---
std::string BrowseFile(Picker p, std::string_view title, std::string_view mask,
                       std::string_view cancelValue, uint8_t rows, uint8_t columns,
                       uint8_t dirScheme, uint8_t fileScheme, uint8_t cursorScheme,
                       FrameStyle style);
