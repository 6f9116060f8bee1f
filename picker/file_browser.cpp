// Owns the file browser window.
#include "app/context.h"

std::string BrowseFile(Context&, std::string_view, std::string_view, std::string_view cancelValue,
                       uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, FrameStyle) {
  return std::string(cancelValue);
}
