// Fuzz target of the unpacking path (--unpack): the input is the packed
// file, unpacked by libarchive through the run's own reader, each member
// read through the input stream the block loop reads (its window stepped
// back into, read ahead of, and passed over), as a run reads it.
//
// Every step ends: Next gives a member with a path or a problem with its
// reason, a member's bytes end or fail with a reason, and no member yields
// more than the ratio bound allows for the whole input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/unpacked_members.h"
#include "engine/input_streams.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "unpack_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  UnpackedMembers members(
      [&](uint8_t* buffer, size_t count) -> ptrdiff_t {
        const size_t n = std::min(count, size - at);
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<ptrdiff_t>(n);
      },
      "input.tar.gz");
  std::vector<uint8_t> block(512);
  std::vector<uint8_t> ahead(4096);
  const uint64_t bound = MaxUnpackRatio * size + RatioSlack;
  while (members.Next()) {
    if (members.ProblemOnly()) {
      if (members.Problem().empty()) Fail("a problem without its reason");
      continue;
    }
    if (members.Path().empty()) Fail("a member without a path");
    int64_t packedRead = 0;
    MemberStream stream(members, packedRead);
    int64_t offset = 0;
    for (;;) {
      const size_t n = stream.Read(block.data(), block.size());
      if (n == 0) break;
      // The block loop's step back into a block consumed in part, and the
      // converters' look ahead.
      offset += static_cast<int64_t>(n / 2 + 1);
      stream.Seek(offset);
      (void)stream.ReadAt(offset + 100, ahead.data(), ahead.size());
      const uint8_t* held = nullptr;
      const size_t buffered = stream.BufferedAhead(held);
      if (buffered > 0 && held == nullptr) Fail("bytes held nowhere");
      const size_t skip = std::min<size_t>(buffered, 300);
      stream.SkipBuffered(skip);
      offset += static_cast<int64_t>(skip);
      if (static_cast<uint64_t>(offset) > bound) Fail("more bytes than the bound allows");
      if (packedRead < 0 || static_cast<uint64_t>(packedRead) > size)
        Fail("more packed bytes than given");
      if (stream.AtEnd()) break;
    }
    if (stream.Failed() && members.Problem().empty()) Fail("a failure without its reason");
  }
  return 0;
}
