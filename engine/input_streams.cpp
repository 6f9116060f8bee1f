// Owns the input streams of a DOS file and of an archive's member
// (input_streams.h).
#include "engine/input_streams.h"

#include <algorithm>
#include <cstring>

namespace {

// Held ahead of the offset, as a file's read-ahead window holds at least.
constexpr size_t HeldAhead = 128 * 1024;
// Unpacked at a time.
constexpr size_t UnpackPiece = 64 * 1024;
// Kept behind the offset: more than a block, for the step back.
constexpr int64_t KeptBehind = 64 * 1024;
constexpr int64_t CompactFrom = int64_t{1} << 20;

}  // namespace

size_t FileStream::Read(uint8_t* buffer, size_t count) {
  return dos.ReadOrStop(file, buffer, count, "ReadBlock");
}

void FileStream::Seek(int64_t offset) {
  dos.SeekOrStop(file, offset, "ExtractAll");
}

bool FileStream::AtEnd() {
  return dos.AtEnd(file);
}

size_t FileStream::BufferedAhead(const uint8_t*& bytes) {
  return dos.BufferedAhead(file, bytes);
}

size_t FileStream::BufferedAt(int64_t offset, const uint8_t*& bytes) {
  return dos.BufferedAt(file, offset, bytes);
}

void FileStream::SkipBuffered(size_t count) {
  dos.SkipBuffered(file, count);
}

int64_t FileStream::DataFrom(int64_t offset) {
  return dos.DataFrom(file, offset);
}

size_t FileStream::ReadAt(int64_t offset, uint8_t* buffer, size_t count) {
  return dos.ReadAtOrStop(file, offset, buffer, count, "ExtractAll");
}

bool FileStream::WindowMap(int64_t& start, size_t& count, const uint64_t*& words) const {
  return dos.WindowMap(file, start, count, words);
}

void MemberStream::Fill(int64_t upTo) {
  while (!ended && End() < upTo) {
    const size_t want = std::max(UnpackPiece, static_cast<size_t>(upTo - End()));
    const size_t had = window.size();
    window.resize(had + want);
    const ptrdiff_t n = members.Read(window.data() + had, want);
    packedRead = static_cast<int64_t>(members.PackedRead());
    window.resize(had + static_cast<size_t>(std::max<ptrdiff_t>(n, 0)));
    if (n <= 0) {
      ended = true;
      failed = n < 0;
    }
  }
}

void MemberStream::Compact() {
  const int64_t behind = offset - start;
  // Half the window at least, so that a window grown for a large piece is
  // not moved down again for every block.
  if (behind < CompactFrom || behind < static_cast<int64_t>(window.size() / 2)) return;
  const auto drop = static_cast<size_t>(behind - KeptBehind);
  window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(drop));
  start += static_cast<int64_t>(drop);
}

size_t MemberStream::Read(uint8_t* buffer, size_t count) {
  Fill(offset + static_cast<int64_t>(count));
  const size_t n =
      static_cast<size_t>(std::clamp<int64_t>(End() - offset, 0, static_cast<int64_t>(count)));
  if (n > 0) std::memcpy(buffer, window.data() + (offset - start), n);
  offset += static_cast<int64_t>(n);
  Compact();
  return n;
}

void MemberStream::Seek(int64_t to) {
  offset = std::max(to, start);
  // Bytes far ahead (a start offset) are unpacked and dropped on the way,
  // a piece at a time, not held.
  while (!ended && End() < offset - KeptBehind) {
    start = End();
    window.clear();
    Fill(std::min(offset - KeptBehind, End() + static_cast<int64_t>(UnpackPiece)));
  }
  Compact();
}

bool MemberStream::AtEnd() {
  Fill(offset + 1);
  return offset >= End();
}

size_t MemberStream::BufferedAhead(const uint8_t*& bytes) {
  Fill(offset + static_cast<int64_t>(HeldAhead));
  return BufferedAt(offset, bytes);
}

size_t MemberStream::BufferedAt(int64_t at, const uint8_t*& bytes) {
  if (at < start || at >= End()) return 0;
  bytes = window.data() + (at - start);
  return static_cast<size_t>(End() - at);
}

void MemberStream::SkipBuffered(size_t count) {
  offset += static_cast<int64_t>(count);
}

int64_t MemberStream::DataFrom(int64_t at) {
  return at;
}

size_t MemberStream::ReadAt(int64_t at, uint8_t* buffer, size_t count) {
  if (at < start) return 0;
  Fill(at + static_cast<int64_t>(count));
  const uint8_t* held = nullptr;
  const size_t n = std::min(count, BufferedAt(at, held));
  if (n > 0) std::memcpy(buffer, held, n);
  return n;
}
