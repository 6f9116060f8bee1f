// Owns the benchmark's floor: a carver that already knows where every
// embedded file lies. It reads the input once, front to back, in reads of
// the size the program's read-ahead window uses, and writes each listed
// range to a numbered file (00000001.MID, ...) in the output directory,
// with no detection at all. What the program spends beyond this is the
// price of finding the files.
//
//   carve_floor IN.dat LIST.txt OUT_DIR [--whole | --whole-rename]
//               [--writes gathered|copied|as-read|kernel] [--sequential]
//
// With --whole it keeps each file whole or not at all, as the program does:
// made without a name in the output directory (O_TMPFILE) and linked under
// its number when complete, by the descriptor (AT_EMPTY_PATH), else by
// /proc/self/fd where the kernel refuses that; where the file system has no
// files without a name, or with --whole-rename, under a hidden temporary
// name renamed onto its number when complete. The difference between the
// floors is the price of that promise, which a carver writing straight to
// the final names does not pay.
//
// --writes picks how the bytes reach each output:
//   gathered  (the default) whole 128 KiB pieces aligned on the output, the
//             rest at its end, as the program writes; each piece is written
//             with one writev straight from the last two reads, which always
//             hold it, so no byte is copied in memory beforehand. Never
//             measured slower than the other three, with the fewest calls
//             (bench/README.md has the figures).
//   copied    the same pieces, gathered first in a buffer of one piece, as
//             the program does (whole pieces straight from a read only where
//             the output's piece begins on the read's);
//   as-read   each range as the input's reads cut it: aligned on the output
//             only where the file begins on a read's seam;
//   kernel    the same pieces as gathered, copied from the input file by
//             the kernel (copy_file_range) rather than from the reads.
// --sequential tells the kernel the input is read in order
// (POSIX_FADV_SEQUENTIAL), as the program does, to show what the hint does
// where the input must come from the disk. An empty list makes the floor of
// a run that only reads.
//
// LIST.txt is make_demo's list: one "offset length" line per file, in input
// order, the ranges not overlapping.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t ReadBytes = size_t{128} << 10;  // the program's window
// The program's output piece; one piece always lies within two reads.
constexpr uint64_t PieceBytes = uint64_t{128} << 10;
static_assert(PieceBytes <= ReadBytes);

enum class Writes { Gathered, Copied, AsRead, Kernel };
enum class Whole { No, Unnamed, Renamed };

struct Range {
  uint64_t offset = 0;
  uint64_t length = 0;
};

using Buffer = std::unique_ptr<uint8_t, decltype(&std::free)>;

// The run: what it was asked, the two read buffers (the current read and
// the one before it) and the output being written.
struct Floor {
  Writes writes = Writes::Gathered;
  Whole whole = Whole::No;
  bool sequential = false;
  std::string outDir;
  std::vector<Range> ranges;
  int in = -1;
  int dir = -1;
  Buffer reads[2] = {Buffer(nullptr, &std::free), Buffer(nullptr, &std::free)};
  int current = 0;   // which of reads holds [at, end)
  uint64_t at = 0;   // input offset of the current read
  uint64_t end = 0;  // input offset just past it
  bool hasPrevious = false;
  Buffer piece = Buffer(nullptr, &std::free);  // copied: the piece being gathered
  size_t pieceLength = 0;
  size_t next = 0;       // the first range not yet finished
  int out = -1;          // its output, while open
  uint64_t written = 0;  // bytes of it written (or gathered, when copied)
  char name[32] = {};
  char temporary[48] = {};
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "carve_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

Buffer PageBuffer(size_t bytes) {
  // Page-aligned, as the program's buffers are.
  Buffer buffer(static_cast<uint8_t*>(std::aligned_alloc(4096, bytes)), &std::free);
  if (!buffer) Die("memory");
  return buffer;
}

std::vector<Range> ReadList(const char* path) {
  FILE* list = std::fopen(path, "r");
  if (list == nullptr) Die(path);
  std::vector<Range> ranges;
  Range r;
  while (std::fscanf(list, "%" SCNu64 " %" SCNu64, &r.offset, &r.length) == 2) ranges.push_back(r);
  std::fclose(list);
  return ranges;
}

void WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("write");
    data += n;
    count -= static_cast<size_t>(n);
  }
}

// Input bytes [from, to) to the output in one writev, from the two reads;
// they must lie within them.
void WriteGathered(Floor& f, uint64_t from, uint64_t to) {
  iovec parts[2];
  int count = 0;
  if (from < f.at) {
    const uint64_t previousAt = f.at - ReadBytes;
    if (!f.hasPrevious || from < previousAt) Die("a piece outside the last two reads");
    const uint64_t upTo = to < f.at ? to : f.at;
    parts[count++] = {f.reads[1 - f.current].get() + (from - previousAt),
                      static_cast<size_t>(upTo - from)};
  }
  if (to > f.at) {
    const uint64_t start = from > f.at ? from : f.at;
    parts[count++] = {f.reads[f.current].get() + (start - f.at), static_cast<size_t>(to - start)};
  }
  size_t left = static_cast<size_t>(to - from);
  while (left > 0) {
    const ssize_t n = ::writev(f.out, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("writev");
    left -= static_cast<size_t>(n);
    // A short write: what is left of the parts goes again.
    size_t done = static_cast<size_t>(n);
    int first = 0;
    while (first < count && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    for (int k = first; k < count; ++k) parts[k - first] = parts[k];
    count -= first;
    if (count > 0) {
      parts[0].iov_base = static_cast<uint8_t*>(parts[0].iov_base) + done;
      parts[0].iov_len -= done;
    }
  }
}

// Input bytes [from, to) to the output by the kernel, from the input file.
void WriteByKernel(Floor& f, uint64_t from, uint64_t to) {
  auto offset = static_cast<off_t>(from);
  for (size_t left = static_cast<size_t>(to - from); left > 0;) {
    const ssize_t n = ::copy_file_range(f.in, &offset, f.out, nullptr, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("copy_file_range");
    left -= static_cast<size_t>(n);
  }
}

void WritePieceBytes(Floor& f, uint64_t from, uint64_t to) {
  if (f.writes == Writes::Kernel) {
    WriteByKernel(f, from, to);
  } else {
    WriteGathered(f, from, to);
  }
}

void OpenOutput(Floor& f) {
  std::snprintf(f.name, sizeof f.name, "%08zu.MID", f.next + 1);
  f.written = 0;
  f.pieceLength = 0;
  if (f.whole == Whole::Unnamed) {
    f.out = ::openat(f.dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (f.out >= 0) return;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) Die(f.outDir);
    std::fprintf(stderr, "carve_floor: no files without a name in %s: renaming instead\n",
                 f.outDir.c_str());
    f.whole = Whole::Renamed;
  }
  if (f.whole == Whole::Renamed) {
    std::snprintf(f.temporary, sizeof f.temporary, ".floor-%d-%zu.tmp", static_cast<int>(getpid()),
                  f.next + 1);
    f.out =
        ::openat(f.dir, f.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } else {
    f.out = ::openat(f.dir, f.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (f.out < 0) Die(f.outDir + "/" + f.name);
}

// The span [from, to) of the current read belongs to the open output and
// follows what it has so far; whole pieces go as they are complete.
void TakeSpan(Floor& f, const Range& r, uint64_t from, uint64_t to) {
  const uint8_t* bytes = f.reads[f.current].get() + (from - f.at);
  const size_t count = static_cast<size_t>(to - from);
  switch (f.writes) {
    case Writes::AsRead:
      WriteAll(f.out, bytes, count);
      f.written += count;
      break;
    case Writes::Copied:
      for (size_t done = 0; done < count;) {
        const size_t rest = count - done;
        if (f.pieceLength == 0 && rest >= PieceBytes) {
          const size_t whole = static_cast<size_t>(rest - rest % PieceBytes);
          WriteAll(f.out, bytes + done, whole);
          done += whole;
          f.written += whole;
          continue;
        }
        const size_t room = static_cast<size_t>(PieceBytes) - f.pieceLength;
        const size_t take = rest < room ? rest : room;
        std::memcpy(f.piece.get() + f.pieceLength, bytes + done, take);
        f.pieceLength += take;
        done += take;
        f.written += take;
        if (f.pieceLength == PieceBytes) {
          WriteAll(f.out, f.piece.get(), f.pieceLength);
          f.pieceLength = 0;
        }
      }
      break;
    case Writes::Gathered:
    case Writes::Kernel:
      while (r.offset + f.written + PieceBytes <= to) {
        WritePieceBytes(f, r.offset + f.written, r.offset + f.written + PieceBytes);
        f.written += PieceBytes;
      }
      break;
  }
}

// The open output has all of its range: the rest goes, and it takes its
// name.
void FinishOutput(Floor& f, const Range& r) {
  if (f.writes == Writes::Copied && f.pieceLength > 0) {
    WriteAll(f.out, f.piece.get(), f.pieceLength);
  } else if ((f.writes == Writes::Gathered || f.writes == Writes::Kernel) && f.written < r.length) {
    WritePieceBytes(f, r.offset + f.written, r.offset + r.length);
  }
  if (f.whole == Whole::Unnamed && ::linkat(f.out, "", f.dir, f.name, AT_EMPTY_PATH) != 0) {
    // Kernels before 6.x allow a link by the descriptor only to those who
    // may read any file; /proc does for everyone.
    if (errno != ENOENT) Die("linkat");
    const std::string self = "/proc/self/fd/" + std::to_string(f.out);
    if (::linkat(AT_FDCWD, self.c_str(), f.dir, f.name, AT_SYMLINK_FOLLOW) != 0) Die("linkat");
  }
  if (f.whole == Whole::Renamed && ::renameat(f.dir, f.temporary, f.dir, f.name) != 0) {
    Die("rename");
  }
  if (::close(f.out) != 0) Die("close");
  f.out = -1;
  ++f.next;
}

// One read of ReadBytes, whole but at the end of the input; its length.
size_t ReadWhole(int fd, uint8_t* buffer) {
  size_t got = 0;
  while (got < ReadBytes) {
    const ssize_t n = ::read(fd, buffer + got, ReadBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Die("read");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool ParseOptions(int argc, char** argv, Floor& f) {
  if (argc < 4) return false;
  for (int k = 4; k < argc; ++k) {
    const std::string word = argv[k];
    if (word == "--whole") {
      f.whole = Whole::Unnamed;
    } else if (word == "--whole-rename") {
      f.whole = Whole::Renamed;
    } else if (word == "--sequential") {
      f.sequential = true;
    } else if (word == "--writes" && k + 1 < argc) {
      const std::string how = argv[++k];
      if (how == "gathered") {
        f.writes = Writes::Gathered;
      } else if (how == "copied") {
        f.writes = Writes::Copied;
      } else if (how == "as-read") {
        f.writes = Writes::AsRead;
      } else if (how == "kernel") {
        f.writes = Writes::Kernel;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Floor f;
  if (!ParseOptions(argc, argv, f)) {
    std::fprintf(stderr,
                 "usage: carve_floor IN.dat LIST.txt OUT_DIR [--whole | --whole-rename]\n"
                 "                   [--writes gathered|copied|as-read|kernel] [--sequential]\n");
    return 2;
  }
  f.ranges = ReadList(argv[2]);
  f.outDir = argv[3];
  f.in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (f.in < 0) Die(argv[1]);
  if (f.sequential) ::posix_fadvise(f.in, 0, 0, POSIX_FADV_SEQUENTIAL);
  f.dir = ::open(f.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f.dir < 0) Die(f.outDir);
  f.reads[0] = PageBuffer(ReadBytes);
  f.reads[1] = PageBuffer(ReadBytes);
  if (f.writes == Writes::Copied) f.piece = PageBuffer(PieceBytes);

  for (;;) {
    const size_t got = ReadWhole(f.in, f.reads[f.current].get());
    if (got == 0) break;
    f.end = f.at + got;
    while (f.next < f.ranges.size() && f.ranges[f.next].offset < f.end) {
      const Range& r = f.ranges[f.next];
      const uint64_t rangeEnd = r.offset + r.length;
      if (f.out < 0) OpenOutput(f);
      TakeSpan(f, r, r.offset > f.at ? r.offset : f.at, rangeEnd < f.end ? rangeEnd : f.end);
      if (rangeEnd > f.end) break;  // goes on in the next read
      FinishOutput(f, r);
    }
    if (got < ReadBytes) break;
    f.current = 1 - f.current;
    f.hasPrevious = true;
    f.at = f.end;
  }
  if (f.next != f.ranges.size()) {
    std::fprintf(stderr, "carve_floor: the input ends before range %zu\n", f.next + 1);
    return 1;
  }
  return 0;
}
