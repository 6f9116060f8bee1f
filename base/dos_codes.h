// Owns the run-time codes: the result codes the DOS services report (and
// stop the program with), which are also the program's exit codes after a
// run-time error.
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
constexpr int FileExists = 80;       // a name another file has, which is not to be replaced
constexpr int SeekError = 25;        // a negative offset
constexpr int DiskWriteFault = 101;  // a write that stored fewer bytes than asked
constexpr int HeapOverflow = 203;    // memory ran out
constexpr int WriteProtected = 150;  // a read-only file system
constexpr int DriveNotReady = 152;
constexpr int ReadFault = 161;
}  // namespace DosCode
