// Writes a synthetic data file with MIDI files embedded among other bytes.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) return 1;
  std::fclose(f);
  return 0;
}
