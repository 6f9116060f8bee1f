// Owns the reading of a tar's member headers (directory_readers.h): ustar,
// GNU (long names, sparse members) and pax (path, size).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "archive/directory_readers.h"
#include "archive/directory_window.h"
#include "archive/member_names.h"

namespace {

constexpr size_t TarBlock = 512;
// Longer GNU long names and pax headers are passed over unread.
constexpr uint64_t MaxTarLongName = 64 << 10;
constexpr uint64_t MaxTarPaxHeader = 1 << 20;

// An octal number field: leading blanks, at least one digit, then the end
// of the field, a NUL or a blank.
bool ParseOctal(const uint8_t* field, size_t size, uint64_t& value) {
  size_t at = 0;
  while (at < size && field[at] == ' ') ++at;
  value = 0;
  size_t digits = 0;
  for (; at < size && field[at] >= '0' && field[at] <= '7'; ++at, ++digits) {
    if (value >> 60 != 0) return false;
    value = value << 3 | static_cast<uint64_t>(field[at] - '0');
  }
  return digits > 0 && (at == size || field[at] == 0 || field[at] == ' ');
}

// The size field, in octal or in GNU's base-256 (top bit set, big-endian);
// a negative size is no size.
bool ParseTarSize(const uint8_t* field, uint64_t& value) {
  if ((field[0] & 0x80) == 0) return ParseOctal(field, 12, value);
  if (field[0] != 0x80 || field[1] != 0 || field[2] != 0 || field[3] != 0) return false;
  value = 0;
  for (size_t i = 4; i < 12; ++i) value = value << 8 | field[i];
  return true;
}

// The header's checksum: the sum of its bytes with the checksum field taken
// as blanks, as unsigned bytes or, as some old writers summed them, signed.
bool TarChecksumHolds(const uint8_t* header) {
  uint64_t stored = 0;
  if (!ParseOctal(header + 148, 8, stored)) return false;
  const auto sum = [&](auto byteValue) {
    int64_t total = 8 * byteValue(' ');
    for (size_t i = 0; i < TarBlock; ++i) {
      if (i < 148 || i >= 156) total += byteValue(header[i]);
    }
    return total;
  };
  const auto asUnsigned = [](uint8_t b) { return static_cast<int64_t>(b); };
  const auto asSigned = [](uint8_t b) { return static_cast<int64_t>(static_cast<int8_t>(b)); };
  const auto wanted = static_cast<int64_t>(stored);
  return sum(asUnsigned) == wanted || sum(asSigned) == wanted;
}

bool AllZero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// What the extended headers before a member said of it.
struct TarPending {
  std::string longName;  // GNU 'L'
  std::string paxPath;   // pax "path", or "GNU.sparse.name" of a sparse file
  bool hasPaxSize = false;
  uint64_t paxSize = 0;
};

// The records of a pax extended header ("LENGTH key=value\n"); a damaged
// record ends the reading of the header, keeping what came before it.
void ParsePax(std::string_view records, TarPending& pending) {
  while (!records.empty()) {
    uint64_t length = 0;
    size_t at = 0;
    while (at < records.size() && records[at] >= '0' && records[at] <= '9' && length < (1 << 30)) {
      length = length * 10 + static_cast<uint64_t>(records[at] - '0');
      ++at;
    }
    if (at == 0 || at >= records.size() || records[at] != ' ' || length <= at + 1 ||
        length > records.size() || records[static_cast<size_t>(length) - 1] != '\n') {
      return;
    }
    const std::string_view record = records.substr(at + 1, static_cast<size_t>(length) - at - 2);
    records.remove_prefix(static_cast<size_t>(length));
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1);
    if (key == "path" || key == "GNU.sparse.name") {
      if (key == "GNU.sparse.name" || pending.paxPath.empty()) pending.paxPath = value;
    } else if (key == "size") {
      uint64_t size = 0;
      bool digits = !value.empty() && value.size() <= 19;
      for (const char c : value) {
        digits = digits && c >= '0' && c <= '9';
        size = size * 10 + static_cast<uint64_t>(c - '0');
      }
      if (digits) {
        pending.hasPaxSize = true;
        pending.paxSize = size;
      }
    }
  }
}

// Links, devices, directories and pipes: no data follows their header,
// whatever their size field says (for a directory, some writers give there
// the size of its listing). Then the types that are no member of their own.
bool TarTypeHasNoData(uint8_t type) {
  return type >= '1' && type <= '6';
}
bool TarTypeIsMember(uint8_t type) {
  return std::memchr("123456LKxgXDVN", type, 14) == nullptr;
}

// Old GNU sparse members may be followed by extension blocks of their map
// before their data, each saying whether another follows; returns where the
// data begins, or 0 when the blocks cannot be read.
uint64_t SkipGnuSparseExtensions(DirectoryReader& reader, uint64_t dataAt, bool extended) {
  while (extended) {
    const uint8_t* block = Fetch(reader, dataAt, TarBlock);
    if (block == nullptr) return 0;
    extended = block[504] != 0;
    dataAt += TarBlock;
  }
  return dataAt;
}

}  // namespace

// Members are read until the end-of-archive zero block, a header whose
// checksum fails or a header the input does not hold whole; a member whose
// data the input cuts short is kept as far as the input goes. The first
// header must hold for the input to be a tar at all.
bool ReadTar(DirectoryReader& reader, ArchiveDirectory& directory) {
  TarPending pending;
  uint64_t at = 0;
  std::array<uint8_t, TarBlock> header{};
  for (;;) {
    if (directory.members.size() >= MaxArchiveMembers) {
      directory.notRead = "the directory is read for 1000000 members at most";
      break;
    }
    const uint8_t* block = Fetch(reader, at, TarBlock);
    if (block == nullptr && reader.outOfBudget) {
      directory.notRead = "the directory is read for 128 MiB at most";
      break;
    }
    if (block == nullptr || AllZero(block, TarBlock) || !TarChecksumHolds(block)) break;
    std::memcpy(header.data(), block, TarBlock);
    directory.kind = "tar";
    uint64_t size = 0;
    if (!ParseTarSize(header.data() + 124, size)) break;
    const uint8_t type = header[156];
    const bool member = TarTypeIsMember(type);
    if (member && pending.hasPaxSize) size = pending.paxSize;
    if (TarTypeHasNoData(type)) size = 0;
    const bool gnu = std::memcmp(header.data() + 257, "ustar  ", 8) == 0;
    uint64_t dataAt = at + TarBlock;
    if (type == 'S' && gnu) {
      dataAt = SkipGnuSparseExtensions(reader, dataAt, header[482] != 0);
      if (dataAt == 0) break;
    }
    const uint64_t inputLeft = reader.inputSize - dataAt;
    if (type == 'L' || type == 'x') {
      if (size > inputLeft) break;
      const uint64_t most = type == 'L' ? MaxTarLongName : MaxTarPaxHeader;
      const size_t count = size <= most ? static_cast<size_t>(size) : 0;
      const uint8_t* data = Fetch(reader, dataAt, count);
      const std::string_view text = data ? FieldText(data, count) : std::string_view();
      if (type == 'L') {
        pending.longName = text;
      } else if (data) {
        ParsePax(std::string_view(reinterpret_cast<const char*>(data), count), pending);
      }
    } else if (member) {
      std::string name;
      if (!pending.paxPath.empty()) {
        name = pending.paxPath;
      } else if (!pending.longName.empty()) {
        name = pending.longName;
      } else {
        const bool ustar = std::memcmp(header.data() + 257, "ustar", 6) == 0;
        const std::string_view prefix = ustar ? FieldText(header.data() + 345, 155) : "";
        if (!prefix.empty()) (name = prefix) += '/';
        name += FieldText(header.data(), 100);
      }
      AddMember(directory, dataAt, std::min(size, inputLeft), name);
      pending = {};
    } else if (type != 'K' && type != 'g') {
      pending = {};
    }
    const uint64_t padding = (TarBlock - size % TarBlock) % TarBlock;
    if (size > inputLeft || padding > inputLeft - size) break;
    at = dataAt + size + padding;
  }
  if (directory.notRead != nullptr) directory.notReadFrom = at;
  return directory.kind[0] != 0;
}
