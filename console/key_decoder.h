// Owns the translation of the bytes a terminal sends for keys into DOS key
// codes: Home, End, the arrows, PgUp and PgDn in their xterm, linux and rxvt
// forms become 0 followed by the scan code; every other complete escape
// sequence is dropped whole; a lone ESC is told from the start of a sequence
// by the time that passes without a further byte; byte 3 is Ctrl-C.
//
// The decoder knows nothing of terminals or clocks: it is fed one byte at a
// time, told how long the input has been idle, and hands out codes from a
// fixed queue (nothing is allocated while keys arrive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class KeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it counts as the
  // ESC key. Terminals send a sequence in one write, so its bytes arrive
  // together; a person cannot type ESC and "[" this fast.
  static constexpr uint64_t EscapeTimeoutMs = 30;
  static constexpr size_t QueueSize = 256;

  void Add(uint8_t byte);
  // No byte has arrived for idleMs since the last one: a held ESC becomes the
  // ESC key once the timeout has passed.
  void Timeout(uint64_t idleMs);
  // No further byte is coming (end of input, or none immediately available
  // where bytes are not typed): decide a held sequence now.
  void Flush();

  // A partial sequence is held, waiting for more bytes or the timeout.
  bool Holding() const { return state != State::Ground; }
  bool HasKey() const { return count != 0; }
  size_t Queued() const { return count; }
  // The next code, or -1 when none is queued.
  int TakeKey();
  // True, once, after byte 3 (Ctrl-C) arrived.
  bool TakeBreak();
  bool BreakPending() const { return breakPending; }
  // Forgets the queued codes and any held sequence (Ctrl-Break discards the
  // keys typed ahead).
  void Clear();

 private:
  enum class State : uint8_t {
    Ground,
    Escape,    // ESC seen
    Csi,       // ESC [ and parameters
    CsiFinal,  // ESC [ [ : the linux console's function keys, one byte to come
    Ss3,       // ESC O
  };

  void Push(uint8_t code);
  void PushExtended(uint8_t scanCode);
  void Ground(uint8_t byte);
  void StartSequence(State next);
  void EndCsi(uint8_t final);
  void EndSs3(uint8_t final);

  State state = State::Ground;
  // The sequence in progress: its first numeric parameter (ESC [ 5 ~), and
  // whether it carries a private marker (< = > ?) or an intermediate byte,
  // which no key sequence of interest has.
  unsigned firstParam = 0;
  bool inFirstParam = true;
  bool oddSequence = false;

  std::array<uint8_t, QueueSize> queue{};
  size_t head = 0;  // index of the oldest code
  size_t count = 0;
  bool breakPending = false;
};
