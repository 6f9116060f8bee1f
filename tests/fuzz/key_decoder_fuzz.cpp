// Fuzz target of the key decoder: arbitrary terminal bytes, with the input
// falling idle, the end of input, key reads and Ctrl-Break's discard in
// between, as the keyboard would drive it.
//
// The data is the byte stream, where 0xFF introduces a command k (the next
// byte): 0xFF itself for k = 0xFF; else by k % 4: 0 the input is idle for
// k / 4 ms (either side of the ESC timeout), 1 no further byte comes, 2 the
// reader takes k / 4 codes (all for 0), 3 Ctrl-Break discards what is queued
// (k / 4 even) or the break is taken (k / 4 odd).
//
// The queue never holds more than its size and says so consistently; idle
// time past the timeout and the end of input leave no sequence held; every
// Ctrl-C byte, in any state, is one break; a byte of the ground state that
// starts nothing is queued as itself; and with no NUL byte fed, a 0 code is
// always followed by the scan code of a key the decoder knows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/key_decoder.h"

namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "key decoder fuzz: %s\n", what.c_str());
  std::abort();
}

bool IsKnownScanCode(int code) {
  switch (code) {
    case 71:  // Home
    case 72:  // Up
    case 73:  // PgUp
    case 75:  // Left
    case 77:  // Right
    case 79:  // End
    case 80:  // Down
    case 81:  // PgDn
      return true;
    default:
      return false;
  }
}

struct Driver {
  KeyDecoder decoder;
  bool breakFed = false;  // a Ctrl-C byte since the break was last taken
  bool nulFed = false;    // a NUL byte has been fed: a 0 code may be plain
  bool scanDue = false;   // the last code taken was the 0 of an extended key
  void Check() const {
    if (decoder.Queued() > KeyDecoder::QueueSize) Fault("queue beyond its size");
    if (decoder.HasKey() != (decoder.Queued() != 0)) Fault("HasKey disagrees with Queued");
    if (decoder.BreakPending() != breakFed) Fault("break pending without Ctrl-C, or lost");
  }

  void Feed(uint8_t byte) {
    const bool ground = !decoder.Holding();
    const size_t before = decoder.Queued();
    decoder.Add(byte);
    if (byte == 3) breakFed = true;
    if (byte == 0) nulFed = true;
    if (ground && byte != 27 && byte != 3 && before < KeyDecoder::QueueSize &&
        decoder.Queued() != before + 1) {
      Fault("a plain byte was not queued");
    }
    Check();
  }

  void Take(unsigned wanted) {
    for (unsigned n = 0; wanted == 0 || n < wanted; ++n) {
      const bool had = decoder.HasKey();
      const int code = decoder.TakeKey();
      if (!had) {
        if (code != -1) Fault("a code from an empty queue");
        break;
      }
      if (code < 0 || code > 255) Fault("a code outside 0..255");
      if (!nulFed) {
        if (scanDue && !IsKnownScanCode(code)) Fault("0 followed by no known scan code");
        scanDue = !scanDue && code == 0;
      }
    }
    Check();
  }

  void Command(uint8_t k) {
    const unsigned arg = k / 4u;
    switch (k % 4) {
      case 0:
        decoder.Timeout(arg);
        if (arg >= KeyDecoder::EscapeTimeoutMs && decoder.Holding()) {
          Fault("a sequence held past the timeout");
        }
        break;
      case 1:
        decoder.Flush();
        if (decoder.Holding()) Fault("a sequence held after the end of input");
        break;
      case 2:
        Take(arg);
        break;
      default:
        if (arg % 2 == 0) {
          decoder.Clear();
          if (decoder.HasKey() || decoder.Holding()) Fault("Clear left something behind");
          scanDue = false;
        } else if (decoder.TakeBreak() != breakFed) {
          Fault("TakeBreak disagrees with the Ctrl-C bytes fed");
        } else {
          breakFed = false;
        }
        break;
    }
    Check();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Driver driver;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF || i + 1 == size) {
      driver.Feed(data[i]);
    } else if (data[++i] == 0xFF) {
      driver.Feed(0xFF);
    } else {
      driver.Command(data[i]);
    }
  }
  driver.Command(1);  // the end of input
  driver.Take(0);
  return 0;
}
