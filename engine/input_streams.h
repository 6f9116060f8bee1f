// Owns the two kinds of input stream (input_stream.h): a DOS file, read
// through the DOS services and their read-ahead window, and an archive's
// member, unpacked as it is read into a window of its own that holds what
// the block loop may step back to and what the converters read ahead.
#pragma once

#include <string>
#include <vector>

#include "archive/unpacked_members.h"
#include "dos/dos_services.h"
#include "engine/input_stream.h"

class FileStream final : public InputStream {
 public:
  FileStream(DosServices& dosIn, FileId fileIn) : dos(dosIn), file(fileIn) {}
  size_t Read(uint8_t* buffer, size_t count) override;
  void Seek(int64_t offset) override;
  bool AtEnd() override;
  size_t BufferedAhead(const uint8_t*& bytes) override;
  size_t BufferedAt(int64_t offset, const uint8_t*& bytes) override;
  void SkipBuffered(size_t count) override;
  int64_t DataFrom(int64_t offset) override;
  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override;
  bool WindowMap(int64_t& start, size_t& count, const uint64_t*& words) const override;

 private:
  DosServices& dos;
  FileId file;
};

// The member members is at: it reads it from its start, once, and keeps
// packedRead at the packed bytes read so far.
class MemberStream final : public InputStream {
 public:
  MemberStream(UnpackedMembers& membersIn, int64_t& packedReadIn)
      : members(membersIn), packedRead(packedReadIn) {
    packedRead = static_cast<int64_t>(members.PackedRead());
  }
  size_t Read(uint8_t* buffer, size_t count) override;
  void Seek(int64_t offset) override;
  bool AtEnd() override;
  size_t BufferedAhead(const uint8_t*& bytes) override;
  size_t BufferedAt(int64_t offset, const uint8_t*& bytes) override;
  void SkipBuffered(size_t count) override;
  int64_t DataFrom(int64_t offset) override;
  size_t ReadAt(int64_t offset, uint8_t* buffer, size_t count) override;
  bool WindowMap(int64_t&, size_t&, const uint64_t*&) const override { return false; }
  // The member could not be unpacked to its end (members says why).
  bool Failed() const { return failed; }

 private:
  // Unpacks until the window reaches upTo or the member ends.
  void Fill(int64_t upTo);
  // Drops what lies well behind the offset.
  void Compact();
  int64_t End() const { return start + static_cast<int64_t>(window.size()); }

  UnpackedMembers& members;
  int64_t& packedRead;
  std::vector<uint8_t> window;  // the member's bytes from start on
  int64_t start = 0;
  int64_t offset = 0;
  bool ended = false;
  bool failed = false;
};
