// Tests of what a format does to an entry: an entry's findings in one
// format read together into outcomes, each with its consequence, for the
// writers each image is made with.
#include "check/verdict/outcomes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_plan.h"

namespace nmguard {
namespace {

constexpr DiscFormat kIso1 = DiscFormat::Iso9660Level1;
constexpr DiscFormat kJoliet = DiscFormat::Joliet;
constexpr DiscFormat kJolietLong = DiscFormat::JolietLong;
constexpr DiscFormat kUdf = DiscFormat::Udf;

// A directory holding `names`, files unless they end in '/'.
CheckedDirectory directoryOf(const std::vector<std::string>& names) {
  CheckedDirectory dir;
  for (std::string name : names) {
    const bool isDirectory = !name.empty() && name.back() == '/';
    if (isDirectory) name.pop_back();
    dir.names += name;
    dir.nameEnds.push_back(static_cast<std::uint32_t>(dir.names.size()));
    dir.isDirectory.push_back(isDirectory);
  }
  return dir;
}

StoredFinding finding(FindingKind kind, std::uint64_t aux = 0) {
  StoredFinding f;
  f.kind = kind;
  f.aux = aux;
  return f;
}

struct Expected {
  Consequence consequence;
  OutcomeCategory category;
};

TEST(EntryOutcomesTest, EachFindingSaysWhatTheWriterDoes) {
  ImagePlan xorriso;  // without UDF, xorriso writes the image
  ImagePlan xorrisoRockRidge;
  xorrisoRockRidge.iso.rockRidge = true;
  ImagePlan genisoimageRockRidge;
  genisoimageRockRidge.writer = Writer::Genisoimage;
  genisoimageRockRidge.udf = true;
  genisoimageRockRidge.iso.rockRidge = true;
  ImagePlan genisoimage;
  genisoimage.writer = Writer::Genisoimage;
  genisoimage.udf = true;
  genisoimage.iso.rockRidge = false;
  ImagePlan genisoimageJoliet = genisoimage;
  genisoimageJoliet.iso.joliet = true;
  ImagePlan genisoimageJolietLong = genisoimageJoliet;
  genisoimageJolietLong.jolietLong = true;
  ImagePlan xorrisoJoliet;
  xorrisoJoliet.iso.joliet = true;
  // 'é' is two bytes: 32 of them and a letter are 65 bytes and 33 Joliet
  // units.
  std::string eAcute32;
  for (int i = 0; i < 32; ++i)
    eAcute32 += "\xC3\xA9";
  using C = Consequence;
  using K = FindingKind;
  using O = OutcomeCategory;
  const struct {
    const char* label;
    DiscFormat format;
    const ImagePlan& plan;
    std::vector<std::string> names;  // the entry is the first
    std::vector<StoredFinding> found;
    std::vector<Expected> expected;
  } cases[] = {
      {"level 1: lower case alone is only upper-cased",
       kIso1,
       xorriso,
       {"readme.txt"},
       {finding(K::CharacterNotAllowed)},
       {{C::Mapped, O::NameCase}}},
      {"level 1: lower case and cut is renamed, one outcome for the name",
       kIso1,
       xorriso,
       {"changelog.gz"},
       {finding(K::TooLong), finding(K::CharacterNotAllowed)},
       {{C::Renamed, O::NameCut}}},
      {"level 1: genisoimage keeps DEL, past the standard, for a reader to trip on",
       kIso1,
       genisoimage,
       {"a\x7F"
        "b.txt"},
       {finding(K::CharacterNotAllowed)},
       {{C::Reader, O::KeptAsItIs}}},
      {"level 1: xorriso replaces DEL",
       kIso1,
       xorriso,
       {"a\x7F"
        "b.txt"},
       {finding(K::CharacterNotAllowed)},
       {{C::Renamed, O::NameCharacters}}},
      {"level 1: a character replaced",
       kIso1,
       xorriso,
       {"what?.txt"},
       {finding(K::CharacterNotAllowed)},
       {{C::Renamed, O::NameCharacters}}},
      {"level 1: a clash is numbered, with the name's other findings",
       kIso1,
       xorriso,
       {"a+b.txt", "a-b.txt"},
       {finding(K::CharacterNotAllowed), finding(K::Clash, 1)},
       {{C::Clash, O::Numbered}}},
      {"Joliet: twins in case alone are both recorded",
       kJoliet,
       xorriso,
       {"Index.html", "index.html"},
       {finding(K::Clash, 1)},
       {{C::Reader, O::CaseTwin}}},
      {"Joliet: names replaced alike are numbered",
       kJoliet,
       xorriso,
       {"a*b", "a?b"},
       {finding(K::CharacterNotAllowed), finding(K::Clash, 1)},
       {{C::Clash, O::Numbered}}},
      {"Joliet: a name renamed and a device name: two outcomes, in order",
       kJoliet,
       xorriso,
       {"a;b"},
       {finding(K::CharacterNotAllowed), finding(K::WindowsName)},
       {{C::Renamed, O::NameCharacters}, {C::Reader, O::WindowsName}}},
      {"Joliet: genisoimage records names replaced alike under one, as measured",
       kJoliet,
       genisoimageJoliet,
       {"a*b", "a?b"},
       {finding(K::CharacterNotAllowed), finding(K::Clash, 1)},
       {{C::Clash, O::Merged}}},
      {"Joliet: genisoimage refuses names whose first 64 bytes are equal",
       kJoliet,
       genisoimageJoliet,
       {std::string(64, 'b') + "x", std::string(64, 'b') + "y"},
       {finding(K::TooLong), finding(K::Clash, 1)},
       {{C::Renamed, O::NameCut}, {C::Lost, O::SameJolietName}}},
      {"Joliet: genisoimage refuses 32 two-byte letters and one more, Joliet names apart",
       kJoliet,
       genisoimageJoliet,
       {eAcute32 + "x", eAcute32 + "y"},
       {finding(K::Clash, 1)},
       {{C::Lost, O::SameJolietName}}},
      {"Joliet: xorriso numbers what genisoimage refuses",
       kJoliet,
       xorrisoJoliet,
       {std::string(64, 'b') + "x", std::string(64, 'b') + "y"},
       {finding(K::TooLong), finding(K::Clash, 1)},
       {{C::Clash, O::Numbered}}},
      {"Joliet: genisoimage records twins in case alone",
       kJoliet,
       genisoimageJoliet,
       {"Index.html", "index.html"},
       {finding(K::Clash, 1)},
       {{C::Reader, O::CaseTwin}}},
      {"Joliet: beside genisoimage's long Joliet tree, the short one is another's",
       kJoliet,
       genisoimageJolietLong,
       {std::string(64, 'b') + "x", std::string(64, 'b') + "y"},
       {finding(K::TooLong), finding(K::Clash, 1)},
       {{C::Clash, O::Merged}}},
      {"joliet-long: genisoimage refuses names whose first 103 bytes are equal",
       kJolietLong,
       genisoimageJolietLong,
       {std::string(103, 'b') + "x", std::string(103, 'b') + "y"},
       {finding(K::TooLong), finding(K::Clash, 1)},
       {{C::Renamed, O::NameCut}, {C::Lost, O::SameJolietName}}},
      {"UDF: genisoimage cuts a name as Joliet's when Joliet is in the image",
       kUdf,
       genisoimageJoliet,
       {std::string(70, 'u')},
       {finding(K::TooLong)},
       {{C::Renamed, O::NameCut}}},
      {"UDF: genisoimage writes a long name's length wrapped around without Joliet",
       kUdf,
       genisoimage,
       {std::string(300, 'u')},
       {finding(K::TooLong)},
       {{C::Lost, O::Unencodable}}},
      {"UDF: twins in case alone",
       kUdf,
       genisoimage,
       {"FAQ.html", "faq.html"},
       {finding(K::Clash, 1)},
       {{C::Reader, O::CaseTwin}}},
      {"UDF: genisoimage refuses a name that is not UTF-8",
       kUdf,
       genisoimage,
       {"bad\xFF"},
       {finding(K::CharacterNotAllowed)},
       {{C::Lost, O::Unencodable}}},
      {"UDF: genisoimage cuts a name that ends in the middle of a character",
       kUdf,
       genisoimage,
       {"bad\xE2\x82"},
       {finding(K::CharacterNotAllowed)},
       {{C::Renamed, O::NameCharacters}}},
      {"UDF: genisoimage refuses a byte that is no lead byte, even at the end",
       kUdf,
       genisoimage,
       {"bad\xFF"},
       {finding(K::CharacterNotAllowed)},
       {{C::Lost, O::Unencodable}}},
      {"Joliet: xorriso records a byte that is not UTF-8 as '_'",
       kJoliet,
       xorriso,
       {"bad\xFF"},
       {finding(K::CharacterNotAllowed)},
       {{C::Renamed, O::NameCharacters}}},
      {"a symbolic link",
       kJoliet,
       xorriso,
       {"link"},
       {finding(K::SymbolicLink)},
       {{C::Lost, O::SymbolicLink}}},
      {"a symbolic link beside Rock Ridge: xorriso's ISO 9660 tree has an empty file",
       kIso1,
       xorrisoRockRidge,
       {"LINK"},
       {finding(K::SymbolicLink)},
       {{C::Renamed, O::LinkAsEmptyFile}}},
      {"a symbolic link beside Rock Ridge: xorriso's Joliet tree has none",
       kJoliet,
       xorrisoRockRidge,
       {"link"},
       {finding(K::SymbolicLink)},
       {{C::Lost, O::SymbolicLink}}},
      {"a symbolic link beside Rock Ridge: genisoimage's UDF tree has an empty file",
       kUdf,
       genisoimageRockRidge,
       {"link"},
       {finding(K::SymbolicLink)},
       {{C::Renamed, O::LinkAsEmptyFile}}},
      {"a symbolic link without Rock Ridge: genisoimage leaves it out",
       kUdf,
       genisoimage,
       {"link"},
       {finding(K::SymbolicLink)},
       {{C::Lost, O::SymbolicLink}}},
      {"a file too large",
       kIso1,
       xorriso,
       {"BIG"},
       {finding(K::FileTooLarge)},
       {{C::Lost, O::FileTooLarge}}},
      {"too deep: xorriso records it where it is",
       kIso1,
       xorriso,
       {"D9/"},
       {finding(K::TooDeep)},
       {{C::Reader, O::TooDeep}}},
      {"too deep: genisoimage relocates it with Rock Ridge",
       kIso1,
       genisoimageRockRidge,
       {"D9/"},
       {finding(K::TooDeep)},
       {{C::Renamed, O::TooDeep}}},
      {"too deep: genisoimage leaves it out without",
       kIso1,
       genisoimage,
       {"D9/"},
       {finding(K::TooDeep)},
       {{C::Lost, O::TooDeep}}},
      {"Joliet: a path past xorriso's limit is left out",
       kJoliet,
       xorriso,
       {"x"},
       {finding(K::PathTooLong)},
       {{C::Lost, O::PathTooLong}}},
      {"ISO 9660: a long path is recorded as it is",
       kIso1,
       xorriso,
       {"X"},
       {finding(K::PathTooLong)},
       {{C::Reader, O::PathTooLong}}},
  };
  std::vector<Outcome> out;
  for (const auto& c : cases) {
    const CheckedDirectory dir = directoryOf(c.names);
    entryOutcomes(c.format, c.plan, dir, c.found, out);
    ASSERT_EQ(out.size(), c.expected.size()) << "case: " << c.label;
    std::uint32_t covered = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(consequenceName(out[i].consequence), consequenceName(c.expected[i].consequence))
          << "case: " << c.label << ", outcome " << i;
      EXPECT_EQ(categoryName(out[i].category), categoryName(c.expected[i].category))
          << "case: " << c.label << ", outcome " << i;
      EXPECT_EQ(covered & out[i].findings, 0U) << "case: " << c.label << ": a finding twice";
      covered |= out[i].findings;
    }
    EXPECT_EQ(covered, (std::uint32_t{1} << c.found.size()) - 1)
        << "case: " << c.label << ": a finding in no outcome";
  }
}

// genisoimage stops at a character past U+FFFF only where it compares the
// name with another that begins alike and goes on; the names of a
// directory are in byte order, the entry among them.
TEST(EntryOutcomesTest, AWideCharacterStopsGenisoimageWhereAnotherNameGoesOnPastIt) {
  ImagePlan genisoimage;
  genisoimage.writer = Writer::Genisoimage;
  genisoimage.udf = true;
  genisoimage.iso.joliet = true;
  ImagePlan xorriso;
  xorriso.iso.joliet = true;
  const std::string smile = "\xF0\x9F\x98\x80";
  const struct {
    const char* label;
    const ImagePlan& plan;
    DiscFormat format;
    std::vector<std::string> names;  // in byte order
    std::size_t entry;
    bool stops;
  } cases[] = {
      {"at the start, another name beside it",
       genisoimage,
       kJoliet,
       {smile + "x", "plain"},
       0,
       true},
      {"alone in its directory", genisoimage, kJoliet, {smile + "x"}, 0, false},
      {"the name before it goes on past the prefix",
       genisoimage,
       kUdf,
       {"e" + smile, "ex"},
       0,
       true},
      {"a name after it goes on past the prefix",
       genisoimage,
       kJoliet,
       {"ex", "e" + smile},
       1,
       true},
      {"the prefix itself, then one that goes on",
       genisoimage,
       kJoliet,
       {"e", "e" + smile + "x", "ey"},
       1,
       true},
      {"only the prefix itself beside it",
       genisoimage,
       kJoliet,
       {"e", "e" + smile + "x"},
       1,
       false},
      {"neighbours that begin otherwise", genisoimage, kJoliet, {"d", "e" + smile, "f"}, 1, false},
      {"xorriso replaces it", xorriso, kJoliet, {"e" + smile, "ex"}, 0, false},
  };
  std::vector<Outcome> out;
  for (const auto& c : cases) {
    const CheckedDirectory dir = directoryOf(c.names);
    StoredFinding f = finding(FindingKind::CharacterNotAllowed);
    f.entry = c.entry;
    entryOutcomes(c.format, c.plan, dir, {f}, out);
    ASSERT_EQ(out.size(), 1U) << "case: " << c.label;
    EXPECT_EQ(out[0].category == OutcomeCategory::WideCharacterCompared, c.stops)
        << "case: " << c.label;
    EXPECT_EQ(out[0].consequence == Consequence::Lost, c.stops) << "case: " << c.label;
  }
}

TEST(EntryOutcomesTest, OnlyLostClashAndRenamedCallForActionUnlessStrict) {
  const struct {
    Consequence consequence;
    bool action;
  } cases[] = {{Consequence::Lost, true},
               {Consequence::Clash, true},
               {Consequence::Renamed, true},
               {Consequence::Mapped, false},
               {Consequence::Reader, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(calledForAction(c.consequence, false), c.action) << consequenceName(c.consequence);
    EXPECT_TRUE(calledForAction(c.consequence, true)) << consequenceName(c.consequence);
  }
}

// An entry the format's tree leaves out has no name there: its name's
// findings make no outcome of their own.
TEST(EntryOutcomesTest, AnEntryLeftOutHasThatAloneSaid) {
  ImagePlan xorriso;
  xorriso.iso.joliet = true;
  ImagePlan genisoimage;
  genisoimage.writer = Writer::Genisoimage;
  genisoimage.udf = true;
  genisoimage.iso.rockRidge = false;
  using K = FindingKind;
  const struct {
    const char* label;
    DiscFormat format;
    const ImagePlan& plan;
    std::string name;
    std::vector<StoredFinding> found;
    OutcomeCategory lost;
  } cases[] = {
      {"Joliet: a name cut on a path past xorriso's limit",
       DiscFormat::Joliet,
       xorriso,
       std::string(70, 'x'),
       {finding(K::TooLong), finding(K::PathTooLong)},
       OutcomeCategory::PathTooLong},
      {"level 1: characters in a directory too deep, without Rock Ridge",
       DiscFormat::Iso9660Level1,
       genisoimage,
       "d-9/",
       {finding(K::CharacterNotAllowed), finding(K::TooDeep)},
       OutcomeCategory::TooDeep},
  };
  std::vector<Outcome> out;
  for (const auto& c : cases) {
    const CheckedDirectory dir = directoryOf({c.name});
    entryOutcomes(c.format, c.plan, dir, c.found, out);
    ASSERT_EQ(out.size(), 1U) << "case: " << c.label;
    EXPECT_EQ(consequenceName(out[0].consequence), "lost") << "case: " << c.label;
    EXPECT_EQ(categoryName(out[0].category), categoryName(c.lost)) << "case: " << c.label;
    EXPECT_EQ(out[0].findings, 2U) << "case: " << c.label << ": the second finding alone";
  }
}

}  // namespace
}  // namespace nmguard
