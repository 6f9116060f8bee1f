// Fuzz target of the MUS probe and converter (game_piece_fuzz.h says what
// each run checks): the input is what follows the signature "MUS" 1A.
#include "tests/fuzz/game_piece_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPiece(MusicFormat::Mus, data, size, "MUS\x1A");
  return 0;
}
