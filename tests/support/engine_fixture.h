// Test support for the extraction engine in the whole program: a rig that
// runs it over an input in a temporary drive C: with the outputs going to
// C:\OUT, and the check that the outputs are exactly the expected files.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/boundary_detector.h"
#include "tests/support/test_support.h"

inline constexpr RunOptions WalkEveryBlock{.fastPath = false};

class EngineRig {
 public:
  // Block by block, one key poll a block, unless a test opts in to the fast
  // path.
  EngineRig() : rig(MakeDrives({{'C', dir.path().string()}}), {}, RealHostCalls(), WalkEveryBlock) {
    dir.MakeDir("OUT");
    SetInDatToOut(rig.p().settings);
  }
  void SetInput(const Bytes& bytes) const { dir.Write("IN.DAT", bytes); }
  int Run() {
    return rig.Run([](Program& c) { ExtractAndEnd(c); });
  }
  Program& p() { return rig.p(); }
  // The names in C:\OUT, in capitals, sorted.
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names = ListNames(dir / "OUT");
    for (std::string& name : names) {
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return names;
  }
  // Expects the outputs to be exactly files 1..n holding the given bytes.
  void ExpectOutputs(const std::vector<Bytes>& expected) const {
    std::vector<std::string> names;
    for (size_t k = 1; k <= expected.size(); ++k) names.push_back(OutputName(k));
    ASSERT_EQ(OutputNames(), names);
    for (size_t k = 0; k < expected.size(); ++k) {
      const std::string got = ReadFileBytes(dir / "OUT" / names[k]);
      const std::string want(expected[k].begin(), expected[k].end());
      EXPECT_TRUE(got == want) << names[k] << ": " << got.size() << " bytes, expected "
                               << want.size();
    }
  }
  // The characters of count cells from (column, row), as stored (code page 437).
  std::string Cells(int column, int row, int count) const {
    std::string text;
    for (int k = 0; k < count; ++k)
      text += static_cast<char>(rig.screen.CellAt(column + k, row).ch);
    return text;
  }

  TempDir dir;
  TestRig rig;
};

constexpr const char* ClosingLine =
    "Please, send me any bug reports. Thanx for using this software.";
