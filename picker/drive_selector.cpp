// Owns the drive selector window.
#include "app/context.h"

std::string SelectDrive(Context&, std::string_view, uint8_t, uint8_t, uint8_t, FrameStyle) {
  return "C:";
}
