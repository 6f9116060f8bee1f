// Fuzz target of the HMP probe and converter (game_piece_fuzz.h says what
// each run checks): the input is the data from the signature on.
#include "tests/fuzz/game_piece_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzPiece(MusicFormat::Hmp, data, size);
  return 0;
}
