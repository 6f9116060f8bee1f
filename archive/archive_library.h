// Owns the loading of libarchive, at run time and only for a run that
// unpacks (--unpack): linked in, the library and what it pulls in (ICU,
// libxml2, the compressors) were mapped and relocated at every start, some
// 2 MiB of resident memory more for every run, most of which never unpack.
// The program spells the types and constants itself (libarchive_abi.h) and
// takes the functions the reader of archives uses (unpacked_members.cpp)
// from the library it opens with dlopen; it has no build-time or link-time
// dependency on it.
#pragma once

#include <string>

#include "archive/libarchive_abi.h"

// The library's name as the dynamic loader looks it up: its ABI's soname.
inline constexpr const char* ArchiveLibraryName = "libarchive.so.13";

// The functions of libarchive the reader calls, once loaded.
struct ArchiveLibrary {
  ArchiveLibrary() = default;
  ~ArchiveLibrary();
  ArchiveLibrary(const ArchiveLibrary&) = delete;
  ArchiveLibrary& operator=(const ArchiveLibrary&) = delete;

  void* handle = nullptr;  // dlopen's; none until loaded
  libarchive::ReadNew readNew = nullptr;
  libarchive::ReadFree readFree = nullptr;
  libarchive::SupportAll supportFilterAll = nullptr;
  libarchive::SupportAll supportFormatAll = nullptr;
  libarchive::SupportAll supportFormatRaw = nullptr;
  libarchive::ReadOpen readOpen = nullptr;
  libarchive::ReadNextHeader readNextHeader = nullptr;
  libarchive::ReadData readData = nullptr;
  libarchive::ErrorString errorString = nullptr;
  libarchive::SetError setError = nullptr;
  libarchive::Format format = nullptr;
  libarchive::EntryPathname entryPathname = nullptr;
  libarchive::EntryFiletype entryFiletype = nullptr;
  libarchive::EntryFlag entryIsEncrypted = nullptr;
  libarchive::EntryFlag entrySizeIsSet = nullptr;
  libarchive::EntrySize entrySize = nullptr;
};

// Opens the library by name (the dynamic loader's search: LD_LIBRARY_PATH,
// then the system's) and takes each function of it: empty when all came,
// else why not, as the dynamic loader says it (the library's name and the
// reason), the library left unloaded.
std::string LoadArchiveLibrary(ArchiveLibrary& library, const char* name = ArchiveLibraryName);
