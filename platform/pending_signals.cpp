// Owns the storage of the pending-signal bits (pending_signals.h).
#include "platform/pending_signals.h"

std::atomic<unsigned> gPendingSignals{0};
