// Owns the mending of the files a run wrote (--repair): each Standard MIDI
// File copied whose tracks break off, or whose declared lengths fall a few
// bytes short of their end-of-track events, is read back through the DOS
// services, searched for a mend (formats/midi_repair.h) and, where one is
// found, written again without the blocks left out and with its lengths
// set right. Its record then says what was done, for the report, and holds
// its new length.
#pragma once

#include <cstdint>
#include <functional>

#include "dos/dos_services.h"
#include "engine/records.h"

// Longer files are left as written: a find in a disk image that long is no
// music that a few foreign blocks explain.
constexpr uint64_t MaxMendedFile = uint64_t{64} << 20;

// Looks at every file of the record in turn; stop is asked before each, and
// true leaves the rest as written.
void RepairFinds(FindsRecord& finds, DosServices& dos, const std::function<bool()>& stop);
