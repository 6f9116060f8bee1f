// Tests of the archive directory reader (archive/archive_members.h) on real
// files: WADs and zips built here byte by byte, tars made by GNU tar, zips
// made by Info-ZIP's zip, damaged copies of them, and the shareware
// doom1.wad. Every file is read through pread, as the program reads its
// input, and a read outside the file fails the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_members.h"
#include "archive/member_sweep.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// What the reader asked of the input.
struct ReadLog {
  size_t reads = 0;
  uint64_t bytes = 0;
  bool outside = false;  // a read reached at or past the end of the input
};

// The directory of the file at path. Reads at or after failFrom fail, as
// an input whose device gives an error there.
ArchiveDirectory DirectoryOf(const fs::path& path, ReadLog* log = nullptr,
                             uint64_t failFrom = UINT64_MAX) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  const uint64_t size = fs::file_size(path);
  ReadLog own;
  ReadLog& seen = log ? *log : own;
  const ReadInputAt read = [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
    ++seen.reads;
    seen.bytes += count;
    if (offset >= size || count > size - offset) seen.outside = true;
    if (offset >= failFrom) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, failFrom - offset));
    const ssize_t got = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    return got < 0 ? 0 : static_cast<size_t>(got);
  };
  ArchiveDirectory directory = ReadArchiveDirectory(read, size);
  ::close(fd);
  EXPECT_FALSE(seen.outside) << path << " was read outside its " << size << " bytes";
  EXPECT_LE(seen.bytes, MaxDirectoryBytes);
  for (const ArchiveMember& member : directory.members) {
    EXPECT_GT(member.length, 0u) << member.name;
    EXPECT_LE(member.offset, size) << member.name;
    EXPECT_LE(member.length, size - member.offset) << member.name;
  }
  return directory;
}

std::vector<std::string> Names(const ArchiveDirectory& directory) {
  std::vector<std::string> names;
  for (const ArchiveMember& member : directory.members) names.push_back(member.name);
  return names;
}

// The bytes of the file that the member says are its data.
std::string DataOf(const std::string& file, const ArchiveMember& member) {
  if (member.offset > file.size()) return {};
  return file.substr(static_cast<size_t>(member.offset), static_cast<size_t>(member.length));
}

// Each member's bytes in the file are those of the file of its name in
// expected, and every file of expected is a member.
void ExpectMembersHold(const fs::path& archive, const ArchiveDirectory& directory,
                       const std::map<std::string, std::string>& expected) {
  const std::string bytes = ReadFileBytes(archive);
  std::map<std::string, std::string> found;
  for (const ArchiveMember& member : directory.members) {
    EXPECT_TRUE(found.emplace(member.name, DataOf(bytes, member)).second) << member.name;
  }
  EXPECT_EQ(found, expected);
}

void Put16(std::string& out, uint64_t value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
void Put32(std::string& out, uint64_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
void Put64(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
void Poke32(std::string& out, size_t at, uint64_t value) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Bytes that differ at every position from those of another seed, so that a
// member read at a wrong offset shows.
std::string Pattern(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

void RunShell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// --- WAD ---

struct WadEntry {
  uint64_t position;
  uint64_t size;
  std::string name;  // up to 8 bytes; shorter ones are NUL-padded
};

// A WAD whose lumps' bytes are body (from offset 12 on) and whose directory
// follows it.
std::string WadFile(const std::string& magic, const std::string& body,
                    const std::vector<WadEntry>& entries) {
  std::string wad = magic;
  Put32(wad, entries.size());
  Put32(wad, 12 + body.size());
  wad += body;
  for (const WadEntry& entry : entries) {
    Put32(wad, entry.position);
    Put32(wad, entry.size);
    std::string name = entry.name;
    name.resize(8, '\0');
    wad += name;
  }
  return wad;
}

// Markers hold nothing, a lump inside another holds what it covers, entries
// that lie outside the input are left out and the rest are kept.
TEST(ArchiveWad, LumpsAreNamedMarkersHoldNothingAndEntriesOutsideAreLeftOut) {
  TempDir dir;
  const std::string body = Pattern(300, 1);
  const std::string wad = WadFile("PWAD", body,
                                  {{12, 0, "E1M1"},
                                   {12, 100, "THINGS"},
                                   {20, 10, "INNER"},
                                   {112, 50, "ABCDEFGH"},
                                   {162, 20, std::string("A\tB\x01", 4)},
                                   {200, 10, ""},
                                   {5000, 10, "FARAWAY"},
                                   {460, 13, "PASTEND"},
                                   {0xFFFFFFFF, 0xFFFFFFFF, "HUGE"},
                                   {200, 0, "S_END"}});
  const fs::path path = dir.Write("test.wad", wad);
  const ArchiveDirectory directory = DirectoryOf(path);
  EXPECT_STREQ(directory.kind, "wad");
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"THINGS", "INNER", "ABCDEFGH", "A?B?"}));
  ExpectMembersHold(path, directory,
                    {{"THINGS", body.substr(0, 100)},
                     {"INNER", body.substr(8, 10)},
                     {"ABCDEFGH", body.substr(100, 50)},
                     {"A?B?", body.substr(150, 20)}});

  const std::vector<std::pair<uint64_t, std::string>> holding = {
      {0, ""},           {11, ""},          {12, "THINGS"},   {19, "THINGS"},
      {20, "INNER"},     {29, "INNER"},     {30, "THINGS"},   {111, "THINGS"},
      {112, "ABCDEFGH"}, {161, "ABCDEFGH"}, {162, "A?B?"},    {181, "A?B?"},
      {182, ""},         {200, ""},         {wad.size(), ""}, {UINT64_MAX, ""}};
  for (const auto& [offset, name] : holding) {
    EXPECT_EQ(MemberHolding(directory, offset), name) << "offset " << offset;
  }
}

// A header whose directory the input does not hold is no WAD at all.
TEST(ArchiveWad, DirectoryThatDoesNotFitIsNoWad) {
  const std::string good = WadFile("IWAD", Pattern(64, 2), {{12, 32, "ONE"}, {44, 32, "TWO"}});
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"count beyond the file", good},    {"count of 2^32 - 1", good},
      {"table past the end", good},       {"table cut", good.substr(0, good.size() - 1)},
      {"header cut", good.substr(0, 10)}, {"other letters", "JWAD" + good.substr(4)},
  };
  Poke32(cases[0].bytes, 4, 5);
  Poke32(cases[1].bytes, 4, 0xFFFFFFFF);
  Poke32(cases[2].bytes, 8, good.size() + 1);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveDirectory directory = DirectoryOf(dir.Write("damaged.wad", c.bytes));
    EXPECT_STREQ(directory.kind, "");
    EXPECT_TRUE(directory.members.empty());
    EXPECT_EQ(MemberHolding(directory, 20), "");
  }
  const ArchiveDirectory whole = DirectoryOf(dir.Write("good.wad", good));
  EXPECT_EQ(Names(whole), (std::vector<std::string>{"ONE", "TWO"}));
}

// The input fails to read part way through the directory: the lumps read
// before stay, and nothing is asked past the end.
TEST(ArchiveWad, ReadErrorInTheDirectoryKeepsTheLumpsBefore) {
  TempDir dir;
  std::vector<WadEntry> entries;
  for (uint64_t k = 0; k < 10000; ++k) entries.push_back({12 + k, 1, "L" + std::to_string(k)});
  const std::string wad = WadFile("IWAD", Pattern(10000, 3), entries);
  const uint64_t table = 12 + 10000;
  const ArchiveDirectory directory =
      DirectoryOf(dir.Write("cut.wad", wad), nullptr, table + 5000 * 16);
  EXPECT_STREQ(directory.kind, "wad");
  ASSERT_EQ(directory.members.size(), 5000u);
  EXPECT_EQ(directory.members[4999].name, "L4999");
}

// --- the look-up ---

// The member a look-up names, by the rule the header gives, found the long
// way.
std::string HoldingByHand(const ArchiveDirectory& directory, uint64_t offset) {
  const ArchiveMember* best = nullptr;
  for (const ArchiveMember& m : directory.members) {
    if (offset < m.offset || offset - m.offset >= m.length) continue;
    if (best == nullptr || m.length < best->length ||
        (m.length == best->length && m.offset > best->offset)) {
      best = &m;
    }
  }
  return best ? best->name : "";
}

// Nested, chained, equal and duplicate lumps: every offset of the file gets
// the member the rule names, with the early stop of the reach and without
// it (a directory built by hand).
TEST(ArchiveLookup, EveryOffsetGetsTheShortestMemberHoldingIt) {
  TempDir dir;
  const std::vector<WadEntry> entries = {
      {12, 400, "ALL"},   {12, 400, "ALLTWIN"}, {50, 100, "A"},   {60, 20, "A1"},
      {100, 100, "B"},    {100, 100, "BTWIN"},  {150, 100, "C"},  {150, 1, "CFIRST"},
      {300, 50, "D"},     {320, 50, "E"},       {410, 5, "LAST"}, {100, 0, "MARK"},
      {60, 20, "A1TWIN"}, {330, 1, "EONE"}};
  const std::string wad = WadFile("PWAD", Pattern(500, 4), entries);
  const ArchiveDirectory directory = DirectoryOf(dir.Write("nested.wad", wad));
  ASSERT_EQ(directory.members.size(), entries.size() - 1);
  ArchiveDirectory byHand;
  byHand.members = directory.members;
  MemberSweep sweep(directory);
  for (uint64_t offset = 0; offset <= wad.size(); ++offset) {
    const std::string expected = HoldingByHand(directory, offset);
    ASSERT_EQ(MemberHolding(directory, offset), expected) << "offset " << offset;
    ASSERT_EQ(MemberHolding(byHand, offset), expected) << "offset " << offset;
    // Each offset twice, as two finds may start at one offset.
    ASSERT_EQ(sweep.At(offset), expected) << "offset " << offset;
    ASSERT_EQ(sweep.At(offset), expected) << "offset " << offset;
  }
  // A step back starts the sweep again.
  EXPECT_EQ(sweep.At(65), "A1");
  EXPECT_EQ(sweep.At(12), "ALL");
  // Of duplicates the first in the directory is named.
  EXPECT_EQ(MemberHolding(directory, 12), "ALL");
  EXPECT_EQ(MemberHolding(directory, 65), "A1");
  EXPECT_EQ(MemberHolding(directory, 120), "B");
  EXPECT_EQ(MemberHolding(directory, 150), "CFIRST");
  EXPECT_EQ(MemberHolding(directory, 330), "EONE");
  EXPECT_EQ(MemberHolding(directory, 340), "E");
  EXPECT_EQ(MemberHolding(ArchiveDirectory{}, 0), "");
}

// --- tar ---

// A source tree of files for tar, each holding bytes of its own.
struct TarSource {
  TempDir dir;
  std::vector<std::string> paths;            // in the order tar is given them
  std::map<std::string, std::string> files;  // the regular files that hold data

  void Add(const std::string& path, const std::string& bytes) {
    dir.Write("src/" + path, bytes);
    paths.push_back(path);
    if (!bytes.empty()) files[path] = bytes;
  }
  // Makes NAME.tar in the format, from the paths given so far.
  fs::path Tar(const std::string& format, const std::string& options = "") {
    std::string list;
    for (const std::string& path : paths) list += path + '\0';
    dir.Write("list", list);
    const fs::path out = dir / (format + ".tar");
    RunShell("cd '" + (dir / "src").string() + "' && tar --format=" + format + " " + options +
             " -cf '" + out.string() + "' --null --no-recursion -T '" + (dir / "list").string() +
             "'");
    return out;
  }
};

// Every format GNU tar writes: each regular file with data is a member under
// the name tar gave it, at the offset of its bytes; empty files,
// directories, links and the headers of long names are not members.
TEST(ArchiveTar, EveryFormatOfGnuTarGivesEachFileItsNameAndBytes) {
  struct Case {
    const char* format;
    bool longLeaf;  // a file name over 100 bytes: GNU long names or pax
    bool longPath;  // a path over 100 bytes whose last part is short: ustar's prefix too
  };
  const Case cases[] = {{"gnu", true, true},   {"oldgnu", true, true}, {"pax", true, true},
                        {"posix", true, true}, {"ustar", false, true}, {"v7", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TarSource source;
    source.Add("one.txt", "x");
    source.Add("empty", "");
    source.Add("block.bin", Pattern(512, 10));
    source.dir.MakeDir("src/d");
    source.paths.push_back("d");
    source.Add("d/inner.mid", Pattern(1000, 11));
    ASSERT_EQ(::link((source.dir / "src/block.bin").c_str(), (source.dir / "src/hard").c_str()), 0);
    source.paths.push_back("hard");
    ASSERT_EQ(::symlink("one.txt", (source.dir / "src/soft").c_str()), 0);
    source.paths.push_back("soft");
    std::string longDir;
    if (c.longLeaf) source.Add("leaf_" + std::string(120, 'n') + ".mid", Pattern(700, 12));
    if (c.longPath) {
      longDir = std::string(60, 'p') + "/" + std::string(60, 'q');
      source.dir.MakeDir("src/" + longDir);
      source.Add(longDir + "/short.mid", Pattern(5000, 13));
    }
    source.Add("last.bin", Pattern(1, 14));
    const fs::path tar = source.Tar(c.format);
    const ArchiveDirectory directory = DirectoryOf(tar);
    EXPECT_STREQ(directory.kind, "tar");
    ExpectMembersHold(tar, directory, source.files);
    EXPECT_EQ(directory.members.back().name, "last.bin");
  }
}

// Names as tar stores them, raw in the header or in a pax path: control
// bytes, bytes that are no UTF-8 and the characters that turn the text's
// direction round or hide between others become '?', UTF-8 stays.
TEST(ArchiveTar, NamesWithControlAndForeignBytesAreCleaned) {
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    TarSource source;
    source.Add("tab\there\nline", "1");
    source.Add("caf\xC3\xA9", "2");
    source.Add("bad\xFF", "3");
    source.Add(std::string(110, 'u') + "\xE2\x82\xAC", "4");
    source.Add(
        "evil\xE2\x80\xAE"
        "dim.exe",
        "5");  // U+202E
    source.Add(
        "a\xE2\x80\x8B"
        "b\xE2\x81\xA6"
        "c\xEF\xBB\xBF"
        "d",
        "6");  // U+200B, U+2066, U+FEFF
    const fs::path tar = source.Tar(format);
    const ArchiveDirectory directory = DirectoryOf(tar);
    EXPECT_EQ(Names(directory), (std::vector<std::string>{"tab?here?line", "caf\xC3\xA9", "bad?",
                                                          std::string(110, 'u') + "\xE2\x82\xAC",
                                                          "evil?dim.exe", "a?b?c?d"}));
  }
}

// GNU tar's sparse members, old GNU (with extension blocks of the map) and
// pax (the real name in GNU.sparse.name): the member after them lies where
// its header says.
TEST(ArchiveTar, SparseMembersKeepTheMembersAfterThemInPlace) {
  for (const char* format : {"gnu", "pax"}) {
    SCOPED_TRACE(format);
    TarSource source;
    source.dir.MakeDir("src");
    const int fd = ::open((source.dir / "src/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 10 * 65536), 0);
    for (char k = 0; k < 10; ++k) {
      const std::string piece(4096, static_cast<char>('A' + k));
      ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), k * 65536), 4096);
    }
    ::close(fd);
    source.paths.push_back("sparse.bin");
    source.Add("after.txt", Pattern(100, 20));
    const fs::path tar = source.Tar(format, "--sparse");
    const ArchiveDirectory directory = DirectoryOf(tar);
    ASSERT_EQ(Names(directory), (std::vector<std::string>{"sparse.bin", "after.txt"}));
    const std::string bytes = ReadFileBytes(tar);
    EXPECT_EQ(DataOf(bytes, directory.members[1]), Pattern(100, 20));
    EXPECT_NE(DataOf(bytes, directory.members[0]).find(std::string(4096, 'A')), std::string::npos);
  }
}

// Writes the checksum of the header at at again, after a change to it.
void Reseal(std::string& tar, size_t at) {
  tar.replace(at + 148, 8, 8, ' ');
  unsigned sum = 0;
  for (size_t i = 0; i < 512; ++i) sum += static_cast<uint8_t>(tar[at + i]);
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%06o", sum);
  tar.replace(at + 148, 7, checksum, 7);
}

// A header of our own making: name, size field as given, type.
std::string TarHeader(const std::string& name, const std::string& sizeField, char type) {
  std::string header(512, '\0');
  name.copy(header.data(), std::min<size_t>(name.size(), 100));
  std::string("0000644").copy(header.data() + 100, 7);
  std::string("0000000").copy(header.data() + 108, 7);
  std::string("0000000").copy(header.data() + 116, 7);
  sizeField.copy(header.data() + 124, 12);
  std::string("00000000000").copy(header.data() + 136, 11);
  header[156] = type;
  std::string(
      "ustar\0"
      "00",
      8)
      .copy(header.data() + 257, 8);
  Reseal(header, 0);
  return header;
}
std::string OctalSize(uint64_t size) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  return field;
}
std::string Padded(const std::string& data) {
  return data + std::string((512 - data.size() % 512) % 512, '\0');
}

// Sizes that the header's octal field does not give: a pax "size" record
// and GNU's base-256 field; the members after them stay in place.
TEST(ArchiveTar, PaxSizeAndBase256SizeArePlacedRight) {
  TempDir dir;
  const std::string pax = "13 size=1300\n17 path=from/pax\n";
  std::string base256(12, '\0');
  base256[0] = static_cast<char>(0x80);
  base256[10] = 0x02;  // 0x200 + 0x58 = 600
  base256[11] = 0x58;
  std::string tar = TarHeader("PaxHeaders/x", OctalSize(pax.size()), 'x') + Padded(pax) +
                    TarHeader("truncated-name", OctalSize(0), '0') + Padded(Pattern(1300, 30)) +
                    TarHeader("big256", base256, '0') + Padded(Pattern(600, 31)) +
                    TarHeader("after", OctalSize(50), '0') + Padded(Pattern(50, 32)) +
                    std::string(1024, '\0');
  const fs::path path = dir.Write("made.tar", tar);
  const ArchiveDirectory directory = DirectoryOf(path);
  ExpectMembersHold(
      path, directory,
      {{"from/pax", Pattern(1300, 30)}, {"big256", Pattern(600, 31)}, {"after", Pattern(50, 32)}});
}

// Headers of links, devices, directories and pipes have no data, whatever
// their size fields say, and what a pax header said of one is not said of
// the member after it; a pax header's sparse name goes before its path.
TEST(ArchiveTar, HeadersOfNoFileHaveNoData) {
  TempDir dir;
  std::string tar;
  for (const char type : {'1', '2', '3', '4', '5', '6'}) {
    tar += TarHeader(std::string("no-data-") + type, OctalSize(100000), type);
  }
  const std::string dirPax = "15 path=a/dir/\n";
  tar += TarHeader("PaxHeaders/d", OctalSize(dirPax.size()), 'x') + Padded(dirPax) +
         TarHeader("a/dir/", OctalSize(0), '5') + TarHeader("plain", OctalSize(20), '0') +
         Padded(Pattern(20, 35));
  const std::string pax = "26 GNU.sparse.name=sparse\n13 path=fake\n";
  tar += TarHeader("PaxHeaders/x", OctalSize(pax.size()), 'x') + Padded(pax) +
         TarHeader("GNUSparseFile/sparse", OctalSize(30), '0') + Padded(Pattern(30, 33)) +
         TarHeader("after", OctalSize(40), '0') + Padded(Pattern(40, 34)) + std::string(1024, '\0');
  const fs::path path = dir.Write("nodata.tar", tar);
  ExpectMembersHold(
      path, DirectoryOf(path),
      {{"plain", Pattern(20, 35)}, {"sparse", Pattern(30, 33)}, {"after", Pattern(40, 34)}});
}

// Damage ends the reading where it is and keeps what came before: a header
// whose checksum fails, the end-of-archive block, an input cut inside a
// member (kept as far as the input goes) or inside a header.
TEST(ArchiveTar, DamageEndsTheMembersWhereItIs) {
  TarSource source;
  source.Add("first", Pattern(600, 40));
  source.Add("second", Pattern(700, 41));
  source.Add("third", Pattern(800, 42));
  const fs::path tar = source.Tar("gnu");
  const std::string whole = ReadFileBytes(tar);
  // first: header at 0, data from 512; second: header at 1536; third: 3072.
  ASSERT_EQ(whole.substr(1536, 6), "second");
  struct Case {
    const char* what;
    std::string bytes;
    std::map<std::string, std::string> members;
  };
  std::string badSum = whole;
  badSum[1536 + 3] = 'x';
  std::string zeroBlock = whole;
  zeroBlock.replace(1536, 512, 512, '\0');
  std::string badSize = whole;
  badSize.replace(1536 + 124, 11, "zzzzzzzzzzz");
  Reseal(badSize, 1536);
  const Case cases[] = {
      {"bad checksum", badSum, {{"first", Pattern(600, 40)}}},
      {"zero block", zeroBlock, {{"first", Pattern(600, 40)}}},
      {"size not octal", badSize, {{"first", Pattern(600, 40)}}},
      {"cut inside a member",
       whole.substr(0, 2048 + 300),
       {{"first", Pattern(600, 40)}, {"second", Pattern(300, 41)}}},
      {"cut inside a header",
       whole.substr(0, 3072 + 100),
       {{"first", Pattern(600, 40)}, {"second", Pattern(700, 41)}}},
      {"a second archive after the end",
       whole + whole,
       {{"first", Pattern(600, 40)}, {"second", Pattern(700, 41)}, {"third", Pattern(800, 42)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = source.dir.Write("damaged.tar", c.bytes);
    const ArchiveDirectory directory = DirectoryOf(path);
    EXPECT_STREQ(directory.kind, "tar");
    ExpectMembersHold(path, directory, c.members);
  }
  std::string firstBad = whole;
  firstBad[10] = 'x';
  EXPECT_STREQ(DirectoryOf(source.dir.Write("nota.tar", firstBad)).kind, "");
}

// One read a header: a tar of many members costs its headers, not a walk
// over its data nor reads again of what was read.
TEST(ArchiveTar, ManyMembersAreReadWithOneReadAHeader) {
  TempDir dir;
  std::string tar;
  constexpr size_t count = 5000;
  for (size_t k = 0; k < count; ++k) {
    tar += TarHeader("m" + std::to_string(k), OctalSize(10 + k % 900), '0') +
           Padded(Pattern(10 + k % 900, static_cast<unsigned>(k)));
  }
  tar += std::string(10240, '\0');
  ReadLog log;
  const ArchiveDirectory directory = DirectoryOf(dir.Write("many.tar", tar), &log);
  ASSERT_EQ(directory.members.size(), count);
  EXPECT_EQ(directory.members[4321].name, "m4321");
  EXPECT_LE(log.reads, count + 3);
  EXPECT_LE(log.bytes, (count + 1) * 512 + 12);
}

// --- zip ---

struct ZipEntry {
  std::string name;
  std::string data;
  uint16_t method = 0;
  uint16_t flags = 0;
  bool zip64 = false;  // sizes and offset in the central entry's Zip64 extra field
};

struct ZipImage {
  std::string bytes;
  std::vector<uint64_t> localAt;
  uint64_t centralAt = 0;
  uint64_t endAt = 0;
};

// A zip of the entries, each's data as given (as if compressed already), with
// the Zip64 end records when zip64End.
ZipImage BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment = "",
                  bool zip64End = false) {
  ZipImage zip;
  std::string& out = zip.bytes;
  for (const ZipEntry& e : entries) {
    zip.localAt.push_back(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, e.data.size());
    Put32(out, e.data.size());
    Put16(out, e.name.size());
    Put16(out, 3);
    out += e.name + "xyz" + e.data;
  }
  zip.centralAt = out.size();
  for (size_t k = 0; k < entries.size(); ++k) {
    const ZipEntry& e = entries[k];
    Put32(out, 0x02014B50);
    Put16(out, 20);
    Put16(out, 20);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, e.zip64 ? 0xFFFFFFFF : e.data.size());
    Put32(out, e.zip64 ? 0xFFFFFFFF : e.data.size());
    Put16(out, e.name.size());
    Put16(out, e.zip64 ? 28 + 8 : 0);
    Put16(out, 4);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, e.zip64 ? 0xFFFFFFFF : zip.localAt[k]);
    out += e.name;
    if (e.zip64) {
      Put16(out, 0x5455);  // another field first, to be passed over
      Put16(out, 4);
      Put32(out, 0);
      Put16(out, 0x0001);
      Put16(out, 24);
      Put64(out, e.data.size());
      Put64(out, e.data.size());
      Put64(out, zip.localAt[k]);
    }
    out += "note";
  }
  const uint64_t centralSize = out.size() - zip.centralAt;
  if (zip64End) {
    const uint64_t recordAt = out.size();
    Put32(out, 0x06064B50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, entries.size());
    Put64(out, entries.size());
    Put64(out, centralSize);
    Put64(out, zip.centralAt);
    Put32(out, 0x07064B50);
    Put32(out, 0);
    Put64(out, recordAt);
    Put32(out, 1);
  }
  zip.endAt = out.size();
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, zip64End ? 0xFFFF : entries.size());
  Put16(out, zip64End ? 0xFFFF : entries.size());
  Put32(out, zip64End ? 0xFFFFFFFF : centralSize);
  Put32(out, zip64End ? 0xFFFFFFFF : zip.centralAt);
  Put16(out, comment.size());
  out += comment;
  return zip;
}

// Info-ZIP's zip: stored members are named at their bytes; deflated ones,
// empty files and directories are not members. Behind other bytes (a
// self-extracting program, its offsets adjusted by zip -A or not), with a
// comment, with Zip64 records (zip -fz, and a member streamed from a pipe).
TEST(ArchiveZip, InfoZipArchivesNameTheirStoredMembers) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed (tools/check.sh installs it)";
  TempDir dir;
  const std::map<std::string, std::string> stored = {{"song.mid", Pattern(3000, 50)},
                                                     {"sub/bank.bin", Pattern(70000, 51)}};
  dir.Write("src/song.mid", stored.at("song.mid"));
  dir.Write("src/sub/bank.bin", stored.at("sub/bank.bin"));
  dir.Write("src/empty", "");
  dir.Write("src/text.txt", std::string(20000, 'a'));
  dir.Write("stub", Pattern(777, 52));
  const std::string in = "cd '" + (dir / "src").string() + "' && ";
  const std::string z = (dir / "plain.zip").string();
  RunShell(in + "zip -q -0 '" + z + "' song.mid sub sub/bank.bin empty && zip -q '" + z +
           "' text.txt");
  RunShell(in + "zip -q -0 -fz '" + (dir / "forced64.zip").string() + "' song.mid sub/bank.bin");
  RunShell("cd '" + dir.path().string() + "' && cp plain.zip commented.zip && echo 'a comment' | " +
           "zip -q -z commented.zip && cat stub plain.zip > sfx.zip && cat stub plain.zip > " +
           "adjusted.zip && zip -q -A adjusted.zip");
  for (const char* name :
       {"plain.zip", "forced64.zip", "commented.zip", "sfx.zip", "adjusted.zip"}) {
    SCOPED_TRACE(name);
    const ArchiveDirectory directory = DirectoryOf(dir / name);
    EXPECT_STREQ(directory.kind, "zip");
    ExpectMembersHold(dir / name, directory, stored);
  }
  RunShell("cd '" + dir.path().string() + "' && zip -q -0 streamed.zip - < src/song.mid");
  const ArchiveDirectory streamed = DirectoryOf(dir / "streamed.zip");
  ExpectMembersHold(dir / "streamed.zip", streamed, {{"-", stored.at("song.mid")}});
}

// Central entries of every kind the reader tells apart, in one zip of our
// own making: Zip64 extra fields, encrypted and deflated members, a local
// header whose signature is damaged.
TEST(ArchiveZip, OnlyPlainStoredMembersWithSoundLocalHeadersAreKept) {
  TempDir dir;
  ZipImage zip = BuildZip({{"stored", Pattern(100, 60)},
                           {"deflated", Pattern(100, 61), 8},
                           {"encrypted", Pattern(100, 62), 0, 1},
                           {"wide", Pattern(100, 63), 0, 0, true},
                           {"badlocal", Pattern(100, 64)},
                           {"empty", ""},
                           {"last", Pattern(100, 65)}},
                          "", true);
  zip.bytes[zip.localAt[4]] = 'Q';
  const fs::path path = dir.Write("kinds.zip", zip.bytes);
  const ArchiveDirectory directory = DirectoryOf(path);
  EXPECT_STREQ(directory.kind, "zip");
  ExpectMembersHold(
      path, directory,
      {{"stored", Pattern(100, 60)}, {"wide", Pattern(100, 63)}, {"last", Pattern(100, 65)}});
}

// End records that point nowhere are no zip; a count beyond the directory
// or a damaged entry keeps the entries before; a record in the comment that
// looks like an end record does not hide the real one.
TEST(ArchiveZip, DamagedEndRecordsAndDirectories) {
  const std::vector<ZipEntry> entries = {
      {"a", Pattern(40, 70)}, {"b", Pattern(50, 71)}, {"c", Pattern(60, 72)}};
  const ZipImage good = BuildZip(entries);
  const uint64_t end = good.endAt;
  const auto poke = [&](size_t at, uint64_t value, int bytes) {
    std::string damaged = good.bytes;
    for (int i = 0; i < bytes; ++i)
      damaged[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return damaged;
  };
  std::string fake = "PK\x05\x06";
  fake += std::string(18, '\0');
  Poke32(fake, 16, 3);  // a directory offset inside the members
  Poke32(fake, 12, 30);
  fake[8] = fake[10] = 1;
  struct Case {
    const char* what;
    std::string bytes;
    const char* kind;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"a", "b", "c"};
  const Case cases[] = {
      {"offset past the end", poke(end + 16, good.bytes.size() + 100, 4), "", {}},
      {"size past the end record", poke(end + 12, end - good.centralAt + 1, 4), "", {}},
      {"directory cut", good.bytes.substr(0, good.centralAt + 10) + good.bytes.substr(end), "", {}},
      {"count beyond the directory", poke(end + 8, 100 | 100 << 16, 4), "zip", all},
      {"count of all ones without Zip64 records", poke(end + 8, 0xFFFFFFFF, 4), "zip", all},
      {"second entry damaged", poke(good.centralAt + 46 + 1 + 4, 'X', 1), "zip", {"a"}},
      {"another disk", poke(end + 4, 1, 2), "", {}},
      {"comment past the end", poke(end + 20, 1, 2), "", {}},
      {"end record in the comment", BuildZip(entries, "see " + fake).bytes, "zip", all},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ArchiveDirectory directory = DirectoryOf(dir.Write("damaged.zip", c.bytes));
    EXPECT_STREQ(directory.kind, c.kind);
    EXPECT_EQ(Names(directory), c.names);
  }
}

// --- names ---

// Names as a zip's central directory gives them, byte for byte: the
// report's columns and lines survive them, and UTF-8 stays as it is.
TEST(ArchiveNames, ControlBytesAndInvalidUtf8BecomeQuestionMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.mid", "plain.mid"},
      {"a\tb\nc\rd", "a?b?c?d"},
      {std::string("nul\0in", 6), "nul?in"},
      {"del\x7F", "del?"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"c1\xC2\x85\xC2\x9B", "c1??"},
      {"sep\xE2\x80\xA8\xE2\x80\xA9", "sep??"},
      {"latin1 \xE9t\xE9", "latin1 ?t?"},
      {"overlong \xC0\xAF", "overlong ??"},
      {"surrogate \xED\xA0\x80", "surrogate ???"},
      {"beyond \xF4\x90\x80\x80", "beyond ????"},
      {"cut \xE2\x82", "cut ??"},
      {"lone \x80", "lone ?"},
      {std::string(5000, 'n'), std::string(MaxMemberNameBytes, 'n')},
      {std::string(MaxMemberNameBytes - 1, 'n') + "\xC3\xA9",
       std::string(MaxMemberNameBytes - 1, 'n')},
  };
  std::vector<ZipEntry> entries;
  for (size_t k = 0; k < cases.size(); ++k) {
    entries.push_back({cases[k].first, Pattern(10, static_cast<unsigned>(k))});
  }
  TempDir dir;
  const ArchiveDirectory directory = DirectoryOf(dir.Write("names.zip", BuildZip(entries).bytes));
  ASSERT_EQ(directory.members.size(), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(directory.members[k].name, cases[k].second) << "case " << k;
  }
}

// --- real data ---

fs::path TestDataDir() {
  if (const char* set = std::getenv("FERROLAN_TEST_DATA")) return set;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"))
    return fs::path(cache) / "ferrolan-test-data";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".cache/ferrolan-test-data";
}

// The shareware DOOM's music lumps, named where their MUS bytes stand.
TEST(ArchiveRealData, Doom1WadNamesItsThirteenSongs) {
  const fs::path wad = TestDataDir() / "doom-wad-shareware/usr/share/games/doom/doom1.wad";
  if (!fs::exists(wad)) GTEST_SKIP() << wad << " is missing: run tools/fetch_test_data.sh";
  const std::vector<ArchiveMember> songs = {
      {1483328, 17283, "D_E1M1"},  {1500612, 36776, "D_E1M2"}, {1537388, 19276, "D_E1M3"},
      {1556664, 18216, "D_E1M4"},  {1574880, 9830, "D_E1M5"},  {1584712, 9456, "D_E1M6"},
      {1594168, 8591, "D_E1M7"},   {1602760, 59535, "D_E1M8"}, {1662296, 21266, "D_E1M9"},
      {1683564, 29082, "D_INTER"}, {1712648, 1485, "D_INTRO"}, {1714136, 13752, "D_VICTOR"},
      {1727888, 631, "D_INTROA"}};
  const ArchiveDirectory directory = DirectoryOf(wad);
  EXPECT_STREQ(directory.kind, "wad");
  const std::string bytes = ReadFileBytes(wad);
  std::vector<ArchiveMember> found;
  for (const ArchiveMember& member : directory.members) {
    if (member.name.rfind("D_", 0) == 0) found.push_back(member);
  }
  ASSERT_EQ(found.size(), songs.size());
  for (size_t k = 0; k < songs.size(); ++k) {
    SCOPED_TRACE(songs[k].name);
    EXPECT_EQ(found[k].name, songs[k].name);
    EXPECT_EQ(found[k].offset, songs[k].offset);
    EXPECT_EQ(found[k].length, songs[k].length);
    EXPECT_EQ(DataOf(bytes, found[k]).substr(0, 4), "MUS\x1A");
    EXPECT_EQ(MemberHolding(directory, songs[k].offset), songs[k].name);
    EXPECT_EQ(MemberHolding(directory, songs[k].offset + songs[k].length - 1), songs[k].name);
  }
}

}  // namespace

namespace {

// A thousand central entries more for the first member, one after another:
// the directory keeps it once, under the first entry's name, and the member
// after them stays.
TEST(ArchiveZip, EntriesForTheSameBytesInARowAreKeptOnce) {
  TempDir dir;
  const ZipImage zip = BuildZip({{"one", Pattern(100, 80)}, {"two", Pattern(100, 81)}});
  const size_t first = 46 + 3 + 4;  // the fixed part, the name, the comment
  std::string bytes = zip.bytes;
  std::string more;
  for (int k = 0; k < 1000; ++k) more += bytes.substr(zip.centralAt, first);
  bytes.insert(zip.centralAt + first, more);
  const size_t end = zip.endAt + more.size();
  bytes[end + 8] = bytes[end + 10] = static_cast<char>(1002 & 0xFF);
  bytes[end + 9] = bytes[end + 11] = static_cast<char>(1002 >> 8);
  Poke32(bytes, end + 12, zip.endAt - zip.centralAt + more.size());
  const fs::path path = dir.Write("again.zip", bytes);
  const ArchiveDirectory directory = DirectoryOf(path);
  EXPECT_STREQ(directory.kind, "zip");
  ExpectMembersHold(path, directory, {{"one", Pattern(100, 80)}, {"two", Pattern(100, 81)}});
  EXPECT_EQ(directory.members.size(), 2u);
}

}  // namespace
