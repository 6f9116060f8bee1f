// Fuzz target of the extraction engine: any input stream, searched from a
// start offset taken from the first bytes, through the whole run (block
// loop, output files, the reports to an observer), over a temporary drive. Every run must end with
// exit code 0, and its outputs must be disjoint contiguous runs of the input
// in input order, each beginning with "MThd" 00 (tests/output_runs.h). Each
// input is run twice, walked block by block and with the block loop's
// passes over runs of blocks, which must find the same files.
//
// The first three bytes choose the start offset: with the top bit of the
// first set, the next two bytes give a signed offset that is mostly outside
// the input (ignored by the run); otherwise they give one inside it. Bit 1
// of the first byte asks the observer to stop the run after a few blocks
// (the file being written is then deleted, its number not reused); bit 2
// makes it a converting run, whose converted songs must each be a complete
// Standard MIDI File and whose copied files must still be runs of the input. The
// observer checks that every run of blocks passed over lies within what was
// read and adds up to the position's move.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/program_end.h"
#include "engine/run_driver.h"
#include "formats/midi_verdict.h"
#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"
#include "tests/support/fuzz_dir.h"
#include "tests/support/output_runs.h"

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

// Stops the run at a given poll, and holds the reports of passed blocks
// against the position's moves.
class CheckingObserver final : public RunObserver {
 public:
  explicit CheckingObserver(uint64_t stopAt) : stopAtPoll(stopAt) {}
  void RunStarting() override {}
  void InputOpened(const ExtractState& x) override { position = x.position; }
  void OutputOpened(const ExtractState&) override {}
  void StatusChanged(const ExtractState&) override {}
  void BlockRead(const ScanBlock& b) override {
    if (b.fillCount > BlockSize) Fault("a block holds more than 512 bytes");
  }
  void BlocksPassed(const uint8_t*, const uint16_t* steps, size_t count) override {
    if (count == 0) Fault("an empty run of blocks passed");
    passed = 0;
    for (size_t k = 0; k < count; ++k) {
      if (steps[k] < BlockSize - 7 || steps[k] > BlockSize) Fault("a passed block's step");
      passed += steps[k];
    }
  }
  void PositionMoved(const ExtractState& x) override {
    if (x.position <= position && x.position != x.inputSize) Fault("the position did not move");
    if (passed != 0 && x.position - position != static_cast<int64_t>(passed)) {
      Fault("the blocks passed and the position's move differ");
    }
    passed = 0;
    position = x.position;
  }
  bool StopWanted() override { return ++polls == stopAtPoll; }
  void RunEnded(const ExtractState&) override {}

 private:
  uint64_t stopAtPoll;
  uint64_t polls = 0;
  int64_t position = 0;
  uint64_t passed = 0;
};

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
  const bool convert = (data[0] & 0x04) != 0;
  const size_t scanStart =
      offset >= 0 && static_cast<size_t>(offset) < input.size() ? static_cast<size_t>(offset) : 0;
  // The walk block by block, then the run as the program makes it, with its
  // passes over runs of blocks: both must give well-formed outputs, and,
  // unless ESC (whose poll falls elsewhere in a run) cut them short, the
  // same ones.
  std::vector<std::string> walked;
  for (const bool fastPath : {false, true}) {
    uint64_t found = 0;
    std::vector<MusicFormat> formats;
    {
      FakeClock clock;
      DosServices dos(MakeDrives({{'C', dir.root.string()}}), {}, clock);
      RunSettings s;
      SetInDatToOut(s);
      s.startOffset = offset;
      CheckingObserver observer(escaped ? 1u + (data[0] >> 2) : 0);
      ExtractRun run(s, {.keep = true, .convert = convert, .fastPath = fastPath}, dos, observer);
      try {
        const RunEnd end = ExtractAll(run);
        if (!escaped && end != RunEnd::Completed) Fault("a run stopped unasked");
      } catch (const ProgramEnd& ended) {
        Fault("the run ended the program with code " + std::to_string(ended.code));
      }
      found = run.extract.foundCount;
      for (const WrittenFile& file : run.finds.files) formats.push_back(file.format);
    }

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
    if (formats.size() != outputs.size()) Fault("the record and the outputs differ");
    std::vector<std::string> copied;
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (formats[k] == MusicFormat::Smf) {
        copied.push_back(outputs[k]);
        continue;
      }
      if (!convert) Fault("a song converted in a run that does not convert");
      const auto* bytes = reinterpret_cast<const uint8_t*>(outputs[k].data());
      if (JudgeMidi(bytes, outputs[k].size()).verdict != Verdict::Complete) {
        Fault("a converted song that is no complete file");
      }
    }
    const std::string wrong = CheckOutputRuns(input, scanStart, copied);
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
