// Fuzz target of the XMI probe and converter (game_piece_fuzz.h says what
// each run checks): the input is what follows the signature "FORM".
#include "tests/fuzz/game_piece_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPiece(MusicFormat::Xmi, data, size, "FORM");
  return 0;
}
