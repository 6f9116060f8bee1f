// Owns the loading of libarchive, at run time and only for a run that
// unpacks (--unpack): linked in, the library and what it pulls in (ICU,
// libxml2, the compressors) were mapped and relocated at every start, some
// 2 MiB of resident memory more for every run, most of which never unpack.
// The program compiles against <archive.h> for the types and constants and
// takes the functions the reader of archives uses (unpacked_members.cpp)
// from the library it opens with dlopen; it has no link-time dependency on
// it.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

// The library's name as the dynamic loader looks it up: its ABI's soname.
inline constexpr const char* ArchiveLibraryName = "libarchive.so.13";

// The functions of libarchive the reader calls, once loaded.
struct ArchiveLibrary {
  ArchiveLibrary() = default;
  ~ArchiveLibrary();
  ArchiveLibrary(const ArchiveLibrary&) = delete;
  ArchiveLibrary& operator=(const ArchiveLibrary&) = delete;

  void* handle = nullptr;  // dlopen's; none until loaded
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  decltype(&archive_read_support_filter_all) supportFilterAll = nullptr;
  decltype(&archive_read_support_format_all) supportFormatAll = nullptr;
  decltype(&archive_read_support_format_raw) supportFormatRaw = nullptr;
  decltype(&archive_read_open) readOpen = nullptr;
  decltype(&archive_read_next_header) readNextHeader = nullptr;
  decltype(&archive_read_data) readData = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_set_error) setError = nullptr;
  decltype(&archive_format) format = nullptr;
  decltype(&archive_entry_pathname) entryPathname = nullptr;
  decltype(&archive_entry_filetype) entryFiletype = nullptr;
  decltype(&archive_entry_is_encrypted) entryIsEncrypted = nullptr;
  decltype(&archive_entry_size_is_set) entrySizeIsSet = nullptr;
  decltype(&archive_entry_size) entrySize = nullptr;
};

// Opens the library by name (the dynamic loader's search: LD_LIBRARY_PATH,
// then the system's) and takes each function of it: empty when all came,
// else why not, as the dynamic loader says it (the library's name and the
// reason), the library left unloaded.
std::string LoadArchiveLibrary(ArchiveLibrary& library, const char* name = ArchiveLibraryName);
