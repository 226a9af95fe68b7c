// The command line of nmguard-check: options, lists, operands and errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/options.h"
#include "rules/media.h"

namespace nmguard {
namespace {

// The arguments start after the program name: an empty list means nothing was typed, and {"dir"}
// is one operand. The tables pass string literals, so the views stay valid for as long as the
// tests need them.
ParsedCommandLine parse(const std::vector<std::string_view>& args) {
  return parseCheckCommandLine(args);
}

// Formats and media are compared with the whole arrays in array order, so an entry added to either
// array is expected here without a change to the test.
TEST(CheckOptions, DefaultsAreEveryFormatAndSixMedia) {
  const ParsedCommandLine p = parse({"dir"});
  // A refused command line has no options worth comparing, so the test stops here instead of
  // adding failures that only follow from this one.
  ASSERT_EQ(p.action, CheckAction::Run);
  EXPECT_EQ(p.options.formats,
            std::vector<DiscFormat>(std::begin(kAllDiscFormats), std::end(kAllDiscFormats)));
  EXPECT_EQ(p.options.media, std::vector<Medium>(std::begin(kAllMedia), std::end(kAllMedia)));
  EXPECT_FALSE(p.options.json);
  EXPECT_TRUE(p.options.recurse);
  EXPECT_EQ(p.options.directories, std::vector<std::string>{"dir"});
}

// Operands may stand between options, and both spellings of --exclude add to one list in the order
// typed: "*.o", then "tmp". "--fol" is about as short as that prefix can get, because "--fo" also
// begins --format.
TEST(CheckOptions, TreeSelectionOptions) {
  const struct {
    std::vector<std::string_view> args;
    bool skipHidden;
    bool followLinks;
    std::vector<std::string> excludes;
  } cases[] = {
      {{"d"}, false, false, {}},
      {{"--follow-links", "d"}, false, true, {}},
      {{"--skip-hidden", "--fol", "d", "--exclude", "*.o", "--exclude=tmp"},
       true,
       true,
       {"*.o", "tmp"}},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    ASSERT_EQ(p.action, CheckAction::Run) << p.error;
    EXPECT_EQ(p.options.skipHidden, c.skipHidden) << c.args.front();
    EXPECT_EQ(p.options.followLinks, c.followLinks) << c.args.front();
    EXPECT_EQ(p.options.excludes, c.excludes) << c.args.front();
    // This also shows that a value given as a separate argument is used up by its option: "*.o"
    // after --exclude must not turn up as a second directory.
    EXPECT_EQ(p.options.directories, std::vector<std::string>{"d"}) << c.args.front();
  }
}

// Formats and media come out in a fixed order, each once, however they were typed: "udf,joliet"
// gives Joliet, Udf, and "joliet" followed by "iso9660-1,joliet" gives Iso9660Level1, Joliet.
// Repeating an option adds to its list. Directories keep the order typed. A lone "-" is a
// directory, and so is whatever follows "--", even "--format=x", which would be refused as an
// option.
TEST(CheckOptions, ListsSpellingsAndOperands) {
  const struct {
    std::vector<std::string_view> args;
    std::vector<DiscFormat> formats;
    std::vector<Medium> media;
    bool json;
    bool recurse;
    std::vector<std::string> directories;
  } cases[] = {
      {{"--format", "udf,joliet", "a"},
       {DiscFormat::Joliet, DiscFormat::Udf},
       {std::begin(kAllMedia), std::end(kAllMedia)},
       false,
       true,
       {"a"}},
      {{"a", "--format=joliet", "--format=iso9660-1,joliet", "--media=bd50", "--media", "cd74",
        "b"},
       {DiscFormat::Iso9660Level1, DiscFormat::Joliet},
       {Medium::Cd74, Medium::Bd50},
       false,
       true,
       {"a", "b"}},
      {{"--json", "--no-recurse", "-", "--", "--json", "--format=x"},
       {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)},
       {std::begin(kAllMedia), std::end(kAllMedia)},
       true,
       false,
       {"-", "--json", "--format=x"}},
      // Unique prefixes, as getopt_long takes them.
      {{"--js", "--no", "--for", "rockridge", "--med=dvd9", "x"},
       {DiscFormat::RockRidge},
       {Medium::Dvd9},
       true,
       false,
       {"x"}},
      {{"--format=", "x"}, {}, {}, false, true, {}},  // error: checked below
      // --format or --follow-links: too short a prefix to tell.
      {{"--f", "rockridge", "x"}, {}, {}, false, true, {}},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    // An empty directory list marks a row that must be refused. The other columns of such a row
    // are fillers and are not compared, so a row that should run has to name its directories.
    if (c.directories.empty()) {
      EXPECT_EQ(p.action, CheckAction::UsageError);
      continue;
    }
    ASSERT_EQ(p.action, CheckAction::Run) << p.error;
    // Vector equality looks at order and length too, so a duplicate or a list left in typing order
    // fails here.
    EXPECT_EQ(p.options.formats, c.formats);
    EXPECT_EQ(p.options.media, c.media);
    EXPECT_EQ(p.options.json, c.json);
    EXPECT_EQ(p.options.recurse, c.recurse);
    EXPECT_EQ(p.options.directories, c.directories);
  }
}

// Messages are compared whole, and several list the known formats, media or matching options.
// Adding a format, a medium or an option that begins with "--f" or "--s" therefore means changing
// the rows that spell out those lists. The last row is refused for a pair of options that are each
// valid alone.
TEST(CheckOptions, ErrorsSayWhatIsWrong) {
  const struct {
    std::vector<std::string_view> args;
    // The exact message, or empty for a row that must run.
    std::string error;
  } cases[] = {
      {{}, "no directory given"},
      {{"--no-recurse"}, "no directory given"},
      {{"--format=iso9660-4", "d"},
       "unknown format 'iso9660-4' (iso9660-1, iso9660-2, iso9660-3, joliet, joliet-long, "
       "rockridge, udf)"},
      {{"--format=joliet,,udf", "d"}, "empty format name in 'joliet,,udf'"},
      {{"--format=", "d"}, "empty format name in ''"},
      {{"--media=cd74,cd90", "d"}, "unknown medium 'cd90' (cd74, cd80, dvd5, dvd9, bd25, bd50)"},
      {{"--media=cd", "d"}, "unknown medium 'cd' (cd74, cd80, dvd5, dvd9, bd25, bd50)"},
      {{"d", "--format"}, "option '--format' needs a value"},
      {{"--help=1"}, "option '--help' takes no value"},
      {{"--", "--x"}, ""},
      // A refused option is named as typed, value and all, as getopt_long
      // names it; a known one by its full name.
      {{"d", "--form"}, "option '--format' needs a value"},
      {{"--he=1"}, "option '--help' takes no value"},
      {{"--recurse", "d"}, "unknown option '--recurse'"},
      {{"--recurse=yes", "d"}, "unknown option '--recurse=yes'"},
      {{"--bogus=a=b", "d"}, "unknown option '--bogus=a=b'"},
      {{"---json", "d"}, "unknown option '---json'"},
      {{"---json=1", "d"}, "unknown option '---json=1'"},
      {{"--=x", "d"}, "unknown option '--=x'"},
      {{"--=", "d"}, "unknown option '--='"},
      // -h is the only short option, and only alone.
      {{"-x", "d"}, "unknown option '-x'"},
      {{"-h=x"}, "unknown option '-h=x'"},
      {{"-hv"}, "unknown option '-hv'"},
      {{"--all=yes", "d"}, "option '--all' takes no value"},
      {{"--strict=1", "d"}, "option '--strict' takes no value"},
      // --skip-hidden or --strict.
      {{"--s", "d"}, "ambiguous option '--s' (--skip-hidden, --strict)"},
      {{"--f", "d"}, "ambiguous option '--f' (--format, --follow-links, --fix)"},
      {{"--writer=mkisofs", "d"}, "unknown writer 'mkisofs' (xorriso or genisoimage)"},
      {{"--writer", "xorriso", "--format=joliet,udf", "d"},
       "writer 'xorriso' writes no UDF; leave udf out of '--format' or name another writer"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    // The one such row is {"--", "--x"}: "--" ends the options, so "--x" is a directory and not an
    // unknown option.
    if (c.error.empty()) {
      EXPECT_EQ(p.action, CheckAction::Run);
      continue;
    }
    EXPECT_EQ(p.action, CheckAction::UsageError) << c.error;
    EXPECT_EQ(p.error, c.error);
  }
}

// Naming xorriso takes udf out of a default list only; udf asked for by name beside it is an
// error, tested above. The last row needs the default settled after all options are read: a parser
// that dropped udf on meeting xorriso would not have it back once genisoimage replaces that
// writer.
TEST(CheckOptions, WriterNamedOrLeftToTheFormats) {
  using F = DiscFormat;
  // Written by hand in the order of the parsed list, since the comparison depends on order. A new
  // format belongs here too, unless xorriso leaves it out as well.
  const std::vector<DiscFormat> allButUdf = {F::Iso9660Level1, F::Iso9660Level2, F::Iso9660Level3,
                                             F::Joliet,        F::JolietLong,    F::RockRidge};
  const struct {
    const char* label;
    std::vector<std::string_view> args;
    // Empty when no writer was named. That differs from genisoimage even though both rows expect
    // the same formats.
    std::optional<Writer> writer;
    std::vector<DiscFormat> formats;
  } cases[] = {
      {"none named", {"d"}, std::nullopt, {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)}},
      {"genisoimage keeps every format",
       {"--writer=genisoimage", "d"},
       Writer::Genisoimage,
       {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)}},
      {"xorriso leaves udf out of the default",
       {"--writer=xorriso", "d"},
       Writer::Xorriso,
       allButUdf},
      {"xorriso leaves udf out of --fix's default",
       {"--fix", "--writer=xorriso", "d"},
       Writer::Xorriso,
       {F::Joliet, F::RockRidge}},
      {"the last one counts",
       {"--writer=xorriso", "--wri", "genisoimage", "d"},
       Writer::Genisoimage,
       {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)}},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    ASSERT_EQ(p.action, CheckAction::Run) << c.label << ": " << p.error;
    EXPECT_EQ(p.options.writer, c.writer) << c.label;
    EXPECT_EQ(p.options.formats, c.formats) << c.label;
  }
}

// Arguments are judged from left to right, and the first help, version or error decides. In {"d",
// "-h", "--format=nope"} the bad format is never reached, while in {"--format=nope", "--help"} it
// is met first. Putting off the check of list values until the end would turn that second row into
// Help.
TEST(CheckOptions, HelpAndVersionWinOverWhatFollows) {
  const struct {
    std::vector<std::string_view> args;
    CheckAction action;
  } cases[] = {
      {{"--help", "--bogus"}, CheckAction::Help},
      {{"-h"}, CheckAction::Help},
      {{"d", "-h", "--format=nope"}, CheckAction::Help},
      {{"--version"}, CheckAction::Version},
      {{"d", "--vers", "--format=nope"}, CheckAction::Version},
      // An error before them is still an error.
      {{"--format=nope", "--help"}, CheckAction::UsageError},
      {{"--bogus", "-h"}, CheckAction::UsageError},
      // After "--" it is a directory.
      {{"--", "-h"}, CheckAction::Run},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args).action, c.action) << c.args.back();
  }
}

// Each switch is compared in each row, so one that also set the other would fail. The "--sk" row
// shows that the prefix goes to --skip-hidden and does not touch strict.
TEST(CheckOptions, AllAndStrictAreEachTheirOwnSwitch) {
  const struct {
    std::vector<std::string_view> args;
    bool listAll;
    bool strict;
  } cases[] = {
      {{"d"}, false, false},
      {{"--all", "d"}, true, false},
      {{"d", "--strict"}, false, true},
      {{"--strict", "d", "--all", "--json"}, true, true},
      // Unique prefixes, now that two options begin with an s and two
      // with an a.
      {{"--al", "--st", "d"}, true, true},
      {{"--sk", "d"}, false, false},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    ASSERT_EQ(p.action, CheckAction::Run) << p.error;
    EXPECT_EQ(p.options.listAll, c.listAll) << c.args.front();
    EXPECT_EQ(p.options.strict, c.strict) << c.args.front();
    EXPECT_EQ(p.options.directories, std::vector<std::string>{"d"}) << c.args.front();
  }
}

// A plan mends the names people see unless told the formats; it follows
// no link, and only a plan that renames nothing is written as JSON.
TEST(CheckOptions, FixChoosesItsFormatsAndRefusesLinksAndJsonOfARun) {
  using F = DiscFormat;
  // --fix narrows the default from every format to three, and an explicit --format replaces that
  // default: with iso9660-1 only Iso9660Level1 is left. In the last row --follow-links comes
  // before --fix, so the conflict cannot be judged from the first option alone.
  const struct {
    std::vector<std::string_view> args;
    std::vector<DiscFormat> formats;
    // Empty for a row that must run. It is never null, because the loop reads its first character.
    const char* error;
  } cases[] = {
      {{"--fix", "d"}, {F::Joliet, F::RockRidge, F::Udf}, ""},
      {{"--fi", "--format=iso9660-1", "d"}, {F::Iso9660Level1}, ""},
      {{"d"}, {std::begin(kAllDiscFormats), std::end(kAllDiscFormats)}, ""},
      {{"--fix", "--json", "d"}, {F::Joliet, F::RockRidge, F::Udf}, ""},
      {{"--fix", "--apply", "--json", "d"},
       {},
       "option '--apply' writes no JSON; leave out '--json'"},
      {{"--follow-links", "--fix", "d"},
       {},
       "option '--fix' renames nothing through a link; leave out '--follow-links'"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    if (*c.error != '\0') {
      EXPECT_EQ(p.action, CheckAction::UsageError) << c.args.front();
      EXPECT_EQ(p.error, c.error);
      continue;
    }
    ASSERT_EQ(p.action, CheckAction::Run) << p.error;
    EXPECT_EQ(p.options.formats, c.formats) << c.args.front();
  }
}

// --apply carries out the plan of one tree, --journal says where its
// record goes, and --undo reads such a record and nothing else.
TEST(CheckOptions, ApplyJournalAndUndo) {
  // An undo is the one kind of run here without a directory, so the "no directory given" rule must
  // not apply to it. "--ap" is enough for --apply, while "--a" could also mean --all.
  const struct {
    std::vector<std::string_view> args;
    bool apply;
    // Empty when no journal was named, as in the first row. An empty "--journal=" could not be
    // told from that afterwards, which is why it has to be refused during parsing.
    std::string journal;
    // The record to undo, empty for any other run; "--undo=" is refused for the same reason as an
    // empty journal name.
    std::string undo;
    const char* error;
  } cases[] = {
      {{"--fix", "--apply", "d"}, true, "", "", ""},
      {{"--fix", "--ap", "--journal", "j", "d"}, true, "j", "", ""},
      {{"--fix", "--apply", "--journal=", "d"},
       true,
       "",
       "",
       "option '--journal' needs a file name"},
      {{"--undo", "j"}, false, "", "j", ""},
      {{"--undo=j"}, false, "", "j", ""},
      {{"--apply", "d"}, false, "", "", "option '--apply' carries out a plan; give '--fix' too"},
      {{"--fix", "--journal=j", "d"},
       false,
       "",
       "",
       "option '--journal' names the journal of '--apply'; give '--apply' too"},
      {{"--fix", "--apply", "d", "e"},
       false,
       "",
       "",
       "option '--apply' renames in one directory at a time"},
      {{"--undo", "j", "d"}, false, "", "", "option '--undo' takes no directory"},
      {{"--fix", "--undo", "j"},
       false,
       "",
       "",
       "option '--undo' takes no other option than the journal"},
      {{"--undo="}, false, "", "", "option '--undo' needs a file name"},
      {{"--a", "d"}, false, "", "", "ambiguous option '--a' (--all, --apply)"},
  };
  for (const auto& c : cases) {
    const ParsedCommandLine p = parse(c.args);
    // Several rows begin with "--fix", so the first argument would not tell them apart. All
    // arguments are joined, each followed by a space, as in "--fix --apply d e ".
    std::string label;
    for (const std::string_view a : c.args)
      label += std::string(a) + ' ';
    // Only the message counts for a refused row; the third row's apply value, for example, is
    // never compared.
    if (*c.error != '\0') {
      EXPECT_EQ(p.action, CheckAction::UsageError) << label;
      EXPECT_EQ(p.error, c.error) << label;
      continue;
    }
    ASSERT_EQ(p.action, CheckAction::Run) << label << p.error;
    // All three are checked for each run, so "--undo j" must also leave apply off and journal
    // empty: the file name goes to undo alone.
    EXPECT_EQ(p.options.apply, c.apply) << label;
    EXPECT_EQ(p.options.journal, c.journal) << label;
    EXPECT_EQ(p.options.undo, c.undo) << label;
  }
}

}  // namespace
}  // namespace nmguard
