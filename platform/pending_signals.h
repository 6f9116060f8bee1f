// Owns the one mutable global of the program: the signals that have arrived
// and are not yet acted on.
#pragma once

#include <atomic>

// One bit per signal number (1u << SIGINT, ...), set by the signal handlers
// and taken by the console at its next key read or screen write. Lock-free, so
// the handlers may touch it.
extern std::atomic<unsigned> gPendingSignals;
static_assert(std::atomic<unsigned>::is_always_lock_free);
