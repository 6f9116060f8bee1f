// Owns the directory listing behind the file browser, and lower-casing for
// display. A listing is the current directory as one list in the fixed block
// of the listing: the way up (except at a root), the subdirectories in capitals,
// then the files that match the mask in lower case, each group sorted by its
// name's character codes. The two groups never mix, and the parent entry
// never moves.
#include <algorithm>
#include <string>

#include "picker/picker.h"

namespace {

// Ordinary files and directories; hidden, system and label entries stay out.
constexpr uint8_t SearchAttr = DosAttr::Directory | DosAttr::Archive;

// Only a plain directory, or a read-only one, counts as a subdirectory; a
// directory entry with any other bit set is listed among the files.
bool IsPlainDirectory(uint8_t attr) {
  return attr == DosAttr::Directory || attr == (DosAttr::Directory | DosAttr::ReadOnly);
}

void Store(ListEntry& entry, std::string_view name, EntryKind kind, bool lower) {
  const size_t length = std::min(name.size(), sizeof entry.name - 1);
  for (size_t i = 0; i < length; ++i) {
    const auto ch = static_cast<uint8_t>(name[i]);
    entry.name[i] = static_cast<char>(lower ? LowerCaseChar(ch) : ch);
  }
  entry.name[length] = '\0';
  entry.kind = kind;
}

// By character codes, byte by byte; a name that begins a longer one comes first.
bool NameGreater(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto x = static_cast<uint8_t>(*a);
    const auto y = static_cast<uint8_t>(*b);
    if (x != y) return x > y;
    if (x == 0) return false;
  }
}

// Each entry moves down only past entries of its own kind, so subdirectories
// are sorted among themselves and files among themselves.
void SortGroups(DirListing& list) {
  for (int i = list.specialCount + 1; i < list.total; ++i) {
    const ListEntry taken = list.entries[static_cast<size_t>(i)];
    int j = i;
    while (j > list.specialCount) {
      const ListEntry& before = list.entries[static_cast<size_t>(j - 1)];
      if (before.kind != taken.kind || !NameGreater(before.name, taken.name)) break;
      list.entries[static_cast<size_t>(j)] = before;
      --j;
    }
    list.entries[static_cast<size_t>(j)] = taken;
  }
}

}  // namespace

uint8_t LowerCaseChar(uint8_t ch) {
  if (ch >= 0x41 && ch <= 0x5A) return static_cast<uint8_t>(ch + 0x20);
  // The capitals of code page 866: 0x80-0x8F to 0xA0-0xAF, 0x90-0x9F to 0xE0-0xEF.
  if (ch >= 0x80 && ch <= 0x8F) return static_cast<uint8_t>(ch + 0x20);
  if (ch >= 0x90 && ch <= 0x9F) return static_cast<uint8_t>(ch + 0x50);
  return ch;
}

int BuildListing(DosServices& dos, DirListing& list, std::string_view mask) {
  SearchRec rec;
  int code = dos.FindFirst("*.*", SearchAttr, rec);
  if (code != DosCode::Ok) return code;

  list.entries.fill(ListEntry{});
  list.specialCount = 0;
  list.subDirCount = 0;
  list.fileCount = 0;
  int next = 0;

  const std::string current = dos.CurrentDir(0);
  const size_t colon = current.find(':');
  const std::string_view afterColon = colon == std::string::npos
                                          ? std::string_view(current)
                                          : std::string_view(current).substr(colon + 1);
  if (afterColon != "\\") {
    Store(list.entries[0], "..", UpDirEntry, false);
    list.specialCount = 1;
    next = 1;
  }

  // Subdirectories, from the search already begun.
  while (code == DosCode::Ok && next < ListCapacity) {
    if (IsPlainDirectory(rec.attr) && rec.name != "." && rec.name != "..") {
      Store(list.entries[static_cast<size_t>(next++)], rec.name, SubDirEntry, false);
      ++list.subDirCount;
    }
    if (next == ListCapacity) break;
    code = dos.FindNext(rec);
  }

  // Files, from a search of their own with the mask; a failing one lists none.
  if (next < ListCapacity) {
    code = dos.FindFirst(mask, SearchAttr, rec);
    while (code == DosCode::Ok && next < ListCapacity) {
      if (!IsPlainDirectory(rec.attr)) {
        Store(list.entries[static_cast<size_t>(next++)], rec.name, FileEntry, true);
        ++list.fileCount;
      }
      if (next == ListCapacity) break;
      code = dos.FindNext(rec);
    }
  }

  list.total = next;
  SortGroups(list);
  return DosCode::Ok;
}
