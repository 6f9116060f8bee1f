// Test support: the scripted keys (console_doubles.h).
#include "tests/support/console_doubles.h"

void ScriptedKeys::AddText(const std::string& text) {
  for (const char ch : text) Add(static_cast<uint8_t>(ch));
}

void ScriptedKeys::AddBreak(uint64_t afterPolls) {
  breaks.push_back(afterPolls);
}

bool ScriptedKeys::KeyWaiting() {
  ++polls;
  return !script.empty() && script.front().afterPolls <= polls;
}

int ScriptedKeys::ReadKey() {
  if (script.empty()) {
    ended = true;
    return -1;
  }
  // A blocking read waits as long as it takes, so a key scripted for later
  // arrives now.
  const int code = script.front().code;
  script.pop_front();
  return code;
}

bool ScriptedKeys::TakeBreak() {
  for (auto it = breaks.begin(); it != breaks.end(); ++it) {
    if (*it <= polls) {
      breaks.erase(it);
      return true;
    }
  }
  return false;
}

void ScriptedKeys::DiscardWaiting() {
  while (!script.empty() && script.front().afterPolls <= polls) script.pop_front();
}
