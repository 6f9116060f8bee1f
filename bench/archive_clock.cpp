// Owns the benchmark of the archive directory reader: it writes archives of
// many small members (a ustar tar, a pax tar whose every member has an
// extended header, a WAD, a zip of stored members) and times
// ReadArchiveDirectory on each, page-cached, against the floor of that
// archive: the reads of exactly the header bytes the directory is made of,
// one pread each, with no parsing. It prints the medians and their ratio,
// and checks every run gives every member.
//
//   archive_clock [MEMBERS] [RUNS] [WORK_DIR]
//
// MEMBERS defaults to 100000, RUNS to 7; WORK_DIR to a new temporary
// directory, removed at the end. Run by hand, never in CI, from a release
// build.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_members.h"

namespace fs = std::filesystem;

namespace {

// An archive written, and the reads its directory costs at the least.
struct Archive {
  const char* what;
  fs::path path;
  std::vector<std::pair<uint64_t, size_t>> floorReads;  // offset, count
  size_t members = 0;
};

// Appends the low bytes of value, lowest first, as WAD and zip fields are stored: 0x04034B50 in 4
// bytes becomes 50 4B 03 04. Higher bits that do not fit are dropped.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Builds one 512-byte header block. Fields not set here stay zero, which also ends the octal
// texts; a name past 100 bytes is cut.
std::string TarHeader(const std::string& name, uint64_t size, char type) {
  std::string header(512, '\0');
  name.copy(header.data(), std::min<size_t>(name.size(), 100));
  char field[16];
  std::snprintf(field, sizeof field, "%011llo", static_cast<unsigned long long>(size));
  std::string(field, 11).copy(header.data() + 124, 11);
  std::string("0000644").copy(header.data() + 100, 7);
  header[156] = type;
  // The length is given because the text holds a zero byte, and the literal is split so that the
  // zeros after it are not taken into the octal escape.
  std::string(
      "ustar\0"
      "00",
      8)
      .copy(header.data() + 257, 8);
  // The checksum is defined over the header with its own field read as eight spaces, so they must
  // be in place before the sum. The six octal digits and a zero byte then replace seven of them,
  // and the last space stays.
  std::string(8, ' ').copy(header.data() + 148, 8);
  unsigned sum = 0;
  for (const char c : header) sum += static_cast<uint8_t>(c);
  std::snprintf(field, sizeof field, "%06o", sum);
  std::string(field, 7).copy(header.data() + 148, 7);
  return header;
}

// Spreads sizes over 1 to 3000 (member 1 has 1920 bytes), never 0, since the zip reader leaves
// empty members out and the member count would not match. It depends on k alone, so the writers
// can ask again for the same member.
size_t MemberSize(size_t k) {
  return 1 + (k * 7919) % 3000;
}
std::string MemberName(size_t k) {
  return "music/set" + std::to_string(k / 1000) + "/song" + std::to_string(k) + ".mid";
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "archive_clock: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Builds the tar in memory and notes each header's offset just before appending it, so the floor
// reads follow the file's order and skip the members' data.
Archive MakeTar(const fs::path& dir, size_t members, bool pax) {
  Archive archive{pax ? "tar, pax header each" : "tar, ustar",
                  dir / (pax ? "pax.tar" : "ustar.tar"),
                  {},
                  members};
  std::string out;
  for (size_t k = 0; k < members; ++k) {
    if (pax) {
      std::string record = " path=" + MemberName(k) + "\n";
      // A pax record begins with its total length, whose own digits count too, so the length is
      // raised until it agrees with itself. For member 0 the rest is 27 bytes: 28 fails, as two
      // digits make 29, and 29 holds.
      size_t length = record.size() + 1;
      while (std::to_string(length).size() + record.size() != length) ++length;
      record = std::to_string(length) + record;
      archive.floorReads.push_back({out.size(), 512});
      archive.floorReads.push_back({out.size() + 512, record.size()});
      out += TarHeader("PaxHeaders/x", record.size(), 'x') + record;
      // Headers begin on 512-byte boundaries, so the record is padded: a header and 29 bytes, 541
      // in all, grow to 1024.
      out.resize((out.size() + 511) / 512 * 512, '\0');
    }
    archive.floorReads.push_back({out.size(), 512});
    out += TarHeader(MemberName(k), MemberSize(k), '0');
    out.resize(out.size() + (MemberSize(k) + 511) / 512 * 512, 'm');
  }
  // The floor includes the first zero block after the last member, where a reader learns that the
  // tar ends.
  archive.floorReads.push_back({out.size(), 512});
  out.resize(out.size() + 10240, '\0');
  WriteFile(archive.path, out);
  return archive;
}

Archive MakeWad(const fs::path& dir, size_t members) {
  Archive archive{"wad", dir / "many.wad", {}, members};
  std::string body;
  std::vector<std::pair<uint64_t, uint64_t>> lumps;
  for (size_t k = 0; k < members; ++k) {
    // Offsets count from the start of the file, hence the 12 header bytes that are put before the
    // body later: the first lump is at 12, the second at 13.
    lumps.push_back({12 + body.size(), MemberSize(k)});
    body.resize(body.size() + MemberSize(k), 'w');
  }
  std::string out = "PWAD";
  Put(out, members, 4);
  Put(out, 12 + body.size(), 4);
  out += body;
  archive.floorReads.push_back({0, 12});
  // At this point out ends where the directory begins, so its size is the table's offset; the
  // floor takes the whole table in one read.
  archive.floorReads.push_back({out.size(), members * 16});
  for (size_t k = 0; k < members; ++k) {
    Put(out, lumps[k].first, 4);
    Put(out, lumps[k].second, 4);
    std::string name = "L" + std::to_string(k);
    name.resize(8, '\0');
    out += name;
  }
  WriteFile(archive.path, out);
  return archive;
}

// Writes the local headers with their data, then the central directory, then the end record.
// Neighbouring zero fields are written as one wide zero, so the widths must still add up to 30, 46
// and 22 bytes. The checksums stay zero, as ReadZip does not look at them.
Archive MakeZip(const fs::path& dir, size_t members) {
  Archive archive{"zip, stored", dir / "many.zip", {}, members};
  std::string out;
  std::vector<uint64_t> localAt;
  for (size_t k = 0; k < members; ++k) {
    const std::string name = MemberName(k);
    // Kept for the central entry, which must point back to this local header.
    localAt.push_back(out.size());
    archive.floorReads.push_back({out.size(), 30});
    Put(out, 0x04034B50, 4);
    Put(out, 10, 2);
    Put(out, 0, 2);
    Put(out, 0, 2);
    Put(out, 0, 8);
    Put(out, MemberSize(k), 4);
    Put(out, MemberSize(k), 4);
    Put(out, name.size(), 2);
    Put(out, 0, 2);
    out += name;
    out.resize(out.size() + MemberSize(k), 'z');
  }
  const uint64_t centralAt = out.size();
  for (size_t k = 0; k < members; ++k) {
    const std::string name = MemberName(k);
    Put(out, 0x02014B50, 4);
    Put(out, 10, 2);
    Put(out, 10, 2);
    Put(out, 0, 4);
    Put(out, 0, 8);
    Put(out, MemberSize(k), 4);
    Put(out, MemberSize(k), 4);
    Put(out, name.size(), 2);
    Put(out, 0, 8);
    Put(out, 0, 4);
    Put(out, localAt[k], 4);
    out += name;
  }
  const uint64_t centralSize = out.size() - centralAt;
  archive.floorReads.push_back({centralAt, centralSize});
  Put(out, 0x06054B50, 4);
  Put(out, 0, 4);
  Put(out, std::min<size_t>(members, 0xFFFF), 2);
  Put(out, std::min<size_t>(members, 0xFFFF), 2);
  Put(out, centralSize, 4);
  Put(out, centralAt, 4);
  Put(out, 0, 2);
  // With no comment, the end record is the last 22 bytes of the file.
  archive.floorReads.push_back({out.size() - 22, 22});
  WriteFile(archive.path, out);
  return archive;
}

// Takes a copy, so the caller's list keeps its order. Seven runs give the fourth smallest; an even
// count gives the upper of the middle two.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t members = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const bool ownDir = argc <= 3;
  // The process id keeps runs at the same time out of each other's directories.
  fs::path dir = ownDir ? fs::temp_directory_path() / ("archive_clock-" + std::to_string(getpid()))
                        : fs::path(argv[3]);
  fs::create_directories(dir);
  // A zip's count of entries has 16 bits without Zip64 records: the
  // zip keeps to what its end record can hold.
  const std::vector<Archive> archives = {MakeTar(dir, members, false), MakeTar(dir, members, true),
                                         MakeWad(dir, members),
                                         MakeZip(dir, std::min<size_t>(members, 0xFFFF))};
  std::printf("%-22s %9s %10s %10s %8s %12s\n", "archive", "members", "reader", "floor", "ratio",
              "per member");
  int status = 0;
  for (const Archive& archive : archives) {
    const int fd = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t size = fs::file_size(archive.path);
    std::vector<uint8_t> buffer(size_t{1} << 24);
    // A failed read comes back as 0 bytes, since the count is unsigned and cannot carry -1.
    const ReadInputAt read = [&](uint64_t offset, uint8_t* into, size_t count) -> size_t {
      const ssize_t got = ::pread(fd, into, count, static_cast<off_t>(offset));
      return got < 0 ? 0 : static_cast<size_t>(got);
    };
    // Reads the whole file once, untimed, to bring it into the page cache before the first
    // measured run.
    for (uint64_t at = 0; at < size; at += buffer.size()) read(at, buffer.data(), buffer.size());
    std::vector<double> reader;
    std::vector<double> floor;
    for (int run = 0; run < runs; ++run) {
      auto start = std::chrono::steady_clock::now();
      const ArchiveDirectory directory = ReadArchiveDirectory(read, size);
      reader.push_back(Seconds(start));
      // Checked after the time is taken, so it costs the measurement nothing. A wrong count makes
      // the exit status 1, but the remaining runs and archives still go on.
      if (directory.members.size() != archive.members) {
        std::fprintf(stderr, "archive_clock: %s gave %zu members of %zu\n", archive.what,
                     directory.members.size(), archive.members);
        status = 1;
      }
      start = std::chrono::steady_clock::now();
      for (const auto& [offset, count] : archive.floorReads) {
        // Only a read above 16 MiB grows the buffer, such as a WAD table of more than 1,048,576
        // members; it stays grown for later runs.
        if (count > buffer.size()) buffer.resize(count);
        read(offset, buffer.data(), count);
      }
      floor.push_back(Seconds(start));
    }
    ::close(fd);
    // Both medians are in seconds. A reader median of 0.05 over 100000 members prints as 50.0 ms
    // and 0.50 us per member; a ratio of 1 would mean parsing adds nothing to the bare reads.
    const double r = Median(reader);
    const double f = Median(floor);
    std::printf("%-22s %9zu %8.1f ms %8.1f ms %8.2f %9.2f us\n", archive.what, archive.members,
                r * 1e3, f * 1e3, r / f, r * 1e6 / static_cast<double>(archive.members));
  }
  // A directory named on the command line is kept, with the archives in it.
  if (ownDir) fs::remove_all(dir);
  return status;
}
