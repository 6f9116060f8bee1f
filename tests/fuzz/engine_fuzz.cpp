// Fuzz target of the extraction engine: any input stream, searched from a
// start offset taken from the first bytes, through the whole run (panel,
// block loop, output files), over a temporary drive. Every run must end with
// exit code 0, and its outputs must be disjoint contiguous runs of the input
// in input order, each beginning with "MThd" 00 (tests/output_runs.h). Each
// input is run twice, walked block by block and with the block loop's
// passes over runs of blocks, which must find the same files.
//
// The first three bytes choose the start offset: with the top bit of the
// first set, the next two bytes give a signed offset that is mostly outside
// the input (ignored by the run); otherwise they give one inside it. Bit 0
// of the first byte asks for the visual dump, bit 1 for an ESC after a few
// blocks (the file being written is then deleted, its number not reused).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fuzz_dir.h"
#include "tests/support/output_runs.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One directory for the life of the process, on tmpfs when there is one.
struct EngineDir : FuzzDir {
  EngineDir() : FuzzDir("engine") { fs::create_directory(root / "OUT"); }
};

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "engine fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static EngineDir dir;
  if (size < 3) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
  int32_t offset = static_cast<int32_t>(data[1] | (data[2] << 8));
  if ((data[0] & 0x80) != 0) {
    offset = static_cast<int16_t>(static_cast<uint16_t>(offset)) * 37;
  } else {
    offset = static_cast<int32_t>(static_cast<size_t>(offset) % (input.size() + 1));
  }
  {
    FILE* file = std::fopen((dir.root / "IN.DAT").c_str(), "wb");
    if (file == nullptr) Fault("cannot write the input");
    if (!input.empty()) std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }

  const bool escaped = (data[0] & 0x02) != 0;
  const size_t scanStart =
      offset >= 0 && static_cast<size_t>(offset) < input.size() ? static_cast<size_t>(offset) : 0;
  // The walk block by block, then the run as the program makes it, with its
  // passes over runs of blocks: both must give well-formed outputs, and,
  // unless ESC (whose poll falls elsewhere in a run) cut them short, the
  // same ones.
  std::vector<std::string> walked;
  for (const bool fastPath : {false, true}) {
    int code = -1;
    uint64_t found = 0;
    {
      TestRig rig(MakeDrives({{'C', dir.root.string()}}));
      RunSettings& s = rig.p().settings;
      SetInDatToOut(s);
      s.startOffset = offset;
      s.visualDump = (data[0] & 0x01) != 0;
      if (escaped) rig.keys.Add(27, 1u + (data[0] >> 2));
      rig.p().run.extract.fastPath = fastPath;
      code = rig.Run([](Program& c) { ExtractAndEnd(c); });
      found = rig.p().run.extract.foundCount;
    }
    if (code != 0) Fault("the run ended with code " + std::to_string(code));

    std::vector<std::string> names = ListNames(dir.root / "OUT");
    std::vector<std::string> outputs;
    for (size_t k = 0; k < names.size(); ++k) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%08zu.MID", k + 1);
      if (names[k] != expected) Fault("unexpected output name " + names[k]);
      outputs.push_back(ReadFileBytes(dir.root / "OUT" / names[k]));
    }
    if (outputs.size() != found && !(escaped && outputs.size() + 1 == found)) {
      Fault("found count and outputs differ");
    }
    const std::string wrong = CheckOutputRuns(input, scanStart, outputs);
    if (!wrong.empty()) Fault(wrong);
    for (const std::string& name : names) fs::remove(dir.root / "OUT" / name);
    if (!fastPath) {
      walked = std::move(outputs);
    } else if (!escaped && outputs != walked) {
      Fault("the passes over runs of blocks found other files than the walk");
    }
  }
  return 0;
}
