// Owns the reading of a WAD's lump directory (directory_readers.h).
#include <cstring>

#include "archive/directory_readers.h"
#include "archive/directory_window.h"
#include "archive/member_names.h"
#include "formats/byte_order.h"

namespace {

constexpr size_t WadEntryBytes = 16;

}  // namespace

// A WAD whose directory does not fit in the input is taken for no WAD: the
// same four letters begin other files. An entry whose lump lies outside the
// input is left out and the rest are kept: such entries are found in real
// WADs, among markers whose position means nothing.
bool ReadWad(DirectoryReader& reader, ArchiveDirectory& directory) {
  const uint8_t* header = Fetch(reader, 0, 12);
  if (header == nullptr) return false;
  if (std::memcmp(header, "IWAD", 4) != 0 && std::memcmp(header, "PWAD", 4) != 0) return false;
  const uint64_t count = Le32(header + 4);
  const uint64_t table = Le32(header + 8);
  if (count > MaxArchiveMembers || table > reader.inputSize ||
      count > (reader.inputSize - table) / WadEntryBytes) {
    return false;
  }
  directory.kind = "wad";
  directory.members.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = Fetch(reader, table + i * WadEntryBytes, WadEntryBytes, 64 << 10);
    if (entry == nullptr) break;
    const uint64_t position = Le32(entry);
    const uint64_t size = Le32(entry + 4);
    if (position > reader.inputSize || size > reader.inputSize - position) continue;
    AddMember(directory, position, size, FieldText(entry + 8, 8));
  }
  return true;
}
