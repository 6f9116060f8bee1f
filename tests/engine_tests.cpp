// Tests of the extraction engine in the program on small fixtures: the
// output names, the block loop's cases (empty input,
// start offsets, files at the end of the input, back to back), the status
// line and closing line, ESC, and the failing file operations.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/engine_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Output names.

struct NameCase {
  const char* dir;
  const char* mask;
  const char* ext;
  // The number the new file should get. The test seeds the counter with one less, so opening the
  // output has to advance it before the name is built.
  uint64_t find;
  const char* name;
};

// Digits fill whatever the mask leaves of eight characters: SONG takes four, so 1 becomes 0001,
// and ABCDEF takes two digits, so 7 becomes 07. A number that needs more room is written whole, as
// in ABCDEF100, and a full mask of eight still gets its digit. The case 65536 would come out as
// zero if the counter were held in 16 bits.
TEST(EngineOutput, NamesPadMaskAndNumberToEightWithoutShorteningOrWrapping) {
  const NameCase cases[] = {
      {"\\OUT", "", ".MID", 1, "C:\\OUT\\00000001.MID"},
      {"\\OUT", "", ".MID", 3, "C:\\OUT\\00000003.MID"},
      {"", "SONG", ".MID", 1, "C:\\SONG0001.MID"},
      {"\\OUT", "ABCDEF", ".MID", 7, "C:\\OUT\\ABCDEF07.MID"},
      {"\\OUT", "ABCDEF", ".MID", 100, "C:\\OUT\\ABCDEF100.MID"},
      {"\\OUT", "LONGMASK", ".XMI", 3, "C:\\OUT\\LONGMASK3.XMI"},
      {"\\OUT", "", ".MID", 65536, "C:\\OUT\\00065536.MID"},
      {"\\OUT", "", ".MID", 123456789, "C:\\OUT\\123456789.MID"},
  };
  for (const NameCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case gets its own rig, because the counter, the open output and the directory contents
    // would otherwise carry over into the next case.
    EngineRig r;
    Program& c = r.p();
    c.settings.outputDir = k.dir;
    c.settings.outputMask = k.mask;
    c.settings.outputExt = k.ext;
    c.run.extract.foundCount = k.find - 1;
    OpenNextOutput(c.run.Writer());
    EXPECT_EQ(c.run.extract.outputName, k.name);
    EXPECT_EQ(c.run.extract.foundCount, k.find);
    EXPECT_TRUE(c.run.extract.outputOpen);
    CloseOutput(c.run.Writer());
    // The name is a DOS path, so it has to map to a host path before the file can be looked up on
    // disk.
    EXPECT_FALSE(r.rig.dos->HostPath(k.name).empty());
    EXPECT_TRUE(std::filesystem::exists(r.rig.dos->HostPath(k.name)));
  }
}

TEST(EngineOutput, ExistingFileOfTheSameNameIsReplaced) {
  EngineRig r;
  // The old file takes the name that the first output will get. If opening kept the old content, x
  // bytes beyond the end of a shorter song would remain and the comparison would fail.
  r.dir.Write("OUT/00000001.MID", std::string(5000, 'x'));
  const Bytes song = Song(0, 1, 3, 11);
  r.SetInput(song);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({song});
}

// ---------------------------------------------------------------------------
// The block loop over whole inputs.

TEST(EngineRun, EmptyInputFindsNothingAndEndsWithTheClosingLine) {
  EngineRig r;
  r.SetInput(Bytes{});
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({});
  EXPECT_EQ(r.rig.Row(10), ClosingLine);
  // The line end after LF and CR leaves one empty row below the text.
  EXPECT_EQ(r.rig.screen.WhereX(), 1);
  EXPECT_EQ(r.rig.screen.WhereY(), 12);
  EXPECT_EQ(r.p().run.extract.position, 0);
}

TEST(EngineRun, ClosingLineMovesBelowTheDumpBox) {
  EngineRig r;
  r.SetInput(Filler(3000, 1));
  // With the dump on, the closing line is expected on row 19 instead of row 10, where the other
  // runs have it.
  r.p().settings.visualDump = true;
  EXPECT_EQ(r.Run(), 0);
  EXPECT_EQ(r.rig.Row(19), ClosingLine);
  EXPECT_EQ(r.rig.RowHolding(ClosingLine), 19);
}

// An offset counts only when it lies inside the input. Negative values, and those equal to or
// beyond the size, fall back to a search from the first byte, so both files are expected. In every
// case the run must still read to the end of the input.
TEST(EngineRun, StartOffsetInsideTheInputSkipsWhatLiesBefore) {
  const Bytes first = Song(0, 1, 20, 1);
  const Bytes second = Song(1, 3, 20, 2);
  Bytes input = Filler(700, 1);
  Append(input, first);
  // Ten bytes into the filler after the first file, so the search starts past that file but well
  // ahead of the second.
  const size_t between = input.size() + 10;
  Append(input, Filler(1500, 2));
  const size_t secondAt = input.size();
  Append(input, second);
  Append(input, Filler(300, 3));

  struct OffsetCase {
    const char* what;
    int64_t offset;
    std::vector<Bytes> outputs;
  };
  const OffsetCase cases[] = {
      {"between the files", static_cast<int64_t>(between), {second}},
      {"at the second header", static_cast<int64_t>(secondAt), {second}},
      {"inside the second header", static_cast<int64_t>(secondAt + 1), {}},
      {"equal to the size", static_cast<int64_t>(input.size()), {first, second}},
      {"beyond the size", static_cast<int64_t>(input.size() + 4096), {first, second}},
      {"negative", -5, {first, second}},
  };
  for (const OffsetCase& k : cases) {
    SCOPED_TRACE(k.what);
    EngineRig r;
    r.SetInput(input);
    r.p().settings.startOffset = static_cast<int32_t>(k.offset);
    EXPECT_EQ(r.Run(), 0);
    r.ExpectOutputs(k.outputs);
    EXPECT_EQ(r.p().run.extract.position, static_cast<int64_t>(input.size()));
  }
}

// When the input ends before an end tag, the open output is closed and kept, not deleted as it is
// after ESC. The status line keeps the last state reached, since no finish was seen.
TEST(EngineRun, FileRunningToTheEndOfTheInputIsKeptWithEveryByte) {
  const Bytes song = Song(1, 3, 200, 5);
  struct EndCase {
    const char* what;
    size_t keep;  // bytes of the song the input holds
    // Character code expected in column 65, directly before the status text.
    uint8_t mark;
    // Padded to twelve characters, the length of "Finish found", so the comparison covers the
    // whole field.
    const char* status;
  };
  // Ending inside the first track, and inside the last one.
  const EndCase cases[] = {
      {"inside the first track", 40, 0xFB, "Start found "},
      {"inside the last track", song.size() - 10, 0xFE, "Track found "},
      {"right after the last track's FF", song.size() - 2, 0xFE, "Track found "},
  };
  for (const EndCase& k : cases) {
    SCOPED_TRACE(k.what);
    EngineRig r;
    Bytes input = Filler(1000, 4);
    // Cutting two bytes leaves the FF of the closing FF 2F 00 as the last byte of the input. It
    // could be the start of an end tag, yet with nothing following it still has to reach the
    // output.
    const Bytes kept(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(k.keep));
    Append(input, kept);
    r.SetInput(input);
    EXPECT_EQ(r.Run(), 0);
    r.ExpectOutputs({kept});
    EXPECT_FALSE(r.p().run.extract.outputOpen);
    EXPECT_EQ(r.rig.screen.CellAt(65, 6).ch, k.mark);
    EXPECT_EQ(r.Cells(66, 6, 13), std::string(" ") + k.status);
  }
}

// No filler separates the files, so the header of the next one directly follows the end tag of the
// one before. The repeated first song also shows that equal content is written again as a file of
// its own.
TEST(EngineRun, TwoFilesBackToBackAreBothFound) {
  const Bytes a = Song(0, 1, 30, 7);
  const Bytes b = Song(1, 2, 30, 8);
  for (size_t lead : {0u, 100u, 511u - 200u}) {
    SCOPED_TRACE(lead);
    EngineRig r;
    Bytes input = Filler(lead, 9);
    Append(input, a);
    Append(input, b);
    Append(input, a);
    r.SetInput(input);
    EXPECT_EQ(r.Run(), 0);
    r.ExpectOutputs({a, b, a});
  }
}

TEST(EngineRun, BytesBetweenAnEndAndALaterTrackTagStayInTheFile) {
  // A track chunk that follows the end of the one before after some other
  // bytes: the file goes on and keeps them, one contiguous run of the input.
  Bytes song = Song(0, 1, 5, 3);
  // The lone 4D is the first byte of both tags but is followed by 33, so it must be passed over
  // without hiding the real track tag behind it.
  Append(song, {0x00, 0x11, 0x22, 0x4D, 0x33});
  Append(song, {'M', 'T', 'r', 'k'});
  // A track length of 4, then a zero delta time and the end tag FF 2F 00, which together make up
  // those four bytes.
  Append(song, {0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00});
  Bytes input = Filler(64, 2);
  Append(input, song);
  Append(input, Filler(600, 3));
  EngineRig r;
  r.SetInput(input);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({song});
}

TEST(EngineRun, StatusLineShowsTheLastStateInItsColours) {
  EngineRig r;
  Bytes input = Filler(300, 1);
  Append(input, Song(1, 4, 100, 3));
  Append(input, Filler(2000, 2));
  r.SetInput(input);
  EXPECT_EQ(r.Run(), 0);
  const TextScreen& s = r.rig.screen;
  EXPECT_EQ(s.CellAt(65, 6).ch, 0x04);
  // The low four bits of the attribute are the foreground colour, and 10 is light green. The mask
  // leaves background and blink out of the check.
  EXPECT_EQ(s.CellAt(65, 6).attr & 0x0F, 10);
  EXPECT_EQ(r.Cells(66, 6, 13), " Finish found");
  for (int column = 66; column <= 78; ++column) EXPECT_EQ(s.CellAt(column, 6).attr, 0x07);
}

TEST(EngineRun, NothingIsDrawnOnTheStatusLineWhileNothingWasFound) {
  EngineRig r;
  r.SetInput(Filler(5000, 6));
  EXPECT_EQ(r.Run(), 0);
  for (int column = 65; column <= 78; ++column) EXPECT_EQ(r.rig.screen.CellAt(column, 6).ch, ' ');
}

TEST(EngineRun, MainRoutineTakesItsSettingsFromTheCommandLine) {
  TempDir dir;
  dir.MakeDir("OUT");
  const Bytes a = Song(0, 1, 20, 1);
  const Bytes b = Song(1, 2, 20, 2);
  Bytes input = Filler(900, 1);
  Append(input, a);
  Append(input, Filler(900, 2));
  Append(input, b);
  dir.Write("IN.DAT", input);
  // Settings come from the two arguments here, not from the fixture: the second one splits into
  // the directory OUT and the mask SONG, and the extension is the default .MID.
  TestRig rig(MakeDrives({{'C', dir.path().string()}}), {"in.dat", "out\\SONG"});
  EXPECT_EQ(rig.Run([](Program& c) { RunExtraction(c); }), 0);
  EXPECT_EQ(ListNames(dir / "OUT"), (std::vector<std::string>{"SONG0001.MID", "SONG0002.MID"}));
  EXPECT_EQ(ReadFileBytes(dir / "OUT" / "SONG0002.MID"), std::string(b.begin(), b.end()));
}

// ---------------------------------------------------------------------------
// ESC.

// A file long enough to span some forty blocks.
Bytes LongSong() {
  return Song(1, 4, 1000, 21);
}

TEST(EngineEscape, EscWhileWritingRemovesThePartialFileAndKeepsItsCount) {
  const Bytes first = Song(0, 1, 10, 20);
  const Bytes longSong = LongSong();
  // Guards the key timing below: more than 20480 bytes are needed for the twelfth poll to fall
  // inside this file.
  ASSERT_GT(longSong.size(), 40u * 512u);
  Bytes input = first;
  Append(input, Filler(100, 1));
  Append(input, longSong);
  Append(input, Filler(100, 2));
  Append(input, first);
  EngineRig r;
  r.SetInput(input);
  r.rig.keys.Add(27, 12);  // visible from the twelfth poll: inside the long file
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({first});
  // The aborted file stays counted although its output is gone, so the count can exceed the number
  // of files on disk.
  EXPECT_EQ(r.p().run.extract.foundCount, 2u);
  EXPECT_FALSE(r.p().run.extract.outputOpen);
  EXPECT_EQ(r.Cells(29, 6, 20), "ESC: process aborted");
  for (int column = 29; column <= 48; ++column) {
    EXPECT_EQ(r.rig.screen.CellAt(column, 6).attr, 0x0C);
  }
  EXPECT_EQ(r.rig.Row(10), ClosingLine);
  // The loop stopped at the block of the ESC: the position is far from the end.
  EXPECT_LT(r.p().run.extract.position, static_cast<int64_t>(input.size() / 2));
}

TEST(EngineEscape, EscWhileSearchingRemovesNothing) {
  const Bytes first = Song(0, 1, 10, 20);
  Bytes input = first;
  Append(input, Filler(200 * 512, 3));
  Append(input, first);
  EngineRig r;
  r.SetInput(input);
  // The fiftieth poll is meant to fall in the 200 blocks of filler, after the first file is closed
  // and before its second copy, so there is no partial file to remove.
  r.rig.keys.Add(27, 50);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({first});
  EXPECT_EQ(r.p().run.extract.foundCount, 1u);
  EXPECT_EQ(r.Cells(29, 6, 20), "ESC: process aborted");
  EXPECT_EQ(r.rig.Row(10), ClosingLine);
}

TEST(EngineEscape, EscAfterOtherKeysOfTheSameBlockAborts) {
  EngineRig r;
  Bytes input = LongSong();
  Append(input, Filler(100, 1));
  r.SetInput(input);
  // All six codes become visible at the same poll, so the keys waiting must be read until ESC
  // turns up, not just one. The 0 and 72 form one extended key.
  for (int code : {int{'a'}, int{'b'}, 0, 72, 27, int{'z'}}) r.rig.keys.Add(code, 5);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({});
  EXPECT_EQ(r.Cells(29, 6, 20), "ESC: process aborted");
  // Keys after the ESC are left for whoever reads next.
  ASSERT_EQ(r.rig.keys.script.size(), 1u);
  EXPECT_EQ(r.rig.keys.script.front().code, 'z');
}

TEST(EngineEscape, OtherKeysAreConsumedAndIgnored) {
  // Among them an extended key whose scan code is 27 (Alt+]).
  const Bytes song = LongSong();
  EngineRig r;
  r.SetInput(song);
  // The 27 follows a 0 and is therefore the second half of an extended key. Reading codes singly
  // would take it for ESC and abort the run.
  for (int code : {int{'x'}, 13, 0, 27, 0, 80}) r.rig.keys.Add(code, 3);
  EXPECT_EQ(r.Run(), 0);
  r.ExpectOutputs({song});
  EXPECT_TRUE(r.rig.keys.script.empty());
  EXPECT_EQ(r.rig.RowHolding("ESC: process aborted"), -1);
}

// ---------------------------------------------------------------------------
// Failing operations stop with the run-time error report.

TEST(EngineFailure, FailingFileOperationsStopWithTheRunTimeErrorReport) {
  // The exit code and the number in the report must agree, so the expected text is built from the
  // code that came back. The closing line belongs to runs that finish and must not appear here.
  struct FailCase {
    const char* what;
    const char* inputPath;
    const char* outputDir;
    const char* where;
  };
  const FailCase cases[] = {
      {"missing input", "C:\\NONE.DAT", "\\OUT", " at OpenInput."},
      {"empty input path", "", "\\OUT", " at OpenInput."},
      {"missing output directory", "C:\\IN.DAT", "\\NOPE", " at OpenNextOutput."},
  };
  for (const FailCase& k : cases) {
    SCOPED_TRACE(k.what);
    EngineRig r;
    // The input is valid and begins with a header, so a missing output directory shows up only
    // when the first output is opened, after the input itself was opened without error.
    r.SetInput(Song(0, 1, 5, 1));
    r.p().settings.inputPath = k.inputPath;
    r.p().settings.outputDir = k.outputDir;
    const int code = r.Run();
    EXPECT_GT(code, 0);
    const int row = r.rig.RowHolding("Runtime error " + std::to_string(code) + k.where);
    EXPECT_NE(row, -1);
    EXPECT_EQ(r.rig.RowHolding(ClosingLine), -1);
  }
}

}  // namespace
