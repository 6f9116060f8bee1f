// Owns the program's own spelling of the part of libarchive's interface
// that the reader of archives uses: the library is opened at run time
// (archive_library.cpp), so its headers are no build requirement, and a
// machine with the library alone (Debian's libarchive13) builds and runs
// --unpack. The soname libarchive.so.13 fixes this ABI; the types below are
// those of the library's headers on this host (la_ssize_t is ssize_t,
// la_int64_t int64_t, the mode mode_t), and a test holds every one of them
// and every number against <archive.h> wherever that header is installed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// libarchive's own opaque handles, declared by the names its headers give
// them, so that they are one type with the header's where both are seen.
struct archive;
struct archive_entry;

namespace libarchive {

using SSize = ssize_t;  // la_ssize_t
using Int64 = int64_t;  // la_int64_t

// Results of the reading calls (ARCHIVE_EOF ... ARCHIVE_FATAL).
inline constexpr int Eof = 1;
inline constexpr int Ok = 0;
inline constexpr int Retry = -10;
inline constexpr int Warn = -20;
inline constexpr int Failed = -25;
inline constexpr int Fatal = -30;

inline constexpr int FormatRaw = 0x90000;       // ARCHIVE_FORMAT_RAW
inline constexpr mode_t RegularFile = 0100000;  // AE_IFREG

// The callbacks archive_read_open takes.
using OpenCallback = int(struct archive*, void* clientData);
using ReadCallback = SSize(struct archive*, void* clientData, const void** buffer);
using CloseCallback = int(struct archive*, void* clientData);

// The functions, as pointers to what the library exports under each name.
using ReadNew = struct archive* (*)();
using ReadFree = int (*)(struct archive*);
using SupportAll = int (*)(struct archive*);
using ReadOpen = int (*)(struct archive*, void*, OpenCallback*, ReadCallback*, CloseCallback*);
using ReadNextHeader = int (*)(struct archive*, struct archive_entry**);
using ReadData = SSize (*)(struct archive*, void*, size_t);
using ErrorString = const char* (*)(struct archive*);
using SetError = void (*)(struct archive*, int, const char*, ...);
using Format = int (*)(struct archive*);
using EntryPathname = const char* (*)(struct archive_entry*);
using EntryFiletype = mode_t (*)(struct archive_entry*);
using EntryFlag = int (*)(struct archive_entry*);
using EntrySize = Int64 (*)(struct archive_entry*);

}  // namespace libarchive
