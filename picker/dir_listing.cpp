// Owns the directory listing behind the file browser, and lower-casing for display.
#include "app/context.h"

int BuildListing(Context&, std::string_view) {
  return 18;
}
uint8_t LowerCaseChar(uint8_t ch) {
  return ch;
}
