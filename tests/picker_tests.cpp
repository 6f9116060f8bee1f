// Tests of the picker's window primitives (schemes, frames, shadows, titles)
// as cells, and of the drive selector over real temporary drives A, D and E.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/picker_keys.h"
#include "tests/support/test_support.h"

namespace {

uint8_t Attr(int text, int back) {
  return static_cast<uint8_t>(text | (back << 4));
}

// --- Window primitives ---

// Every cell holds 'x' in yellow on red, so a shadow's kept characters, and
// any cell that was touched by mistake, show.
void FillScreen(TextScreen& screen) {
  for (int row = 1; row <= TextScreen::Rows; ++row) {
    for (int column = 1; column <= TextScreen::Columns; ++column) {
      screen.PutCell(column, row, Cell{'x', 0x4E});
    }
  }
}

TEST(PickerWindows, SchemesOutsideTheTableChangeNothing) {
  TestRig rig(MakeDrives({}));
  rig.screen.SetAttr(0x5A);
  for (const uint8_t scheme : {uint8_t{21}, uint8_t{100}, uint8_t{255}}) {
    SetScheme(rig.p().screen, scheme);
    SetHiddenColours(rig.p().screen, scheme);
  }
  EXPECT_EQ(rig.screen.Attr(), 0x5A);
}

TEST(PickerWindows, HiddenColoursAreTheSchemesBackgroundTwiceAndNeverBlink) {
  // The background of each scheme, by scheme number.
  const int backs[SchemeCount] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 3, 3, 4, 7, 7, 7, 0, 0, 0, 3, 4};
  TestRig rig(MakeDrives({}));
  for (int n = 0; n < SchemeCount; ++n) {
    rig.screen.SetAttr(0xFF);
    SetScheme(rig.p().screen, static_cast<uint8_t>(n));
    EXPECT_EQ(rig.screen.Attr(), Attr(SchemeTable[static_cast<size_t>(n)].text, backs[n]))
        << "scheme " << n;
    SetHiddenColours(rig.p().screen, static_cast<uint8_t>(n));
    EXPECT_EQ(rig.screen.Attr(), Attr(backs[n], backs[n])) << "scheme " << n;
  }
}

struct StyleCase {
  const char* name;
  friend void PrintTo(const StyleCase& row, std::ostream* os) { *os << row.name; }
  FrameStyle style;
  // Top-left, top-right, bottom-left, bottom-right, left, right, top, bottom.
  std::string_view chars[8];
};

class PickerFrameStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(PickerFrameStyles, DrawsItsBordersShadowTitleAndHiddenInterior) {
  const StyleCase& style = GetParam();
  TestRig rig(MakeDrives({}));
  FillScreen(rig.screen);
  DrawFrame(rig.p().screen, "T", 10, 5, 20, 9, 7, style.style);
  const auto& [tl, tr, bl, br, left, right, top, bottom] = style.chars;
  auto middle = [](std::string_view edge, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += edge;
    return out;
  };
  // The frame's rows as seen from column 10 to 22: frame, then the shadow
  // columns 21 and 22 with the characters they held.
  std::vector<std::string> rows;
  for (int row = 5; row <= 10; ++row) {
    std::string text;
    for (int x = 10; x <= 22; ++x) text += Cp437ToUtf8(rig.screen.CellAt(x, row).ch);
    rows.push_back(text);
  }
  // W = 11: " T " starts at the frame's column 5.
  EXPECT_EQ(rows[0],
            std::string(tl) + middle(top, 3) + " T " + middle(top, 3) + std::string(tr) + "xx");
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(rows[static_cast<size_t>(r)],
              std::string(left) + std::string(9, ' ') + std::string(right) + "xx");
  }
  EXPECT_EQ(rows[4], std::string(bl) + middle(bottom, 9) + std::string(br) + "xx");
  EXPECT_EQ(rows[5], "xxxxxxxxxxxxx");

  // Frame in scheme 7, interior blanks hidden (blue on blue), shadow dark
  // grey on black from the frame's second row and third column on.
  EXPECT_EQ(rig.screen.CellAt(10, 5).attr, Attr(11, 1));
  EXPECT_EQ(rig.screen.CellAt(20, 9).attr, Attr(11, 1));
  EXPECT_EQ(rig.screen.CellAt(15, 7).attr, Attr(1, 1));
  EXPECT_EQ(rig.screen.CellAt(21, 5).attr, 0x4E);
  EXPECT_EQ(rig.screen.CellAt(21, 6).attr, Attr(8, 0));
  EXPECT_EQ(rig.screen.CellAt(22, 10).attr, Attr(8, 0));
  EXPECT_EQ(rig.screen.CellAt(11, 10).attr, 0x4E);
  EXPECT_EQ(rig.screen.CellAt(12, 10).attr, Attr(8, 0));
  EXPECT_EQ(rig.screen.CellAt(23, 6).attr, 0x4E);
  // Nothing above the frame moved: the corner never scrolled the window.
  EXPECT_EQ(rig.screen.RowText(4), std::string(80, 'x'));

  // The interior is the active window, the cursor at its top-left, and text
  // written there comes out in the scheme's colours.
  EXPECT_EQ(rig.screen.WinLeft(), 11);
  EXPECT_EQ(rig.screen.WinTop(), 6);
  EXPECT_EQ(rig.screen.WinRight(), 19);
  EXPECT_EQ(rig.screen.WinBottom(), 8);
  EXPECT_EQ(rig.screen.CursorColumn(), 11);
  EXPECT_EQ(rig.screen.CursorRow(), 6);
  rig.screen.WriteChar('a');
  EXPECT_EQ(rig.screen.CellAt(11, 6), (Cell{'a', Attr(11, 1)}));
}

INSTANTIATE_TEST_SUITE_P(
    AllStyles, PickerFrameStyles,
    testing::Values(StyleCase{"Style1", 1, {"┌", "╖", "╘", "╝", "│", "║", "─", "═"}},
                    StyleCase{"Style2", 2, {"╔", "╗", "╚", "╝", "║", "║", "═", "═"}},
                    StyleCase{"Style0", 0, {"┌", "┐", "└", "┘", "│", "│", "─", "─"}},
                    StyleCase{"Style3", 3, {"┌", "┐", "└", "┘", "│", "│", "─", "─"}}),
    CaseName());

struct ShadowCase {
  const char* name;
  friend void PrintTo(const ShadowCase& row, std::ostream* os) { *os << row.name; }
  uint8_t right;
  int firstShadowColumn;  // of the right-hand shadow; 81 for none
};

class PickerShadows : public testing::TestWithParam<ShadowCase> {};

TEST_P(PickerShadows, RightHandShadowIsCutAtColumn80AndNothingScrolls) {
  const ShadowCase& shadow = GetParam();
  TestRig rig(MakeDrives({}));
  FillScreen(rig.screen);
  DrawFrame(rig.p().screen, "", 1, 10, shadow.right, 14, 3, 1);
  for (int x = 1; x <= 80; ++x) {
    SCOPED_TRACE("column " + std::to_string(x));
    // The bottom shadow runs from column 3 to right + 2, cut at 80.
    const bool bottomShadow = x >= 3 && x <= shadow.right + 2;
    EXPECT_EQ(rig.screen.CellAt(x, 15), (Cell{'x', bottomShadow ? Attr(8, 0) : uint8_t{0x4E}}));
    EXPECT_EQ(rig.screen.CellAt(x, 16), (Cell{'x', 0x4E}));
    EXPECT_EQ(rig.screen.CellAt(x, 9), (Cell{'x', 0x4E}));
    if (x > shadow.right) {
      EXPECT_EQ(rig.screen.CellAt(x, 10), (Cell{'x', 0x4E}));
      for (int row = 11; row <= 14; ++row) {
        EXPECT_EQ(rig.screen.CellAt(x, row).attr,
                  x >= shadow.firstShadowColumn ? Attr(8, 0) : uint8_t{0x4E});
      }
    }
  }
  EXPECT_EQ(rig.screen.CellAt(shadow.right, 14).ch, 0xBC);  // the corner, never scrolled away
}

INSTANTIATE_TEST_SUITE_P(Edges, PickerShadows,
                         testing::Values(ShadowCase{"ToColumn80", 80, 81},
                                         ShadowCase{"ToColumn79", 79, 80},
                                         ShadowCase{"ToColumn78", 78, 79}),
                         CaseName());

struct TitleCase {
  const char* name;
  friend void PrintTo(const TitleCase& row, std::ostream* os) { *os << row.name; }
  uint8_t right;
  std::string title;
  std::string topRow;  // the frame's top row
};

class PickerTitles : public testing::TestWithParam<TitleCase> {};

TEST_P(PickerTitles, TitleIsCutAtWidthLessFourAndCentred) {
  const TitleCase& title = GetParam();
  TestRig rig(MakeDrives({}));
  DrawFrame(rig.p().screen, title.title, 1, 1, title.right, 5, 3, 1);
  EXPECT_EQ(rig.screen.RowText(1).substr(0, title.topRow.size()), title.topRow);
}

std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string Long = Alphabet + Alphabet + Alphabet + Alphabet;  // 104 characters

INSTANTIATE_TEST_SUITE_P(
    Widths, PickerTitles,
    testing::Values(
        // W = 20: a title of 16 characters or more shows its first 16 from column 3.
        TitleCase{"LongerThanRoom", 20, Alphabet, "┌ ABCDEFGHIJKLMNOP ╖"},
        TitleCase{"ExactlyTheRoom", 20, Alphabet.substr(0, 16), "┌ ABCDEFGHIJKLMNOP ╖"},
        TitleCase{"OneShortOfTheRoom", 20, Alphabet.substr(0, 15), "┌ ABCDEFGHIJKLMNO ─╖"},
        TitleCase{"OddSpareRoundsUp", 20, "AB", "┌───────" + std::string(" AB ") + "───────╖"},
        // W = 80: the text is cut to 76 characters, a blank and 75 of the title.
        TitleCase{"FullWidth", 80, Long, "┌─ " + Long.substr(0, 75) + "─╖"},
        TitleCase{"FullWidthShort", 80, "Select input drive:",
                  "┌" + Repeat("─", 28) + " Select input drive: " + Repeat("─", 29) + "╖"}),
    CaseName());

// --- Drive selector ---

// Drives A, D and E only; D current with \GAMES as its directory, E at \X.
class SelectorRig {
 public:
  explicit SelectorRig(int eMediumError = 0) : rig(Drives(eMediumError)) {}

  DriveTable Drives(int eMediumError) {
    dir.MakeDir("a");
    dir.MakeDir("d/games");
    dir.MakeDir("e/x");
    DriveTable drives = MakeDrives({{'A', (dir / "a").string()},
                                    {'D', (dir / "d").string() + "|games"},
                                    {'E', (dir / "e").string() + "|x"}});
    drives.current = 4;
    drives.mounts[4]->mediumError = eMediumError;
    return drives;
  }

  // The selector's result; code is -1 when it returned, else the exit code.
  std::string Select(const std::vector<int>& keys) {
    for (const int key : keys) rig.keys.Add(key);
    std::string drive;
    code = rig.Run([&](Program& c) {
      drive = SelectDrive(c.PickerParts(), "Select input drive", 3, 5, 10, 1);
    });
    return drive;
  }

  int Beeps() const {
    int beeps = 0;
    for (const auto& event : rig.speaker.events) beeps += event.hz == 880 ? 1 : 0;
    return beeps;
  }

  TempDir dir;
  TestRig rig;
  int code = -1;
};

TEST(PickerDrives, ShowsTheLettersInTheirColoursWithTheEntryDriveHighlighted) {
  SelectorRig sel;
  sel.Select({});  // the keys run out at the first pass
  const TextScreen& screen = sel.rig.screen;
  EXPECT_EQ(sel.rig.Row(12),
            "│ A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W  X  Y  Z ║");
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const uint8_t want = letter == 'D'                    ? Attr(0, 3)
                         : letter == 'A' || letter == 'E' ? Attr(3, 0)
                                                          : Attr(6, 0);
    for (int x = 3 * i + 2; x <= 3 * i + 4; ++x) {
      EXPECT_EQ(screen.CellAt(x, 12).attr, want) << letter;
    }
  }
  EXPECT_EQ(sel.rig.Row(10),
            "┌" + Repeat("─", 28) + " Select input drive: " + Repeat("─", 29) + "╖");
  EXPECT_EQ(sel.rig.Row(14), "╘" + Repeat("═", 78) + "╝");
  EXPECT_EQ(screen.CellAt(2, 15).attr, 0x07);
  for (int x = 3; x <= 80; ++x) EXPECT_EQ(screen.CellAt(x, 15).attr, Attr(8, 0)) << x;
  // Row 25 blank in the normal colours; the hardware cursor on a hidden blank.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(screen.CellAt(x, 25), (Cell{' ', Attr(3, 0)})) << x;
  EXPECT_EQ(screen.CursorColumn(), 2);
  EXPECT_EQ(screen.CursorRow(), 11);
  EXPECT_EQ(screen.CellAt(2, 11), (Cell{' ', Attr(0, 0)}));
}

struct DriveKeysCase {
  const char* name;
  friend void PrintTo(const DriveKeysCase& row, std::ostream* os) { *os << row.name; }
  std::vector<int> keys;
  std::string drive;
};

class PickerDriveKeys : public testing::TestWithParam<DriveKeysCase> {};

TEST_P(PickerDriveKeys, MovesOverAvailableLettersAndLeavesEveryDirectoryAsFound) {
  const DriveKeysCase& keys = GetParam();
  SelectorRig sel;
  EXPECT_EQ(sel.Select(keys.keys), keys.drive);
  EXPECT_EQ(sel.code, -1);
  DosServices& dos = *sel.rig.dos;
  EXPECT_EQ(dos.CurrentDrive(), 4);
  EXPECT_EQ(dos.CurrentDir(1), "A:\\");
  EXPECT_EQ(dos.CurrentDir(4), "D:\\GAMES");
  EXPECT_EQ(dos.CurrentDir(5), "E:\\X");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickerDriveKeys,
    testing::Values(DriveKeysCase{"EnterTakesTheEntryDrive", Keys({"Enter"}), "D:"},
                    DriveKeysCase{"RightSkipsNothingToE", Keys({"Right", "Enter"}), "E:"},
                    DriveKeysCase{"RightFromEWrapsToA", Keys({"Right", "Right", "Enter"}), "A:"},
                    DriveKeysCase{"LeftSkipsBAndC", Keys({"Left", "Enter"}), "A:"},
                    DriveKeysCase{"LeftFromAWrapsToE", Keys({"Left", "Left", "Enter"}), "E:"},
                    DriveKeysCase{"HomeGoesToFirst", Keys({"End", "Home", "Enter"}), "A:"},
                    DriveKeysCase{"UpGoesToFirst", Keys({"Up", "Enter"}), "A:"},
                    DriveKeysCase{"PgUpGoesToFirst", Keys({"PgUp", "Enter"}), "A:"},
                    DriveKeysCase{"EndGoesToLast", Keys({"End", "Enter"}), "E:"},
                    DriveKeysCase{"DownGoesToLast", Keys({"Home", "Down", "Enter"}), "E:"},
                    DriveKeysCase{"PgDnGoesToLast", Keys({"PgDn", "Enter"}), "E:"},
                    // Each code is judged alone: these capitals share codes with the keys.
                    DriveKeysCase{"CapitalGIsHome", Keys({"G", "Enter"}), "A:"},
                    DriveKeysCase{"CapitalHIsUp", Keys({"H", "Enter"}), "A:"},
                    DriveKeysCase{"CapitalIIsPgUp", Keys({"I", "Enter"}), "A:"},
                    DriveKeysCase{"CapitalKIsLeft", Keys({"K", "Enter"}), "A:"},
                    DriveKeysCase{"CapitalMIsRight", Keys({"M", "Enter"}), "E:"},
                    DriveKeysCase{"CapitalOIsEnd", Keys({"Home", "O", "Enter"}), "E:"},
                    DriveKeysCase{"CapitalPIsDown", Keys({"Home", "P", "Enter"}), "E:"},
                    DriveKeysCase{"CapitalQIsPgDn", Keys({"Home", "Q", "Enter"}), "E:"},
                    DriveKeysCase{"OtherCodesAreDropped", Keys({"m", "k", "x", "\t", "Enter"}),
                                  "D:"},
                    DriveKeysCase{"EscReturnsTheEntryDrive", Keys({"Right", "Esc"}), "D:"},
                    DriveKeysCase{"EscAfterWrapping", Keys({"Left", "Left", "Esc"}), "D:"}),
    CaseName());

struct UnreadableCase {
  const char* name;
  friend void PrintTo(const UnreadableCase& row, std::ostream* os) { *os << row.name; }
  int mediumError;
  std::string message;
  int highlighted;  // columns of row 25 in the highlight colours
};

class PickerUnreadableDrive : public testing::TestWithParam<UnreadableCase> {};

TEST_P(PickerUnreadableDrive, ReportsOnRow25WithABeepAndWaitsForAKey) {
  const UnreadableCase& drive = GetParam();
  SelectorRig sel(drive.mediumError);
  sel.Select(Keys({"End", "Enter"}));  // the keys run out while the message waits
  EXPECT_EQ(sel.code, 255);
  EXPECT_EQ(sel.rig.Row(25), drive.message);
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(sel.rig.screen.CellAt(x, 25).attr, x <= drive.highlighted ? Attr(0, 3) : Attr(3, 0))
        << x;
  }
  EXPECT_EQ(sel.Beeps(), 1);
  // A drive whose medium cannot be read is still offered: the cursor stood on it.
  EXPECT_EQ(sel.rig.screen.CellAt(14, 12).attr, Attr(0, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PickerUnreadableDrive,
    testing::Values(UnreadableCase{"NotReady", 152, "Read error, press any key..", 80},
                    UnreadableCase{"ReadFault", 161, "Read fault, press any key..", 80},
                    UnreadableCase{"OtherCode", 5, " press any key..", 16}),
    CaseName());

TEST(PickerDrives, UnreadableDriveCanBeTriedAgainAndTheDismissingKeyIsOneCode) {
  SelectorRig sel(152);
  // The first message is dismissed with x; the second with Left, whose scan
  // code is left waiting and moves the cursor from E to D in the next pass.
  const std::string drive = sel.Select(Keys({"End", "Enter", "x", "Enter", "Left", "Enter"}));
  EXPECT_EQ(sel.code, -1);
  EXPECT_EQ(drive, "D:");
  EXPECT_EQ(sel.Beeps(), 2);
  EXPECT_EQ(sel.rig.Row(25), "");  // the next pass blanked the message
  EXPECT_EQ(sel.rig.dos->CurrentDrive(), 4);
  EXPECT_EQ(sel.rig.dos->CurrentDir(5), "E:\\X");
}

}  // namespace
