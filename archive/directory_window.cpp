// Owns the window the directory readers read through (directory_window.h):
// every fetch is held to the input's size and to MaxDirectoryBytes in all.
#include "archive/directory_window.h"

#include <algorithm>
#include <cstring>

// Serves a request from the bytes already in the window when they cover it whole, and otherwise
// replaces the window with one read starting at offset, charged to the budget.
const uint8_t* Fetch(DirectoryReader& reader, uint64_t offset, size_t count, size_t ahead) {
  // Subtracting after the offset check keeps a huge offset plus count from wrapping round.
  if (count == 0 || offset > reader.inputSize || count > reader.inputSize - offset) return nullptr;
  if (offset >= reader.windowOffset) {
    const uint64_t into = offset - reader.windowOffset;
    if (into <= reader.window.size() && count <= reader.window.size() - into) {
      return reader.window.data() + into;
    }
  }
  if (count > reader.budgetLeft) {
    reader.outOfBudget = true;
    return nullptr;
  }
  uint64_t want = std::min<uint64_t>(std::max(count, ahead), reader.inputSize - offset);
  // Still at least count, which was held to both limits above.
  want = std::min(want, reader.budgetLeft);
  const size_t wanted = static_cast<size_t>(want);  // at most max(count, ahead)
  reader.budgetLeft -= wanted;
  reader.window.resize(wanted);
  reader.windowOffset = offset;
  const size_t got = std::min(reader.read(offset, reader.window.data(), wanted), wanted);
  // Dropping the unread tail keeps a later fetch from taking the zeros resize put there for input.
  reader.window.resize(got);
  return got < count ? nullptr : reader.window.data();
}

std::string_view FieldText(const uint8_t* field, size_t size) {
  const void* nul = std::memchr(field, 0, size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : size;
  return {reinterpret_cast<const char*>(field), length};
}
