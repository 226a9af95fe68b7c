#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "check/engine/path_order.h"
#include "check/report/advice_text.h"
#include "check/report/escaping.h"
#include "check/report/report.h"
#include "check/report/wording.h"
#include "check/verdict/advice.h"
#include "check/verdict/figures.h"
#include "rules/codepage850.h"
#include "rules/media.h"
#include "rules/utf8.h"
#include "texts/json.h"
#include "texts/shell_quote.h"

namespace nmguard {

namespace {

// Appends `name` quoted as a shell reads it, and "(NFD)" where a letter in
// it is decomposed: it prints as its precomposed twin does, which may be
// beside it.
void appendShownName(std::string& out, std::string_view name) {
  appendShellQuoted(out, name);
  if (holdsCombiningMark(name)) out += " (NFD)";
}

void appendQuotedEntryPath(std::string& out, const CheckedDirectory& dir, std::size_t entry) {
  std::string path = dir.pathOf(entry);
  if (dir.isDirectory[entry]) path += '/';
  appendShownName(out, path);
}

// Appends the characters of `name` that `format` replaces, each quoted.
void appendReplaced(std::string& out, Writer writer, DiscFormat format, std::string_view name) {
  bool first = true;
  for (const NameChar& c : replacedCharacters(writer, format, name)) {
    if (!first) out += ", ";
    first = false;
    appendShellQuoted(out, name.substr(c.offset, c.size));
  }
}

// Appends, after "; " when `out` holds a part already, what `format`
// replaces in the name, and for UDF where genisoimage ends it.
void appendReplacedText(std::string& out, Writer writer, DiscFormat format, std::string_view name) {
  std::string replaced;
  std::string endsBefore;
  const bool endsAtWide =
      format == DiscFormat::Udf ||
      (formatRule(format).scheme == NameScheme::Ucs2 && jolietEndsBeforeWideCharacter(writer));
  for (const NameChar& c : replacedCharacters(writer, format, name)) {
    const bool ends = endsAtWide && !c.invalidByte && c.value > 0xFFFF;
    std::string& list = ends ? endsBefore : replaced;
    if (!list.empty()) list += ", ";
    appendShellQuoted(list, name.substr(c.offset, c.size));
  }
  if (!replaced.empty()) {
    if (!out.empty()) out += "; ";
    out += "replaces ";
    out += replaced;
  }
  if (!endsBefore.empty()) {
    if (!out.empty()) out += "; ";
    out += "ends it before ";
    out += endsBefore;
  }
}

std::string_view windowsTroubleText(WindowsTrouble trouble) {
  switch (trouble) {
    case WindowsTrouble::ReservedName:
      return "a device name to Windows, which opens the device instead";
    case WindowsTrouble::TrailingDot:
      return "ends in a dot, which Windows drops";
    case WindowsTrouble::TrailingSpace:
      return "ends in a space, which Windows drops";
    case WindowsTrouble::Character:
    case WindowsTrouble::None:
      break;
  }
  return "";
}

// Appends what the outcome `o` of an entry's name findings means: the name
// it becomes, and why.
void appendNameOutcomeText(std::string& out, const ImagePlan& plan, DiscFormat format,
                           const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                           const Outcome& o) {
  const Writer writer = plan.writer;
  const std::size_t entry = found.front().entry;
  const EntryKind kind = dir.kindOf(entry);
  const std::string_view name = dir.nameOf(entry);
  const auto each = [&](auto visit) { forEachFindingOf(o, found, visit); };
  const std::string recorded = recordedName(plan.writer, plan.namingFormat(format), kind, name);
  if (o.category == OutcomeCategory::KeptAsItIs && recorded == name) {
    out += "recorded as it is";
  } else {
    out += "becomes ";
    appendShellQuoted(out, recorded);
  }
  if (o.category == OutcomeCategory::Numbered) out += " with a number added";
  if (o.category == OutcomeCategory::Merged)
    out += ", as the other is: genisoimage adds no number, so a reader sees one of them";
  std::string parts;
  const auto part = [&]() -> std::string& {
    if (!parts.empty()) parts += "; ";
    return parts;
  };
  each([&](const StoredFinding& f) {
    switch (f.kind) {
      case FindingKind::TooLong:
        appendFindingReason(part(), writer, format, dir, f);
        break;
      case FindingKind::CharacterNotAllowed:
        if (o.category == OutcomeCategory::NameCase) {
          part() += "upper-cased";
        } else if (o.category == OutcomeCategory::KeptAsItIs &&
                   name.find('\x7F') != std::string_view::npos) {
          part() += "DEL kept, which the standard does not allow";
        } else if (o.category == OutcomeCategory::KeptAsItIs) {
          part() += "the standard allows no dot in a directory name";
        } else {
          appendReplacedText(parts, writer, format, name);
        }
        break;
      case FindingKind::Clash:
        part() += "clashes with ";
        appendShellQuoted(parts, dir.nameOf(f.aux));
        break;
      default:
        break;
    }
  });
  if (!parts.empty()) {
    out += " (";
    out += parts;
    out += ')';
  }
}

// Appends what `o` means for its entry: what the name becomes and why, or
// what happens to the entry.
void appendOutcomeText(std::string& out, DiscFormat format, const ImagePlan& plan,
                       const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                       const Outcome& o) {
  const std::size_t entry = found.front().entry;
  const std::string_view name = dir.nameOf(entry);
  const auto each = [&](auto visit) { forEachFindingOf(o, found, visit); };
  switch (o.category) {
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
      appendNameOutcomeText(out, plan, format, dir, found, o);
      return;
    case OutcomeCategory::CaseTwin:
      each([&](const StoredFinding& f) {
        out += "recorded beside ";
        appendShellQuoted(out, dir.nameOf(f.aux));
        out += ", which differs in letter case alone: Windows opens one of them";
      });
      return;
    case OutcomeCategory::SymbolicLink:
      out += "a symbolic link, which only Rock Ridge records";
      return;
    case OutcomeCategory::LinkAsEmptyFile:
      out += "a symbolic link, recorded as an empty file beside Rock Ridge's link";
      return;
    case OutcomeCategory::SpecialFile:
      out += "a FIFO, socket or device, which only the ISO 9660 tree records, beside Rock Ridge";
      return;
    case OutcomeCategory::UnfollowableLink:
      out += "a link that leads nowhere or round in circles, which the writer leaves out with -f";
      return;
    case OutcomeCategory::SameJolietName:
      out += "its first ";
      out += std::to_string(jolietRefusalBytes(plan.writer, format));
      out += " bytes are those of ";
      each([&](const StoredFinding& f) { appendShellQuoted(out, dir.nameOf(f.aux)); });
      out += ": ";
      out += writerName(plan.writer);
      out += " takes them for one Joliet name and refuses to build the image";
      return;
    case OutcomeCategory::WideCharacterCompared:
      out += "holds ";
      appendReplaced(out, plan.writer, format, name);
      out += ", which ";
      out += writerName(plan.writer);
      out +=
          " cannot compare with the name beside it that begins alike: it refuses to build the "
          "image";
      return;
    case OutcomeCategory::Unencodable: {
      bool tooLong = false;
      each([&](const StoredFinding& f) {
        if (f.kind != FindingKind::TooLong) return;
        appendFindingReason(out, plan.writer, format, dir, f);
        tooLong = true;
      });
      if (tooLong) {
        out += "; genisoimage records its length wrapped around, which no reader decodes";
        return;
      }
      out += "holds ";
      appendReplaced(out, plan.writer, format, name);
      out += ", not UTF-8: genisoimage refuses to build the image";
      return;
    }
    case OutcomeCategory::WindowsName:
      each([&](const StoredFinding& f) {
        const auto trouble = static_cast<WindowsTrouble>(f.aux);
        if (trouble == WindowsTrouble::Character) {
          out += "holds ";
          std::string c;
          appendUtf8(c, static_cast<char32_t>(f.length));
          appendShellQuoted(out, c);
          out += ", which Windows refuses in names";
        } else {
          out += windowsTroubleText(trouble);
        }
      });
      return;
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::FileTooLarge:
      each([&](const StoredFinding& f) { appendFindingReason(out, plan.writer, format, dir, f); });
      if (o.category == OutcomeCategory::FileTooLarge && plan.allowLimitedSize) {
        // genisoimage's -allow-limited-size: the size is cut in every tree
        // but UDF's.
        out += "; recorded with its size cut, whole in UDF alone";
      } else if (o.category == OutcomeCategory::FileTooLarge) {
        out += "; the writer refuses the image";
      } else if (o.category == OutcomeCategory::TooDeep && o.consequence == Consequence::Renamed) {
        out += "; moved to the relocation directory";
      } else if (o.category == OutcomeCategory::TooDeep && o.consequence == Consequence::Lost) {
        out += "; left out";
      } else if (o.consequence == Consequence::Reader) {
        out += "; recorded as it is by ";
        out += writerName(plan.writer);
      }
      return;
  }
}

// One line of an entry: a consequence, what it means, and the formats it
// holds for.
struct OutcomeLine {
  Consequence consequence;
  OutcomeCategory category;
  std::string text;
  std::uint32_t formats;
};

// Adds `o` of `format` to `lines`, merged with a line of the same
// consequence and text.
void addOutcomeLine(std::vector<OutcomeLine>& lines, DiscFormat format, const ImagePlan& plan,
                    const CheckedDirectory& dir, const std::vector<StoredFinding>& found,
                    const Outcome& o) {
  std::string text;
  appendOutcomeText(text, format, plan, dir, found, o);
  const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(format);
  for (OutcomeLine& line : lines) {
    if (line.consequence == o.consequence && line.text == text) {
      line.formats |= bit;
      return;
    }
  }
  lines.push_back({o.consequence, o.category, std::move(text), bit});
}

void appendLineBody(std::string& out, const OutcomeLine& line) {
  out += consequenceName(line.consequence);
  out += " in ";
  appendFormatList(out, line.formats);
  out += ": ";
  out += line.text;
}

// Appends an entry's lines: one line when it has one, else its path and
// then each line below it; with `eachWithPath`, every line with the path,
// for tools that read a line at a time.
void appendEntryLines(std::string& out, const CheckedDirectory& dir, std::size_t entry,
                      std::vector<OutcomeLine>& lines, bool eachWithPath) {
  std::stable_sort(lines.begin(), lines.end(), [](const OutcomeLine& a, const OutcomeLine& b) {
    return a.consequence < b.consequence;
  });
  if (eachWithPath) {
    std::string path;
    appendQuotedEntryPath(path, dir, entry);
    for (const OutcomeLine& line : lines) {
      out += "  ";
      out += path;
      out += ": ";
      appendLineBody(out, line);
      out += '\n';
    }
    return;
  }
  out += "  ";
  appendQuotedEntryPath(out, dir, entry);
  if (lines.size() == 1) {
    out += ": ";
    appendLineBody(out, lines.front());
    out += '\n';
    return;
  }
  out += '\n';
  for (const OutcomeLine& line : lines) {
    out += "    ";
    appendLineBody(out, line);
    out += '\n';
  }
}

// Outcomes of one consequence and category are listed one by one up to
// this many entries, and grouped past it.
constexpr std::uint64_t kListedUpTo = 10;
// Examples a group shows.
constexpr std::size_t kGroupExamples = 3;

void appendSummaryTable(std::string& b, const OutcomeSummary& summary,
                        const ReportOptions& options) {
  b += "\nFormat          Lost     Clash   Renamed    Mapped    Reader\n";
  char line[160];
  for (const DiscFormat format : options.formats) {
    const std::uint64_t* n = summary.byFormat[static_cast<std::size_t>(format)];
    static_cast<void>(
        std::snprintf(line, sizeof line,
                      "%-11s %8" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 " %9" PRIu64 "\n",
                      std::string(formatName(format)).c_str(), n[0], n[1], n[2], n[3], n[4]));
    b += line;
  }
  b += "(entries each format loses, makes clash, renames, only upper-cases, or\n"
       " records as they are for a reader to trip on)\n";
}

}  // namespace

namespace {

// What a cause stops the writer for, in words, after its count.
std::string_view refusalText(Refusal refusal, const ImagePlan& plan, bool one) {
  switch (refusal) {
    case Refusal::SameJolietName:
      // The writer compares the names' bytes, not their Joliet names.
      if (plan.jolietLong)
        return one ? " entry whose first 103 bytes equal another name's, one Joliet name to it"
                   : " entries whose first 103 bytes equal another name's, one Joliet name to it";
      return one ? " entry whose first 64 bytes equal another name's, one Joliet name to it"
                 : " entries whose first 64 bytes equal another name's, one Joliet name to it";
    case Refusal::UndecodableName:
      return one ? " entry whose name is not UTF-8, which Joliet and UDF cannot record"
                 : " entries whose names are not UTF-8, which Joliet and UDF cannot record";
    case Refusal::LargeFile:
      return one ? " file of 4 GiB or more, which one extent cannot hold"
                 : " files of 4 GiB or more, which one extent cannot hold";
    case Refusal::LinkLoop:
      return one ? " link to a directory above it, which it follows about 40 levels deep into a "
                   "tree no reader lists to its end"
                 : " links to a directory above them, which it follows about 40 levels deep into "
                   "a tree no reader lists to its end";
    case Refusal::WideCharacterCompared:
      return one ? " entry with a character past U+FFFF where another name begins alike and goes on"
                 : " entries with a character past U+FFFF where another name begins alike and "
                   "goes on";
  }
  return "";
}

// The writer, the command that builds the image, and when it stops, why
// and what builds it instead.
void appendImageLines(std::string& b, const CheckedTree& tree, const ImageVerdict& verdict) {
  const ImagePlan& plan = tree.plan;
  b += "Writer: ";
  b += writerName(plan.writer);
  if (plan.writerNamed) {
    b += ", as --writer names it\n";
  } else {
    b += plan.udf ? ", as udf is selected (--writer names another)\n"
                  : ", as udf is not selected (--writer names another)\n";
  }
  b += "Command: ";
  b += treeImageCommand(tree, plan);
  b += '\n';
  if (verdict.builds()) return;
  b += "Image: NOT BUILT: ";
  b += writerName(plan.writer);
  b += " stops at\n";
  for (const RefusalCause& cause : verdict.causes) {
    b += "  ";
    appendJsonNumber(b, cause.entries);
    b += refusalText(cause.refusal, plan, cause.entries == 1);
    b += ":\n   ";
    for (const std::string& path : cause.examples) {
      b += ' ';
      appendShellQuoted(b, path);
    }
    if (cause.entries > cause.examples.size()) {
      b += " and ";
      appendJsonNumber(b, cause.entries - cause.examples.size());
      b += " more";
    }
    b += '\n';
  }
  if (verdict.instead) {
    b += "Builds instead: ";
    b += treeImageCommand(tree, *verdict.instead);
    b += '\n';
  } else if (std::any_of(verdict.causes.begin(), verdict.causes.end(),
                         [](const RefusalCause& c) { return c.refusal == Refusal::LinkLoop; })) {
    b += "No option builds it with the links followed: remove these links, or leave out "
         "--follow-links\n";
  } else {
    b += "No option builds it: rename these entries (nmguard-check --fix)\n";
  }
}

// The tree's totals and the tables: consequences, media, and the
// directories recorded again.
void appendTreeHead(std::string& b, const CheckedTree& tree, const OutcomeSummary& summary,
                    const ImageVerdict& verdict, const Advice& advice,
                    const ReportOptions& options) {
  b += "Tree: ";
  appendShellQuoted(b, tree.shown);
  b += '\n';
  appendAdviceLines(b, tree, advice, verdict);
  b += "\nDirectories: ";
  appendJsonNumber(b, tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1);
  b += "  Files: ";
  appendJsonNumber(b, tree.files);
  b += "  Bytes: ";
  appendJsonNumber(b, tree.bytes);
  b += " (";
  appendSize(b, tree.bytes);
  b += ")\n";
  appendImageLines(b, tree, verdict);
  appendSummaryTable(b, summary, options);
  b += "\nMedium   Capacity     (size)      Needed     (size)      Fill       Left     (size)\n";
  char line[200];
  for (const MediumFigures& m : mediaFigures(tree, options.media)) {
    const std::uint64_t left = m.fits ? m.capacity - m.needed : m.needed - m.capacity;
    std::string leftSize = m.fits ? "" : "-";
    leftSize += sizeText(left);
    static_cast<void>(std::snprintf(
        line, sizeof line, "%-6s %10" PRIu64 " %10s  %10" PRIu64 " %10s %8s%% %10s %10s%s\n",
        std::string(mediumName(m.medium)).c_str(), m.capacity, sizeText(m.capacity).c_str(),
        m.needed, sizeText(m.needed).c_str(), percent(m.needed, m.capacity).c_str(),
        leftSectors(m).c_str(), leftSize.c_str(), m.fits ? "" : "  does not fit"));
    b += line;
  }
  b += verdict.builds() ? "(sectors of 2048 bytes, of the image the command above builds)\n"
                        : "(sectors of 2048 bytes, of the image the command above would build,\n"
                          " did it not stop)\n";
  if (tree.repeated.empty()) return;
  // Reached twice (through a followed link or a second mount): recorded
  // twice, its data stored once.
  b += "\nDirectories recorded again (";
  appendJsonNumber(b, tree.repeated.size());
  b += "):\n";
  for (const CheckedTree::Repeated& r : tree.repeated) {
    b += "  ";
    appendShellQuoted(b, r.path + "/");
    b += ": repeats ";
    appendShellQuoted(b, (r.repeats.empty() ? std::string(".") : r.repeats) + "/");
    b += ", ";
    appendJsonNumber(b, r.entries);
    b += r.entries == 1 ? " entry below it\n" : " entries below it\n";
  }
}

// The outcomes grouped, by consequence and category, as the entries come
// in path order: how many entries, in which formats, and a few examples.
struct Group {
  std::uint64_t entries = 0;
  std::uint32_t formats = 0;
  struct Example {
    std::string path;
    std::uint32_t formats;
    std::string text;
  };
  std::vector<Example> examples;
};
using Groups = Group[kConsequenceCount][kCategoryCount];

// Adds an entry to the groups it has outcomes in (`formats`, by
// consequence and category), and its first line of each group that wants
// an example (`lines`, made only for those).
void addToGroups(Groups& groups, const std::uint32_t (&formats)[kConsequenceCount][kCategoryCount],
                 const std::vector<OutcomeLine>& lines, const CheckedDirectory& dir,
                 std::size_t entry) {
  for (std::size_t c = 0; c < kConsequenceCount; ++c) {
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      if (formats[c][g] == 0) continue;
      ++groups[c][g].entries;
      groups[c][g].formats |= formats[c][g];
    }
  }
  bool exampled[kConsequenceCount][kCategoryCount] = {};
  for (const OutcomeLine& line : lines) {
    const auto c = static_cast<std::size_t>(line.consequence);
    const auto g = static_cast<std::size_t>(line.category);
    Group& group = groups[c][g];
    if (exampled[c][g] || group.examples.size() >= kGroupExamples) continue;
    exampled[c][g] = true;
    std::string path;
    appendQuotedEntryPath(path, dir, entry);
    group.examples.push_back({std::move(path), line.formats, line.text});
  }
}

void appendGroups(std::string& t, const Groups& groups) {
  bool headed = false;
  for (const Consequence c : kAllConsequences) {
    for (std::size_t g = 0; g < kCategoryCount; ++g) {
      const Group& group = groups[static_cast<std::size_t>(c)][g];
      if (group.entries == 0) continue;
      if (!headed) {
        t += "\nFindings grouped (nmguard-check --all lists each one):\n";
        headed = true;
      }
      t += "  ";
      t += consequenceName(c);
      t += ", ";
      t += categoryName(static_cast<OutcomeCategory>(g));
      t += ": ";
      appendJsonNumber(t, group.entries);
      t += group.entries == 1 ? " entry in " : " entries in ";
      appendFormatList(t, group.formats);
      t += ", such as\n";
      for (const Group::Example& example : group.examples) {
        t += "    ";
        t += example.path;
        // The formats are said where they are not all the group's.
        if (example.formats != group.formats) {
          t += ": in ";
          appendFormatList(t, example.formats);
        }
        t += ": ";
        t += example.text;
        t += '\n';
      }
    }
  }
}

// Outcomes of one format, consequence and category are grouped by
// directory while they are in this many directories at most, and over the
// whole tree past it; those that break an entry where people see it stay
// by directory longer.
constexpr std::uint64_t kDirectoryGroupsUpTo = 4;
constexpr std::uint64_t kBreakingDirectoryGroupsUpTo = 16;

bool breaksEntry(DiscFormat format, const Outcome& o) {
  return !isIsoLevel(format) &&
         (o.consequence == Consequence::Lost || o.consequence == Consequence::Clash ||
          o.category == OutcomeCategory::CaseTwin || o.category == OutcomeCategory::WindowsName);
}

// The outcomes of one consequence and category in one directory: a line of
// their own for one entry, else their count and a few examples. Outcomes
// of names made alike show each set of names once.
struct DirectoryGroup {
  const CheckedDirectory* dir = nullptr;
  Consequence consequence = Consequence::Lost;
  OutcomeCategory category = OutcomeCategory::NameCut;
  std::uint32_t formats = 0;
  std::uint64_t entries = 0;
  // The first few entries' lines, for a group that small.
  std::vector<std::pair<std::size_t, std::vector<OutcomeLine>>> firstEntries;
  struct Example {
    std::vector<std::string> names;  // the entry's, then those it is made alike with
    std::string text;
    std::uint32_t formats;
    std::uint64_t more = 0;  // names made alike past those shown
  };
  std::vector<Example> examples;
};

// Whether an outcome's examples are the names made alike.
bool showsNameSets(const Outcome& o) {
  return o.category == OutcomeCategory::Numbered || o.category == OutcomeCategory::Merged ||
         o.category == OutcomeCategory::CaseTwin || o.category == OutcomeCategory::SameJolietName;
}

// Adds a pair of twins in case alone as an example, once.
void addTwinExample(DirectoryGroup& group, std::uint32_t bit, const CheckedDirectory& dir,
                    std::string_view name, const std::vector<StoredFinding>& found,
                    const Outcome& o) {
  for (DirectoryGroup::Example& e : group.examples) {
    if (std::find(e.names.begin(), e.names.end(), name) != e.names.end()) {
      e.formats |= bit;
      return;
    }
  }
  if (group.examples.size() >= kGroupExamples) return;
  DirectoryGroup::Example example{{std::string(name)}, {}, bit};
  forEachFindingOf(o, found, [&](const StoredFinding& f) {
    if (f.kind == FindingKind::Clash) example.names.emplace_back(dir.nameOf(f.aux));
  });
  group.examples.push_back(std::move(example));
}

// Adds a name to the set of the names that become one, each set once.
void addNameSetExample(DirectoryGroup& group, std::uint32_t bit, std::string_view name,
                       std::string text, bool firstOfEntry) {
  for (DirectoryGroup::Example& e : group.examples) {
    if (e.text != text) continue;
    e.formats |= bit;
    if (std::find(e.names.begin(), e.names.end(), name) != e.names.end()) return;
    if (e.names.size() < kGroupExamples) {
      e.names.emplace_back(name);
    } else if (firstOfEntry) {
      ++e.more;
    }
    return;
  }
  if (group.examples.size() >= kGroupExamples) return;
  group.examples.push_back({{std::string(name)}, std::move(text), bit});
}

// Adds an entry's line in a format as an example: one line for the formats
// that say the same, for the first few entries.
// `makeText` is called only for an entry that is an example: a large group
// needs words for a few of its entries alone.
template <typename MakeText>
void addLineExample(DirectoryGroup& group, std::uint32_t bit, std::string_view name,
                    MakeText makeText) {
  bool named = false;
  std::size_t names = 0;
  for (std::size_t i = 0; i < group.examples.size(); ++i) {
    named = named || group.examples[i].names.front() == name;
    if (i == 0 || group.examples[i].names.front() != group.examples[i - 1].names.front()) ++names;
  }
  if (!named && names >= kGroupExamples) return;
  std::string text = makeText();
  for (DirectoryGroup::Example& e : group.examples) {
    if (e.names.front() == name && e.text == text) {
      e.formats |= bit;
      return;
    }
  }
  group.examples.push_back({{std::string(name)}, std::move(text), bit});
}

void addToDirectoryGroup(DirectoryGroup& group, DiscFormat format, const ImagePlan& plan,
                         const CheckedDirectory& dir, std::size_t entry,
                         const std::vector<StoredFinding>& found, const Outcome& o,
                         bool firstOfEntry) {
  const std::uint32_t bit = std::uint32_t{1} << static_cast<unsigned>(format);
  group.formats |= bit;
  if (firstOfEntry && group.entries++ < kGroupExamples) group.firstEntries.push_back({entry, {}});
  if (group.entries <= kGroupExamples)
    addOutcomeLine(group.firstEntries.back().second, format, plan, dir, found, o);
  const std::string_view name = dir.nameOf(entry);
  if (o.category == OutcomeCategory::CaseTwin) {
    addTwinExample(group, bit, dir, name, found, o);
    return;
  }
  std::string text;
  if (showsNameSets(o)) {
    text = "become ";
    appendShellQuoted(
        text, recordedName(plan.writer, plan.namingFormat(format), dir.kindOf(entry), name));
    if (o.category == OutcomeCategory::Numbered) text += ", a number added";
    addNameSetExample(group, bit, name, std::move(text), firstOfEntry);
    return;
  }
  addLineExample(group, bit, name, [&] {
    appendOutcomeText(text, format, plan, dir, found, o);
    return std::move(text);
  });
}

// Whether a group is too small to be worth its heading: its entries are
// listed one by one.
bool listsEntries(const DirectoryGroup& group) {
  return group.entries <= (group.category == OutcomeCategory::CaseTwin ? 1 : kGroupExamples);
}

// Appends the heading and examples of a group that does not listsEntries.
void appendDirectoryGroup(std::string& t, const DirectoryGroup& group) {
  const bool twins = group.category == OutcomeCategory::CaseTwin;
  t += "  ";
  std::string path = group.dir->path;
  if (!path.empty()) path += '/';
  appendShellQuoted(t, path.empty() ? std::string("./") : path);
  t += ": ";
  if (twins) {
    // One line: which names they are matters less than that a reader
    // opens one of each.
    appendJsonNumber(t, group.entries);
    t += " names differ in letter case alone from another in ";
    appendFormatList(t, group.formats);
    t += ": Windows opens one of each, such as ";
    const std::vector<std::string>& names = group.examples.front().names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) t += ", ";
      appendShownName(t, names[i]);
    }
    t += '\n';
    return;
  }
  appendJsonNumber(t, group.entries);
  t += " entries ";
  t += consequenceName(group.consequence);
  t += " in ";
  appendFormatList(t, group.formats);
  t += ": ";
  t += categoryName(group.category);
  t += ", such as\n";
  for (const DirectoryGroup::Example& e : group.examples) {
    t += "    ";
    for (std::size_t i = 0; i < e.names.size(); ++i) {
      if (i > 0) t += ", ";
      appendShownName(t, e.names[i]);
    }
    if (e.more > 0) {
      t += " and ";
      appendJsonNumber(t, e.more);
      t += " more";
    }
    if (e.formats != group.formats) {
      t += ": in ";
      appendFormatList(t, e.formats);
    }
    if (!e.text.empty()) {
      t += ": ";
      t += e.text;
    }
    t += '\n';
  }
}

// Adds `o` of `format` on `entry` of `dir` to its directory's group, made
// when it is the first; `seen` tells whether the entry is in the group
// already (through another format).
void addToDirectoryGroups(std::vector<DirectoryGroup>& groups, DiscFormat format,
                          const ImagePlan& plan, const CheckedDirectory& dir, std::size_t entry,
                          const std::vector<StoredFinding>& found, const Outcome& o, bool& seen) {
  // The directory's group is among the newest: the entries of one
  // directory come one after another once its subdirectories are left
  // aside, so it is looked for from the end.
  auto group = std::find_if(groups.rbegin(), groups.rend(), [&](const DirectoryGroup& d) {
    return d.dir == &dir && d.consequence == o.consequence && d.category == o.category;
  });
  if (group == groups.rend()) {
    DirectoryGroup added;
    added.dir = &dir;
    added.consequence = o.consequence;
    added.category = o.category;
    groups.push_back(std::move(added));
    group = groups.rbegin();
  }
  addToDirectoryGroup(*group, format, plan, dir, entry, found, o, !seen);
  seen = true;
}

// Appends the groups by directory, in the order they were made.
void appendDirectoryGroups(std::string& t, const std::vector<DirectoryGroup>& directoryGroups) {
  if (!directoryGroups.empty()) t += "\nFindings to decide on:\n";
  // An entry in several small groups of one directory, made one after
  // another, is listed once, with each of its lines.
  const CheckedDirectory* pendingDir = nullptr;
  std::vector<std::pair<std::size_t, std::vector<OutcomeLine>>> pending;
  const auto flush = [&] {
    for (auto& [entry, lines] : pending)
      appendEntryLines(t, *pendingDir, entry, lines, false);
    pendingDir = nullptr;
    pending.clear();
  };
  for (const DirectoryGroup& group : directoryGroups) {
    if (!listsEntries(group)) {
      flush();
      appendDirectoryGroup(t, group);
      continue;
    }
    if (pendingDir != group.dir) flush();
    pendingDir = group.dir;
    for (const auto& [entry, lines] : group.firstEntries) {
      auto listed = std::find_if(pending.begin(), pending.end(),
                                 [&, e = entry](const auto& p) { return p.first == e; });
      if (listed == pending.end()) {
        pending.emplace_back(entry, lines);
      } else {
        listed->second.insert(listed->second.end(), lines.begin(), lines.end());
      }
    }
  }
  flush();
}

}  // namespace

void writeTextReport(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                     const ImageVerdict& verdict, const ReportOptions& options) {
  const Advice advice =
      adviseOn(tree, summary, verdict, options.formats, options.media, options.strict);
  appendTreeHead(out.buffer(), tree, summary, verdict, advice, options);
  if (std::all_of(std::begin(summary.total), std::end(summary.total),
                  [](std::uint64_t n) { return n == 0; }))
    return;
  const bool listAll = options.listAll;
  // Over the whole tree where the outcomes are in more than a few
  // directories, so that each of the rest is one group per directory.
  const auto treeWide = [&](DiscFormat format, const Outcome& o) {
    return summary.categoryDirectories[static_cast<std::size_t>(format)][static_cast<std::size_t>(
               o.consequence)][static_cast<std::size_t>(o.category)] >
           (breaksEntry(format, o) ? kBreakingDirectoryGroupsUpTo : kDirectoryGroupsUpTo);
  };
  Groups groups;
  std::vector<DirectoryGroup> directoryGroups;
  EntryFindingsCursor cursor(tree, options.formats);
  std::vector<Outcome> outcomes;
  std::vector<OutcomeLine> listed;
  std::vector<OutcomeLine> groupedLines;
  bool headed = false;
  while (cursor.next()) {
    const CheckedDirectory& dir = cursor.directory();
    const std::size_t entry = cursor.entry();
    listed.clear();
    groupedLines.clear();
    std::uint32_t groupFormats[kConsequenceCount][kCategoryCount] = {};
    bool inDirectoryGroup[kConsequenceCount][kCategoryCount] = {};
    for (const DiscFormat format : options.formats) {
      const std::vector<StoredFinding>& found = cursor.findings(format);
      if (found.empty()) continue;
      entryOutcomes(format, tree.plan, dir, found, outcomes);
      for (const Outcome& o : outcomes) {
        if (o.consequence == Consequence::Mapped && !listAll) continue;
        if (listAll) {
          addOutcomeLine(listed, format, tree.plan, dir, found, o);
          continue;
        }
        const auto c = static_cast<std::size_t>(o.consequence);
        const auto g = static_cast<std::size_t>(o.category);
        if (!treeWide(format, o)) {
          addToDirectoryGroups(directoryGroups, format, tree.plan, dir, entry, found, o,
                               inDirectoryGroup[c][g]);
          continue;
        }
        groupFormats[c][g] |= std::uint32_t{1} << static_cast<unsigned>(format);
        // Words only for the examples: most grouped outcomes need none.
        if (groups[c][g].examples.size() < kGroupExamples)
          addOutcomeLine(groupedLines, format, tree.plan, dir, found, o);
      }
    }
    addToGroups(groups, groupFormats, groupedLines, dir, entry);
    if (listed.empty()) continue;
    if (!headed) {
      out.buffer() += "\nFindings:\n";
      headed = true;
    }
    appendEntryLines(out.buffer(), dir, entry, listed, true);
    out.maybeFlush();
  }
  if (listAll) return;
  appendDirectoryGroups(out.buffer(), directoryGroups);
  appendGroups(out.buffer(), groups);
}

}  // namespace nmguard
