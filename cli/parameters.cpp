// Owns the parameter scan and the input-file test.
#include "app/context.h"

void ParseParameters(Context&) {}
bool CanOpenFile(Context&, std::string_view) {
  return false;
}
