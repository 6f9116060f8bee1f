// Owns the readers of the three directories (archive_members.h): the WAD
// lump directory, the tar member headers, the zip central directory, the
// window they read the input through and the cleaning of member names.
//
// The input is tried as a WAD, then as a tar, then as a zip: the first two
// are known by their first bytes, a zip only by a record near its end, which
// a WAD or a tar can hold inside a member of its own.
#include "archive/archive_members.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/byte_order.h"

namespace {

// What the readers of one input share: the window of bytes last read and
// the bytes the directory may still read.
struct DirectoryReader {
  DirectoryReader(const ReadInputAt& input, uint64_t size) : read(input), inputSize(size) {}
  const ReadInputAt& read;
  uint64_t inputSize = 0;
  uint64_t budgetLeft = MaxDirectoryBytes;
  std::vector<uint8_t> window;
  uint64_t windowOffset = 0;
};

// The count bytes at offset, reading at least ahead bytes from there where
// the input and the budget have them, so that the next fetches find their
// bytes in the window. nullptr when the bytes lie past the end of the input,
// the budget cannot pay for them or the read comes short. The bytes stay
// valid until the next fetch.
const uint8_t* Fetch(DirectoryReader& reader, uint64_t offset, size_t count, size_t ahead = 0) {
  if (count == 0 || offset > reader.inputSize || count > reader.inputSize - offset) return nullptr;
  if (offset >= reader.windowOffset) {
    const uint64_t into = offset - reader.windowOffset;
    if (into <= reader.window.size() && count <= reader.window.size() - into) {
      return reader.window.data() + into;
    }
  }
  if (count > reader.budgetLeft) return nullptr;
  uint64_t want = std::min<uint64_t>(std::max(count, ahead), reader.inputSize - offset);
  want = std::min(want, reader.budgetLeft);
  const size_t wanted = static_cast<size_t>(want);  // at most max(count, ahead)
  reader.budgetLeft -= wanted;
  reader.window.resize(wanted);
  reader.windowOffset = offset;
  const size_t got = std::min(reader.read(offset, reader.window.data(), wanted), wanted);
  reader.window.resize(got);
  return got < count ? nullptr : reader.window.data();
}

// The bytes of a fixed-size field up to its first NUL.
std::string_view FieldText(const uint8_t* field, size_t size) {
  const void* nul = std::memchr(field, 0, size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : size;
  return {reinterpret_cast<const char*>(field), length};
}

// The length of the valid UTF-8 sequence at text[at] (whose first byte is
// 0x80 or above), or 0 when it is not one: overlong forms, surrogates and
// code points past U+10FFFF are not.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A name as the report can carry it (archive_members.h): the C1 controls
// (U+0080 to U+009F) and the line and paragraph separators (U+2028, U+2029)
// go with the C0 ones, since a terminal or a reader of lines acts on them
// too.
std::string CleanName(std::string_view raw) {
  std::string name;
  name.reserve(std::min(raw.size(), MaxMemberNameBytes));
  size_t at = 0;
  while (at < raw.size()) {
    const auto lead = static_cast<uint8_t>(raw[at]);
    size_t length = 1;
    bool control = lead < 0x20 || lead == 0x7F;
    if (lead >= 0x80) {
      length = Utf8SequenceLength(raw, at);
      const auto second = length > 1 ? static_cast<uint8_t>(raw[at + 1]) : 0;
      const auto third = length > 2 ? static_cast<uint8_t>(raw[at + 2]) : 0;
      control = length == 0 || (lead == 0xC2 && second <= 0x9F) ||
                (lead == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9));
      if (length == 0) length = 1;
    }
    if (name.size() + (control ? 1 : length) > MaxMemberNameBytes) break;
    if (control) {
      name += '?';
    } else {
      name.append(raw.substr(at, length));
    }
    at += length;
  }
  return name;
}

// A member found in a directory, before it is sorted; raw is its name as the
// directory holds it.
void AddMember(ArchiveDirectory& directory, uint64_t offset, uint64_t length,
               std::string_view raw) {
  if (length == 0 || raw.empty() || directory.members.size() >= MaxArchiveMembers) return;
  directory.members.push_back({offset, length, CleanName(raw)});
}

// --- WAD ---

constexpr size_t WadEntryBytes = 16;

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

// --- tar ---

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

// Members are read until the end-of-archive zero block, a header whose
// checksum fails or a header the input does not hold whole; a member whose
// data the input cuts short is kept as far as the input goes. The first
// header must hold for the input to be a tar at all.
bool ReadTar(DirectoryReader& reader, ArchiveDirectory& directory) {
  TarPending pending;
  uint64_t at = 0;
  std::array<uint8_t, TarBlock> header{};
  while (directory.members.size() < MaxArchiveMembers) {
    const uint8_t* block = Fetch(reader, at, TarBlock);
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
  return directory.kind[0] != 0;
}

// --- zip ---

constexpr uint32_t ZipEndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t ZipCentralSignature = 0x02014B50;
constexpr uint32_t ZipLocalSignature = 0x04034B50;
constexpr size_t ZipEndBytes = 22;
constexpr size_t ZipCommentMost = 65535;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t Zip64EndBytes = 56;
constexpr size_t ZipCentralBytes = 46;
constexpr size_t ZipLocalBytes = 30;

// Where the central directory stands, as the end records tell it.
struct ZipEnd {
  uint64_t entries = 0;
  uint64_t centralSize = 0;
  uint64_t centralOffset = 0;
  uint64_t centralEnd = 0;  // where the end records begin: the directory ends there
};

// The Zip64 end record that the locator just before the end record at
// endAt points to, if there is one; it may stand where the locator says or,
// in an archive behind other bytes, right before the locator.
bool ReadZip64End(DirectoryReader& reader, uint64_t endAt, ZipEnd& end) {
  if (endAt < Zip64LocatorBytes + Zip64EndBytes) return false;
  const uint64_t locatorAt = endAt - Zip64LocatorBytes;
  const uint8_t* locator = Fetch(reader, locatorAt, Zip64LocatorBytes);
  if (locator == nullptr || Le32(locator) != Zip64LocatorSignature || Le32(locator + 4) != 0) {
    return false;
  }
  const uint64_t stated = Le64(locator + 8);
  for (const uint64_t recordAt : {stated, locatorAt - Zip64EndBytes}) {
    if (recordAt > locatorAt - Zip64EndBytes) continue;
    const uint8_t* record = Fetch(reader, recordAt, Zip64EndBytes);
    if (record == nullptr || Le32(record) != Zip64EndSignature) continue;
    if (Le32(record + 16) != 0 || Le32(record + 20) != 0) return false;
    end.entries = Le64(record + 32);
    end.centralSize = Le64(record + 40);
    end.centralOffset = Le64(record + 48);
    end.centralEnd = recordAt;
    return true;
  }
  return false;
}

// A stored member of the central directory, before its local header is read.
struct ZipStored {
  uint64_t localAt = 0;
  uint64_t length = 0;
  std::string rawName;
};

// The sizes and offset that the central entry's Zip64 extra field holds in
// place of those of its fixed part that are all ones.
void ApplyZip64Extra(const uint8_t* extra, size_t extraSize, uint64_t& uncompressed,
                     uint64_t& compressed, uint64_t& localAt, uint32_t& disk) {
  size_t at = 0;
  while (extraSize - at >= 4) {
    const uint16_t id = Le16(extra + at);
    const size_t size = Le16(extra + at + 2);
    at += 4;
    if (size > extraSize - at) return;
    if (id == 0x0001) {
      const uint8_t* field = extra + at;
      size_t left = size;
      for (uint64_t* value : {&uncompressed, &compressed, &localAt}) {
        if (*value != 0xFFFFFFFF) continue;
        if (left < 8) return;
        *value = Le64(field);
        field += 8;
        left -= 8;
      }
      if (disk == 0xFFFF && left >= 4) disk = Le32(field);
      return;
    }
    at += size;
  }
}

// Reads the central directory that begins at start; false when no central
// entry begins there. Entries are read until the count or the directory's
// size runs out, or a damaged one; each stored member's local header is
// read after them, so that the directory is read in order.
bool ReadZipCentral(DirectoryReader& reader, const ZipEnd& end, uint64_t start, uint64_t shift,
                    ArchiveDirectory& directory) {
  const uint64_t stop = start + end.centralSize;
  std::vector<ZipStored> stored;
  uint64_t at = start;
  for (uint64_t i = 0; i < end.entries && i < MaxArchiveMembers; ++i) {
    if (stop - at < ZipCentralBytes) break;
    const uint8_t* entry = Fetch(reader, at, ZipCentralBytes, 64 << 10);
    if (entry == nullptr || Le32(entry) != ZipCentralSignature) break;
    const size_t nameSize = Le16(entry + 28);
    const size_t extraSize = Le16(entry + 30);
    const uint64_t entrySize = ZipCentralBytes + nameSize + extraSize + Le16(entry + 32);
    if (entrySize > stop - at) break;
    const uint16_t flags = Le16(entry + 8);
    const uint16_t method = Le16(entry + 10);
    uint64_t compressed = Le32(entry + 20);
    uint64_t uncompressed = Le32(entry + 24);
    uint32_t disk = Le16(entry + 34);
    uint64_t localAt = Le32(entry + 42);
    entry = Fetch(reader, at, ZipCentralBytes + nameSize + extraSize, 64 << 10);
    if (entry == nullptr) break;
    // Encrypted bytes hold no music as they stand.
    if (method == 0 && (flags & 1) == 0) {
      ApplyZip64Extra(entry + ZipCentralBytes + nameSize, extraSize, uncompressed, compressed,
                      localAt, disk);
      if (disk == 0 && compressed > 0 && localAt <= reader.inputSize - shift) {
        const char* name = reinterpret_cast<const char*>(entry + ZipCentralBytes);
        stored.push_back({localAt + shift, compressed, std::string(name, nameSize)});
      }
    }
    at += entrySize;
  }
  if (at == start && end.entries > 0) return false;
  directory.kind = "zip";
  for (const ZipStored& member : stored) {
    const uint8_t* local = Fetch(reader, member.localAt, ZipLocalBytes);
    if (local == nullptr || Le32(local) != ZipLocalSignature) continue;
    const uint64_t dataAt = member.localAt + ZipLocalBytes + Le16(local + 26) + Le16(local + 28);
    if (dataAt > reader.inputSize || member.length > reader.inputSize - dataAt) continue;
    AddMember(directory, dataAt, member.length, member.rawName);
  }
  return true;
}

// The end record at endAt (whose signature the caller has seen) and the
// directory it points to. An archive behind other bytes (a self-extracting
// program) keeps offsets that count from its own start: the directory is
// looked for where the offsets say, then that many bytes further on.
bool ReadZipFrom(DirectoryReader& reader, uint64_t endAt, ArchiveDirectory& directory) {
  const uint8_t* record = Fetch(reader, endAt, ZipEndBytes);
  if (record == nullptr || Le16(record + 20) > reader.inputSize - endAt - ZipEndBytes) return false;
  ZipEnd end;
  const uint16_t disk = Le16(record + 4);
  const uint16_t centralDisk = Le16(record + 6);
  end.entries = Le16(record + 10);
  end.centralSize = Le32(record + 12);
  end.centralOffset = Le32(record + 16);
  end.centralEnd = endAt;
  // Without Zip64 records, fields of all ones are taken as they stand: a
  // zip of exactly 65,535 members says so with them.
  if (!ReadZip64End(reader, endAt, end) && (disk != 0 || centralDisk != 0)) return false;
  if (end.centralOffset > end.centralEnd || end.centralSize > end.centralEnd - end.centralOffset) {
    return false;
  }
  const uint64_t shift = end.centralEnd - end.centralSize - end.centralOffset;
  if (ReadZipCentral(reader, end, end.centralOffset, 0, directory)) return true;
  return shift != 0 && ReadZipCentral(reader, end, end.centralOffset + shift, shift, directory);
}

// The end record is looked for from the end back, over the longest comment
// it can have; a candidate that points to no directory (a comment or a
// member may hold the same four bytes) is passed over for the next.
bool ReadZip(DirectoryReader& reader, ArchiveDirectory& directory) {
  if (reader.inputSize < ZipEndBytes) return false;
  const uint64_t tailAt =
      reader.inputSize - std::min<uint64_t>(reader.inputSize, ZipEndBytes + ZipCommentMost);
  const size_t tailSize = static_cast<size_t>(reader.inputSize - tailAt);
  const uint8_t* bytes = Fetch(reader, tailAt, tailSize);
  if (bytes == nullptr) return false;
  const std::vector<uint8_t> tail(bytes, bytes + tailSize);
  for (size_t at = tailSize - ZipEndBytes + 1; at-- > 0;) {
    if (tail[at] != 'P' || Le32(tail.data() + at) != ZipEndSignature) continue;
    if (ReadZipFrom(reader, tailAt + at, directory)) return true;
    directory = {};
  }
  return false;
}

}  // namespace

ArchiveDirectory ReadArchiveDirectory(const ReadInputAt& read, uint64_t inputSize) {
  DirectoryReader reader(read, inputSize);
  ArchiveDirectory directory;
  if (!ReadWad(reader, directory)) {
    directory = {};
    if (!ReadTar(reader, directory)) {
      directory = {};
      if (!ReadZip(reader, directory)) directory = {};
    }
  }
  std::stable_sort(
      directory.members.begin(), directory.members.end(),
      [](const ArchiveMember& a, const ArchiveMember& b) { return a.offset < b.offset; });
  directory.reach.reserve(directory.members.size());
  uint64_t reach = 0;
  for (const ArchiveMember& member : directory.members) {
    reach = std::max(reach, member.offset + member.length);
    directory.reach.push_back(reach);
  }
  return directory;
}

std::string_view MemberHolding(const ArchiveDirectory& directory, uint64_t offset) {
  const std::vector<ArchiveMember>& members = directory.members;
  const bool reachKnown = directory.reach.size() == members.size();
  size_t i = static_cast<size_t>(
      std::upper_bound(members.begin(), members.end(), offset,
                       [](uint64_t at, const ArchiveMember& m) { return at < m.offset; }) -
      members.begin());
  const ArchiveMember* best = nullptr;
  while (i-- > 0) {
    if (reachKnown && directory.reach[i] <= offset) break;
    const ArchiveMember& member = members[i];
    if (offset - member.offset >= member.length) continue;
    if (best == nullptr || member.length < best->length ||
        (member.length == best->length && member.offset == best->offset)) {
      best = &member;
    }
  }
  return best ? std::string_view(best->name) : std::string_view();
}
