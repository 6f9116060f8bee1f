// Owns path splitting and the output-location test.
#include "app/context.h"

PathParts SplitPath(Context&, std::string_view) {
  return {};
}
void SetOutputLocation(Context&, std::string_view) {}
