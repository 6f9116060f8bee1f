// Tests of path lengths where the program meets the host: the real program
// run from working directories nested 100 to 1,000 characters deep, with
// inputs and outputs named relative, as host absolute paths and as paths on
// C:; output directories with names of hundreds of characters; the
// panel's 12 characters of a long input name; and the 255 characters a
// parameter may hold under the DOS rules, which a host absolute path does
// not count against.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/engine_bytes.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

const Bytes TheSong = Song(1, 2, 30, 7);
const std::string SongText(TheSong.begin(), TheSong.end());

// The input holds one song between bytes of no music.
std::string InputBytes() {
  Bytes input = Filler(700, 1);
  Append(input, TheSong);
  Append(input, Filler(300, 2));
  return std::string(input.begin(), input.end());
}

// A host name that is no DOS name: it is shown and opened by its alias.
const std::string LongInput = "long-input-name-of-a-game.wad";
const std::string LongInputShown = "LONG-I~1.WAD";
// An output directory named as long as the host lets a name be, nearly.
const std::string LongDirName(250, 'o');

// A directory under root whose absolute host path is exactly length
// characters, of components that are valid 8.3 names, so that the DOS form
// of the path is as long as the host's.
fs::path NestedTo(const fs::path& root, size_t length) {
  std::string path = root.string();
  while (path.size() < length) {
    const size_t left = length - path.size();  // the slash included
    // Never one character left over, which could not hold "/x".
    const size_t take = left > 9 ? (left == 10 ? 7 : 8) : left - 1;
    path += "/" + std::string(take, 'd');
  }
  fs::create_directories(path);
  return path;
}

// {cwd}: the deep working directory's absolute host path; {root}: the
// temporary directory's; {C:root}: that as a C:\ path.
std::string Expand(std::string word, const fs::path& cwd, const fs::path& root) {
  std::string dosRoot = "C:" + root.string();
  std::replace(dosRoot.begin(), dosRoot.end(), '/', '\\');
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{cwd}", cwd.string()},
                                   {"{C:root}", dosRoot},
                                   {"{root}", root.string()}}) {
    for (size_t at = word.find(key); at != std::string::npos; at = word.find(key)) {
      word.replace(at, key.size(), value);
    }
  }
  return word;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct LengthCase {
  const char* name;
  std::vector<std::string> words;  // with the keys of Expand
  std::string find;                // where the one find is written, expanded
  std::string shown;               // the panel's data file
};

// Each case from working directories of each length: the run completes, its
// one find lands where it was sent and nowhere else, and the panel shows at
// most the 12 characters of a DOS name.
TEST(HostPathLength, WorkingDirectoriesOfAnyDepthTakeEveryKindOfPath) {
  const std::vector<LengthCase> cases = {
      {"relative input and output", {LongInput, "out/"}, "{cwd}/out/00000001.MID", LongInputShown},
      {"relative input, default output", {LongInput}, "{cwd}/00000001.MID", LongInputShown},
      {"relative input, output mask",
       {LongInput, "out/SONG"},
       "{cwd}/out/SONG0001.MID",
       LongInputShown},
      {"host absolute input and output in the deep directory",
       {"{cwd}/" + LongInput, "{cwd}/out/"},
       "{cwd}/out/00000001.MID",
       LongInputShown},
      {"short host absolute input, relative output",
       {"{root}/game.wad", "out/"},
       "{cwd}/out/00000001.MID",
       "game.wad"},
      {"C: input and output",
       {"{C:root}\\game.wad", "{C:root}\\short\\"},
       "{root}/short/00000001.MID",
       "game.wad"},
      {"relative input, host absolute output",
       {LongInput, "{cwd}/out/"},
       "{cwd}/out/00000001.MID",
       LongInputShown},
      {"output directory of a long name, relative",
       {LongInput, LongDirName + "/"},
       "{cwd}/" + LongDirName + "/00000001.MID",
       LongInputShown},
      {"output directory of a long name, host absolute",
       {"{root}/game.wad", "{cwd}/" + LongDirName + "/"},
       "{cwd}/" + LongDirName + "/00000001.MID",
       "game.wad"},
  };
  const std::string input = InputBytes();
  for (const size_t length : {size_t{100}, size_t{130}, size_t{255}, size_t{1000}}) {
    for (const LengthCase& k : cases) {
      SCOPED_TRACE(std::to_string(length) + " characters deep: " + k.name);
      TempDir dir(TempDir::Name::Dos);
      const fs::path cwd = NestedTo(dir.path(), length);
      ASSERT_EQ(cwd.string().size(), length);
      dir.Write("game.wad", input);
      dir.MakeDir("short");
      dir.Write(fs::relative(cwd / LongInput, dir.path()).string(), input);
      fs::create_directories(cwd / "out");
      fs::create_directories(cwd / LongDirName);

      std::vector<std::string> words;
      for (const std::string& word : k.words) words.push_back(Expand(word, cwd, dir.path()));
      const SplitRun run = RunSplit(FERROLAN_BINARY, cwd, words);
      EXPECT_EQ(run.code, 0) << run.out << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(Holds(run.out, "Data file      : " + k.shown + " ")) << run.out;
      const fs::path find = Expand(k.find, cwd, dir.path());
      EXPECT_EQ(ReadFileBytes(find), SongText) << find;
      // Nothing else was written anywhere.
      size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) ++files;
      }
      EXPECT_EQ(files, 3u);
    }
  }
}

// --- The 255 characters of a parameter ---

struct ParameterCase {
  const char* name;
  std::vector<std::string> words;  // with the keys of Expand
  int code;
  std::string quoted;  // the parameter the bad-parameter error quotes, for code 4
};

// Components that are valid 8.3 names, so the DOS form is as long as typed.
std::string Components(size_t length) {
  std::string path;
  while (path.size() + 9 <= length) path += "abcdefgh/";
  path += std::string(length - path.size(), 'x');
  return path;
}

std::string DosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A parameter longer than a DOS string is refused as bad, quoted as the
// scan holds it (in DOS form); one of 255 is taken as any other; a host
// absolute path and the DOS form of host names are not typed DOS strings.
TEST(HostPathLength, AParameterOfMoreThan255CharactersIsABadOne) {
  const std::vector<ParameterCase> cases = {
      {"input of 256", {Components(256)}, 4, DosForm(Components(256))},
      {"input of 255, missing", {Components(255)}, 8, ""},
      {"output of 256", {"in.dat", Components(255) + "/"}, 4, DosForm(Components(255) + "/")},
      {"output of 255", {"in.dat", Components(254) + "/"}, 32, ""},
      {"option of 256", {"in.dat", "/V" + std::string(254, 'v')}, 4, "/V" + std::string(254, 'v')},
      {"option of 255", {"in.dat", "/V" + std::string(253, 'v')}, 0, ""},
      {"a host absolute path of 1000", {"{cwd}/in.dat", "{cwd}/"}, 0, ""},
      // 256 as typed, DOS form "OOOOOO~1\in.dat".
      {"host names whose DOS form is short", {LongDirName + "/in.dat", "/V"}, 0, ""},
  };
  for (const ParameterCase& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir(TempDir::Name::Dos);
    const fs::path cwd = NestedTo(dir.path(), 1000);
    dir.Write("in.dat", InputBytes());
    fs::copy_file(dir / "in.dat", cwd / "in.dat");
    dir.Write(LongDirName + "/in.dat", InputBytes());
    std::vector<std::string> words;
    for (const std::string& word : k.words) words.push_back(Expand(word, cwd, dir.path()));
    const SplitRun run = RunSplit(FERROLAN_BINARY, dir.path(), words);
    EXPECT_EQ(run.code, k.code) << run.out << run.err;
    if (k.code != 4) continue;
    // The quote runs over rows of 80 characters.
    std::string text = run.err;
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    EXPECT_EQ(text,
              "Parameter error: '" + k.quoted + "' parameter bad!Type /h or /? to get the help.");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
