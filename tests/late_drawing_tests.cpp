// Tests of the drawings that wait until their cells can be seen: the console
// writes them before anything else changes or reads a cell, before a present
// that draws, on a signal and at the end, in the colours they were asked in;
// and whole runs drawn late present exactly the frames, cursor and final
// screen that drawing at once gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <tuple>

#include "console/terminal_backend.h"
#include "tests/support/engine_fixture.h"

namespace {

struct Snapshot {
  std::vector<Cell> cells;
  int column = 0;
  int row = 0;
  uint8_t attr = 0;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const TextScreen& s) {
  Snapshot shot;
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    for (int column = 1; column <= TextScreen::Columns; ++column) {
      shot.cells.push_back(s.CellAt(column, row));
    }
  }
  shot.column = s.CursorColumn();
  shot.row = s.CursorRow();
  shot.attr = s.Attr();
  return shot;
}

// Records what each present shows. Unforced presents are numbered by the
// key polls that ask for them, whether a present then happens or not, so
// that the frames of a late run can be matched with those of an eager one.
class FrameRecorder final : public ScreenBackend {
 public:
  // late: drawings may wait; a present is then due at one poll in dueEvery.
  FrameRecorder(bool lateIn, uint32_t dueEveryIn, uint64_t seed)
      : late(lateIn), dueEvery(dueEveryIn), random(seed) {}

  bool ShowsOnlyPresentedCells() const override { return late; }
  bool PresentDue(const TextScreen&, PollTime&) override {
    ++dueAsked;
    const bool due = random.Below(dueEvery) == 0;
    if (!due) ++polls;
    return due;
  }
  void Present(const TextScreen& s, bool force) override {
    if (force) {
      forced.push_back({polls, Take(s)});
    } else {
      frames[polls++] = Take(s);
    }
  }
  void Finish(const TextScreen& s) override { final = Take(s); }

  bool late;
  uint32_t dueEvery;
  MidiCompose::Random random;
  uint64_t polls = 0;
  uint64_t dueAsked = 0;
  std::map<uint64_t, Snapshot> frames;
  std::vector<std::pair<uint64_t, Snapshot>> forced;
  Snapshot final;
};

// The engine over C:\IN.DAT into C:\OUT on a console with the recorder.
struct RecordedRun {
  RecordedRun(bool late, uint32_t dueEvery, const Bytes& input, bool dump)
      : backend(late, dueEvery, 77) {
    dir.MakeDir("OUT");
    dir.Write("IN.DAT", input);
    SetInDatToOut(c.settings);
    c.settings.visualDump = dump;
    clock.SetTimeOfDay(9, 0, 0, 95);
  }
  // As main() ends a run.
  int Run() {
    int code = -1;
    try {
      ExtractAndEnd(c);
    } catch (const ProgramEnd& end) {
      code = end.code;
      ActOnProgramEnd(end, screen, dos);
    }
    screen.CatchUp();
    screen.Finish();
    return code;
  }

  TempDir dir;
  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  FrameRecorder backend;
  TextScreen screen{backend, keys, speaker, clock, true};
  DosServices dos{MakeDrives({{'C', dir.path().string()}}), {}, clock};
  Program c{screen, dos, clock, WalkEveryBlock};
};

// Filler with songs, cut blocks, and the bytes 7, 8, 10 and 13 that the dump
// treats apart, also as the last byte of a block; long enough that most
// blocks leave the bar as it is and so change no cell but by drawing late.
constexpr size_t FirstSongAt = 60000;
Bytes MixedInput() {
  Bytes input = Filler(FirstSongAt, 1);
  for (size_t at = 5; at < input.size(); at += 97) input[at] = static_cast<uint8_t>(7 + at % 7);
  input[511] = 8;
  input[1023] = 10;
  input[1535] = 13;
  Append(input, Song(1, 3, 400, 4));
  Append(input, Filler(50000, 2));
  Append(input, Song(0, 1, 40, 5));
  Append(input, Filler(30000, 3));
  return input;
}

TEST(LateDrawingRuns, PresentExactlyTheFramesOfDrawingAtOnce) {
  const Bytes input = MixedInput();
  struct Case {
    const char* what;
    bool dump;
    int64_t escapeAfterPolls;  // -1: none
    uint32_t dueEvery;
  };
  const Case cases[] = {
      {"to the end", false, -1, 3},
      {"to the end, dump", true, -1, 3},
      {"to the end, dump, rarely due", true, -1, 40},
      {"ESC inside a file", false, FirstSongAt / 512 + 3, 2},
      {"ESC inside a file, dump", true, FirstSongAt / 512 + 3, 5},
      {"ESC while searching, dump", true, 20, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RecordedRun eager(false, 1, input, k.dump);
    RecordedRun late(true, k.dueEvery, input, k.dump);
    for (RecordedRun* run : {&eager, &late}) {
      if (k.escapeAfterPolls >= 0) run->keys.Add(27, static_cast<uint64_t>(k.escapeAfterPolls));
      EXPECT_EQ(run->Run(), 0);
    }
    EXPECT_EQ(eager.backend.dueAsked, 0u);
    ASSERT_GT(late.backend.dueAsked, 0u);  // drawings did wait
    ASSERT_EQ(late.backend.polls, eager.backend.polls);
    EXPECT_LE(late.backend.frames.size(), eager.backend.frames.size());
    for (const auto& [poll, frame] : late.backend.frames) {
      ASSERT_TRUE(eager.backend.frames.count(poll)) << "poll " << poll;
      EXPECT_TRUE(frame == eager.backend.frames.at(poll)) << "frame at poll " << poll;
    }
    ASSERT_EQ(late.backend.forced.size(), eager.backend.forced.size());
    for (size_t i = 0; i < late.backend.forced.size(); ++i) {
      EXPECT_EQ(late.backend.forced[i].first, eager.backend.forced[i].first);
      EXPECT_TRUE(late.backend.forced[i].second == eager.backend.forced[i].second)
          << "forced frame " << i;
    }
    EXPECT_TRUE(late.backend.final == eager.backend.final);
    EXPECT_EQ(ListNames(late.dir / "OUT"), ListNames(eager.dir / "OUT"));
  }
}

// The cursor after every block is where drawing at once leaves it, also
// when the block's last byte moves it (8, 10, 13) or the position gains a
// digit: a run-time error report lands in the same place.
TEST(LateDrawingRuns, RunTimeErrorReportLandsWhereDrawingAtOnceLeavesIt) {
  Bytes input = Filler(1200, 9);
  Append(input, Song(0, 1, 30, 6));
  input[511] = 10;
  for (const bool dump : {false, true}) {
    SCOPED_TRACE(dump ? "dump" : "no dump");
    RecordedRun eager(false, 1, input, dump);
    RecordedRun late(true, 7, input, dump);
    for (RecordedRun* run : {&eager, &late}) {
      // The output directory is not there: the first create stops the run.
      std::filesystem::remove(run->dir / "OUT");
      EXPECT_EQ(run->Run(), DosCode::PathNotFound);
    }
    EXPECT_TRUE(late.backend.final == eager.backend.final);
  }
}

// The dump as 512 positioned single-character writes of the block's bytes.
void DumpByWritingEachByte(TextScreen& s, const ScanBlock& b) {
  for (int i = 0; i < BlockSize; ++i) {
    const int k = i % 64;
    s.MoveTo(5 + k + k / 8 + k / 32, 10 + i / 64);
    const uint8_t byte = b.data[static_cast<size_t>(i)];
    s.WriteChar(i >= b.fillCount || byte == 7 ? uint8_t{' '} : byte);
  }
}

// Blocks dense in the bytes the dump treats apart, short ones among them:
// at once and late, the dump's cells and the cursor are those of writing
// each byte.
TEST(LateDrawingDump, CellsAndCursorAreThoseOfWritingEachByte) {
  TempDir dir;
  TestRig eager(MakeDrives({{'C', dir.path().string()}}));
  TestRig reference(MakeDrives({{'C', dir.path().string()}}));
  RecordedRun late(true, 4, Bytes{}, true);
  MidiCompose::Random random(31);
  static constexpr uint8_t Special[] = {7, 8, 10, 13, 0, 'A', 0xFF};
  for (int round = 0; round < 400; ++round) {
    ScanBlock b;
    for (uint8_t& byte : b.data) {
      byte = random.Below(3) == 0 ? static_cast<uint8_t>(random.Below(256))
                                  : Special[random.Below(sizeof Special)];
    }
    b.fillCount = random.Below(4) == 0 ? static_cast<uint16_t>(random.Below(513)) : BlockSize;
    eager.p().run.block = b;
    late.c.run.block = b;
    ShowBlockDump(eager.p().screen, eager.p().panel.progress.dump, eager.p().run.block);
    ShowBlockDump(late.c.screen, late.c.panel.progress.dump, late.c.run.block);
    DumpByWritingEachByte(reference.screen, b);
    SCOPED_TRACE("round " + std::to_string(round));
    const Snapshot want = Take(reference.screen);
    ASSERT_EQ(Take(eager.screen), want);
    ASSERT_EQ(late.screen.CursorColumn(), want.column);
    ASSERT_EQ(late.screen.CursorRow(), want.row);
    if (round % 7 == 0) {
      late.screen.CatchUp();
      ASSERT_EQ(Take(late.screen), want);
    }
  }
}

TEST(LateDrawingStatus, LeavesCursorColoursAndCellsAsDrawingAtOnce) {
  TempDir dir;
  TestRig eager(MakeDrives({{'C', dir.path().string()}}));
  RecordedRun late(true, 4, Bytes{}, false);
  for (Program* c : {&eager.p(), &late.c}) c->screen.SetBackColour(2);
  for (int flag = 0; flag < 3; ++flag) {
    SCOPED_TRACE("flag " + std::to_string(flag));
    for (Program* c : {&eager.p(), &late.c}) {
      c->run.extract.headerFound = flag == 0;
      c->run.extract.trackFound = flag == 1;
      c->run.extract.finishFound = flag == 2;
      c->screen.SetTextColour(static_cast<unsigned>(3 + flag));
      c->panel.StatusChanged(c->run.extract);
    }
    EXPECT_EQ(late.screen.CursorColumn(), eager.screen.CursorColumn());
    EXPECT_EQ(late.screen.CursorRow(), eager.screen.CursorRow());
    EXPECT_EQ(late.screen.Attr(), eager.screen.Attr());
    late.screen.CatchUp();
    EXPECT_EQ(Take(late.screen), Take(eager.screen));
  }
}

// A drawing that writes one character in the colours in force.
struct Mark final : LateDrawing {
  uint8_t ch = 'x';
  int draws = 0;
  void DrawLate(TextScreen& s) override {
    ++draws;
    s.MoveTo(10, 3);
    s.WriteChar(ch);
  }
};

struct LateScreen {
  FakeClock clock;
  ScriptedKeys keys;
  RecordingSpeaker speaker{clock};
  FrameRecorder backend{true, 1000000, 1};  // a present is as good as never due
  TextScreen screen{backend, keys, speaker, clock, false};
  Mark mark;
  LateScreen() {
    screen.MoveTo(1, 1);
    screen.SetTextColour(14);
    screen.DrawLate(mark);
    screen.SetTextColour(2);
    screen.MoveTo(40, 20);
  }
  bool Drawn() const { return screen.CellAt(10, 3).ch == 'x'; }
};

TEST(LateDrawingConsole, WaitsUntilTheCellsCanBeSeenAndDrawsInItsOwnColours) {
  using Trigger = void (*)(TextScreen&);
  const std::pair<const char*, Trigger> triggers[] = {
      {"a write", [](TextScreen& s) { s.WriteChar('y'); }},
      {"a text", [](TextScreen& s) { s.WriteText("yz"); }},
      {"a number", [](TextScreen& s) { s.WriteNumber(42); }},
      {"a line end", [](TextScreen& s) { s.WriteLineEnd(); }},
      {"a clear", [](TextScreen& s) { s.ClearWindow(); }},
      {"an inserted line", [](TextScreen& s) { s.InsertLine(); }},
      {"a read of a cell", [](TextScreen& s) { s.ReadScreenChar(); }},
      {"a window", [](TextScreen& s) { s.SetWindow(2, 2, 70, 20); }},
      {"a forced present", [](TextScreen& s) { s.Flush(); }},
      {"the end", [](TextScreen& s) { s.Finish(); }},
  };
  for (const auto& [what, trigger] : triggers) {
    SCOPED_TRACE(what);
    LateScreen t;
    // Colours, cursor moves and an undue present leave it waiting.
    t.screen.SetBackColour(3);
    t.screen.MoveTo(41, 20);
    EXPECT_FALSE(t.screen.KeyWaiting());
    EXPECT_FALSE(t.Drawn());
    trigger(t.screen);
    EXPECT_EQ(t.mark.draws, 1);
    // "a clear" and "a window" clear or move before anything else; the mark
    // still came first, in the colour it was asked in.
    if (std::string_view(what) != "a clear") {
      EXPECT_TRUE(t.Drawn());
      EXPECT_EQ(t.screen.CellAt(10, 3).attr, 0x0E);
    }
  }
}

TEST(LateDrawingConsole, CatchingUpKeepsCursorAndColoursAndDrawsOnce) {
  LateScreen t;
  t.screen.CatchUp();
  EXPECT_TRUE(t.Drawn());
  EXPECT_EQ(t.screen.WhereX(), 40);
  EXPECT_EQ(t.screen.WhereY(), 20);
  EXPECT_EQ(t.screen.Attr(), 0x02);
  t.screen.CatchUp();
  t.screen.WriteChar('y');
  EXPECT_EQ(t.mark.draws, 1);
  // Asked again before it was drawn, it draws once, in the later colours.
  t.screen.SetTextColour(12);
  t.screen.DrawLate(t.mark);
  t.mark.ch = 'w';
  t.screen.SetTextColour(10);
  t.screen.DrawLate(t.mark);
  t.screen.Flush();
  EXPECT_EQ(t.mark.draws, 2);
  EXPECT_EQ(t.screen.CellAt(10, 3), (Cell{'w', 0x0A}));
}

TEST(LateDrawingConsole, ASignalDrawsWhatWaitsBeforeTheLastWords) {
  LateScreen t;
  gPendingSignals.fetch_or(1u << SIGINT);
  try {
    t.screen.KeyWaiting();
    ADD_FAILURE() << "the break did not end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, 255);
  }
  EXPECT_TRUE(t.Drawn());
  EXPECT_EQ(t.screen.CellAt(40, 20).ch, '^');
}

TEST(LateDrawingConsole, ADueKeyPollDrawsWhatWaitsBeforeItPresents) {
  LateScreen t;
  t.backend.dueEvery = 1;
  EXPECT_FALSE(t.screen.KeyWaiting());
  ASSERT_EQ(t.backend.frames.size(), 1u);
  EXPECT_EQ(t.backend.frames.begin()->second.cells[2 * TextScreen::Columns + 9].ch, 'x');
}

// On a terminal a drawing waits for the next frame, and is in it.
TEST(LateDrawingTerminal, WaitsForTheNextFrameAndIsInIt) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  auto written = [&] { return ReadAll(fds[0]); };
  {
    FakeClock clock;
    ScriptedKeys keys;
    RecordingSpeaker speaker{clock};
    TerminalBackend backend(fds[1], clock, nullptr);
    TextScreen screen(backend, keys, speaker, clock, false);
    screen.SetCursorVisible(false);
    screen.ClearWindow();
    screen.Flush();
    written();
    Mark mark;
    EXPECT_FALSE(screen.DrawLate(mark));
    EXPECT_FALSE(screen.KeyWaiting());
    EXPECT_EQ(written(), "");  // too soon after the last frame
    EXPECT_EQ(mark.draws, 0);
    clock.AdvanceMs(TerminalBackend::FrameIntervalMs);
    EXPECT_FALSE(screen.KeyWaiting());
    EXPECT_EQ(mark.draws, 1);
    const std::string frame = written();
    // The blanks before it now carry the start colours, as the panel's do.
    EXPECT_NE(frame.find("\x1b[3;1H\x1b[0;37;40m         x"), std::string::npos) << frame;
    screen.Finish();
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
