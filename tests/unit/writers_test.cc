/*
 * Pins down, as literal tables, how the two supported ISO writers, xorriso and genisoimage,
 * differ, and what follows from that for a disc image. The first tests ask the rule functions
 * about each writer in turn. Later ones check rules built on those facts: which pairs of Joliet
 * names stop a run, which directory names get cut, and which writer a set of formats calls for.
 * The last tests turn an image plan and a source directory into the complete shell command and the
 * image's file name. The tests share no state, so they can run in any order.
 */
#include "rules/writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image_plan.h"

namespace nmguard {
namespace {

TEST(Writers, MeasuredFacts) {
  // Rows are filled by position and most fields are neighbouring bools, so two swapped values
  // still compile. A new field has to go in at the same place in both rows.
  const struct {
    Writer writer;
    const char* name;
    const char* invocation;
    bool udf;
    // Decides whether a plan without Rock Ridge must say so: the command tests expect --norock
    // from xorriso for Joliet alone, and nothing of the kind from genisoimage.
    bool rockRidgeUnlessTold;
    std::uint64_t directoryName;
    bool jolietPathLimit;
    // Serves for Joliet and UDF alike, and for special files as well as links, so changing it
    // moves several expectations below.
    bool linksInJoliet;
    bool recordsEndEarly;
    bool numbersJolietNamesMadeOne;
    // Also the expected value for stopsAtComparedWideCharacter; the two rules have to be given
    // separate columns if they ever part.
    bool refusesUndecodable;
    bool multiExtent;
    bool relocates;
  } cases[] = {
      {Writer::Xorriso, "xorriso", "xorriso -as mkisofs", false, true, 30, true, false, false, true,
       false, true, false},
      {Writer::Genisoimage, "genisoimage", "genisoimage", true, false, 31, false, true, true, false,
       true, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writerName(c.writer), c.name);
    // Name and parser must be inverses, so that a writer's printed name can be read back as the
    // same writer.
    EXPECT_EQ(parseWriterName(c.name), c.writer) << c.name;
    EXPECT_EQ(writerInvocation(c.writer), c.invocation) << c.name;
    EXPECT_EQ(writesUdf(c.writer), c.udf) << c.name;
    EXPECT_EQ(writesRockRidgeUnlessTold(c.writer), c.rockRidgeUnlessTold) << c.name;
    EXPECT_EQ(isoDirectoryNameLimit(c.writer), c.directoryName) << c.name;
    EXPECT_EQ(limitsJolietPath(c.writer), c.jolietPathLimit) << c.name;
    EXPECT_EQ(recordsLinksAsEmptyFiles(c.writer, DiscFormat::Joliet), c.linksInJoliet) << c.name;
    EXPECT_EQ(recordsLinksAsEmptyFiles(c.writer, DiscFormat::Udf), c.linksInJoliet) << c.name;
    // Plain ISO 9660 and Rock Ridge do not depend on the writer: at level 1 a link becomes an
    // empty file with both, under Rock Ridge with neither.
    EXPECT_TRUE(recordsLinksAsEmptyFiles(c.writer, DiscFormat::Iso9660Level1)) << c.name;
    EXPECT_FALSE(recordsLinksAsEmptyFiles(c.writer, DiscFormat::RockRidge)) << c.name;
    // Special files wherever links are; genisoimage's without Rock Ridge too.
    for (const bool rockRidge : {true, false}) {
      const std::string label = std::string(c.name) + (rockRidge ? " -R" : " --norock");
      // At ISO level 3, xorriso's answer follows the Rock Ridge flag, while genisoimage's stays
      // true with the flag off.
      const bool always = c.writer == Writer::Genisoimage;
      EXPECT_EQ(recordsSpecialFiles(c.writer, DiscFormat::Joliet, rockRidge), c.linksInJoliet)
          << label;
      EXPECT_EQ(recordsSpecialFiles(c.writer, DiscFormat::JolietLong, rockRidge), c.linksInJoliet)
          << label;
      EXPECT_EQ(recordsSpecialFiles(c.writer, DiscFormat::Udf, rockRidge), c.linksInJoliet)
          << label;
      EXPECT_EQ(recordsSpecialFiles(c.writer, DiscFormat::Iso9660Level3, rockRidge),
                rockRidge || always)
          << label;
      // Asking about the Rock Ridge format itself gives true even when the flag passed is false.
      EXPECT_TRUE(recordsSpecialFiles(c.writer, DiscFormat::RockRidge, rockRidge)) << label;
    }
    EXPECT_EQ(recordsEndBeforeSectorEnd(c.writer), c.recordsEndEarly) << c.name;
    EXPECT_EQ(numbersJolietNamesMadeOne(c.writer), c.numbersJolietNamesMadeOne) << c.name;
    EXPECT_EQ(refusesUndecodableNames(c.writer), c.refusesUndecodable) << c.name;
    EXPECT_EQ(stopsAtComparedWideCharacter(c.writer), c.refusesUndecodable) << c.name;
    // The second argument switches the behaviour on: with false neither writer follows loops, with
    // true genisoimage alone does.
    EXPECT_EQ(followsLinkLoops(c.writer, true), c.writer == Writer::Genisoimage) << c.name;
    EXPECT_FALSE(followsLinkLoops(c.writer, false)) << c.name;
    EXPECT_EQ(keepsUnfollowableLinks(c.writer), c.writer == Writer::Xorriso) << c.name;
    EXPECT_EQ(keepsDelInIsoNames(c.writer), c.writer == Writer::Genisoimage) << c.name;
    EXPECT_EQ(writesMultiExtentFiles(c.writer), c.multiExtent) << c.name;
    EXPECT_EQ(namesUdfAsJoliet(c.writer), c.writer == Writer::Genisoimage) << c.name;
    // The limits lie one apart, 4294967295 for xorriso and 4294967294 for genisoimage, so they
    // cannot be folded into one constant.
    EXPECT_EQ(largestOneExtentFile(c.writer),
              c.writer == Writer::Xorriso ? 0xFFFFFFFFU : 0xFFFFFFFEU)
        << c.name;
    EXPECT_EQ(relocatesDeepDirectories(c.writer), c.relocates) << c.name;
  }
  // Parsing is case-sensitive, and "mkisofs" names no writer although it is a word of xorriso's
  // invocation.
  EXPECT_EQ(parseWriterName("Xorriso"), std::nullopt);
  EXPECT_EQ(parseWriterName("mkisofs"), std::nullopt);
}

TEST(Writers, NamesEachWriterMakesItsOwn) {
  const struct {
    Writer writer;
    bool isoByBytes;
    bool jolietExtension;
    bool jolietEndsBeforeWide;
    bool jolietDel;
    bool emptiesDeep;
    // The number of leading bytes compared between two names. The 0 belongs to the writer that
    // refuses no pair, so it must not be read as "the first 0 bytes are alike", which would hold
    // for any two names.
    std::size_t refusalBytes;
    std::size_t refusalBytesLong;
  } cases[] = {
      {Writer::Xorriso, false, true, false, false, false, 0, 0},
      {Writer::Genisoimage, true, false, true, true, true, 64, 103},
  };
  for (const auto& c : cases) {
    const std::string_view name = writerName(c.writer);
    EXPECT_EQ(mapsIsoNamesByByte(c.writer), c.isoByBytes) << name;
    EXPECT_EQ(jolietKeepsExtension(c.writer), c.jolietExtension) << name;
    EXPECT_EQ(jolietEndsBeforeWideCharacter(c.writer), c.jolietEndsBeforeWide) << name;
    EXPECT_EQ(jolietReplacesDel(c.writer), c.jolietDel) << name;
    EXPECT_EQ(emptiesDeepDirectories(c.writer), c.emptiesDeep) << name;
    EXPECT_EQ(jolietRefusalBytes(c.writer, DiscFormat::Joliet), c.refusalBytes) << name;
    EXPECT_EQ(jolietRefusalBytes(c.writer, DiscFormat::JolietLong), c.refusalBytesLong) << name;
  }
}

// genisoimage compares the first 64 (103) bytes of the names as read, as
// measured with genisoimage -J: names of 32 'é' and 'x' or 'y' stop it.
TEST(Writers, JolietRefusalByTheNamesBytes) {
  // 'é' takes two bytes in UTF-8, so 31 of them make 62 bytes. With "xx" or "xy" added the names
  // have 64 bytes and differ in the 64th, just inside the compared part, hence no refusal.
  std::string eAcute31;
  for (int i = 0; i < 31; ++i)
    eAcute31 += "\xC3\xA9";
  // These 32 letters fill the 64 bytes exactly, so a following 'x' or 'y' is byte 65: unseen for
  // Joliet, but seen within the 103 of joliet-long.
  const std::string eAcute32 = eAcute31 + "\xC3\xA9";
  // 52 letters make 104 bytes. The cut at 103 falls inside the last 'é', after its first byte, so
  // the comparison must count bytes and not whole characters; the differing byte 105 lies beyond
  // it.
  std::string eAcute52;
  for (int i = 0; i < 52; ++i)
    eAcute52 += "\xC3\xA9";
  // Against a64 + "y" this shows that the length beyond the compared bytes does not count: the
  // first 64 agree, so the pair is refused though one name is longer.
  const std::string a64(64, 'a');
  const struct {
    const char* label;
    Writer writer;
    DiscFormat format;
    std::string a;
    std::string b;
    bool refused;
  } cases[] = {
      {"65 bytes, 33 units, Joliet names apart", Writer::Genisoimage, DiscFormat::Joliet,
       eAcute32 + "x", eAcute32 + "y", true},
      {"64 bytes, apart in the last", Writer::Genisoimage, DiscFormat::Joliet, eAcute31 + "xx",
       eAcute31 + "xy", false},
      {"a name of 64 and the same with one more", Writer::Genisoimage, DiscFormat::Joliet, a64,
       a64 + "y", true},
      {"Joliet names alike, bytes apart", Writer::Genisoimage, DiscFormat::Joliet, "a*b", "a:b",
       false},
      {"joliet-long: 65 bytes apart", Writer::Genisoimage, DiscFormat::JolietLong, eAcute32 + "x",
       eAcute32 + "y", false},
      {"joliet-long: 105 bytes, the first 103 alike", Writer::Genisoimage, DiscFormat::JolietLong,
       eAcute52 + "x", eAcute52 + "y", true},
      {"xorriso numbers them", Writer::Xorriso, DiscFormat::Joliet, a64 + "x", a64 + "y", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusesJolietNames(c.writer, c.format, c.a, c.b), c.refused) << "case: " << c.label;
    // The answer must not depend on which name comes first, which matters most where one name is
    // the beginning of the other.
    EXPECT_EQ(refusesJolietNames(c.writer, c.format, c.b, c.a), c.refused)
        << "case: " << c.label << ", the other way";
  }
}

// The finding covers exactly one length: a directory name of 31 characters with xorriso at level 2
// or 3, one more than its limit of 30. At 30 nothing is cut, and 32 is left to the finding of the
// standard's own limit, so this rule must not be widened to "more than 30".
TEST(Writers, DirectoryNamesCutAtEachWritersLimit) {
  using F = DiscFormat;
  const EntryKind dir = EntryKind::DirectoryEntry;
  const struct {
    const char* label;
    Writer writer;
    DiscFormat format;
    EntryKind kind;
    std::size_t characters;
    bool cut;
  } cases[] = {
      {"xorriso, 30 at level 2", Writer::Xorriso, F::Iso9660Level2, dir, 30, false},
      {"xorriso, 31 at level 2", Writer::Xorriso, F::Iso9660Level2, dir, 31, true},
      {"xorriso, 31 at level 3", Writer::Xorriso, F::Iso9660Level3, dir, 31, true},
      {"xorriso, 32: the standard's finding", Writer::Xorriso, F::Iso9660Level3, dir, 32, false},
      {"xorriso, a file of 31", Writer::Xorriso, F::Iso9660Level2, EntryKind::FileEntry, 31, false},
      {"xorriso, level 1 has a limit of its own", Writer::Xorriso, F::Iso9660Level1, dir, 31,
       false},
      {"xorriso, Joliet", Writer::Xorriso, F::Joliet, dir, 31, false},
      {"genisoimage, 31 at level 2", Writer::Genisoimage, F::Iso9660Level2, dir, 31, false},
      {"genisoimage, 31 at level 3", Writer::Genisoimage, F::Iso9660Level3, dir, 31, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writerCutsDirectoryName(c.writer, c.format, c.kind, c.characters), c.cut)
        << "case: " << c.label;
  }
}

TEST(Writers, ChosenByTheFormatsUnlessNamed) {
  using F = DiscFormat;
  // Without UDF the choice is xorriso, also for an empty list; UDF turns it to genisoimage, since
  // xorriso writes none.
  EXPECT_EQ(writerForFormats({F::Joliet, F::RockRidge}), Writer::Xorriso);
  EXPECT_EQ(writerForFormats({F::Joliet, F::Udf}), Writer::Genisoimage);
  EXPECT_EQ(writerForFormats({}), Writer::Xorriso);
  const ImagePlan chosen = imagePlanFor({F::Udf});
  EXPECT_EQ(chosen.writer, Writer::Genisoimage);
  // writerNamed tells a writer the caller asked for from one derived from the formats, even where
  // both would be the same program.
  EXPECT_FALSE(chosen.writerNamed);
  const ImagePlan named = imagePlanFor({F::Joliet}, Writer::Genisoimage);
  EXPECT_EQ(named.writer, Writer::Genisoimage);
  EXPECT_TRUE(named.writerNamed);
}

TEST(ImageCommand, EveryOptionThatChangesTheImage) {
  using F = DiscFormat;
  // imagePlanFor takes just formats and writer, so the two remaining switches are set afterwards.
  // A writer of std::nullopt leaves the choice to the formats.
  const auto plan = [](std::vector<DiscFormat> formats, std::optional<Writer> writer,
                       bool follow = false, bool limited = false) {
    ImagePlan p = imagePlanFor(formats, writer);
    p.followLinks = follow;
    p.allowLimitedSize = limited;
    return p;
  };
  const struct {
    const char* label;
    ImagePlan plan;
    // Holds the directory, the patterns to leave out, and whether hidden names are left out too;
    // that last one puts -m '.*' ahead of the given patterns.
    ImageSource source;
    const char* command;
  } cases[] = {
      {"xorriso writes Rock Ridge unless told",
       plan({F::Joliet}, std::nullopt),
       {"d", {}, false},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -J --norock -o d.iso d"},
      {"genisoimage only when asked",
       plan({F::Joliet}, Writer::Genisoimage),
       {"d", {}, false},
       "genisoimage -input-charset utf-8 -iso-level 1 -J -o d.iso d"},
      {"every format",
       plan({std::begin(kAllDiscFormats), std::end(kAllDiscFormats)}, std::nullopt, true, true),
       {"/data/cd/", {}, false},
       "genisoimage -input-charset utf-8 -iso-level 3 -J -joliet-long -R -udf "
       "-allow-limited-size -f -o cd.iso /data/cd/"},
      {"hidden names and a name pattern",
       plan({F::RockRidge}, std::nullopt),
       {"my cd", {"*.tmp"}, true},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -R -m '.*' -m '*.tmp' -o "
       "'my cd.iso' 'my cd'"},
      {"a path pattern goes behind the directory as given",
       plan({F::RockRidge}, std::nullopt),
       {"src/", {"build/*.o"}, false},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -R -m 'src/build/*.o' -o src.iso "
       "src/"},
      {"wildcards in the directory stand for themselves",
       plan({F::RockRidge}, std::nullopt),
       {"a*[b]", {"x/y"}, false},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -R -m 'a\\*\\[b]/x/y' -o "
       "'a*[b].iso' 'a*[b]'"},
      {"below the root",
       plan({F::RockRidge}, std::nullopt),
       {"/", {"tmp/x"}, false},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -R -m /tmp/x -o image.iso /"},
      {"a directory that would read as an option",
       plan({F::RockRidge}, std::nullopt),
       {"-v", {"a/b"}, false},
       "xorriso -as mkisofs -input-charset utf-8 -iso-level 1 -R -m ./-v/a/b -o -v.iso ./-v"},
  };
  for (const auto& c : cases) {
    // The output name comes from imageFileName, so a change to its naming shows up here as well as
    // in the next test.
    EXPECT_EQ(writerCommand(c.plan, c.source, imageFileName(c.source.directory)), c.command)
        << "case: " << c.label;
  }
}

// The last part of the path gives the name once trailing slashes are dropped: "a/b//" becomes
// b.iso. Where no real name is left, as with ".", "..", "/" or an empty string, the fallback is
// image.iso.
TEST(ImageCommand, ImageFileNamedAfterTheDirectory) {
  const struct {
    const char* directory;
    const char* image;
  } cases[] = {
      {"photos", "photos.iso"}, {"/home/me/photos/", "photos.iso"},
      {"a/b//", "b.iso"},       {".", "image.iso"},
      {"..", "image.iso"},      {"/", "image.iso"},
      {"", "image.iso"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(imageFileName(c.directory), c.image) << "case: '" << c.directory << "'";
}

}  // namespace
}  // namespace nmguard
