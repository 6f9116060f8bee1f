// Owns what the report of finds (--list) reads back through the DOS
// services: the verdict on each file a run wrote, read from where it was
// written and judged by its own structure (formats/midi_verdict.h) in
// pieces, so that a file of any size is judged in bounded memory; and the
// archive directory of the input (archive/archive_members.h) that names the
// members the finds lie in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_members.h"
#include "dos/dos_services.h"
#include "engine/records.h"

struct WrittenVerdict {
  std::string verdict;  // complete, length-off, extra, damaged, cut, not-midi or unreadable
  std::string detail;   // why, and notes; the reason it could not be read
  bool complete = false;
};

// A file that is not complete and holds a further header names that
// header's input offset and what the walk from there says, so that a run
// can start there: the first from which the rest is complete, else the
// first of them. A converted song that its source ends early is cut, its
// reason first in the detail, and what its converter left out follows.
// buffer: the pieces' room, kept from one file to the next.
WrittenVerdict JudgeWrittenFile(DosServices& dos, const WrittenFile& file,
                                std::vector<uint8_t>& buffer);

// The input's directory, read within its size as the run saw it; a read
// that fails gives fewer members, never an error.
ArchiveDirectory InputDirectory(DosServices& dos, FileId input, int64_t inputSize);
