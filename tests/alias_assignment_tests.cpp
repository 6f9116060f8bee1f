// DOS aliases of long host names: assigned in time that grows as n log n,
// and exactly the aliases that trying every number from 1 up gives, on a
// table of names made to collide (one stem for a thousand names, stems that
// part only beyond the width the number leaves, valid 8.3 names that look
// like aliases, names equal in capitals), and again after names are added.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "tests/support/test_support.h"

namespace {

using namespace DosNames;

// The assignment as it was first written: for every name that needs an
// alias, the numbers from 1 up until one is free. Quadratic, and the
// reference for the aliases.
struct ReferenceNames {
  std::map<std::string, std::string> dosOf;
  std::set<std::string> taken;

  void Assign(const std::vector<std::string>& sorted) {
    std::vector<const std::string*> fresh;
    for (const std::string& name : sorted) {
      if (!dosOf.count(name)) fresh.push_back(&name);
    }
    std::map<std::string, int> capitalsCount;
    for (const std::string& name : sorted) {
      if (IsValid83(name)) ++capitalsCount[Upper(name)];
    }
    std::vector<const std::string*> needAlias;
    for (const std::string* name : fresh) {
      const std::string capitals = Upper(*name);
      if (IsValid83(*name) && capitalsCount[capitals] == 1 && !taken.count(capitals)) {
        dosOf[*name] = capitals;
        taken.insert(capitals);
      } else {
        needAlias.push_back(name);
      }
    }
    for (const std::string* name : needAlias) {
      for (int number = 1;; ++number) {
        std::string alias = MakeAlias(*name, number);
        if (taken.count(alias) || capitalsCount.count(alias)) continue;
        dosOf[*name] = alias;
        taken.insert(std::move(alias));
        break;
      }
    }
  }
};

std::vector<std::string> CollidingNames(int round) {
  std::vector<std::string> names;
  const std::string r = std::to_string(round);
  for (int k = 0; k < 1100; ++k)
    names.push_back("freedoom level " + r + std::to_string(k) + ".wad");
  for (const char sixth : {'a', 'b', 'x', '1'}) {
    for (int k = 0; k < 40; ++k) {
      names.push_back(std::string("freed") + sixth + " map " + r + std::to_string(k) + ".wad");
    }
  }
  for (int k = 0; k < 30; ++k) names.push_back("freedoom level " + r + std::to_string(k) + ".mid");
  for (int k = 0; k < 15; ++k) names.push_back("freedoom level " + r + std::to_string(k));
  if (round == 0) {
    for (const char* name :
         {"FREEDO~3.WAD", "freed~12.wad", "FREE~105.WAD", "Song.mid", "SONG.MID", ".hidden song",
          "\xc3\xa4\xc3\xb6\xc3\xbc.txt", "..dots..mid", "a.b.c.d", "x~1", "PLAIN.TXT"}) {
      names.push_back(name);
    }
  }
  return names;
}

TEST(AliasAssignment, TheAliasesAreThoseOfTryingEveryNumberFromOne) {
  TempDir dir;
  TestRig rig(MakeDrives({{'C', dir.path().string()}}));
  ReferenceNames reference;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& name : CollidingNames(round)) dir.Write(name, "");
    const std::vector<std::string> sorted = ListNames(dir.path());
    reference.Assign(sorted);
    size_t aliases = 0;
    for (const std::string& name : sorted) {
      const std::string dosName = rig.dos->DosNameOf(dir.path().string(), name);
      ASSERT_EQ(dosName, reference.dosOf.at(name)) << name;
      if (dosName.find('~') != std::string::npos) ++aliases;
    }
    EXPECT_GT(aliases, 1000u);
  }
  // Four digits reached: the stem then has three characters.
  EXPECT_EQ(reference.taken.count("FRE~1000.WAD"), 1u);
}

}  // namespace
