// Owns the numbers the DOS services speak in: the result codes they report
// (and stop the program with) and the attribute bits of a directory entry.
#pragma once

#include <cstdint>

namespace DosCode {
constexpr int Ok = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;  // a FileId that names no open file
constexpr int InvalidDrive = 15;
constexpr int NoMoreFiles = 18;
constexpr int SeekError = 25;        // a negative offset
constexpr int DiskWriteFault = 101;  // a write that stored fewer bytes than asked
constexpr int HeapOverflow = 203;    // memory ran out
constexpr int WriteProtected = 150;  // a read-only file system
constexpr int DriveNotReady = 152;
constexpr int ReadFault = 161;
}  // namespace DosCode

namespace DosAttr {
constexpr uint8_t ReadOnly = 0x01;
constexpr uint8_t Hidden = 0x02;
constexpr uint8_t System = 0x04;
constexpr uint8_t VolumeLabel = 0x08;
constexpr uint8_t Directory = 0x10;
constexpr uint8_t Archive = 0x20;
}  // namespace DosAttr
