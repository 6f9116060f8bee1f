// Owns the terminal side of the console (to be filled in).
#include <unistd.h>

#include "platform/console.h"

ConsoleParts OpenConsole(Clock&) {
  ConsoleParts parts;
  parts.backend = std::make_unique<PrintAtEndBackend>(STDOUT_FILENO);
  parts.keyboard = std::make_unique<ScriptedKeys>();
  parts.speaker = std::make_unique<SilentSpeaker>();
  return parts;
}

void InstallSignalHandlers(bool) {}
