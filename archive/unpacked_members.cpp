// Owns the unpacking of compressed archives and streams
// (unpacked_members.h), over libarchive as archive_library.h loads it.
//
// The archives form a stack: the bottom one reads the packed bytes, each
// one above it reads the member of the one below that it was found in. A
// member's first bytes (PeekBytes) are read before it is handed out, to
// tell whether it is an archive itself; an archive is then read from those
// bytes and the rest of the member, and where it turns out no archive
// after all while only those bytes were read, the member is handed out as
// it stands.
#include "archive/unpacked_members.h"

#include <cstring>
#include <utility>
#include <vector>

#include "archive/archive_library.h"
#include "archive/member_names.h"

namespace {

constexpr size_t PeekBytes = 64 * 1024;
// An iso 9660 volume tells itself by its descriptor at this offset.
constexpr size_t IsoMagicAt = 32769;

bool At(const uint8_t* bytes, size_t count, size_t at, std::string_view magic) {
  return count >= at + magic.size() && std::memcmp(bytes + at, magic.data(), magic.size()) == 0;
}

}  // namespace

bool PlainTar(const uint8_t* bytes, size_t count) {
  return At(bytes, count, 257, "ustar");
}

bool LooksPacked(const uint8_t* bytes, size_t count) {
  using namespace std::string_view_literals;
  if (count < 4) return false;
  // Compressed streams.
  if (At(bytes, count, 0, "\x1F\x8B"sv)) return true;                                   // gzip
  if (At(bytes, count, 0, "BZh"sv) && bytes[3] >= '1' && bytes[3] <= '9') return true;  // bzip2
  if (At(bytes, count, 0,
         "\xFD"
         "7zXZ\0"sv))
    return true;                                               // xz
  if (At(bytes, count, 0, "\x28\xB5\x2F\xFD"sv)) return true;  // zstd
  if (At(bytes, count, 0, "LZIP"sv)) return true;              // lzip
  // Archives.
  if (At(bytes, count, 0, "PK\x03\x04"sv)) return true;          // zip
  if (At(bytes, count, 0, "7z\xBC\xAF\x27\x1C"sv)) return true;  // 7z
  if (At(bytes, count, 0, "Rar!\x1A\x07"sv)) return true;        // rar
  if (At(bytes, count, 0, "MSCF\0\0\0\0"sv)) return true;        // cab
  if (At(bytes, count, 0, "!<arch>\n"sv)) return true;           // ar, .deb
  if (At(bytes, count, 0, "xar!"sv)) return true;                // xar
  if (At(bytes, count, 0, "070701"sv) || At(bytes, count, 0, "070702"sv) ||
      At(bytes, count, 0, "070707"sv)) {
    return true;  // cpio
  }
  if (At(bytes, count, 257, "ustar"sv)) return true;  // tar
  if (count >= 7 && bytes[2] == '-' && bytes[3] == 'l' && (bytes[4] == 'h' || bytes[4] == 'z') &&
      bytes[6] == '-') {
    return true;  // lha, lzh
  }
  return At(bytes, count, IsoMagicAt, "CD001"sv);  // iso 9660
}

namespace {

// One archive of the stack.
struct Level {
  UnpackedMembers::Impl* owner = nullptr;
  Level* below = nullptr;  // the archive whose member this one is; none at the bottom
  struct archive* reader = nullptr;
  std::string prefix;         // what its members' paths begin with
  std::string ownName;        // a single stream's member is named so
  std::vector<uint8_t> peek;  // the member's first bytes, read before it was opened
  size_t peekServed = 0;
  uint64_t handedOut = 0;  // bytes this archive was given to read
  std::vector<uint8_t> room = std::vector<uint8_t>(PeekBytes);
  struct archive_entry* pending = nullptr;  // read while it was opened
  ~Level();
};

libarchive::SSize ReadForLevel(struct archive* reader, void* data, const void** bytes);

}  // namespace

struct UnpackedMembers::Impl {
  const ArchiveLibrary* lib = nullptr;
  ReadPacked read;
  std::string name;
  std::vector<std::unique_ptr<Level>> levels;
  bool started = false;
  // The member handed out.
  std::string path;
  int64_t size = -1;
  std::vector<uint8_t> peek;
  size_t peekAt = 0;
  bool problemOnly = false;
  std::string problemPath;
  std::string problem;
  // The bounds: bytes read packed, bytes unpacked at every level, and both
  // where the member began.
  uint64_t packed = 0;
  uint64_t unpacked = 0;
  uint64_t packedAtMember = 0;
  uint64_t unpackedAtMember = 0;
  bool exhausted = false;  // the run's bound met: nothing more is unpacked

  // More bytes unpacked: false when a bound is passed.
  bool Unpacked(uint64_t count) {
    unpacked += count;
    if (unpacked > MaxUnpackedBytes) {
      exhausted = true;
      return false;
    }
    return unpacked - unpackedAtMember <= MaxUnpackRatio * (packed - packedAtMember) + RatioSlack;
  }

  std::string BoundReason() const {
    return exhausted ? "more than 1 TiB unpacked in one run: nothing more is unpacked"
                     : "unpacks to more than 1000 times its packed size (a bomb?): passed over";
  }

  bool Open(std::unique_ptr<Level> level) {
    Level& l = *level;
    l.owner = this;
    l.reader = lib->readNew();
    if (l.reader == nullptr) return false;
    lib->supportFilterAll(l.reader);
    lib->supportFormatAll(l.reader);
    lib->supportFormatRaw(l.reader);
    levels.push_back(std::move(level));
    return lib->readOpen(l.reader, &l, nullptr, ReadForLevel, nullptr) == libarchive::Ok;
  }

  void Pop() { levels.pop_back(); }

  std::string ErrorOf(struct archive* reader) const {
    const char* text = lib->errorString(reader);
    return text != nullptr && *text != 0 ? text : "cannot be read";
  }

  // Where the level's archive stands, for a problem with it: empty for
  // the input itself.
  static std::string NameOf(const Level& level) {
    if (level.prefix.size() >= 2) return level.prefix.substr(0, level.prefix.size() - 2);
    return {};
  }

  void Say(std::string where, std::string why) {
    problemPath = std::move(where);
    problem = std::move(why);
    problemOnly = true;
  }

  // A member's name within its archive: its path, without a leading "./"
  // or "/"; a single stream's, its archive's name.
  std::string MemberName(const Level& level, struct archive_entry* entry) const {
    if (lib->format(level.reader) == libarchive::FormatRaw) return level.ownName;
    const char* raw = lib->entryPathname(entry);
    std::string member = raw != nullptr ? raw : "";
    while (member.starts_with("./")) member.erase(0, 2);
    while (member.starts_with("/")) member.erase(0, 1);
    // Text the panel, a reason line and the report can carry.
    return level.prefix + (member.empty() ? "?" : CleanName(member));
  }

  // Up to count bytes of the level's member; -1 on a failure.
  ptrdiff_t ReadData(Level& level, uint8_t* bytes, size_t count) {
    const libarchive::SSize n = lib->readData(level.reader, bytes, count);
    if (n < 0) return -1;
    if (!Unpacked(static_cast<uint64_t>(n))) return -2;
    return static_cast<ptrdiff_t>(n);
  }
};

namespace {

Level::~Level() {
  if (reader != nullptr) owner->lib->readFree(reader);
}

libarchive::SSize ReadForLevel(struct archive* reader, void* data, const void** bytes) {
  Level& level = *static_cast<Level*>(data);
  UnpackedMembers::Impl& owner = *level.owner;
  if (level.peekServed < level.peek.size()) {
    *bytes = level.peek.data() + level.peekServed;
    const size_t n = level.peek.size() - level.peekServed;
    level.peekServed = level.peek.size();
    level.handedOut += n;
    return static_cast<libarchive::SSize>(n);
  }
  *bytes = level.room.data();
  ptrdiff_t n = 0;
  if (level.below == nullptr) {
    n = owner.read(level.room.data(), level.room.size());
    if (n < 0) {
      owner.lib->setError(reader, EIO, "the input cannot be read");
      return -1;
    }
    owner.packed += static_cast<uint64_t>(n);
  } else {
    n = owner.ReadData(*level.below, level.room.data(), level.room.size());
    if (n == -2) {
      owner.lib->setError(reader, EFBIG, "%s", owner.BoundReason().c_str());
      return -1;
    }
    if (n < 0) {
      owner.lib->setError(reader, EIO, "%s", owner.ErrorOf(level.below->reader).c_str());
      return -1;
    }
  }
  level.handedOut += static_cast<uint64_t>(n);
  return static_cast<libarchive::SSize>(n);
}

// A single stream's member: the stream's name without its last extension.
std::string WithoutExtension(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) {
    return name;
  }
  return name.substr(0, dot);
}

}  // namespace

UnpackedMembers::UnpackedMembers(const ArchiveLibrary& library, ReadPacked read, std::string name)
    : impl(std::make_unique<Impl>()) {
  impl->lib = &library;
  impl->read = std::move(read);
  impl->name = std::move(name);
}

UnpackedMembers::~UnpackedMembers() {
  while (!impl->levels.empty()) impl->Pop();
}

bool UnpackedMembers::Next() {
  Impl& m = *impl;
  m.problem.clear();
  m.problemPath.clear();
  m.problemOnly = false;
  m.peek.clear();
  m.peekAt = 0;
  m.path.clear();
  if (m.exhausted) return false;
  if (!m.started) {
    m.started = true;
    auto bottom = std::make_unique<Level>();
    bottom->ownName = WithoutExtension(m.name);
    if (!m.Open(std::move(bottom))) {
      m.Say({}, m.levels.empty() ? "cannot be unpacked" : m.ErrorOf(m.levels.back()->reader));
      m.levels.clear();
      return true;
    }
  }
  m.packedAtMember = m.packed;
  m.unpackedAtMember = m.unpacked;
  while (!m.levels.empty()) {
    Level& level = *m.levels.back();
    struct archive_entry* entry = level.pending;
    int code = libarchive::Ok;
    if (entry != nullptr) {
      level.pending = nullptr;
    } else {
      code = m.lib->readNextHeader(level.reader, &entry);
    }
    if (code == libarchive::Eof) {
      m.Pop();
      continue;
    }
    if (code == libarchive::Retry) continue;
    if (code < libarchive::Warn) {
      m.Say(m.NameOf(level), m.ErrorOf(level.reader));
      m.Pop();
      return true;
    }
    if (m.lib->entryFiletype(entry) != libarchive::RegularFile) continue;
    const std::string path = m.MemberName(level, entry);
    if (m.lib->entryIsEncrypted(entry)) {
      m.Say(path, "encrypted: passed over");
      return true;
    }
    // The first bytes, which tell whether the member is an archive itself.
    m.peek.resize(PeekBytes);
    size_t got = 0;
    while (got < PeekBytes) {
      const ptrdiff_t n = m.ReadData(level, m.peek.data() + got, PeekBytes - got);
      if (n < 0) {
        m.Say(path, n == -2 ? m.BoundReason() : m.ErrorOf(level.reader));
        if (m.lib->format(level.reader) == libarchive::FormatRaw || m.exhausted) m.Pop();
        m.peek.clear();
        return true;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    m.peek.resize(got);
    if (got == 0) continue;
    if (LooksPacked(m.peek.data(), got) && static_cast<int>(m.levels.size()) < MaxNesting) {
      auto inner = std::make_unique<Level>();
      inner->below = &level;
      inner->prefix = path + "!/";
      inner->ownName = WithoutExtension(path);
      inner->peek = m.peek;
      const bool opened = m.Open(std::move(inner));
      Level& nested = *m.levels.back();
      struct archive_entry* first = nullptr;
      const int first_code =
          opened ? m.lib->readNextHeader(nested.reader, &first) : libarchive::Fatal;
      if (first_code >= libarchive::Warn && first_code != libarchive::Eof) {
        nested.pending = first;
        continue;
      }
      if (first_code == libarchive::Eof) {
        m.Pop();  // an empty archive: nothing to search
        continue;
      }
      const bool onlyPeeked = nested.handedOut <= got;
      const std::string why = m.ErrorOf(nested.reader);
      m.Pop();
      if (!onlyPeeked) {
        m.Say(path, why);
        m.peek.clear();
        return true;
      }
      // No archive after all: the member as it stands.
    }
    m.path = path;
    m.size = m.lib->entrySizeIsSet(entry) != 0 ? m.lib->entrySize(entry) : -1;
    return true;
  }
  return false;
}

bool UnpackedMembers::ProblemOnly() const {
  return impl->problemOnly;
}

const std::string& UnpackedMembers::Path() const {
  return impl->path;
}

int64_t UnpackedMembers::Size() const {
  return impl->size;
}

ptrdiff_t UnpackedMembers::Read(uint8_t* buffer, size_t count) {
  Impl& m = *impl;
  if (m.peekAt < m.peek.size()) {
    const size_t n = std::min(count, m.peek.size() - m.peekAt);
    std::memcpy(buffer, m.peek.data() + m.peekAt, n);
    m.peekAt += n;
    return static_cast<ptrdiff_t>(n);
  }
  if (m.levels.empty() || m.path.empty()) return 0;
  Level& level = *m.levels.back();
  const ptrdiff_t n = m.ReadData(level, buffer, count);
  if (n >= 0) return n;
  m.problemPath = m.path;
  m.problem = n == -2 ? m.BoundReason() : m.ErrorOf(level.reader);
  // A single stream has no next member to skip to, and skipping the rest
  // of it would unpack it all the same.
  if (m.lib->format(level.reader) == libarchive::FormatRaw || m.exhausted) m.Pop();
  m.path.clear();
  return -1;
}

uint64_t UnpackedMembers::PackedRead() const {
  return impl->packed;
}

const std::string& UnpackedMembers::ProblemPath() const {
  return impl->problemPath;
}

const std::string& UnpackedMembers::Problem() const {
  return impl->problem;
}
