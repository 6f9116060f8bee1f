// Tests of the directory listing and the file browser over real temporary
// directories mapped as drive D: the order and case of the entries, masks,
// roots, host names that need aliases, the full list, unreadable directories
// (injected through the host-call table), and the browser's window, page,
// keys, directory walks and failure paths as cells.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/picker_keys.h"
#include "tests/support/test_support.h"

namespace {

// Writes small directory trees to disk, lists or browses them through an engine rig, and compares
// the listing, the returned path and the screen cells with expected values. A test first calls
// Tree and sets any fault, then Start, and only then BuildListing or Browse. Browse queues all its
// keys before the run, so the browser never waits for input, and the screen stays as the run left
// it for the checks that follow. Colours are compared as one attribute byte, with the text colour
// in the low four bits and the background above them: Attr(0, 2) is 0x20.
uint8_t Attr(int text, int back) {
  return static_cast<uint8_t>(text | (back << 4));
}

// Host calls that refuse to list one directory (EACCES) and report another
// as not writable.
struct FaultyCalls final : ForwardingHostCalls {
  // The error is the return value here, while Access below reports through errno and -1. The path
  // is compared as text, so it must be spelled exactly as PickerRig::Host gives it.
  int ListDir(const char* path, std::vector<std::string>* names) override {
    if (!unreadableDir.empty() && path == unreadableDir) return EACCES;
    return real.ListDir(path, names);
  }
  int Access(const char* path, int mode) override {
    // Only a question about writing is refused. Checks for reading or existence go on to the real
    // call, so the directory can still be found and listed.
    if ((mode & W_OK) != 0 && !readOnlyDir.empty() && path == readOnlyDir) {
      errno = EACCES;
      return -1;
    }
    return real.Access(path, mode);
  }

  // While a name is empty its fault is off. The tests set them before Start.
  std::string unreadableDir;
  std::string readOnlyDir;
};

// Drive D: is the host directory dir/d. The tree is written first, then the
// rig is started with D's current directory.
class PickerRig {
 public:
  // The root directory exists even when a test writes no tree, which is what the empty-root cases
  // start from.
  PickerRig() { dir.MakeDir("d"); }

  // Paths under d; one ending in "/" is a directory.
  void Tree(const std::vector<std::string>& paths) {
    // A path must not be empty, since its last character is read. Parents need no entry of their
    // own: "locked/A.DAT" alone also gives the directory locked.
    for (const std::string& path : paths) {
      if (path.back() == '/') {
        dir.MakeDir("d/" + path);
      } else {
        dir.Write("d/" + path, "data");
      }
    }
  }
  std::string Host(const std::string& rel) const {
    // An empty name is handled apart because appending one to a filesystem path adds a trailing
    // separator, and the result would no longer be the plain path of d.
    return (rel.empty() ? dir / "d" : dir / "d" / rel).string();
  }

  void Start(const std::string& current = "") {
    // The drive is described by its host directory, a bar, and the current directory in host
    // spelling: "games/midi" after the bar starts the run in D:\GAMES\MIDI. Each call replaces the
    // rig, and until the first call there is none to use.
    rig = std::make_unique<TestRig>(MakeDrives({{'D', Host("") + "|" + current}}),
                                    std::vector<std::string>{}, calls);
  }
  Program& p() { return rig->p(); }
  Picker picker() { return rig->picker(); }

  std::string Browse(const std::vector<int>& keys, std::string_view cancel = "",
                     std::string_view mask = "*.*", uint8_t rows = 20, uint8_t columns = 3) {
    // The keys must all be queued before the run. If they run out while the browser still wants
    // one, the run ends with code 255 and the page stays on the screen, which the drawing tests
    // make use of.
    for (const int key : keys) rig->keys.Add(key);
    std::string result;
    // The lambda stores the path through a reference, so result stays empty when the run ends
    // before BrowseFile returns. A code of -1 means that the browser returned by itself.
    code = rig->Run([&](Program& context) {
      result = BrowseFile(context.PickerParts(), "Select input file", mask, cancel, rows, columns,
                          7, 8, 9, 1);
    });
    return result;
  }

  // What the screen shows from a column on, as UTF-8.
  std::string Text(int column, int row, int count) const {
    // One cell can become several bytes of UTF-8, so expected strings are counted in cells and not
    // by their size().
    std::string text;
    for (int x = column; x < column + count; ++x)
      text += Cp437ToUtf8(rig->screen.CellAt(x, row).ch);
    return text;
  }
  const Cell& At(int column, int row) const { return rig->screen.CellAt(column, row); }

  int Beeps() const {
    int beeps = 0;
    // Only sounds of 880 Hz are counted, so another tone would not pass for a beep.
    for (const auto& event : rig->speaker.events) beeps += event.hz == 880 ? 1 : 0;
    return beeps;
  }

  // The rig is declared after the directory and the host calls it is given, and members are
  // destroyed in reverse order, so both outlive it.
  TempDir dir;
  FaultyCalls calls;
  std::unique_ptr<TestRig> rig;
  int code = -1;
};

// --- The listing ---

using Entry = std::pair<std::string, EntryKind>;

// Copies just the first total entries, since the array itself is always ListCapacity long. The
// result is a vector of pairs that a test can compare in one step.
std::vector<Entry> Listed(const DirListing& list) {
  std::vector<Entry> entries;
  for (int i = 0; i < list.total; ++i) {
    entries.emplace_back(list.entries[static_cast<size_t>(i)].name,
                         list.entries[static_cast<size_t>(i)].kind);
  }
  return entries;
}

struct ListingCase {
  const char* name;
  // Makes a failing test print the row's name instead of the raw bytes of the struct.
  friend void PrintTo(const ListingCase& row, std::ostream* os) { *os << row.name; }
  std::vector<std::string> tree;
  std::string current;
  std::string mask;
  std::vector<Entry> entries;
  // Neither count includes the ".." entry.
  int subDirs;
  int files;
};

class PickerListings : public testing::TestWithParam<ListingCase> {};

TEST_P(PickerListings, ListsParentThenSortedSubdirectoriesThenSortedFiles) {
  const ListingCase& listing = GetParam();
  PickerRig rig;
  rig.Tree(listing.tree);
  rig.Start(listing.current);
  // A result of 0 means that the list was built. Anything else stops the test here, before it
  // reads a list that may not be filled.
  ASSERT_EQ(BuildListing(rig.p().dos, rig.p().listing, listing.mask), 0);
  const DirListing& list = rig.p().listing;
  EXPECT_EQ(Listed(list), listing.entries);
  // The expected parent count is derived from the expected entries, so a row need not state it.
  // ExampleDirectory begins with "..", which makes the total 1 + 2 + 2 = 5; RootHasNoParent does
  // not, and has 0 + 1 + 1 = 2.
  const int special = !listing.entries.empty() && listing.entries[0].first == ".." ? 1 : 0;
  EXPECT_EQ(list.specialCount, special);
  EXPECT_EQ(list.subDirCount, listing.subDirs);
  EXPECT_EQ(list.fileCount, listing.files);
  EXPECT_EQ(list.total, special + listing.subDirs + listing.files);
}

// Written in neither sorted nor grouped order, so that the expected order has to come from
// BuildListing.
const std::vector<std::string> ExampleTree = {"sub/ZETA/", "sub/ALPHA/", "sub/README.TXT",
                                              "sub/A.BAT"};

// The mask selects files only: "*.TXT" and "*.MID" leave ".." and both subdirectories in the list.
// A directory with nothing in it still lists its parent, so below the root the list is never
// empty.
INSTANTIATE_TEST_SUITE_P(
    Directories, PickerListings,
    testing::Values(
        ListingCase{"ExampleDirectory",
                    ExampleTree,
                    "sub",
                    "*.*",
                    {{"..", UpDirEntry},
                     {"ALPHA", SubDirEntry},
                     {"ZETA", SubDirEntry},
                     {"a.bat", FileEntry},
                     {"readme.txt", FileEntry}},
                    2,
                    2},
        ListingCase{"MaskForOneExtensionKeepsEverySubdirectory",
                    ExampleTree,
                    "sub",
                    "*.TXT",
                    {{"..", UpDirEntry},
                     {"ALPHA", SubDirEntry},
                     {"ZETA", SubDirEntry},
                     {"readme.txt", FileEntry}},
                    2,
                    1},
        ListingCase{"MaskMatchingNoFile",
                    ExampleTree,
                    "sub",
                    "*.MID",
                    {{"..", UpDirEntry}, {"ALPHA", SubDirEntry}, {"ZETA", SubDirEntry}},
                    2,
                    0},
        ListingCase{
            "EmptyDirectoryBelowTheRoot", {"sub/"}, "sub", "*.*", {{"..", UpDirEntry}}, 0, 0},
        ListingCase{"RootHasNoParent",
                    {"GAMES/", "TUNE.DAT"},
                    "",
                    "*.*",
                    {{"GAMES", SubDirEntry}, {"tune.dat", FileEntry}},
                    1,
                    1},
        // Codes byte by byte, a name that begins another first; the groups
        // never mix although "1" and "_x" sort before every capital.
        ListingCase{"ByteOrderWithPrefixesFirst",
                    {"C/", "B1/", "B/", "AB", "A", "A.TXT", "_X", "1"},
                    "",
                    "*.*",
                    {{"B", SubDirEntry},
                     {"B1", SubDirEntry},
                     {"C", SubDirEntry},
                     {"1", FileEntry},
                     {"_x", FileEntry},
                     {"a", FileEntry},
                     {"a.txt", FileEntry},
                     {"ab", FileEntry}},
                    3,
                    5},
        // Host names that are no 8.3 names come as aliases; a directory keeps
        // its capitals, a file is lowered; dot names are hidden and left out.
        ListingCase{
            "HostNamesThroughTheirDosNames",
            {"Long Directory/", "Long name file.txt", "Mixed.Txt", ".profile", ".cache/"},
            "",
            "*.*",
            {{"LONGDI~1", SubDirEntry}, {"longna~1.txt", FileEntry}, {"mixed.txt", FileEntry}},
            1,
            2},
        // A name in Cyrillic letters has no DOS characters at all: its alias is
        // all that the search can give.
        ListingCase{"CyrillicHostNameComesAsAnAlias",
                    {"ПЕСНЯ.MID"},
                    "",
                    "*.*",
                    {{"_~1.mid", FileEntry}},
                    0,
                    1},
        ListingCase{"SubdirectoryNameWithADot",
                    {"SUB.DIR/", "X.DAT"},
                    "",
                    "*.*",
                    {{"SUB.DIR", SubDirEntry}, {"x.dat", FileEntry}},
                    1,
                    1}),
    CaseName());

TEST(PickerListing, LowerCaseCharMapsLatinAndCyrillicCapitalsOnly) {
  // The capitals move by different distances: 0x41 to 0x5A and 0x80 to 0x8F by 0x20, but 0x90 to
  // 0x9F by 0x50. Both ends of each range are tested, and codes just outside them must stay as
  // they are.
  const std::pair<int, int> cases[] = {
      {0x40, 0x40}, {0x41, 0x61}, {0x5A, 0x7A}, {0x5B, 0x5B}, {0x61, 0x61}, {0x7F, 0x7F},
      {0x80, 0xA0},  // А to а
      {0x8F, 0xAF},  // П to п
      {0x90, 0xE0},  // Р to р
      {0x9F, 0xEF},  // Я to я
      {0xA0, 0xA0}, {0xAF, 0xAF}, {0xE0, 0xE0}, {0xFF, 0xFF}, {0x00, 0x00}, {0x7E, 0x7E},
  };
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(LowerCaseChar(static_cast<uint8_t>(from)), to) << "code " << from;
  }
}

TEST(PickerListing, EmptyRootGivesCode18AndUnreadableDirectoryCode5) {
  PickerRig empty;
  empty.Start();
  // An empty root has no ".." to list either, so the search finds nothing and its code comes back.
  // An empty subdirectory would give 0 and one entry.
  EXPECT_EQ(BuildListing(empty.p().dos, empty.p().listing, "*.*"), 18);

  PickerRig locked;
  // The file is there so that code 5 can only come from the refused listing and not from an empty
  // directory.
  locked.Tree({"locked/FILE.DAT"});
  locked.calls.unreadableDir = locked.Host("locked");
  locked.Start("locked");
  EXPECT_EQ(BuildListing(locked.p().dos, locked.p().listing, "*.*"), 5);
}

// The same list is filled twice. The first directory gives five entries, "..", A, B and two files,
// and the second only "..", so anything the first run left at indexes 1 to 4 would show.
TEST(PickerListing, EveryEntryBeyondTheTotalReadsAsAnEmptyFile) {
  PickerRig rig;
  rig.Tree({"big/A/", "big/B/", "big/C.DAT", "big/D.DAT", "small/"});
  rig.Start("big");
  ASSERT_EQ(BuildListing(rig.p().dos, rig.p().listing, "*.*"), 0);
  ASSERT_EQ(rig.p().dos.ChangeDir("D:\\SMALL"), 0);
  ASSERT_EQ(BuildListing(rig.p().dos, rig.p().listing, "*.*"), 0);
  const DirListing& list = rig.p().listing;
  EXPECT_EQ(list.total, 1);
  for (int i = 1; i < ListCapacity; ++i) {
    const ListEntry& entry = list.entries[static_cast<size_t>(i)];
    if (entry.name[0] != '\0' || entry.kind != FileEntry) {
      ADD_FAILURE() << "entry " << i << " is " << entry.name;
      // One failure is enough; without the break a list that was not cleared could report
      // thousands.
      break;
    }
  }
}

TEST(PickerListing, ReadOnlyDirectoryIsASubdirectory) {
  PickerRig rig;
  rig.Tree({"RO/", "RW/"});
  rig.calls.readOnlyDir = rig.Host("RO");
  rig.Start();
  SearchRec rec;
  // Makes sure that the injected fault has the effect the test depends on: 0x11 is the directory
  // bit 0x10 together with the read-only bit 0x01. Code that compared the whole attribute with
  // 0x10 would take RO for a file.
  ASSERT_EQ(rig.p().dos.FindFirst("RO", 0x30, rec), 0);
  ASSERT_EQ(rec.attr, 0x11);
  ASSERT_EQ(BuildListing(rig.p().dos, rig.p().listing, "*.*"), 0);
  EXPECT_EQ(Listed(rig.p().listing),
            (std::vector<Entry>{{"RO", SubDirEntry}, {"RW", SubDirEntry}}));
}

TEST(PickerListing, FullListKeepsTheFirst4097AndSubdirectoriesCanCrowdOutFiles) {
  struct Fill {
    int dirs;
    int files;
    int listedDirs;
    int listedFiles;
  };
  // The root has no "..", so all 4097 places go to real entries. With 4090 directories 7 of the 10
  // files still fit; with 4100 the last 3 directories and all the files are left out.
  for (const Fill fill : {Fill{4090, 10, 4090, 7}, Fill{4100, 3, 4097, 0}}) {
    SCOPED_TRACE(std::to_string(fill.dirs) + " directories");
    PickerRig rig;
    // Starting at 10000 keeps every name at five digits, so that byte order is also number order
    // and D10000 comes first.
    for (int i = 0; i < fill.dirs; ++i) rig.dir.MakeDir("d/D" + std::to_string(10000 + i));
    for (int i = 0; i < fill.files; ++i) rig.dir.Write("d/F" + std::to_string(i) + ".DAT", "");
    rig.Start();
    ASSERT_EQ(BuildListing(rig.p().dos, rig.p().listing, "*.*"), 0);
    const DirListing& list = rig.p().listing;
    EXPECT_EQ(list.total, ListCapacity);
    EXPECT_EQ(list.subDirCount, fill.listedDirs);
    EXPECT_EQ(list.fileCount, fill.listedFiles);
    EXPECT_STREQ(list.entries[0].name, "D10000");
    // Checks the border between the groups: index 4089 is the last directory in the first case. In
    // the second it is 4096, the very last entry.
    EXPECT_EQ(list.entries[static_cast<size_t>(fill.listedDirs - 1)].kind, SubDirEntry);
    EXPECT_EQ(list.entries[ListCapacity - 1].kind, fill.listedFiles > 0 ? FileEntry : SubDirEntry);
  }
}

// --- The browser ---

std::string Repeat(std::string_view piece, int count) {
  // The piece may be one character of several UTF-8 bytes, such as a frame line, which the count
  // constructor of std::string cannot repeat.
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(PickerBrowser, DrawsFramePathLineAndPageCells) {
  PickerRig rig;
  rig.Tree({"games/MIDI/", "games/SUB.DIR/", "games/README.TXT", "games/NOTES", "games/SONG.MID"});
  rig.Start("games");
  rig.Browse(Keys({"Down"}));  // the keys run out with the cursor on MIDI
  EXPECT_EQ(rig.code, 255);

  // The frame from (4, 2) to (76, 23), its title from the frame's column 25.
  EXPECT_EQ(rig.Text(4, 2, 25), "┌" + Repeat("─", 23) + " ");
  // The title's own leading blank is in column 28, the last cell of the check above: one corner,
  // 23 line characters and this blank fill columns 4 to 28.
  EXPECT_EQ(rig.Text(28, 2, 24), " Select input file: *.* ");
  EXPECT_EQ(rig.Text(76, 2, 1), "╖");
  EXPECT_EQ(rig.Text(4, 23, 1), "╘");
  EXPECT_EQ(rig.Text(76, 23, 1), "╝");
  // The shadow: row 24 from column 6 to 78, columns 77 and 78 from row 3.
  EXPECT_EQ(rig.At(5, 24).attr, 0x07);
  // The shadow is the frame moved two columns right and one row down. The cells just outside it,
  // (5, 24), (77, 2) and column 79, must keep the colours they had.
  for (int x = 6; x <= 78; ++x) EXPECT_EQ(rig.At(x, 24).attr, Attr(8, 0)) << x;
  for (int y = 3; y <= 23; ++y) {
    EXPECT_EQ(rig.At(77, y).attr, Attr(8, 0)) << y;
    EXPECT_EQ(rig.At(78, y).attr, Attr(8, 0)) << y;
    EXPECT_EQ(rig.At(79, y).attr, 0x07) << y;
  }
  EXPECT_EQ(rig.At(77, 2).attr, 0x07);

  // The path in white, the counts in light grey; the parent counts in neither.
  EXPECT_EQ(rig.rig->Row(25), "D:\\GAMES> [2/3]");
  // "D:\GAMES>" fills columns 1 to 9 and " [2/3]" columns 10 to 15, for two subdirectories and
  // three files. The blank rest of the row has the path's colours.
  for (int x = 1; x <= 9; ++x) EXPECT_EQ(rig.At(x, 25).attr, Attr(15, 0)) << x;
  for (int x = 10; x <= 15; ++x) EXPECT_EQ(rig.At(x, 25).attr, Attr(7, 0)) << x;
  for (int x = 16; x <= 80; ++x) EXPECT_EQ(rig.At(x, 25).attr, Attr(15, 0)) << x;

  // Name fields and tags of the first column, each cell 23 wide.
  const std::vector<std::string> cells = {"..           ◄UP--DIR► ", "MIDI         ►SUB-DIR◄ ",
                                          "SUB      DIR ►SUB-DIR◄ ", "notes                  ",
                                          "readme   txt           ", "song     mid           ",
                                          "                       "};
  const uint8_t dir = Attr(11, 1), file = Attr(7, 1), cursor = Attr(0, 2);
  // One colour for each of the six entries. The seventh text in cells is the blank row below them,
  // which the loop compares as text only.
  const uint8_t nameAttrs[] = {dir, cursor, dir, file, file, file};
  for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
    EXPECT_EQ(rig.Text(5, 3 + i, 23), cells[static_cast<size_t>(i)]) << "row " << 3 + i;
    if (i >= 6) continue;
    EXPECT_EQ(rig.At(5, 3 + i).attr, nameAttrs[i]) << "row " << 3 + i;
    // Column 16 is the last of the 12 name columns, so the highlight has to cover the whole name
    // field. Column 18 is where the tag begins, and it keeps the directory colours even on the
    // cursor's row and beside files.
    EXPECT_EQ(rig.At(16, 3 + i).attr, nameAttrs[i]) << "row " << 3 + i;
    EXPECT_EQ(rig.At(18, 3 + i).attr, dir) << "row " << 3 + i;
  }
  // Separators between the list columns on every row.
  for (int y = 3; y <= 22; ++y) {
    // A list column is 23 cells and a separator, 24 in all: cells at 5 to 27, 29 to 51 and 53 to
    // 75, with separators at 28 and 52.
    EXPECT_EQ(rig.At(28, y), (Cell{0xB3, dir})) << y;
    EXPECT_EQ(rig.At(52, y), (Cell{0xB3, dir})) << y;
  }
  // The hardware cursor on the blank after the first tag, in hidden colours.
  EXPECT_EQ(rig.rig->screen.CursorColumn(), 27);
  EXPECT_EQ(rig.rig->screen.CursorRow(), 3);
  // Text and background are the same colour, so a cursor shown in the cell's text colour cannot be
  // seen.
  EXPECT_EQ(rig.At(27, 3), (Cell{' ', Attr(1, 1)}));
}

TEST(PickerBrowser, RootShowsNoParentEntryAndItsPathLine) {
  PickerRig rig;
  rig.Tree({"GAMES/", "MIDI/", "A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT"});
  rig.Start();
  rig.Browse({});
  EXPECT_EQ(rig.rig->Row(25), "D:\\> [2/5]");
  EXPECT_EQ(rig.Text(5, 3, 12), "GAMES       ");
  // With no parent entry the cursor starts on the first subdirectory.
  EXPECT_EQ(rig.At(5, 3).attr, Attr(0, 2));
}

struct WindowCase {
  const char* name;
  friend void PrintTo(const WindowCase& row, std::ostream* os) { *os << row.name; }
  uint8_t rows, columns;
  // The expected corners of the frame, which lies one cell outside the list on every side.
  int left, top, right, bottom;
};

class PickerBrowserWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(PickerBrowserWindows, WindowIsCentredAndLimitedTo21RowsAnd3Columns) {
  const WindowCase& window = GetParam();
  PickerRig rig;
  rig.Tree({"A.DAT"});
  rig.Start();
  // One Esc ends the browser after its first page is drawn. The frame is still on the screen
  // afterwards, so its corners can be checked.
  EXPECT_EQ(rig.Browse(Keys({"Esc"}), "none", "*.*", window.rows, window.columns), "none");
  EXPECT_EQ(rig.At(window.left, window.top).ch, 0xDA);
  EXPECT_EQ(rig.At(window.right, window.top).ch, 0xB7);
  EXPECT_EQ(rig.At(window.left, window.bottom).ch, 0xD4);
  EXPECT_EQ(rig.At(window.right, window.bottom).ch, 0xBC);
  EXPECT_EQ(rig.Text(window.left + 1, window.top + 1, 12), "a        dat");
}

// The frame is 24 * columns + 1 wide and rows + 2 high. Two columns and four rows give 49 by 6,
// from (16, 10) to (64, 15). A request for 30 rows and 9 columns is cut to 21 and 3, which gives
// rows 1 to 23 and columns 4 to 76.
INSTANTIATE_TEST_SUITE_P(Sizes, PickerBrowserWindows,
                         testing::Values(WindowCase{"TwentyRowsThreeColumns", 20, 3, 4, 2, 76, 23},
                                         WindowCase{"TooLargeIsCut", 30, 9, 4, 1, 76, 23},
                                         WindowCase{"FiveRowsOneColumn", 5, 1, 28, 9, 52, 15},
                                         WindowCase{"FourRowsTwoColumns", 4, 2, 16, 10, 64, 15}),
                         CaseName());

// A root of 100 files f000 to f099, so an entry's index is its number.
struct PageCase {
  const char* name;
  friend void PrintTo(const PageCase& row, std::ostream* os) { *os << row.name; }
  std::vector<int> keys;  // Enter follows
  // Index of the entry under the cursor, and below it the index in the page's top left cell, both
  // after the keys and before Enter.
  int cursor;
  int first;
};

class PickerBrowserKeys : public testing::TestWithParam<PageCase> {};

std::string Number(int i) {
  // Pads to three digits, so 7 gives "f007". The number must be from 0 to 999: with four digits
  // the subtraction would wrap around.
  std::string digits = std::to_string(i);
  return "f" + std::string(3 - digits.size(), '0') + digits;
}

TEST_P(PickerBrowserKeys, MoveTheCursorAndKeepThePageFull) {
  const PageCase& page = GetParam();
  PickerRig rig;
  // The host names are capitals, F000 to F099, while the browser shows and returns them in lower
  // case as Number spells them.
  for (int i = 0; i < 100; ++i) rig.dir.Write("d/F" + Number(i).substr(1), "");
  rig.Start();
  // Enter returns the file under the cursor without changing the page, so one run tests the cursor
  // through the result and the page through the screen.
  EXPECT_EQ(rig.Browse(Then(page.keys, Keys({"Enter"}))), "D:\\" + Number(page.cursor));
  EXPECT_EQ(rig.code, -1);
  // The page's first entry at the top of the first column; the cursor's
  // entry highlighted in its cell.
  EXPECT_EQ(rig.Text(5, 3, 4), Number(page.first));
  // The page is filled down each column of 20 rows before the next one. With the page at 40 and
  // the cursor on 99, n is 59, so the cell is in column 24 * 2 + 5 = 53 and row 19 + 3 = 22.
  const int n = page.cursor - page.first;
  const int column = 24 * (n / 20) + 5;
  const int row = n % 20 + 3;
  EXPECT_EQ(rig.Text(column, row, 4), Number(page.cursor));
  EXPECT_EQ(rig.At(column, row).attr, Attr(0, 2));
  // A full page: the first entry's predecessor and the last one's successor
  // are nowhere on it.
  EXPECT_EQ(rig.Text(53, 22, 4), Number(page.first + 59));
}

// Left and Right move by 20 and PgUp by 59, and a move beyond either end stops there. The page
// moves only when the cursor leaves it, and then just far enough: past the end the cursor takes
// the last cell, so 45 + 20 = 65 gives a first entry of 65 - 59 = 6. Before the start it takes the
// first cell: End and 20 times Up reach 79, and PgUp goes to 20 with the page at 20.
INSTANTIATE_TEST_SUITE_P(
    OneHundredEntries, PickerBrowserKeys,
    testing::Values(
        PageCase{"EndShowsTheLastPage", Keys({"End"}), 99, 40},
        PageCase{"PgUpFromTheEndLeavesThePage", Keys({"End", "PgUp"}), 40, 40},
        PageCase{"HomeShowsTheFirstPage", Keys({"End", "Home"}), 0, 0},
        PageCase{"PgDnGoesToTheLastCellOfThePage", Keys({"PgDn"}), 59, 0},
        PageCase{"PgDnFromTheLastCellGoesToTheEnd", Keys({"PgDn", "PgDn"}), 99, 40},
        PageCase{"RightFrom45MovesThePageTo6",
                 Then(Keys({"Right", "Right"}), Then(Repeated("Down", 5), Keys({"Right"}))), 65, 6},
        PageCase{"LeftGoesBackOneColumn", Keys({"Right", "Right", "Left"}), 20, 0},
        PageCase{"LeftInTheFirstColumnGoesTo0", Then(Repeated("Down", 5), Keys({"Left"})), 0, 0},
        PageCase{"RightNearTheEndGoesToTheLast",
                 Then(Keys({"End"}), Then(Repeated("Up", 5), Keys({"Right"}))), 99, 40},
        PageCase{"DownPastThePageMovesItByOne", Keys({"PgDn", "Down"}), 60, 1},
        PageCase{"UpBeforeThePageMovesItByOne", Keys({"End", "PgUp", "Up"}), 39, 39},
        PageCase{"UpAtTheTopStays", Keys({"Up"}), 0, 0},
        PageCase{"DownAtTheEndStays", Keys({"End", "Down"}), 99, 40},
        PageCase{"PgUpNearTheStartGoesTo0", Then(Repeated("Down", 30), Keys({"PgUp"})), 0, 0},
        PageCase{"PgUpBeforeThePageStartsThePageThere",
                 Then(Keys({"End"}), Then(Repeated("Up", 20), Keys({"PgUp"}))), 20, 20},
        PageCase{"LeftBeforeThePageStartsThePageThere", Keys({"End", "PgUp", "Left"}), 20, 20},
        // Each code is judged alone: these capitals share codes with the keys.
        PageCase{"CapitalOIsEnd", Keys({"O"}), 99, 40},
        PageCase{"CapitalQIsPgDn", Keys({"Q"}), 59, 0},
        PageCase{"CapitalMIsRight", Keys({"M"}), 20, 0},
        PageCase{"CapitalPIsDown", Keys({"P"}), 1, 0},
        PageCase{"CapitalHIsUp", Keys({"P", "P", "H"}), 1, 0},
        PageCase{"CapitalKIsLeft", Keys({"M", "M", "K"}), 20, 0},
        PageCase{"CapitalIIsPgUp", Keys({"O", "I"}), 40, 40},
        PageCase{"CapitalGIsHome", Keys({"O", "G"}), 0, 0},
        PageCase{"OtherCodesAreDropped", Keys({"x", "\t", "o", "Down"}), 1, 0}),
    CaseName());

TEST(PickerBrowser, GoingUpPutsTheCursorOnTheDirectoryJustLeftAtThePagesEnd) {
  PickerRig rig;
  for (int i = 0; i < 70; ++i) rig.dir.MakeDir("d/D" + std::to_string(10 + i));
  rig.Start("D75");
  // D75 is empty, so its list holds only ".." and the first Enter goes up to the root.
  EXPECT_EQ(rig.Browse(Keys({"Enter", "Esc"}), "none"), "none");
  // D75 is entry 65 of the root: the page runs from 6 to 65.
  EXPECT_EQ(rig.Text(5, 3, 3), "D16");
  // Index 65 is 59 past the page's first entry, which puts D75 in the last cell. Index 6 is D16,
  // since the names begin at D10.
  EXPECT_EQ(rig.Text(53, 22, 12), "D75         ");
  EXPECT_EQ(rig.At(53, 22).attr, Attr(0, 2));
  EXPECT_EQ(rig.rig->Row(25), "D:\\> [70/0]");
  // Esc leaves the directory shown current.
  EXPECT_EQ(rig.p().dos.CurrentDir(0), "D:\\");
}

struct WalkCase {
  const char* name;
  friend void PrintTo(const WalkCase& row, std::ostream* os) { *os << row.name; }
  // Given in host spelling, while result and currentAfter are DOS paths.
  std::string current;
  std::vector<int> keys;
  std::string result;
  std::string currentAfter;
};

class PickerBrowserWalks : public testing::TestWithParam<WalkCase> {};

TEST_P(PickerBrowserWalks, EnterFollowsDirectoriesAndReturnsTheFileChosen) {
  const WalkCase& walk = GetParam();
  PickerRig rig;
  rig.Tree({"games/midi/TUNE.MID", "games/SONG.MID", "games/Long song name.mid", "other/X.DAT",
            "Long Directory/A.DAT", "TUNE.DAT"});
  rig.Start(walk.current);
  // The cancel text "none" is not a full path, so a cancelled run cannot be mistaken for a chosen
  // file.
  const std::string result = rig.Browse(walk.keys, "none");
  EXPECT_EQ(rig.code, -1);
  EXPECT_EQ(result, walk.result);
  // Choosing a file brings back the directory that was current at the start, however far the walk
  // went: from GAMES\MIDI to OTHER and back. Esc instead stays in the directory last shown.
  EXPECT_EQ(rig.p().dos.CurrentDir(0), walk.currentAfter);
  // What the browser returns names the file it showed.
  if (result != "none") {
    // The path has to open although its directory may not be the current one, and an alias such as
    // longso~1.mid has to lead back to the long host name.
    EXPECT_EQ(rig.p().dos.TestOpen(result), 0) << result;
  }
}

// The longest walk starts in MIDI. Enter on ".." shows GAMES with the cursor on MIDI, Up and Enter
// go on to the root with the cursor on GAMES, two Downs reach OTHER, and there Down passes ".." to
// x.dat.
INSTANTIATE_TEST_SUITE_P(
    Trees, PickerBrowserWalks,
    testing::Values(
        // games: "..", MIDI, longso~1.mid, song.mid
        WalkCase{"FileInTheEntryDirectory", "games", Keys({"End", "Enter"}), "D:\\GAMES\\song.mid",
                 "D:\\GAMES"},
        WalkCase{"AliasedFile", "games", Keys({"Down", "Down", "Enter"}), "D:\\GAMES\\longso~1.mid",
                 "D:\\GAMES"},
        // root: GAMES, LONGDI~1, OTHER, tune.dat
        WalkCase{"FileAtTheRoot", "", Keys({"End", "Enter"}), "D:\\tune.dat", "D:\\"},
        WalkCase{"AliasedDirectory", "", Keys({"Down", "Enter", "Down", "Enter"}),
                 "D:\\LONGDI~1\\a.dat", "D:\\"},
        // Up from MIDI lands on MIDI, so Enter goes straight back into it.
        WalkCase{"UpAndBackIntoTheSameDirectory", "games/midi",
                 Keys({"Enter", "Enter", "Down", "Enter"}), "D:\\GAMES\\MIDI\\tune.mid",
                 "D:\\GAMES\\MIDI"},
        WalkCase{"UpToTheRootAndIntoAnotherBranch", "games/midi",
                 Keys({"Enter", "Up", "Enter", "Down", "Down", "Enter", "Down", "Enter"}),
                 "D:\\OTHER\\x.dat", "D:\\GAMES\\MIDI"},
        WalkCase{"EscAtOnce", "games", Keys({"Esc"}), "none", "D:\\GAMES"},
        WalkCase{"EscAfterEnteringDirectories", "", Keys({"Enter", "Down", "Enter", "Esc"}), "none",
                 "D:\\GAMES\\MIDI"}),
    CaseName());

// The root holds a file, but not one that fits the mask, so the browser opens with no entries
// instead of reporting an error as it does for an empty root. Each moving key has to cope with a
// list of length 0, and Enter must not return "none", which is kept for Esc.
TEST(PickerBrowser, EmptyListDrawsNoEntryAndEnterReturnsTheEmptyString) {
  PickerRig rig;
  rig.Tree({"A.TXT"});
  rig.Start();
  const std::string result =
      rig.Browse(Keys({"End", "Down", "PgDn", "Right", "Up", "Left", "PgUp", "Home", "Enter"}),
                 "none", "*.MID");
  EXPECT_EQ(rig.code, -1);
  EXPECT_EQ(result, "");
  EXPECT_EQ(rig.rig->Row(25), "D:\\> [0/0]");
  EXPECT_EQ(rig.Text(5, 3, 23), std::string(23, ' '));
}

struct FailureCase {
  const char* name;
  friend void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }
  std::vector<std::string> tree;
  std::string unreadable;  // under d; empty for none
  std::string current;
  // The last key must be the one that dismisses the message, because a further request for a key
  // would end the run with 255.
  std::vector<int> keys;  // up to the key that dismisses the message
  std::string message;
  std::string currentAfter;
};

class PickerBrowserFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(PickerBrowserFailures, ReportOnRow25BeepTakeOneKeyAndReturnEmpty) {
  const FailureCase& failure = GetParam();
  PickerRig rig;
  rig.Tree(failure.tree);
  if (!failure.unreadable.empty()) rig.calls.unreadableDir = rig.Host(failure.unreadable);
  rig.Start(failure.current);
  // A failure returns an empty string and not the cancel text, so a caller can tell it from Esc.
  EXPECT_EQ(rig.Browse(failure.keys, "none"), "");
  EXPECT_EQ(rig.code, -1);
  EXPECT_EQ(rig.rig->Row(25), failure.message);
  // The message colours cover all 80 columns and not just the text.
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(rig.At(x, 25).attr, Attr(0, 2)) << x;
  EXPECT_EQ(rig.Beeps(), 1);
  EXPECT_EQ(rig.p().dos.CurrentDir(0), failure.currentAfter);
}

// The two messages match the listing codes tested above, 5 for the refused directory and 18 for
// the empty root. In the second case LOCKED is the root's first entry, so Enter opens it at once,
// and Left shows that an extended key dismisses the message too. The root, where that run began,
// is current again at the end.
INSTANTIATE_TEST_SUITE_P(
    Directories, PickerBrowserFailures,
    testing::Values(FailureCase{"UnreadableEntryDirectory",
                                {"locked/A.DAT"},
                                "locked",
                                "locked",
                                Keys({"x"}),
                                "Access denied, press any key..",
                                "D:\\LOCKED"},
                    FailureCase{"UnreadableSubdirectory",
                                {"locked/A.DAT", "B.DAT"},
                                "locked",
                                "",
                                Keys({"Enter", "Left"}),
                                "Access denied, press any key..",
                                "D:\\"},
                    FailureCase{
                        "EmptyRoot", {}, "", "", Keys({"x"}), "No files, press any key..", "D:\\"}),
    CaseName());

}  // namespace
