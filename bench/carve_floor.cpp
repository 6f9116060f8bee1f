// Owns the benchmark's floor: a carver that already knows where every
// embedded file lies. It reads the input once, front to back, in reads of
// the size the program's read-ahead window uses, and writes each listed
// range to a numbered file (00000001.MID, ...) in the output directory,
// straight from the read buffer, with no detection at all. What the program
// spends beyond this is the price of finding the files.
//
//   carve_floor IN.dat LIST.txt OUT_DIR [--whole]
//
// With --whole it writes each file as the program does, whole or not at
// all: under a hidden temporary name in the output directory, held open,
// renamed onto its number when complete. The difference between the two
// floors is the price of that promise, which the program pays and a carver
// writing straight to the final names does not.
//
// LIST.txt is make_demo's list: one "offset length" line per file, in input
// order, the ranges not overlapping.
#include <fcntl.h>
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

struct Range {
  uint64_t offset = 0;
  uint64_t length = 0;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "carve_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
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

}  // namespace

int main(int argc, char** argv) {
  const bool whole = argc == 5 && std::strcmp(argv[4], "--whole") == 0;
  if (argc != 4 && !whole) {
    std::fprintf(stderr, "usage: carve_floor IN.dat LIST.txt OUT_DIR [--whole]\n");
    return 2;
  }
  const std::vector<Range> ranges = ReadList(argv[2]);
  const std::string outDir = argv[3];
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) Die(argv[1]);
  const int dir = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Die(outDir);
  char name[32];
  char temporary[48];
  // Page-aligned, as the program's window is.
  std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
      static_cast<uint8_t*>(std::aligned_alloc(4096, ReadBytes)), &std::free);
  if (!buffer) Die("memory");

  size_t next = 0;  // the first range not yet finished
  int out = -1;
  uint64_t at = 0;  // input offset of the buffer's first byte
  for (;;) {
    ssize_t got = ::read(in, buffer.get(), ReadBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Die("read");
    if (got == 0) break;
    const uint64_t end = at + static_cast<uint64_t>(got);
    while (next < ranges.size() && ranges[next].offset < end) {
      const Range& r = ranges[next];
      const uint64_t rangeEnd = r.offset + r.length;
      if (out < 0) {
        std::snprintf(name, sizeof name, "%08zu.MID", next + 1);
        std::snprintf(temporary, sizeof temporary, ".floor-%d-%zu.tmp", static_cast<int>(getpid()),
                      next + 1);
        out = whole ? ::openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0666)
                    : ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0) Die(outDir + "/" + name);
      }
      const uint64_t from = r.offset > at ? r.offset : at;
      const uint64_t to = rangeEnd < end ? rangeEnd : end;
      WriteAll(out, buffer.get() + (from - at), static_cast<size_t>(to - from));
      if (rangeEnd > end) break;  // goes on in the next read
      if (whole && ::renameat(dir, temporary, dir, name) != 0) Die("rename");
      if (::close(out) != 0) Die("close");
      out = -1;
      ++next;
    }
    at = end;
  }
  if (out >= 0 && whole && ::renameat(dir, temporary, dir, name) != 0) Die("rename");
  if (out >= 0 && ::close(out) != 0) Die("close");
  if (next != ranges.size()) {
    std::fprintf(stderr, "carve_floor: the input ends before range %zu\n", next + 1);
    return 1;
  }
  return 0;
}
