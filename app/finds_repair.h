// Owns the mending of the files a run wrote (--repair): each Standard MIDI
// File copied whose tracks break off, or whose declared lengths fall a few
// bytes short of their end-of-track events, is read back, searched for a
// mend (formats/midi_repair.h) and, where one is found, written again
// without the blocks left out and with its lengths set right. Its record
// then says what was done, for the report, and holds its new length.
#pragma once

#include <cstdint>

#include "dos/dos_services.h"
#include "engine/records.h"

// Longer files are left as written: a find in a disk image that long is no
// music that a few foreign blocks explain.
constexpr uint64_t MaxMendedFile = uint64_t{64} << 20;

// Looks at every file of the record in turn; stops early, the rest left as
// written, when a signal that ends the program has come (PendingEndingSignal).
void RepairFinds(FindsRecord& finds, DosServices& dos);
