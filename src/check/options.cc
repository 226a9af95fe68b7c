#include "check/options.h"

#include <algorithm>
#include <optional>

#include "rules/media.h"

namespace nmguard {
namespace {

enum class OptionId {
  Format,
  Media,
  Writer,
  Exclude,
  ExcludeFrom,
  SkipHidden,
  FollowLinks,
  Json,
  NoRecurse,
  All,
  Strict,
  Fix,
  Apply,
  Journal,
  Undo,
  Help,
  Version
};

struct OptionRow {
  std::string_view name;
  OptionId id;
  bool takesValue;
};

constexpr OptionRow kOptions[] = {
    {"format", OptionId::Format, true},
    {"media", OptionId::Media, true},
    {"writer", OptionId::Writer, true},
    {"exclude", OptionId::Exclude, true},
    {"exclude-from", OptionId::ExcludeFrom, true},
    {"skip-hidden", OptionId::SkipHidden, false},
    {"follow-links", OptionId::FollowLinks, false},
    {"json", OptionId::Json, false},
    {"no-recurse", OptionId::NoRecurse, false},
    {"all", OptionId::All, false},
    {"strict", OptionId::Strict, false},
    {"fix", OptionId::Fix, false},
    {"apply", OptionId::Apply, false},
    {"journal", OptionId::Journal, true},
    {"undo", OptionId::Undo, true},
    {"help", OptionId::Help, false},
    {"version", OptionId::Version, false},
};

// GNU getopt_long accepts any unambiguous prefix; users type it that way.
// Returns the row, or nothing with `error` set. The error names `given`, the
// argument as typed (value included, as getopt_long names it), so that the
// user finds it on the command line.
// An ambiguous prefix is answered with the options it could mean.
const OptionRow* findOption(std::string_view name, std::string_view given, std::string& error) {
  const OptionRow* found = nullptr;
  std::size_t matches = 0;
  std::string candidates;
  // An empty name is a prefix of every option, yet the user named none.
  if (!name.empty()) {
    for (const OptionRow& row : kOptions) {
      if (row.name == name) return &row;
      if (row.name.substr(0, name.size()) != name) continue;
      if (matches++ == 0) found = &row;
      if (!candidates.empty()) candidates += ", ";
      candidates += "--";
      candidates += row.name;
    }
  }
  if (matches == 0) {
    error = "unknown option '" + std::string(given) + "'";
    return nullptr;
  }
  if (matches > 1) {
    error = "ambiguous option '" + std::string(given) + "' (" + candidates + ")";
    return nullptr;
  }
  return found;
}

// Returns the names of `table`, as `name` gives them, joined by ", ": what
// a list option takes.
template <typename T, std::size_t N, typename Name>
std::string namesOf(const T (&table)[N], Name name) {
  std::string out;
  for (const T& t : table) {
    if (!out.empty()) out += ", ";
    out += name(t);
  }
  return out;
}

// Adds each comma-separated item of `list` to `selected`, through `parse`.
// An unknown item is answered with the names `valid` lists.
template <typename T, typename Parse>
bool addList(std::string_view list, std::string_view what, Parse parse, const std::string& valid,
             std::vector<T>& selected, std::string& error) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view item = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::optional<T> value = parse(item);
    if (!value) {
      error = item.empty()
                  ? "empty " + std::string(what) + " name in '" + std::string(list) + "'"
                  : "unknown " + std::string(what) + " '" + std::string(item) + "' (" + valid + ")";
      return false;
    }
    if (std::find(selected.begin(), selected.end(), *value) == selected.end())
      selected.push_back(*value);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// Sorts a selection into table order, the order of the output.
template <typename T, std::size_t N>
void inTableOrder(std::vector<T>& selected, const T (&table)[N]) {
  std::vector<T> ordered;
  for (const T& t : table) {
    if (std::find(selected.begin(), selected.end(), t) != selected.end()) ordered.push_back(t);
  }
  selected.swap(ordered);
}

// Returns what is wrong with the options taken together, or the empty
// string.
std::string conflictOf(const CheckOptions& o) {
  if (!o.undo.empty()) {
    // The journal holds the tree and every rename; anything else would
    // only look as if it changed what is undone.
    if (o.fix || o.apply || !o.journal.empty())
      return "option '--undo' takes no other option than the journal";
    if (!o.directories.empty()) return "option '--undo' takes no directory";
    return "";
  }
  if (o.apply && !o.fix) return "option '--apply' carries out a plan; give '--fix' too";
  if (!o.journal.empty() && !o.apply)
    return "option '--journal' names the journal of '--apply'; give '--apply' too";
  if (o.directories.empty()) return "no directory given";
  if (o.apply && o.directories.size() > 1)
    return "option '--apply' renames in one directory at a time";
  // The JSON document is the plan's alone: what a run renamed is told in
  // words as it goes.
  if (o.apply && o.json) return "option '--apply' writes no JSON; leave out '--json'";
  // A plan renames only what lies below the directory.
  if (o.fix && o.followLinks)
    return "option '--fix' renames nothing through a link; leave out '--follow-links'";
  return "";
}

// Leaves udf out of the default formats of a writer that writes no UDF;
// returns what is wrong when the user selected it, or the empty string.
std::string dropWhatTheWriterCannotWrite(CheckOptions& o, bool formatsGiven) {
  if (!o.writer || writesUdf(*o.writer)) return "";
  const auto udf = std::find(o.formats.begin(), o.formats.end(), DiscFormat::Udf);
  if (udf == o.formats.end()) return "";
  if (formatsGiven)
    return "writer '" + std::string(writerName(*o.writer)) +
           "' writes no UDF; leave udf out of '--format' or name another writer";
  o.formats.erase(udf);
  return "";
}

// Takes one option other than --help and --version, and its value (empty
// for a switch), into `o`. Returns false with `error` set for a value it
// cannot take.
bool takeOption(OptionId id, std::string_view value, CheckOptions& o, std::string& error) {
  switch (id) {
    case OptionId::Format:
      if (!addList(value, "format", parseFormatName, namesOf(kAllDiscFormats, formatName),
                   o.formats, error))
        return false;
      break;
    case OptionId::Media:
      if (!addList(value, "medium", parseMediumName, namesOf(kAllMedia, mediumName), o.media,
                   error))
        return false;
      break;
    case OptionId::Writer:
      o.writer = parseWriterName(value);
      if (!o.writer) {
        error = "unknown writer '" + std::string(value) + "' (xorriso or genisoimage)";
        return false;
      }
      break;
    case OptionId::Exclude:
      o.excludes.emplace_back(value);
      break;
    case OptionId::ExcludeFrom:
      o.excludeFiles.emplace_back(value);
      break;
    case OptionId::SkipHidden:
      o.skipHidden = true;
      break;
    case OptionId::FollowLinks:
      o.followLinks = true;
      break;
    case OptionId::Json:
      o.json = true;
      break;
    case OptionId::NoRecurse:
      o.recurse = false;
      break;
    case OptionId::All:
      o.listAll = true;
      break;
    case OptionId::Fix:
      o.fix = true;
      break;
    case OptionId::Apply:
      o.apply = true;
      break;
    case OptionId::Journal:
      o.journal = value;
      if (o.journal.empty()) {
        error = "option '--journal' needs a file name";
        return false;
      }
      break;
    case OptionId::Undo:
      o.undo = value;
      if (o.undo.empty()) {
        error = "option '--undo' needs a file name";
        return false;
      }
      break;
    case OptionId::Strict:
      o.strict = true;
      break;
    case OptionId::Help:
    case OptionId::Version:
      break;
  }
  return true;
}

}  // namespace

ParsedCommandLine parseCheckCommandLine(const std::vector<std::string_view>& args) {
  ParsedCommandLine parsed;
  CheckOptions& o = parsed.options;
  const auto fail = [&parsed](std::string message) {
    parsed.action = CheckAction::UsageError;
    parsed.error = std::move(message);
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      // "-" alone is an operand, as in every GNU tool.
      o.directories.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // -h is the one short option: what users type first when lost.
    if (arg == "-h") {
      parsed.action = CheckAction::Help;
      return parsed;
    }
    if (arg[1] != '-') return fail("unknown option '" + std::string(arg) + "'");
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    std::string error;
    const OptionRow* row = findOption(name, arg, error);
    if (row == nullptr) return fail(error);
    if (!row->takesValue && value)
      return fail("option '--" + std::string(row->name) + "' takes no value");
    if (row->takesValue && !value) {
      if (i + 1 == args.size())
        return fail("option '--" + std::string(row->name) + "' needs a value");
      value = args[++i];
    }
    if (row->id == OptionId::Help || row->id == OptionId::Version) {
      parsed.action = row->id == OptionId::Help ? CheckAction::Help : CheckAction::Version;
      return parsed;
    }
    if (!takeOption(row->id, value.value_or(std::string_view()), o, error)) return fail(error);
  }
  const std::string conflict = conflictOf(o);
  if (!conflict.empty()) return fail(conflict);
  if (!o.undo.empty()) return parsed;
  const bool formatsGiven = !o.formats.empty();
  // A plan mends by default the names people see on a modern computer.
  if (o.formats.empty() && o.fix)
    o.formats = {DiscFormat::Joliet, DiscFormat::RockRidge, DiscFormat::Udf};
  if (o.formats.empty()) o.formats.assign(std::begin(kAllDiscFormats), std::end(kAllDiscFormats));
  if (const std::string error = dropWhatTheWriterCannotWrite(o, formatsGiven); !error.empty())
    return fail(error);
  if (o.media.empty()) o.media.assign(std::begin(kAllMedia), std::end(kAllMedia));
  inTableOrder(o.formats, kAllDiscFormats);
  inTableOrder(o.media, kAllMedia);
  return parsed;
}

}  // namespace nmguard
