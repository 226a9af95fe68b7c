#include "check/verdict/outcomes.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>

#include "rules/codepage850.h"
#include "scan/parallel_walk.h"

namespace nmguard {

std::string_view consequenceName(Consequence consequence) {
  switch (consequence) {
    case Consequence::Lost:
      return "lost";
    case Consequence::Clash:
      return "clash";
    case Consequence::Renamed:
      return "renamed";
    case Consequence::Mapped:
      return "mapped";
    case Consequence::Reader:
      return "reader";
  }
  return "";
}

bool calledForAction(Consequence consequence, bool strict) {
  switch (consequence) {
    case Consequence::Lost:
    case Consequence::Clash:
    case Consequence::Renamed:
      return true;
    case Consequence::Mapped:
    case Consequence::Reader:
      return strict;
  }
  return true;
}

bool leavesEntryOut(OutcomeCategory category) {
  switch (category) {
    case OutcomeCategory::SymbolicLink:
    case OutcomeCategory::TooDeep:
    case OutcomeCategory::PathTooLong:
    case OutcomeCategory::SpecialFile:
    case OutcomeCategory::UnfollowableLink:
      return true;
    case OutcomeCategory::NameCut:
    case OutcomeCategory::NameCharacters:
    case OutcomeCategory::NameCase:
    case OutcomeCategory::Numbered:
    case OutcomeCategory::Merged:
    case OutcomeCategory::KeptAsItIs:
    case OutcomeCategory::CaseTwin:
    case OutcomeCategory::LinkAsEmptyFile:
    case OutcomeCategory::FileTooLarge:
    case OutcomeCategory::WindowsName:
    case OutcomeCategory::Unencodable:
    case OutcomeCategory::SameJolietName:
    case OutcomeCategory::WideCharacterCompared:
      return false;
  }
  return false;
}

std::string_view categoryName(OutcomeCategory category) {
  switch (category) {
    case OutcomeCategory::NameCut:
      return "name cut to length";
    case OutcomeCategory::NameCharacters:
      return "characters replaced";
    case OutcomeCategory::NameCase:
      return "letter case changed";
    case OutcomeCategory::Numbered:
      return "names made one, a number added";
    case OutcomeCategory::Merged:
      return "names made one, both recorded under it";
    case OutcomeCategory::KeptAsItIs:
      return "names kept as they are past the standard";
    case OutcomeCategory::CaseTwin:
      return "names that differ in letter case alone";
    case OutcomeCategory::SymbolicLink:
      return "a symbolic link";
    case OutcomeCategory::LinkAsEmptyFile:
      return "a symbolic link recorded as an empty file";
    case OutcomeCategory::TooDeep:
      return "directory too deep";
    case OutcomeCategory::PathTooLong:
      return "path too long";
    case OutcomeCategory::FileTooLarge:
      return "file too large";
    case OutcomeCategory::WindowsName:
      return "a name Windows cannot open";
    case OutcomeCategory::Unencodable:
      return "a name the writer cannot encode";
    case OutcomeCategory::SameJolietName:
      return "names made one, which the writer refuses";
    case OutcomeCategory::WideCharacterCompared:
      return "a character the writer stops at as it sorts the names";
    case OutcomeCategory::SpecialFile:
      return "a FIFO, socket or device";
    case OutcomeCategory::UnfollowableLink:
      return "a link that cannot be followed";
  }
  return "";
}

namespace {

// A directory below the ISO 9660 depth limit: xorriso -as mkisofs records
// it where it is (its -D); genisoimage moves it to its relocation
// directory with Rock Ridge, and leaves it out without.
Consequence tooDeepConsequence(const ImagePlan& plan) {
  if (!relocatesDeepDirectories(plan.writer)) return Consequence::Reader;
  return plan.iso.rockRidge ? Consequence::Renamed : Consequence::Lost;
}

// Returns where a UTF-8 sequence that the name ends before it is complete
// begins (a lead byte and fewer continuation bytes than it announces), or
// the name's size when it ends on a whole character. genisoimage's
// conversion stops there and keeps what came before.
std::size_t incompleteTail(std::string_view name) {
  for (std::size_t back = 1; back <= 3 && back <= name.size(); ++back) {
    const auto c = static_cast<unsigned char>(name[name.size() - back]);
    if (c >= 0x80 && c <= 0xBF) continue;  // a continuation byte
    return back < utf8SequenceLength(c) ? name.size() - back : name.size();
  }
  return name.size();
}

// genisoimage refuses the whole image when a name it records in Unicode
// (UDF, Joliet) holds a byte that is not UTF-8, but for a character the
// name ends in the middle of; xorriso records such a byte as '_'.
bool refusesImage(DiscFormat format, const ImagePlan& plan, const CheckedDirectory& dir,
                  const StoredFinding& f) {
  const NameScheme scheme = formatRule(format).scheme;
  if (!refusesUndecodableNames(plan.writer) ||
      (scheme != NameScheme::Ucs2 && scheme != NameScheme::Cs0))
    return false;
  const std::string_view name = dir.nameOf(f.entry);
  const std::vector<NameChar> replaced = replacedCharacters(plan.writer, format, name);
  const std::size_t cutTail = incompleteTail(name);
  return std::any_of(replaced.begin(), replaced.end(),
                     [cutTail](const NameChar& c) { return c.invalidByte && c.offset < cutTail; });
}

// genisoimage stops at a character past U+FFFF where it meets it comparing
// the name with another as it sorts its Joliet tree (which its UDF tree
// follows): when another name begins with the bytes before the character
// and goes on past them. The entries are in byte order of their names, so
// such a name, if there is one, is next to this one.
bool stopsAtWideCharacter(DiscFormat format, const ImagePlan& plan, const CheckedDirectory& dir,
                          std::size_t entry) {
  if (!stopsAtComparedWideCharacter(plan.writer) || !windowsShowsNames(format)) return false;
  const std::string_view name = dir.nameOf(entry);
  const std::vector<NameChar> chars = readChars(name);
  const std::size_t wide = firstWideCharacter(chars);
  if (wide == chars.size()) return false;
  const std::string_view before = name.substr(0, chars[wide].offset);
  const auto goesOnPast = [&](std::size_t other) {
    const std::string_view n = dir.nameOf(other);
    return n.size() > before.size() && n.substr(0, before.size()) == before;
  };
  return (entry > 0 && goesOnPast(entry - 1)) ||
         (entry + 1 < dir.nameEnds.size() && goesOnPast(entry + 1));
}

// Whether xorriso may record a name that a format's standard does not
// allow as it is: a directory name with a dot at the ISO 9660 levels (it
// keeps an extension dot), a Joliet file name with a dot one past the
// limit (it does not count the dot). Only then is the recorded name worth
// making to tell.
bool keepsPastTheStandard(DiscFormat format, EntryKind kind, std::string_view name, bool cut) {
  const NameScheme scheme = formatRule(format).scheme;
  const bool dot = name.find('.') != std::string_view::npos;
  if (scheme == NameScheme::DCharacters) return kind == EntryKind::DirectoryEntry && dot;
  return scheme == NameScheme::Ucs2 && cut && kind == EntryKind::FileEntry && dot;
}

// Whether the writer keeps DEL in the name at an ISO 9660 level, replacing
// nothing else: DEL is no d-character, and a reader may refuse or drop the
// name.
bool keepsDel(Writer writer, DiscFormat format, std::string_view name) {
  return isIsoLevel(format) && keepsDelInIsoNames(writer) &&
         name.find('\x7F') != std::string_view::npos && !replacesCharacters(writer, format, name);
}

// Whether the writer records the name at an ISO 9660 level with its
// letters upper-cased and nothing else changed: xorriso where it replaces
// no character; genisoimage also shortens ".tar.gz" to ".TGZ" and cuts a
// name without a dot of 30, which its identifier shows.
bool onlyUpperCased(Writer writer, DiscFormat format, EntryKind kind, std::string_view name) {
  if (replacesCharacters(writer, format, name)) return false;
  if (!mapsIsoNamesByByte(writer)) return true;
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string recorded = recordedName(writer, format, kind, name);
  // The dot a file identifier must have.
  if (kind == EntryKind::FileEntry && name.find('.') == std::string_view::npos &&
      !recorded.empty() && recorded.back() == '.')
    recorded.pop_back();
  return recorded == upper;
}

// The outcome of a SymbolicLink finding (bit `bit`) of `format` on `entry`
// of `dir`: a link or special file the format leaves out, or a link it
// holds as an empty file.
Outcome leftOutEntryOutcome(DiscFormat format, const ImagePlan& plan, const CheckedDirectory& dir,
                            std::size_t entry, std::uint32_t bit) {
  if (dir.isSpecialAt(entry)) return {Consequence::Lost, OutcomeCategory::SpecialFile, bit};
  if (!plan.recordsLinks()) return {Consequence::Lost, OutcomeCategory::UnfollowableLink, bit};
  if (plan.linksAsEmptyFiles(format))
    return {Consequence::Renamed, OutcomeCategory::LinkAsEmptyFile, bit};
  return {Consequence::Lost, OutcomeCategory::SymbolicLink, bit};
}

}  // namespace

bool clashRenames(const ImagePlan& plan, DiscFormat format, const CheckedDirectory& dir,
                  const StoredFinding& f) {
  switch (formatRule(format).scheme) {
    case NameScheme::DCharacters:
    case NameScheme::Bytes:
      return true;
    case NameScheme::Ucs2:
    case NameScheme::Cs0: {
      // Keys fold case, the recorded names do not: twins in case alone are
      // both recorded as they are.
      const DiscFormat naming = plan.namingFormat(format);
      return recordedName(plan.writer, naming, dir.kindOf(f.entry), dir.nameOf(f.entry)) ==
             recordedName(plan.writer, naming, dir.kindOf(f.aux), dir.nameOf(f.aux));
    }
  }
  return true;
}

void entryOutcomes(DiscFormat format, const ImagePlan& plan, const CheckedDirectory& dir,
                   const std::vector<StoredFinding>& findings, std::vector<Outcome>& out) {
  out.clear();
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t name = kNone;  // the name's outcome in `out`
  bool cut = false;
  bool replaced = false;
  bool clash = false;
  const auto nameFinding = [&](std::uint32_t bit) {
    if (name == kNone) {
      name = out.size();
      out.push_back({Consequence::Renamed, OutcomeCategory::NameCharacters, 0});
    }
    out[name].findings |= bit;
  };
  for (std::size_t i = 0; i < findings.size() && i < 32; ++i) {
    const StoredFinding& f = findings[i];
    const std::uint32_t bit = std::uint32_t{1} << i;
    switch (f.kind) {
      case FindingKind::TooLong:
        cut = true;
        nameFinding(bit);
        break;
      case FindingKind::CharacterNotAllowed:
        if (refusesImage(format, plan, dir, f)) {
          out.push_back({Consequence::Lost, OutcomeCategory::Unencodable, bit});
          break;
        }
        if (stopsAtWideCharacter(format, plan, dir, f.entry)) {
          out.push_back({Consequence::Lost, OutcomeCategory::WideCharacterCompared, bit});
          break;
        }
        replaced = true;
        nameFinding(bit);
        break;
      case FindingKind::Clash:
        if (plan.iso.joliet && format == plan.jolietFormat() &&
            refusesJolietNames(plan.writer, format, dir.nameOf(f.entry), dir.nameOf(f.aux))) {
          out.push_back({Consequence::Lost, OutcomeCategory::SameJolietName, bit});
        } else if (clashRenames(plan, format, dir, f)) {
          clash = true;
          nameFinding(bit);
        } else {
          out.push_back({Consequence::Reader, OutcomeCategory::CaseTwin, bit});
        }
        break;
      case FindingKind::SymbolicLink:
        out.push_back(leftOutEntryOutcome(format, plan, dir, f.entry, bit));
        break;
      case FindingKind::FileTooLarge:
        out.push_back({Consequence::Lost, OutcomeCategory::FileTooLarge, bit});
        break;
      case FindingKind::WindowsName:
        out.push_back({Consequence::Reader, OutcomeCategory::WindowsName, bit});
        break;
      case FindingKind::TooDeep:
        out.push_back({tooDeepConsequence(plan), OutcomeCategory::TooDeep, bit});
        break;
      case FindingKind::PathTooLong:
        // xorriso leaves an entry out of the Joliet tree past its limit (the
        // finding is made only for its image); the ISO 9660 paths and UDF's
        // are recorded as they are.
        out.push_back({format == DiscFormat::Joliet ? Consequence::Lost : Consequence::Reader,
                       OutcomeCategory::PathTooLong, bit});
        break;
    }
  }
  // An entry the format's tree leaves out has no name there to change, and
  // no reader meets it: that it is left out is all there is to say. (An
  // entry the writer refuses the image for keeps its other outcomes: they
  // say what the image would hold once the cause is gone.)
  const auto leftOut = [](const Outcome& o) {
    return o.consequence == Consequence::Lost && leavesEntryOut(o.category);
  };
  if (std::any_of(out.begin(), out.end(), leftOut)) {
    out.erase(std::remove_if(out.begin(), out.end(), [&](const Outcome& o) { return !leftOut(o); }),
              out.end());
    return;
  }
  if (name == kNone) return;
  Outcome& o = out[name];
  const std::size_t entry = findings.front().entry;
  const EntryKind kind = dir.kindOf(entry);
  const std::string_view entryName = dir.nameOf(entry);
  const NameScheme scheme = formatRule(format).scheme;
  if (clash) {
    o.consequence = Consequence::Clash;
    // genisoimage records names it makes alike in UDF as they come out, and
    // in Joliet those it does not refuse the image for.
    const bool merged = scheme == NameScheme::Cs0 ||
                        (scheme == NameScheme::Ucs2 && !numbersJolietNamesMadeOne(plan.writer));
    o.category = merged ? OutcomeCategory::Merged : OutcomeCategory::Numbered;
  } else if (cut && scheme == NameScheme::Cs0 && plan.namingFormat(format) == format) {
    // genisoimage writes the whole name with a length that wraps around,
    // which no reader decodes.
    o.consequence = Consequence::Lost;
    o.category = OutcomeCategory::Unencodable;
  } else if ((keepsPastTheStandard(format, kind, entryName, cut) &&
              recordedName(plan.writer, format, kind, entryName) == entryName) ||
             (!cut && replaced && keepsDel(plan.writer, format, entryName))) {
    o.consequence = Consequence::Reader;
    o.category = OutcomeCategory::KeptAsItIs;
  } else if (cut) {
    o.category = OutcomeCategory::NameCut;
  } else if (replaced && scheme == NameScheme::DCharacters &&
             onlyUpperCased(plan.writer, format, kind, entryName)) {
    // Nothing but a-z, which every reader of ISO 9660 expects upper-cased.
    o.consequence = Consequence::Mapped;
    o.category = OutcomeCategory::NameCase;
  }
}

namespace {

// Whether Windows, asked for the entry of outcome `o` (whose entry's
// findings are `found`), opens another or nothing: the later of twins in
// letter case alone (the earlier is the one it finds), or a name it
// reserves, cuts or refuses.
bool opensAnotherEntry(const Outcome& o, const std::vector<StoredFinding>& found) {
  if (o.consequence != Consequence::Reader) return false;
  if (o.category == OutcomeCategory::WindowsName) return true;
  if (o.category != OutcomeCategory::CaseTwin) return false;
  bool earlier = false;
  forEachFindingOf(o, found, [&](const StoredFinding& f) {
    earlier = earlier || (f.kind == FindingKind::Clash && f.aux < f.entry);
  });
  return earlier;
}

// Of one directory: the format, consequence and category it has outcomes
// of, so that each counts the directory once.
using DirectoryCategories = bool[kDiscFormatCount][kConsequenceCount][kCategoryCount];

// Adds the outcomes of one entry, whose findings in each format are
// `found` (indexed by DiscFormat), to `summary`. Each entry counts once
// per consequence (and category) however many formats and findings it has
// them in.
void addEntryToSummary(const CheckedDirectory& dir, const std::vector<DiscFormat>& formats,
                       const ImagePlan& plan,
                       const std::vector<StoredFinding> (&found)[kDiscFormatCount],
                       std::vector<Outcome>& outcomes, DirectoryCategories& inDirectory,
                       OutcomeSummary& summary) {
  bool anyOf[kConsequenceCount] = {};
  for (const DiscFormat format : formats) {
    const auto fi = static_cast<std::size_t>(format);
    if (found[fi].empty()) continue;
    entryOutcomes(format, plan, dir, found[fi], outcomes);
    bool inFormat[kConsequenceCount] = {};
    bool inCategory[kConsequenceCount][kCategoryCount] = {};
    bool unopenable = false;
    for (const Outcome& o : outcomes) {
      const auto c = static_cast<std::size_t>(o.consequence);
      const auto g = static_cast<std::size_t>(o.category);
      unopenable = unopenable || opensAnotherEntry(o, found[fi]);
      inFormat[c] = true;
      anyOf[c] = true;
      if (!inCategory[c][g]) ++summary.byCategory[fi][c][g];
      inCategory[c][g] = true;
      if (!inDirectory[fi][c][g]) ++summary.categoryDirectories[fi][c][g];
      inDirectory[fi][c][g] = true;
    }
    for (std::size_t c = 0; c < kConsequenceCount; ++c)
      summary.byFormat[fi][c] += inFormat[c] ? 1 : 0;
    summary.unopenable[fi] += unopenable ? 1 : 0;
    std::uint32_t said = 0;
    for (const Outcome& o : outcomes) said |= o.findings;
    for (std::size_t i = 0; i < found[fi].size() && i < 32; ++i)
      summary.unsaidFindings[fi] += (said & (std::uint32_t{1} << i)) == 0 ? 1 : 0;
  }
  for (std::size_t c = 0; c < kConsequenceCount; ++c)
    summary.total[c] += anyOf[c] ? 1 : 0;
}

// Adds the outcomes of every entry of `dir` to `summary`: counts need no
// path order, so the directory's streams are read by entry alone.
void addDirectoryToSummary(const CheckedDirectory& dir, const std::vector<DiscFormat>& formats,
                           const ImagePlan& plan, OutcomeSummary& summary) {
  FindingStream streams[kDiscFormatCount];
  for (const DiscFormat format : formats)
    streams[static_cast<std::size_t>(format)].reset(dir.findingsOf(format));
  thread_local std::vector<StoredFinding> found[kDiscFormatCount];
  thread_local std::vector<Outcome> outcomes;
  DirectoryCategories inDirectory = {};
  for (;;) {
    std::uint64_t entry = UINT64_MAX;
    for (const DiscFormat format : formats) {
      const std::uint64_t e = streams[static_cast<std::size_t>(format)].nextEntry();
      if (e < entry) entry = e;
    }
    if (entry == UINT64_MAX) return;
    for (const DiscFormat format : formats) {
      const auto fi = static_cast<std::size_t>(format);
      FindingStream& st = streams[fi];
      found[fi].clear();
      for (; !st.done() && st.head().entry == entry; st.advance())
        found[fi].push_back(st.head());
    }
    addEntryToSummary(dir, formats, plan, found, outcomes, inDirectory, summary);
  }
}

void addSummary(OutcomeSummary& into, const OutcomeSummary& s) {
  for (std::size_t f = 0; f < kDiscFormatCount; ++f) {
    into.unopenable[f] += s.unopenable[f];
    into.unsaidFindings[f] += s.unsaidFindings[f];
    for (std::size_t c = 0; c < kConsequenceCount; ++c) {
      into.byFormat[f][c] += s.byFormat[f][c];
      for (std::size_t g = 0; g < kCategoryCount; ++g) {
        into.byCategory[f][c][g] += s.byCategory[f][c][g];
        into.categoryDirectories[f][c][g] += s.categoryDirectories[f][c][g];
      }
    }
  }
  for (std::size_t c = 0; c < kConsequenceCount; ++c)
    into.total[c] += s.total[c];
}

// Directories a job of the summary takes: enough that handing one over
// costs little.
constexpr std::size_t kSummaryJobDirectories = 64;

}  // namespace

OutcomeSummary summarizeOutcomes(const CheckedTree& tree, const std::vector<DiscFormat>& formats,
                                 std::size_t threads) {
  // Counts are sums: each job sums its directories, and the jobs' sums are
  // added on the calling thread as they come.
  const std::size_t window = 4 * std::max<std::size_t>(threads, 1);
  std::vector<std::pair<std::size_t, std::size_t>> ranges(window);
  std::vector<OutcomeSummary> sums(window);
  std::deque<std::size_t> filled;
  std::size_t nextDirectory = 0;
  OutcomeSummary summary;
  OrderedJobs jobs;
  jobs.fill = [&](std::size_t slot) {
    if (nextDirectory >= tree.listed.size()) return false;
    const std::size_t end = std::min(tree.listed.size(), nextDirectory + kSummaryJobDirectories);
    ranges[slot] = {nextDirectory, end};
    nextDirectory = end;
    filled.push_back(slot);
    return true;
  };
  jobs.make = [&](std::size_t slot, std::string&) {
    sums[slot] = OutcomeSummary();
    for (std::size_t d = ranges[slot].first; d < ranges[slot].second; ++d)
      addDirectoryToSummary(*tree.listed[d], formats, tree.plan, sums[slot]);
  };
  jobs.write = [&](std::string&) {
    addSummary(summary, sums[filled.front()]);
    filled.pop_front();
  };
  runOrderedJobs(threads, window, jobs);
  return summary;
}

}  // namespace nmguard
