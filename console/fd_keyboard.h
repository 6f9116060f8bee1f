// Owns the keys read from a descriptor: a terminal in raw mode, or the bytes
// of a pipe or file, decoded into DOS key codes, with a wait for a key that
// a pending signal cuts short and that never reads a terminal from its
// background.
#pragma once

#include <cstdint>
#include <memory>

#include "console/key_decoder.h"
#include "console/terminal_modes.h"
#include "console/text_screen.h"

// Keys from a descriptor: a terminal in raw mode (typed: a lone ESC waits for
// the decoder's timeout), or the bytes of a pipe or file (a lone ESC is
// decided as soon as no further byte is available). The descriptor is looked
// at, with poll(), at most every PollIntervalMs by KeyWaiting. A terminal is
// read only while the program is in its foreground.
class FdKeyboard final : public Keyboard {
 public:
  static constexpr uint64_t PollIntervalMs = 4;
  // How often a wait for a key in the background looks whether the program
  // is back, for a shell that brings a job back without a continue.
  static constexpr int BackgroundCheckMs = 250;

  // modes: those of fd's terminal, if any, which may own fd (kept open while
  // it is read), made raw again when the program is back in the foreground.
  FdKeyboard(int fd, Clock& clock, bool typed, std::shared_ptr<TerminalModes> modes = nullptr);

  bool KeyWaiting() override;
  bool KeyWaitingAt(PollTime& now) override;
  int ReadKey() override;
  bool TakeBreak() override { return decoder.TakeBreak(); }
  bool Ended() const override { return ended && !decoder.HasKey(); }
  void DiscardWaiting() override;

 private:
  enum class Got { Bytes, Nothing, Interrupted, End };
  // Waits up to timeoutMs (-1: for ever) for bytes and feeds them to the
  // decoder; a blocking wait returns early when a signal is pending.
  Got Fill(int timeoutMs);
  // A typed terminal that the program is in the foreground of; on the way
  // back from the background, the modes are made raw again.
  bool InForeground();
  Got WaitInBackground(int timeoutMs);
  void DecideHeld(uint64_t now, bool waitedOut);

  int fd;
  Clock& clock;
  bool typed;
  std::shared_ptr<TerminalModes> modes;
  KeyDecoder decoder;
  bool polled = false;
  uint64_t lastPollMs = 0;
  uint64_t lastByteMs = 0;
  bool ended = false;
  bool background = false;  // last seen in the terminal's background
};
