// Owns what the readers of an archive directory share (archive_members.h):
// the bounded window through which they read the input, and the text of a
// fixed-size name field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/archive_members.h"

// What the readers of one input share: the window of bytes last read and
// the bytes the directory may still read.
struct DirectoryReader {
  DirectoryReader(const ReadInputAt& input, uint64_t size) : read(input), inputSize(size) {}
  const ReadInputAt& read;
  uint64_t inputSize = 0;
  uint64_t budgetLeft = MaxDirectoryBytes;
  bool outOfBudget = false;  // a fetch was refused for the budget
  std::vector<uint8_t> window;
  uint64_t windowOffset = 0;
};

// The count bytes at offset, reading at least ahead bytes from there where
// the input and the budget have them, so that the next fetches find their
// bytes in the window. nullptr when the bytes lie past the end of the input,
// the budget cannot pay for them or the read comes short. The bytes stay
// valid until the next fetch.
const uint8_t* Fetch(DirectoryReader& reader, uint64_t offset, size_t count, size_t ahead = 0);

// The bytes of a fixed-size field up to its first NUL.
std::string_view FieldText(const uint8_t* field, size_t size);
