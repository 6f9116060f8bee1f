// Tests of the picker option: PickInput over real temporary drives D and E,
// its place in the parameter scan (/F alone repeats until a file is chosen,
// a later /F takes the input before parameter 1 is looked at), and the whole
// program in a pseudo-terminal, where a file chosen in a subdirectory is
// the input of the run that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_fixture.h"
#include "tests/support/picker_keys.h"
#include "tests/support/pty_harness.h"
#include "tests/support/test_support.h"

namespace {

// D: at \GAMES, E: at \WORK and current.
class OptionRig {
 public:
  explicit OptionRig(std::vector<std::string> words = {}) : rig(Drives(), std::move(words)) {}

  DriveTable Drives() {
    dir.Write("d/games/midi/TUNE.MID", "data");
    dir.Write("d/games/SONG.MID", "data");
    dir.Write("e/work/X.DAT", "data");
    dir.Write("e/work/IN.DAT", "data");
    DriveTable drives =
        MakeDrives({{'D', (dir / "d").string() + "|games"}, {'E', (dir / "e").string() + "|work"}});
    drives.current = 5;
    return drives;
  }

  void Script(const std::vector<int>& keys) {
    for (const int key : keys) rig.keys.Add(key);
  }

  void ExpectDirectoriesAsAtStart() {
    EXPECT_EQ(rig.dos->CurrentDrive(), 5);
    EXPECT_EQ(rig.dos->CurrentDir(0), "E:\\WORK");
    EXPECT_EQ(rig.dos->CurrentDir(4), "D:\\GAMES");
  }

  TempDir dir;
  TestRig rig;
};

// The selector starts on E; Left goes to D. D:\GAMES lists "..", MIDI and
// song.mid; D:\GAMES\MIDI lists ".." and tune.mid.
const std::vector<int> PickTuneOnD = Keys({"Left", "Enter", "Down", "Enter", "Down", "Enter"});

TEST(PickerOption, TakesThePathChosenAndRestoresDriveAndDirectory) {
  OptionRig opt;
  opt.Script(PickTuneOnD);
  unsigned index = 1;
  EXPECT_EQ(opt.rig.Run([&](Program& c) { PickInput(c.StartUpParts(), index); }), -1);
  const RunSettings& run = opt.rig.p().settings;
  EXPECT_EQ(run.inputPath, "D:\\GAMES\\MIDI\\tune.mid");
  EXPECT_EQ(run.inputName, "tune.mid");
  EXPECT_EQ(index, 2u);  // the scan comes back to parameter 1
  opt.ExpectDirectoriesAsAtStart();
  // The whole screen is the window again, on black; the text colour is the
  // one the browser left (the hidden colours of its file scheme: blue).
  const TextScreen& screen = opt.rig.screen;
  EXPECT_EQ(screen.WinLeft(), 1);
  EXPECT_EQ(screen.WinTop(), 1);
  EXPECT_EQ(screen.WinRight(), 80);
  EXPECT_EQ(screen.WinBottom(), 25);
  EXPECT_EQ(screen.Attr(), 0x01);
}

TEST(PickerOption, CancelLeavesTheInputEmptyAndEveryDirectoryAsItWas) {
  OptionRig opt;
  // Into D:\GAMES\MIDI, then Esc: the browser leaves MIDI current on D.
  opt.Script(Keys({"Left", "Enter", "Down", "Enter", "Esc"}));
  unsigned index = 3;
  EXPECT_EQ(opt.rig.Run([&](Program& c) { PickInput(c.StartUpParts(), index); }), -1);
  EXPECT_EQ(opt.rig.p().settings.inputPath, "");
  EXPECT_EQ(opt.rig.p().settings.inputName, "");
  EXPECT_EQ(index, 3u);
  opt.ExpectDirectoriesAsAtStart();
}

TEST(PickerOption, AloneItOpensThePickerAgainUntilAFileIsChosen) {
  OptionRig opt({"/F"});
  // First round: E, then Esc in the browser. Second round: the file on D.
  opt.Script(Then(Keys({"Enter", "Esc"}), PickTuneOnD));
  EXPECT_EQ(opt.rig.Run([](Program& c) { ParseParameters(c.StartUpParts()); }), -1);
  EXPECT_EQ(opt.rig.p().settings.inputPath, "D:\\GAMES\\MIDI\\tune.mid");
  EXPECT_EQ(opt.rig.p().settings.inputName, "tune.mid");
  EXPECT_TRUE(opt.rig.keys.script.empty());
  opt.ExpectDirectoriesAsAtStart();
}

TEST(PickerOption, BehindTheInputItChoosesAndTheNamedInputIsNeverExamined) {
  // missing.dat does not exist: had the scan looked at it, it would end with 8.
  OptionRig opt({"missing.dat", "/F"});
  // E:\WORK lists "..", in.dat and x.dat.
  opt.Script(Keys({"Enter", "End", "Enter"}));
  EXPECT_EQ(opt.rig.Run([](Program& c) { ParseParameters(c.StartUpParts()); }), -1);
  EXPECT_EQ(opt.rig.p().settings.inputPath, "E:\\WORK\\x.dat");
  opt.ExpectDirectoriesAsAtStart();
}

TEST(PickerOption, BehindTheInputACancelLeavesParameter1AsTheInput) {
  OptionRig opt({"in.dat", "/F"});
  opt.Script(Keys({"Enter", "Esc"}));
  EXPECT_EQ(opt.rig.Run([](Program& c) { ParseParameters(c.StartUpParts()); }), -1);
  EXPECT_EQ(opt.rig.p().settings.inputName, "in.dat");
  opt.ExpectDirectoriesAsAtStart();
}

// --- The whole program ---

TEST(PickerOptionPty, ChoosesAFileInASubdirectoryAndTheRunStartsOnIt) {
  TempDir dir;
  Bytes input(300, 'x');
  const Bytes song = Song(0, 1, 20, 7);
  Append(input, song);
  input.insert(input.end(), 200, 'x');
  dir.Write("songs/TUNE.DAT", input);

  // The only drive is C:, the host root; the working directory is current,
  // and lists "..", then SONGS.
  PtyRun run(FERROLAN_BINARY, {.args = {"/F"}, .workDir = dir.path()});
  ASSERT_TRUE(run.WaitForText("Select input drive:")) << run.Screen();
  run.Type("\r");
  ASSERT_TRUE(run.WaitForText("Select input file: *.*")) << run.Screen();
  // Esc in the browser brings the drive selector back.
  run.Type("\x1b");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Row(12).find(" C ") != std::string::npos; }))
      << run.Screen();
  run.Type("\r");
  ASSERT_TRUE(run.WaitForText("SUB-DIR")) << run.Screen();
  run.Type("\x1b[B\r");  // Down to SONGS, Enter
  ASSERT_TRUE(run.WaitForText("SONGS> [0/1]")) << run.Screen();
  run.Type("\x1b[B\r");  // Down to tune.dat, Enter
  ASSERT_TRUE(run.WaitForExit()) << run.Screen();
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_NE(run.Row(3).find("Data file      : tune.dat"), std::string::npos) << run.Row(3);
  EXPECT_NE(run.Row(4).find("Found:"), std::string::npos);
  // The output lands in the directory that was current at the start, which
  // is current again.
  EXPECT_EQ(ReadFileBytes(dir / "00000001.MID"), std::string(song.begin(), song.end()));
  EXPECT_EQ(ListNames(dir / "songs"), std::vector<std::string>{"TUNE.DAT"});
}

}  // namespace
