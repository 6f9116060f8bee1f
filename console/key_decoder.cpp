// Owns the key decoder: terminal key sequences to DOS key codes.
//
// Recognised, in every modifier form (ESC [1;5A is Ctrl-Up and counts as Up):
//   CSI  ESC [ A..D, ESC [ H / F, rxvt's shifted ESC [ a..d
//   SS3  ESC O A..D, ESC O H / F, rxvt's ESC O a..d
//   ESC [ n ~ with n = 1 or 7 Home, 4 or 8 End, 5 PgUp, 6 PgDn (rxvt also
//   ends these with $, ^ or @ for its modifiers)
// A sequence is ended by its final byte (0x40-0x7E); a control byte inside it
// abandons it and is then taken as itself, so an ESC always starts afresh.
// ESC followed by a printable byte is how terminals send Alt with a key: it is
// dropped like any other sequence that means nothing here.
#include "console/key_decoder.h"

#include "console/key_codes.h"

namespace {

// The scan code for a final letter shared by the CSI and SS3 forms; 0 for none.
uint8_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
    case 'a':
      return ScanUp;
    case 'B':
    case 'b':
      return ScanDown;
    case 'C':
    case 'c':
      return ScanRight;
    case 'D':
    case 'd':
      return ScanLeft;
    case 'H':
      return ScanHome;
    case 'F':
      return ScanEnd;
    default:
      return 0;
  }
}

// The scan code for ESC [ n ~; 0 for none.
uint8_t TildeKey(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return ScanHome;
    case 4:
    case 8:
      return ScanEnd;
    case 5:
      return ScanPgUp;
    case 6:
      return ScanPgDn;
    default:
      return 0;
  }
}

bool IsFinal(uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

void KeyDecoder::Push(uint8_t code) {
  // A full queue means nobody reads keys; what comes on top is lost, as on a
  // full DOS keyboard buffer.
  if (count == QueueSize) return;
  queue[(head + count) % QueueSize] = code;
  ++count;
}

void KeyDecoder::PushExtended(uint8_t scanCode) {
  if (count + 2 > QueueSize) return;
  Push(KeyExtended);
  Push(scanCode);
}

int KeyDecoder::TakeKey() {
  if (count == 0) return -1;
  const uint8_t code = queue[head];
  head = (head + 1) % QueueSize;
  --count;
  return code;
}

bool KeyDecoder::TakeBreak() {
  const bool taken = breakPending;
  breakPending = false;
  return taken;
}

void KeyDecoder::Clear() {
  head = 0;
  count = 0;
  state = State::Ground;
}

void KeyDecoder::StartSequence(State next) {
  state = next;
  firstParam = 0;
  inFirstParam = true;
  oddSequence = false;
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == KeyEscape) {
    state = State::Escape;
  } else if (byte == KeyCtrlC) {
    breakPending = true;
  } else {
    Push(byte);
  }
}

void KeyDecoder::EndCsi(uint8_t final) {
  state = State::Ground;
  if (oddSequence) return;
  uint8_t scan = 0;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    scan = TildeKey(firstParam);
  } else {
    scan = LetterKey(final);
  }
  if (scan != 0) PushExtended(scan);
}

void KeyDecoder::EndSs3(uint8_t final) {
  state = State::Ground;
  if (oddSequence) return;
  const uint8_t scan = LetterKey(final);
  if (scan != 0) PushExtended(scan);
}

void KeyDecoder::Add(uint8_t byte) {
  switch (state) {
    case State::Ground:
      Ground(byte);
      return;

    case State::Escape:
      if (byte == '[') {
        StartSequence(State::Csi);
      } else if (byte == 'O') {
        StartSequence(State::Ss3);
      } else if (byte >= 0x20 && byte <= 0x7F) {
        state = State::Ground;  // Alt with a key
      } else {
        // The ESC stood alone: a control byte (another ESC, Enter, Ctrl-C)
        // or a byte above 0x7F follows it.
        state = State::Ground;
        Push(KeyEscape);
        Ground(byte);
      }
      return;

    case State::Csi:
    case State::Ss3:
      if (byte >= '0' && byte <= '9') {
        if (inFirstParam && firstParam < 1000) firstParam = firstParam * 10 + (byte - '0');
      } else if (byte == ';' || byte == ':') {
        inFirstParam = false;
      } else if (byte >= 0x3C && byte <= 0x3F) {
        oddSequence = true;  // private marker: a report, never a key of ours
      } else if (byte == '$' && state == State::Csi) {
        EndCsi(byte);  // rxvt's Shift form of ESC [ n ~
      } else if (byte >= 0x20 && byte <= 0x2F) {
        oddSequence = true;
      } else if (byte == '[' && state == State::Csi && inFirstParam && firstParam == 0 &&
                 !oddSequence) {
        state = State::CsiFinal;
      } else if (IsFinal(byte)) {
        if (state == State::Csi) {
          EndCsi(byte);
        } else {
          EndSs3(byte);
        }
      } else {
        state = State::Ground;
        Ground(byte);
      }
      return;

    case State::CsiFinal:
      state = State::Ground;
      if (!IsFinal(byte)) Ground(byte);
      return;
  }
}

void KeyDecoder::Timeout(uint64_t idleMs) {
  if (idleMs >= EscapeTimeoutMs) Flush();
}

void KeyDecoder::Flush() {
  // Only the ESC alone is a key; the start of a sequence that never ended is
  // a fragment of a key that means nothing here.
  if (state == State::Escape) Push(KeyEscape);
  state = State::Ground;
}
