// Tests of mending names for chosen disc formats: one name changed as little
// as a person would, and the renames of one directory, which leave no name
// that a format changes and no two that it records alike.
#include "rules/name_mending.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rule_cases.h"

namespace nmguard {
namespace {

// No Windows rules and no writer named. The length cases run with these options turn on a limit of
// 64 units: 64 x hold and 65 do not.
const MendOptions kSeen{
    {DiscFormat::Joliet, DiscFormat::RockRidge, DiscFormat::Udf}, false, std::nullopt};
// The same formats with the Windows rules on, so a name that fares differently under the two sets
// shows what those rules alone add: "CON" stays as it is under kSeen and becomes "CON_" here.
const MendOptions kSeenStrict{
    {DiscFormat::Joliet, DiscFormat::RockRidge, DiscFormat::Udf}, true, std::nullopt};
const MendOptions kLevel1{{DiscFormat::Iso9660Level1}, false, std::nullopt};
// Pairs a narrow level with a format that can hold more. A name has to suit both, so the stricter
// one decides how it is spelt.
const MendOptions kLevel2Joliet{
    {DiscFormat::Iso9660Level2, DiscFormat::Joliet}, false, std::nullopt};
const MendOptions kLevel3{{DiscFormat::Iso9660Level3}, false, std::nullopt};
// Directories get 31 characters here against 30 under kLevel3. The cases below put this down to
// the writer: xorriso cuts a directory name of 31 at level 3, genisoimage keeps it once UDF is
// asked for as well.
const MendOptions kLevel3Udf{{DiscFormat::Iso9660Level3, DiscFormat::Udf}, false, std::nullopt};

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600
// Two bytes that belong to the letter before them, so a cut between the two would leave a
// different letter behind.
const std::string kAcute = "\xCC\x81";          // U+0301, combining

// Several cases need a second look after the cut. 59 v and " 1.5.4.txt" leave 60 units for the
// stem, which would end in the space, so the space goes too. In the accent case the 60th unit is
// the "a" whose mark no longer fits, so the letter goes with its mark. "CONx." and 60 e make 65
// units; cutting one leaves the device name "CON", which must then become "CO_" within the same
// 64.
TEST(MendNameTest, AsLittleAsAPersonWould) {
  const struct {
    // Refers to one of the constants above, which outlive the table, so no options are copied for
    // each case.
    const MendOptions& options;
    EntryKind kind;
    std::string name;
    // Zero asks for no number. Any other is added before the extension as "~2", or as "_2" at
    // level 1, and the stem gives way to it: 64 n with number 12 become 61 n and "~12", again 64.
    unsigned number;
    std::string mended;
    const char* label;
  } cases[] = {
      {kSeen, kFile, "what?.txt", 0, "what_.txt", "a character Joliet replaces"},
      {kSeen, kFile, "a:b;c", 0, "a_b_c", "each such character"},
      {kSeen, kFile, "smile" + kEmoji + ".txt", 0, "smile_.txt", "past UCS-2"},
      {kSeen, kFile, "bad\xFF.txt", 0, "bad_.txt", "a byte that is not UTF-8"},
      {kSeen, kFile, "Letter to Bob.doc", 0, "Letter to Bob.doc", "spaces and case kept"},
      {kSeen, kFile, std::string(70, 'L') + ".txt", 0, std::string(60, 'L') + ".txt",
       "cut in the stem to 64 with the extension"},
      {kSeen, kDir, std::string(70, 'D'), 0, std::string(64, 'D'), "a directory cut to 64"},
      {kSeen, kFile, std::string(59, 'v') + " 1.5.4.txt", 0, std::string(59, 'v') + ".txt",
       "no space left where the stem is cut"},
      {kSeen, kFile, std::string(58, 'v') + "1.5.4.txt", 0, std::string(58, 'v') + "1.txt",
       "no dot left where the stem is cut"},
      {kSeen, kFile, std::string(59, 'v') + " .txt", 0, std::string(59, 'v') + " .txt",
       "a space kept where nothing is cut"},
      {kSeen, kFile, std::string(59, 'e') + "a" + kAcute + "x.txt", 0,
       std::string(59, 'e') + ".txt", "never between a letter and its mark"},
      {kSeen, kFile, "CON", 0, "CON", "a device name is Windows' trouble only"},
      {kSeen, kFile, "report.txt", 2, "report~2.txt", "a number before the extension"},
      {kSeen, kFile, "README", 3, "README~3", "a number at the end"},
      {kSeen, kFile, std::string(64, 'n'), 12, std::string(61, 'n') + "~12",
       "a number within the length"},
      {kSeenStrict, kFile, "CON", 0, "CON_", "--strict: a device name"},
      {kSeenStrict, kFile, "aux.txt", 0, "aux_.txt", "--strict: with an extension"},
      {kSeenStrict, kFile, "con.tar.gz", 0, "con_.tar.gz", "--strict: the first dot ends it"},
      {kSeenStrict, kDir, "nul.d", 0, "nul_.d", "--strict: a directory's dot too"},
      {kSeenStrict, kFile, "trail. ", 0, "trail._", "--strict: a trailing space"},
      {kSeenStrict, kFile, "end.", 0, "end_", "--strict: a trailing dot"},
      {kSeenStrict, kFile, "x<y|z", 0, "x_y_z", "--strict: what Windows refuses"},
      {kSeen, kFile, "x.h" + std::string(70, ' ') + "aaaa", 0, "x.h",
       "no space left where the extension is cut"},
      {kSeenStrict, kFile, "x_1x.haaaaa" + std::string(120, ' ') + "aaaa", 0, "x.haaaaa",
       "--strict: an extension cut to spaces"},
      {kSeenStrict, kFile, "CONx." + std::string(60, 'e'), 0, "CO_." + std::string(60, 'e'),
       "--strict: a device name that the cut leaves"},
      {kLevel1, kFile, "letter to Bob.doc", 0, "letter_t.doc", "level 1: 8.3"},
      {kLevel1, kFile,
       "Gr\xC3\xB6\xC3\x9F"
       "e.txt",
       0, "Groesse.txt", "level 1: letters spelt out"},
      {kLevel1, kFile, "cafe" + kAcute + ".txt", 0, "cafe.txt", "level 1: a mark dropped"},
      {kLevel1, kFile, "caf\xC3\xA9.txt", 0, "cafe.txt", "level 1: an accent dropped"},
      {kLevel1, kFile, "archive.tar.gz", 0, "archive_.gz", "level 1: inner dots"},
      {kLevel1, kFile, "index.html", 0, "index.htm", "level 1: the extension cut"},
      {kLevel1, kDir, "my.dir", 0, "my_dir", "level 1: a directory's dot"},
      {kLevel1, kFile, "report.txt", 2, "report_2.txt", "level 1: no '~'"},
      {kLevel3, kDir, std::string(31, 'D'), 0, std::string(30, 'D'), "level 3: a directory to 30"},
      {kLevel3Udf, kDir, std::string(33, 'D'), 0, std::string(31, 'D'),
       "level 3 with UDF: a directory to 31"},
      {kLevel1, kFile, "\xE2\x82\xAC", 0, "_", "level 1: nothing to spell"},
      {kLevel2Joliet, kFile,
       "Gr\xC3\xB6\xC3\x9F"
       "e.txt",
       0, "Groesse.txt", "spelt out where a level cannot hold it, though Joliet can"},
  };
  // Both the exact spelling and the result's fitness are checked, with expectations that carry on
  // after a failure, so one run reports each case that went wrong.
  for (const auto& c : cases) {
    const std::string mended = mendName(c.options, c.kind, c.name, c.number);
    EXPECT_EQ(mended, c.mended) << "case: " << c.label;
    // Puts the result back through nameHolds with the same options, so the two functions cannot
    // drift apart: a name that would need mending again fails here even if the table expects it.
    EXPECT_TRUE(nameHolds(c.options, c.kind, mended)) << "case: " << c.label << ": " << mended;
  }
}

// Pins the borders at which a name starts to need mending, mostly as pairs one step apart, such as
// 64 and 65 units. A change of case alone does not count at level 1, so "readme.txt" holds, while
// "readme.html" does not because its extension would be cut. The file of 30 at level 3 shows the
// directory limit's neighbour on the file side.
TEST(MendNameTest, WhatHoldsIsLeftAlone) {
  const struct {
    const MendOptions& options;
    EntryKind kind;
    std::string name;
    bool holds;
    const char* label;
  } cases[] = {
      {kSeen, kFile, "Letter to Bob.doc", true, "Joliet holds spaces and case"},
      {kSeen, kFile, "aux.txt", true, "a device name, without --strict"},
      {kSeenStrict, kFile, "aux.txt", false, "a device name, with it"},
      {kSeen, kFile, std::string(64, 'x'), true, "64 units"},
      {kSeen, kFile, std::string(65, 'x'), false, "65 units"},
      {kSeen, kFile, "a?b", false, "a character Joliet replaces"},
      {kLevel1, kFile, "readme.txt", true, "level 1: only upper-cased"},
      {kLevel1, kFile, "readme.html", false, "level 1: an extension cut"},
      {kLevel1, kDir, "DIR.X", true, "level 1: a directory's dot xorriso keeps"},
      {kLevel3, kDir, std::string(30, 'D'), true, "level 3: a directory of 30"},
      {kLevel3, kDir, std::string(31, 'D'), false, "level 3: xorriso cuts one of 31"},
      {kLevel3Udf, kDir, std::string(31, 'D'), true, "level 3 with UDF: genisoimage keeps 31"},
      {kLevel3Udf, kDir, std::string(32, 'D'), false, "level 3 with UDF: 32"},
      {kLevel3, kFile, std::string(30, 'F'), true, "level 3: a file of 30 without dot"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nameHolds(c.options, c.kind, c.name), c.holds) << "case: " << c.label;
}

// Applies `plan` to `names` and returns the directory's names after it.
std::vector<std::string> applied(const std::vector<std::string>& names,
                                 const std::vector<PlannedRename>& plan) {
  // Starts from the old names because a plan lists only the entries that change; an entry it does
  // not mention keeps its name. Each rename's entry is an index into the names, so the plan must
  // come from the same list in the same order.
  std::vector<std::string> out = names;
  for (const PlannedRename& r : plan)
    out[r.entry] = r.name;
  return out;
}

// Makes each name a file entry at the same index as in the input, which is what lets applied()
// match a plan to the names.
std::vector<DirectoryEntryName> files(const std::vector<std::string>& names) {
  std::vector<DirectoryEntryName> entries;
  for (const std::string& n : names)
    entries.push_back({kFile, n});
  return entries;
}

// A name that already holds keeps its place even when it stands later in the list. In the first
// case "a*b" and "a?b" both mend to "a_b", which the third entry has, so they get the numbers 2
// and 3 in entry order. The free "x_" in the "x~2" case shows that a number is added only where
// the plain mended name is taken.
TEST(PlanDirectoryTest, NewNamesMeetNoOtherName) {
  const struct {
    const MendOptions& options;
    std::vector<std::string> names;
    std::vector<std::string> after;
    const char* label;
  } cases[] = {
      {kSeen, {"a*b", "a?b", "a_b"}, {"a_b~2", "a_b~3", "a_b"}, "replaced alike, and taken"},
      {kSeen, {"what?.txt", "what_.txt"}, {"what_~2.txt", "what_.txt"}, "the name is there"},
      {kSeen,
       {"Index.html", "index.html"},
       {"Index.html", "index.html"},
       "case twins are Windows' trouble only"},
      {kSeenStrict,
       {"Index.html", "index.html"},
       {"Index.html", "index~2.html"},
       "--strict: the second twin"},
      {kSeen, {"A?b", "a_b"}, {"A_b~2", "a_b"}, "a new name meets none even in case"},
      {kSeen, {"x~2", "x?"}, {"x~2", "x_"}, "a name that looks numbered already"},
      {kLevel1, {"index.htm", "index.html"}, {"index.htm", "index_2.htm"}, "level 1: cut alike"},
      {kLevel1,
       {"report 1.txt", "report 2.txt"},
       {"report_1.txt", "report_2.txt"},
       "level 1: no clash once replaced"},
      {kLevel1, {"ab+c", "ab-c"}, {"ab_c", "ab_c_2"}, "level 1: replaced alike"},
  };
  for (const auto& c : cases) {
    // One flag for each name, at the same index; here all of them may be renamed.
    const std::vector<bool> renamable(c.names.size(), true);
    const std::vector<PlannedRename> plan =
        planDirectoryRenames(c.options, files(c.names), renamable);
    EXPECT_EQ(applied(c.names, plan), c.after) << "case: " << c.label;
    // Strictly rising entries also mean that no entry is renamed twice. A plan of no or one rename
    // has no pair to compare and skips the loop.
    for (std::size_t i = 1; i < plan.size(); ++i)
      EXPECT_LT(plan[i - 1].entry, plan[i].entry) << "case: " << c.label << ": in entry order";
  }
}

// The second flag is false, so that entry may not be renamed, yet it is still handed to the
// planner. Leaving it out of the list instead would hide its name and let "a?b" become a second
// "a_b".
TEST(PlanDirectoryTest, LinksKeepTheirNamesButHoldThem) {
  const std::vector<std::string> names = {"a?b", "a_b"};
  const std::vector<PlannedRename> plan =
      planDirectoryRenames(kSeen, files(names), std::vector<bool>{true, false});
  // The link keeps "a_b", which the mended name must not take.
  EXPECT_EQ(applied(names, plan), (std::vector<std::string>{"a_b~2", "a_b"}));
}

// Every name holds after the plan, no two are recorded alike in any
// format, and no new name meets another even in case.
TEST(PlanDirectoryTest, InvariantsOnAMessyDirectory) {
  // Chosen to collide on purpose. Under kSeen the first three all mend to "a_b", which "A_B"
  // already meets in another case, and "a_b~2" occupies the first number they would try. The two
  // long names differ only after 70 characters, so the cut makes them equal, and the two names
  // with a stray byte both lead to "bad_", which is there too.
  const std::vector<std::string> names = {"a*b",
                                          "a?b",
                                          "a:b",
                                          "A_B",
                                          "a_b~2",
                                          std::string(70, 'L') + "1.txt",
                                          std::string(70, 'L') + "2.txt",
                                          "CON",
                                          "con.txt",
                                          "Index.html",
                                          "index.html",
                                          "bad\xFF",
                                          "bad\xFE",
                                          "bad_",
                                          "x<y",
                                          "trail. ",
                                          "plain.txt"};
  // The same directory is planned under each set of options, since what collides depends on them:
  // "Index.html" and "index.html" may stay side by side under kSeen but not with the Windows
  // rules.
  for (const MendOptions* options : {&kSeen, &kSeenStrict, &kLevel1, &kLevel2Joliet}) {
    const std::vector<PlannedRename> plan =
        planDirectoryRenames(*options, files(names), std::vector<bool>(names.size(), true));
    const std::vector<std::string> after = applied(names, plan);
    // Remembers which names the plan gave out, so that the case check below can tell new names
    // from those that were there before.
    std::set<std::string> renamed;
    for (const PlannedRename& r : plan)
      renamed.insert(r.name);
    for (const DiscFormat format : options->formats) {
      // Both sets start empty for each format, because two names clash only if the same format
      // records them alike.
      std::set<std::string> recorded;
      std::set<std::string> folded;
      // The writer named in the options wins; without one it follows from the whole set of
      // formats, not from the single format of this round.
      const Writer writer = options->writer.value_or(writerForFormats(options->formats));
      for (const std::string& n : after) {
        EXPECT_TRUE(nameHolds(*options, kFile, n)) << formatName(format) << ": " << n;
        // insert() reports false in its second member when the value was already there, so the
        // first repeated recorded name fails and is printed.
        EXPECT_TRUE(recorded.insert(recordedName(writer, format, kFile, n)).second)
            << formatName(format) << ": recorded alike: " << n;
        // The key goes into the set for each name, renamed or not, so that a later new name is
        // also compared with the old names kept before it.
        const bool fresh = folded.insert(clashKey(writer, format, kFile, n)).second;
        // Old names that differ only in case are let through without the Windows rules, as the
        // plan leaves such twins alone. With those rules on, kept names are held to it as well.
        if (renamed.count(n) != 0 || options->windows) {
          // Rock Ridge is exempt from the check on case, but not from the one on recorded names
          // above.
          EXPECT_TRUE(fresh || format == DiscFormat::RockRidge)
              << formatName(format) << ": a new name meets another in case: " << n;
        }
      }
    }
    // Compares the names byte for byte, apart from what any format makes of them: the renamed
    // directory must still have as many different names as entries.
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()).size(), after.size());
  }
}

}  // namespace
}  // namespace nmguard
