/*
 * Writes a checked tree, or a plan of renames for one, as a JSON object built by hand in the
 * buffer of a CheckOutput. Because no JSON library tracks the nesting, the helpers split the work
 * of placing commas: some write their own leading comma and some leave it to the caller.
 * writeJsonTree puts out the totals, verdict, image, formats and media first, then hands the
 * findings to writeFindings, which cuts them into jobs, lets worker threads turn them into text
 * through appendJsonRun and writes the texts through the same CheckOutput. writeJsonPlan does all
 * its work on the calling thread.
 */
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "check/engine/path_order.h"
#include "check/report/escaping.h"
#include "check/report/report.h"
#include "check/report/wording.h"
#include "check/verdict/advice.h"
#include "check/verdict/figures.h"
#include "rules/codepage850.h"
#include "rules/media.h"
#include "scan/parallel_walk.h"
#include "texts/json.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

std::string_view jsonUnitName(LengthUnit unit) {
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when one is added. A value outside the enumeration gives an empty string.
  switch (unit) {
    case LengthUnit::Characters:
      return "characters";
    case LengthUnit::Utf16Units:
      return "utf16_units";
    case LengthUnit::Bytes:
      return "bytes";
    case LengthUnit::Levels:
      return "levels";
  }
  return "";
}

std::string_view jsonKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::TooLong:
      return "too_long";
    case FindingKind::CharacterNotAllowed:
      return "character_not_allowed";
    case FindingKind::TooDeep:
      return "too_deep";
    case FindingKind::PathTooLong:
      return "path_too_long";
    case FindingKind::FileTooLarge:
      return "file_too_large";
    case FindingKind::Clash:
      return "clash";
    case FindingKind::SymbolicLink:
      return "symbolic_link";
    case FindingKind::WindowsName:
      return "windows_name";
  }
  return "";
}

std::string_view jsonTroubleName(WindowsTrouble trouble) {
  switch (trouble) {
    case WindowsTrouble::ReservedName:
      return "reserved_name";
    case WindowsTrouble::TrailingDot:
      return "trailing_dot";
    case WindowsTrouble::TrailingSpace:
      return "trailing_space";
    case WindowsTrouble::Character:
      return "character";
    // None has no name of its own and falls out to the empty string.
    case WindowsTrouble::None:
      break;
  }
  return "";
}

std::string_view jsonPartName(NamePart part) {
  switch (part) {
    case NamePart::Whole:
      return "name";
    case NamePart::Base:
      return "base";
    case NamePart::Extension:
      return "extension";
  }
  return "";
}

// Appends `name` as a JSON string, and when it is not UTF-8 a second member
// `<key>_hex` with its bytes.
void appendJsonName(std::string& out, std::string_view key, std::string_view name) {
  out += '"';
  out += key;
  out += "\":";
  // appendJsonString reports whether the name was valid UTF-8. If not, a second member follows, so
  // the key "path" is joined by "path_hex". This is why a name has to be appended inside an object
  // and cannot stand as a bare array element. No leading comma is written; that is left to the
  // caller.
  if (appendJsonString(out, name)) return;
  out += ",\"";
  out += key;
  out += "_hex\":";
  appendJsonHex(out, name);
}

void appendJsonMember(std::string& out, std::string_view key, std::uint64_t value) {
  // The leading comma is part of the member, so this can only follow another member of the same
  // object, unlike appendJsonName, which may come first.
  out += ",\"";
  out += key;
  out += "\":";
  appendJsonNumber(out, value);
}

// Appends a finding of `format`, one of the outcome `o`.
void appendJsonFinding(std::string& out, const ImagePlan& plan, DiscFormat format,
                       const CheckedDirectory& dir, const StoredFinding& f, const Outcome& o) {
  const Writer writer = plan.writer;
  const FindingKind kind = f.kind;
  out += R"({"format":")";
  out += formatName(format);
  out += "\",";
  appendJsonName(out, "path", dir.pathOf(f.entry));
  // The tests run from the most specific answer down: an entry is called a file only when it is
  // neither a directory, nor a symbolic link, nor special.
  out += dir.isDirectory[f.entry]   ? R"(,"type":"directory")"
         : dir.isSymlinkAt(f.entry) ? R"(,"type":"symlink")"
         : dir.isSpecialAt(f.entry) ? R"(,"type":"special")"
                                    : R"(,"type":"file")";
  out += R"(,"consequence":")";
  out += consequenceName(o.consequence);
  out += '"';
  // Only outcomes that change the recorded name get a "becomes" member. The others are listed by
  // name instead of under a default, so that a new category has to be placed in one group or the
  // other.
  switch (o.category) {
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
      out += ',';
      // The new name is not stored with the finding but worked out again from the entry's kind and
      // name, under the format whose naming rules the plan applies to `format`.
      appendJsonName(out, "becomes",
                     recordedName(plan.writer, plan.namingFormat(format), dir.kindOf(f.entry),
                                  dir.nameOf(f.entry)));
      // recordedName is given this one entry and not its siblings, so the flag tells the consumer
      // that numbering is involved as well.
      if (o.category == OutcomeCategory::Numbered) out += R"(,"numbered":true)";
      break;
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::SpecialFile:
    case OutcomeCategory::UnfollowableLink:
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::FileTooLarge:
    case OutcomeCategory::WindowsName:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::WideCharacterCompared:
      break;
    case OutcomeCategory::KeptAsItIs: {
      // Kept past the standard, but upper-cased around what is kept.
      const std::string recorded = recordedName(plan.writer, plan.namingFormat(format),
                                                dir.kindOf(f.entry), dir.nameOf(f.entry));
      // "becomes" is left out when the recorded name equals the original, so its absence here
      // means the name did not change at all.
      if (recorded != dir.nameOf(f.entry)) {
        out += ',';
        appendJsonName(out, "becomes", recorded);
      }
      break;
    }
  }
  out += R"(,"reason":")";
  // The one kind for what a tree leaves out as neither file nor directory.
  out += kind == FindingKind::SymbolicLink && dir.isSpecialAt(f.entry) ? "special_file"
                                                                       : jsonKindName(kind);
  out += '"';
  // The number fields of a StoredFinding change meaning with the kind. For the limits, `limit` and
  // `length` are what they say. For a character not allowed, `length` holds the code point or the
  // raw byte, `limit` the offset and `aux` the count. For a clash, `aux` is the index of the other
  // entry, and for a Windows name it is the WindowsTrouble, with `length` as the character.
  // Reading a field under the wrong kind gives a plausible but meaningless number.
  switch (kind) {
    case FindingKind::TooLong:
      out += R"(,"part":")";
      out += jsonPartName(f.part);
      out += '"';
      // Only a name that is too long has a part to point at; the unit, limit and length below are
      // common to all four kinds.
      [[fallthrough]];
    case FindingKind::TooDeep:
    case FindingKind::PathTooLong:
    case FindingKind::FileTooLarge:
      out += R"(,"unit":")";
      out += jsonUnitName(f.unit);
      out += '"';
      appendJsonMember(out, "limit", f.limit);
      appendJsonMember(out, "length", f.length);
      // The source is named only where writer and standard differ; LimitSource::Same adds no
      // member.
      switch (limitSource(writer, format, dir, f)) {
        case LimitSource::Standard:
          out += R"(,"limit_from":"standard")";
          break;
        case LimitSource::Writer:
          out += R"(,"limit_from":")";
          out += writerName(writer);
          out += '"';
          break;
        case LimitSource::Same:
          break;
      }
      if (kind == FindingKind::PathTooLong && leftOutByJolietPath(format)) {
        out += R"(,"left_out":true)";
        const CheckedDirectory::Subtree* s = dir.subtreeOf(f.entry);
        // The count below is given only for a directory whose subtree is known and was entered.
        // The null test has to come first, since subtreeOf may return no subtree for the entry.
        if (s != nullptr && s->directory != CheckedDirectory::kNotEntered)
          appendJsonMember(out, "entries_below", s->entriesBelow);
      }
      break;
    case FindingKind::CharacterNotAllowed:
      // A byte that is not valid UTF-8 has no character to show, so "character" is null and the
      // number goes under "byte": 0xFF is written as 255. Otherwise a colon, for instance, gives
      // "character":":" and "code_point":58.
      if (f.invalidByte) {
        out += ",\"character\":null";
        appendJsonMember(out, "byte", f.length);
      } else {
        std::string character;
        appendUtf8(character, static_cast<char32_t>(f.length));
        out += ",\"character\":";
        appendJsonString(out, character);
        appendJsonMember(out, "code_point", f.length);
      }
      appendJsonMember(out, "offset", f.limit);
      appendJsonMember(out, "count", f.aux);
      // What the writer replaces, each once: not the letters it only
      // upper-cases, which `character` may name.
      out += ",\"replaced\":[";
      {
        const std::string_view name = dir.nameOf(f.entry);
        bool first = true;
        for (const NameChar& c : replacedCharacters(writer, format, name)) {
          if (!first) out += ',';
          first = false;
          if (c.invalidByte) {
            out += "{\"byte\":";
            // The offset leads back into the name for the raw byte. The cast keeps it in 0 to 255:
            // where char is signed, 0xE9 would otherwise be negative instead of 233.
            appendJsonNumber(out, static_cast<unsigned char>(name[c.offset]));
          } else {
            out += "{\"character\":";
            appendJsonString(out, name.substr(c.offset, c.size));
            appendJsonMember(out, "code_point", c.value);
          }
          out += '}';
        }
      }
      out += ']';
      break;
    case FindingKind::Clash:
      out += ',';
      // The other name is looked up in the same directory, as `aux` is an index into its entries.
      appendJsonName(out, "other", dir.nameOf(f.aux));
      break;
    case FindingKind::SymbolicLink:
      break;
    case FindingKind::WindowsName:
      out += R"(,"trouble":")";
      out += jsonTroubleName(static_cast<WindowsTrouble>(f.aux));
      out += '"';
      // Only this trouble has a character to name; for the others `length` is not read.
      if (static_cast<WindowsTrouble>(f.aux) == WindowsTrouble::Character) {
        std::string character;
        appendUtf8(character, static_cast<char32_t>(f.length));
        out += ",\"character\":";
        appendJsonString(out, character);
      }
      break;
  }
  out += '}';
}

}  // namespace

namespace {

// Findings per job of the text made on several threads: large enough that
// handing a job over costs little, small enough that a window of them
// stays a few megabytes.
constexpr std::size_t kJobFindings = 4096;

// Writes the findings of `format` in path order, made into text by
// `makeRun` on `threads` threads; `adjust` may change each text before it
// is written.
template <typename MakeRun, typename Adjust>
void writeFindings(CheckOutput& out, const CheckedTree& tree, DiscFormat format,
                   std::size_t threads, MakeRun makeRun, Adjust adjust) {
  FindingRunCursor cursor(tree, format);
  // Four slots for each thread, and at least four in all: 8 threads get 32 slots, and 0 threads
  // are treated as 1. The window bounds how many jobs are held at a time.
  const std::size_t window = 4 * std::max<std::size_t>(threads, 1);
  std::vector<std::vector<FindingRun>> slots(window);
  OrderedJobs jobs;
  jobs.fill = [&](std::size_t slot) {
    // A slot is used again for later jobs, so the runs of the earlier one are cleared first. The
    // cursor is then asked for no more than the job still has room for: after a run of 3000
    // findings, 1096 are left of 4096. Testing `count` before the subtraction keeps it from
    // wrapping. An empty slot, and so a false result, means that the cursor has run out.
    std::vector<FindingRun>& runs = slots[slot];
    runs.clear();
    FindingRun run;
    for (std::size_t count = 0; count < kJobFindings && cursor.next(run, kJobFindings - count);
         count += run.count)
      runs.push_back(run);
    return !runs.empty();
  };
  // Making text only reads its own slot, while the shared cursor is moved by fill alone. `makeRun`
  // may run on several threads at once, so it must not change shared state.
  jobs.make = [&](std::size_t slot, std::string& text) {
    for (const FindingRun& run : slots[slot])
      makeRun(run, text);
  };
  jobs.write = [&](std::string& text) {
    adjust(text);
    out.write(text);
  };
  // The jobs hold references to the cursor and slots of this call, so they are usable only until
  // it returns.
  runOrderedJobs(threads, window, jobs);
}

template <typename MakeRun>
void writeFindings(CheckOutput& out, const CheckedTree& tree, DiscFormat format,
                   std::size_t threads, MakeRun makeRun) {
  writeFindings(out, tree, format, threads, makeRun, [](std::string&) {});
}

}  // namespace

namespace {

// The member that lists the directories not read, after another member.
void appendJsonUnread(std::string& b, const CheckedTree& tree) {
  // The array is written even when empty, so a consumer can rely on the member being there.
  b += ",\"unread_directories\":[";
  for (std::size_t i = 0; i < tree.unreadable.size(); ++i) {
    if (i > 0) b += ',';
    b += '{';
    appendJsonName(b, "path", tree.unreadable[i].first);
    b += ",\"error\":";
    appendJsonString(b, describeListingError(tree.unreadable[i].second));
    b += '}';
  }
  b += ']';
}

// The formats with their counts, and the summary of their consequences.
void appendJsonFormatsAndSummary(std::string& b, const CheckedTree& tree,
                                 const OutcomeSummary& summary, const ReportOptions& options) {
  b += ",\"formats\":[";
  for (std::size_t i = 0; i < options.formats.size(); ++i) {
    if (i > 0) b += ',';
    b += R"({"format":")";
    b += formatName(options.formats[i]);
    b += '"';
    const auto fi = static_cast<std::size_t>(options.formats[i]);
    // Findings that the summary counts as unsaid are taken off the raw count: 10 found with 3
    // unsaid are given as 7.
    appendJsonMember(b, "findings", tree.findingCounts[fi] - summary.unsaidFindings[fi]);
    for (const Consequence c : kAllConsequences)
      appendJsonMember(b, consequenceName(c),
                       summary.byFormat[static_cast<std::size_t>(options.formats[i])]
                                       [static_cast<std::size_t>(c)]);
    b += '}';
  }
  b += R"(],"summary":{)";
  for (const Consequence c : kAllConsequences) {
    // The summary object has just been opened, so the first consequence in the table goes without
    // a comma.
    if (c != kAllConsequences[0]) b += ',';
    b += '"';
    b += consequenceName(c);
    b += "\":";
    appendJsonNumber(b, summary.total[static_cast<std::size_t>(c)]);
  }
  b += R"(,"calls_for_action":)";
  b += treeCallsForAction(summary, options.strict) ? "true" : "false";
  b += '}';
}

// Appends the findings of `format` in `run`, each with the outcome it is
// part of: a run holds each of its entries' findings whole.
void appendJsonRun(std::string& text, DiscFormat format, const ImagePlan& plan,
                   const FindingRun& run) {
  const CheckedDirectory& dir = *run.directory;
  const std::string_view encoded = dir.findingsOf(format);
  // These vectors keep their storage from one run to the next, and being thread_local they are not
  // shared between the workers.
  thread_local std::vector<StoredFinding> found;
  thread_local std::vector<Outcome> outcomes;
  StoredFinding f;
  for (std::size_t offset = run.begin; offset < run.end;) {
    found.clear();
    // Gathers the findings of one entry, which lie next to each other. `offset` moves only after a
    // finding is accepted, so the first one of another entry is read again in the next round: for
    // entries 5, 5, 7 the first group is the two of 5 and the second starts at 7. The test for an
    // empty group lets the first finding in whatever its entry, so the outer loop always advances.
    do {
      const std::size_t next = readFinding(encoded, offset, f);
      if (!found.empty() && f.entry != found.front().entry) break;
      found.push_back(f);
      offset = next;
    } while (offset < run.end);
    // The outcomes are worked out from the entry's findings together, as one outcome can cover
    // several of them.
    entryOutcomes(format, plan, dir, found, outcomes);
    for (std::size_t i = 0; i < found.size(); ++i) {
      // Outcome::findings is a set of bits over the indexes of `found`, so index 3 is looked up as
      // 8. The guard is there because shifting a 32-bit value by 32 or more is undefined.
      const std::uint32_t bit = i < 32 ? std::uint32_t{1} << i : 0;
      const Outcome* o = nullptr;
      for (const Outcome& candidate : outcomes) {
        if ((candidate.findings & bit) != 0) o = &candidate;
      }
      // A finding on the name of an entry the format leaves out says
      // nothing the image shows.
      if (o == nullptr) continue;
      // The separator comes before the finding, as a job cannot know whether another one follows.
      // writeJsonTree takes the comma off the first text of a format.
      text += ",\n";
      appendJsonFinding(text, plan, format, dir, found[i], *o);
    }
  }
}

}  // namespace

// Appends `formats` (bits of DiscFormat) as a JSON array of their names,
// in table order.
void appendJsonFormatNames(std::string& b, std::uint32_t formats) {
  b += '[';
  bool first = true;
  for (const DiscFormat format : kAllDiscFormats) {
    // A format is in the set when the bit at its enumerator's value is set: value 2 is tested with
    // the mask 4. An empty set gives [].
    if ((formats & (std::uint32_t{1} << static_cast<unsigned>(format))) == 0) continue;
    b += first ? "\"" : ",\"";
    first = false;
    b += formatName(format);
    b += '"';
  }
  b += ']';
}

void appendJsonMedium(std::string& b, std::string_view key, const std::optional<Medium>& m) {
  b += ",\"";
  b += key;
  b += "\":";
  // An absent medium is written as null instead of being left out, so the key is present in both
  // cases.
  if (m) {
    appendJsonString(b, mediumName(*m));
  } else {
    b += "null";
  }
}

std::string_view viewersName(Viewers viewers) {
  switch (viewers) {
    case Viewers::LinuxMacos:
      return "linux_macos";
    case Viewers::Windows:
      return "windows";
    case Viewers::LinuxMacosWindows:
      return "linux_macos_windows";
    case Viewers::Iso9660Alone:
      return "iso9660_alone";
  }
  return "";
}

std::string_view nextStepName(NextStep step) {
  switch (step) {
    case NextStep::BuildInstead:
      return "build_instead";
    case NextStep::Fix:
      return "fix";
    case NextStep::FixStrict:
      return "fix_strict";
    case NextStep::FollowLinks:
      return "follow_links";
    case NextStep::WholeLargeFiles:
      return "whole_large_files";
    case NextStep::LargerMedium:
      return "larger_medium";
  }
  return "";
}

// The verdict the text opens with, as data.
void appendJsonVerdict(std::string& b, const Advice& advice) {
  b += R"(,"verdict":{"nothing_to_do":)";
  b += advice.nothingToDo() ? "true" : "false";
  appendJsonMember(b, "unread", advice.unreadDirectories);
  b += R"(,"builds":)";
  b += advice.builds ? "true" : "false";
  appendJsonMedium(b, "fits", advice.fits);
  b += R"(,"too_small":[)";
  for (std::size_t i = 0; i < advice.tooSmall.size(); ++i) {
    if (i > 0) b += ',';
    appendJsonString(b, mediumName(advice.tooSmall[i]));
  }
  b += ']';
  appendJsonMedium(b, "larger_medium", advice.larger);
  b += R"(,"changed":)";
  appendJsonFormatNames(b, advice.changedFormats);
  appendJsonMember(b, "unopenable", advice.unopenable);
  b += R"(,"next":[)";
  for (std::size_t i = 0; i < advice.next.size(); ++i) {
    b += i > 0 ? R"(,{"step":")" : R"({"step":")";
    b += nextStepName(advice.next[i]);
    b += '"';
    // The count goes only with the step it explains; other steps are objects with "step" alone.
    if (advice.next[i] == NextStep::FollowLinks) appendJsonMember(b, "links", advice.links);
    if (advice.next[i] == NextStep::WholeLargeFiles)
      appendJsonMember(b, "files", advice.largeFiles);
    b += '}';
  }
  b += R"(],"trees":[)";
  for (std::size_t i = 0; i < advice.trees.size(); ++i) {
    const TreeAdvice& t = advice.trees[i];
    b += i > 0 ? R"(,{"formats":)" : R"({"formats":)";
    appendJsonFormatNames(b, t.formats);
    b += R"(,"seen_by":")";
    b += viewersName(viewersOf(t.formats));
    b += '"';
    for (const Consequence c : kAllConsequences)
      appendJsonMember(b, consequenceName(c), t.counts[static_cast<std::size_t>(c)]);
    appendJsonMember(b, "unopenable", t.unopenable);
    b += '}';
  }
  b += "]}";
}

void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                   const ImageVerdict& verdict, const ReportOptions& options, std::size_t threads) {
  // This refers to the output's own buffer, not a copy. It stays usable across out.write and
  // flushes, which is why the closing brackets can still be appended through it after the
  // findings.
  std::string& b = out.buffer();
  b += '{';
  appendJsonName(b, "directory", tree.shown);
  b += ",\"complete\":";
  b += tree.complete() ? "true" : "false";
  appendJsonUnread(b, tree);
  // One is added to the stored count, so 0 is reported as 1. The largest value is kept as it is,
  // since adding to it would wrap to 0.
  appendJsonMember(b, "directories",
                   tree.directories == UINT64_MAX ? UINT64_MAX : tree.directories + 1);
  appendJsonMember(b, "files", tree.files);
  appendJsonMember(b, "bytes", tree.bytes);
  appendJsonMember(b, "file_sectors", tree.fileSectors);
  appendJsonVerdict(
      b, adviseOn(tree, summary, verdict, options.formats, options.media, options.strict));
  b += R"(,"image":{"writer":)";
  appendJsonString(b, writerName(tree.plan.writer));
  b += R"(,"writer_named":)";
  b += tree.plan.writerNamed ? "true" : "false";
  b += R"(,"command":)";
  appendJsonString(b, treeImageCommand(tree, tree.plan));
  b += R"(,"builds":)";
  b += verdict.builds() ? "true" : "false";
  b += R"(,"causes":[)";
  for (std::size_t i = 0; i < verdict.causes.size(); ++i) {
    const RefusalCause& cause = verdict.causes[i];
    b += i > 0 ? R"(,{"cause":")" : R"({"cause":")";
    b += refusalName(cause.refusal);
    b += '"';
    appendJsonMember(b, "entries", cause.entries);
    b += R"(,"examples":[)";
    for (std::size_t e = 0; e < cause.examples.size(); ++e) {
      if (e > 0) b += ',';
      // The example is wrapped in an object to leave room for "path_hex" beside "path".
      b += '{';
      appendJsonName(b, "path", cause.examples[e]);
      b += '}';
    }
    b += "]}";
  }
  b += R"(],"builds_instead":)";
  // Null has two meanings here: the plan builds already, or there is no plan to offer instead. The
  // "builds" member above tells them apart.
  if (verdict.builds() || !verdict.instead) {
    b += "null";
  } else {
    appendJsonString(b, treeImageCommand(tree, *verdict.instead));
  }
  appendJsonMember(b, "sectors", imageSectors(tree));
  b += R"(},"repeated_directories":[)";
  for (std::size_t i = 0; i < tree.repeated.size(); ++i) {
    const CheckedTree::Repeated& r = tree.repeated[i];
    b += i > 0 ? ",{" : "{";
    appendJsonName(b, "path", r.path);
    b += ',';
    appendJsonName(b, "repeats", r.repeats);
    appendJsonMember(b, "entries", r.entries);
    b += '}';
  }
  b += ']';
  appendJsonFormatsAndSummary(b, tree, summary, options);
  b += ",\"media\":[";
  bool first = true;
  for (const MediumFigures& m : mediaFigures(tree, options.media)) {
    if (!first) b += ',';
    first = false;
    b += R"({"medium":")";
    b += mediumName(m.medium);
    b += '"';
    appendJsonMember(b, "capacity_sectors", m.capacity);
    appendJsonMember(b, "needed_sectors", m.needed);
    b += ",\"fill_percent\":";
    // This text and that of leftSectors go in without quotes, so both functions have to return a
    // valid JSON number.
    b += percent(m.needed, m.capacity);
    b += ",\"left_sectors\":";
    b += leftSectors(m);
    b += m.fits ? ",\"fits\":true}" : ",\"fits\":false}";
  }
  b += "],\"findings\":[";
  first = true;
  for (const DiscFormat format : options.formats) {
    // Every finding but the first of the tree follows a comma.
    if (tree.findingCounts[static_cast<std::size_t>(format)] == 0) continue;
    // This comma separates formats, while those between the findings of one format come with the
    // text that appendJsonRun makes.
    if (!first) b += ',';
    first = false;
    bool firstOfFormat = true;
    writeFindings(
        out, tree, format, threads,
        [format, &tree](const FindingRun& run, std::string& text) {
          appendJsonRun(text, format, tree.plan, run);
        },
        [&firstOfFormat](std::string& text) {
          // The comma before the format's first finding was written above.
          if (firstOfFormat && !text.empty()) {
            // The text starts with a comma and a line end, and only the comma goes. An empty text
            // leaves the flag set, so the comma is taken from the first text that holds a finding.
            text.erase(0, 1);
            firstOfFormat = false;
          }
        });
  }
  b += "]}";
}

namespace {

// The categories a plan leaves, as the JSON names them.
std::string_view jsonUnmendedName(OutcomeCategory category) {
  switch (category) {
    case OutcomeCategory::SymbolicLink:
      return "symbolic_link";
    case OutcomeCategory::LinkAsEmptyFile:
      return "link_as_empty_file";
    case OutcomeCategory::SpecialFile:
      return "special_file";
    case OutcomeCategory::UnfollowableLink:
      return "unfollowable_link";
    case OutcomeCategory::FileTooLarge:
      return "file_too_large";
    case OutcomeCategory::TooDeep:
      return "too_deep";
    // These categories have no name in this list and give an empty string.
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::WindowsName:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::WideCharacterCompared:
      break;
  }
  return "";
}

}  // namespace

void writeJsonPlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan) {
  std::string& b = out.buffer();
  b += '{';
  appendJsonName(b, "directory", tree.shown);
  b += ",\"complete\":";
  b += tree.complete() ? "true" : "false";
  appendJsonUnread(b, tree);
  b += ",\"renames\":[";
  bool first = true;
  // The renames are listed by path for the reader, through pointers to the steps, so the plan
  // itself is neither copied nor reordered.
  for (const RenameStep* step : stepsInPathOrder(plan)) {
    b += first ? "\n{" : ",\n{";
    first = false;
    appendJsonName(b, "from", step->from);
    b += ',';
    appendJsonName(b, "to", step->to);
    b += step->directory ? R"(,"type":"directory"})" : R"(,"type":"file"})";
    // Lets a long list leave in blocks instead of growing in memory. `b` remains valid, as it
    // refers to the buffer and not to its contents.
    out.maybeFlush();
  }
  b += "],\"paths_too_long\":[";
  first = true;
  for (const PathLeftTooLong& p : plan.pathsTooLong) {
    b += first ? "\n{" : ",\n{";
    first = false;
    appendJsonName(b, "path", p.path);
    b += p.directory ? R"(,"type":"directory")" : R"(,"type":"file")";
    b += R"(,"format":")";
    b += formatName(p.format);
    // The raw string starts with the quote that closes the format's name and ends with the one
    // that opens the unit; the names between them go in unescaped.
    b += R"(","unit":")";
    b += jsonUnitName(p.finding.unit);
    b += '"';
    appendJsonMember(b, "limit", p.finding.limit);
    appendJsonMember(b, "length", p.finding.length);
    b += '}';
  }
  b += "],\"not_mended\":[";
  first = true;
  for (const UnmendedGroup& group : plan.unmended) {
    b += first ? "\n{" : ",\n{";
    first = false;
    b += R"("consequence":")";
    b += consequenceName(group.consequence);
    b += R"(","reason":")";
    b += jsonUnmendedName(group.category);
    b += '"';
    appendJsonMember(b, "entries", group.entries);
    b += R"(,"formats":[)";
    bool firstFormat = true;
    for (const DiscFormat format : kAllDiscFormats) {
      // The same bit test as in appendJsonFormatNames, so the names come in table order here too.
      if ((group.formats & (std::uint32_t{1} << static_cast<unsigned>(format))) == 0) continue;
      b += firstFormat ? "\"" : ",\"";
      firstFormat = false;
      b += formatName(format);
      b += '"';
    }
    b += R"(],"examples":[)";
    for (std::size_t e = 0; e < group.examples.size(); ++e) {
      b += e > 0 ? ",{" : "{";
      appendJsonName(b, "path", group.examples[e].path);
      b += '}';
    }
    b += "]}";
  }
  b += "]}";
}

}  // namespace nmguard
