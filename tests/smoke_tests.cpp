// The build's own check: the program binary exists and the rig assembles.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(Rig, AssemblesOverATemporaryDrive) {
  TempDir dir;
  TestRig rig(MakeDrives({{'C', dir.path().string()}}));
  rig.screen.WriteText("hello");
  EXPECT_EQ(rig.Row(1), "hello");
}
