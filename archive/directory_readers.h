// Owns the three readers that ReadArchiveDirectory tries in turn
// (archive_members.h), one file each: wad.cpp, tar.cpp, zip.cpp. Each fills
// directory and says whether the input is of its kind; what it leaves in
// directory when it is not is thrown away.
#pragma once

#include "archive/archive_members.h"
#include "archive/directory_window.h"

bool ReadWad(DirectoryReader& reader, ArchiveDirectory& directory);
bool ReadTar(DirectoryReader& reader, ArchiveDirectory& directory);
bool ReadZip(DirectoryReader& reader, ArchiveDirectory& directory);
