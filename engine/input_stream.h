// Owns the seam the block loop reads its input through: one stream of bytes
// at a time, a DOS file or a member that an archive unpacks (--unpack).
// OpenInput (run_driver.h) opens the next one; the loop, the passing over
// of blocks and the converters read only through this.
//
// What every stream guarantees, and all the loop asks of it:
// - Read hands out the bytes from the offset on, fewer than asked only at
//   the end of the stream, and moves the offset over them.
// - Seek may go to any offset ahead, and back to any offset not before the
//   start of the last block read (the loop steps back into the block it
//   consumed only in part, never further).
// - BufferedAhead and BufferedAt hand out bytes held already, in place; the
//   pointer holds until the next call on the stream. A stream that is no
//   file holds at least the 128 KiB ahead of the offset, and whatever
//   ReadAt read last.
// - ReadAt reads from any offset at or after the offset without moving it.
// - DataFrom tells where data follows a hole (the offset itself for a
//   stream without holes); WindowMap gives a window's summary where a
//   thread read it ahead (a file's), else nothing.
// A failure to read ends the program as a failing DOS call does; a member
// that cannot be unpacked further simply ends, its reason kept by the run.
#pragma once

#include <cstddef>
#include <cstdint>

class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual size_t Read(uint8_t* buffer, size_t count) = 0;
  virtual void Seek(int64_t offset) = 0;
  virtual bool AtEnd() = 0;
  virtual size_t BufferedAhead(const uint8_t*& bytes) = 0;
  virtual size_t BufferedAt(int64_t offset, const uint8_t*& bytes) = 0;
  virtual void SkipBuffered(size_t count) = 0;
  virtual int64_t DataFrom(int64_t offset) = 0;
  virtual size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) = 0;
  // The summary of the window that the thread reading ahead made
  // (window_summary.h), while it is the stream's; false where there is none.
  virtual bool WindowMap(int64_t& start, size_t& count, const uint64_t*& words) const = 0;
};
