// Compares what the built nmguard-check says each disc format does to the
// names of a tree with what a real image writer does, for each writer the
// command can name: builds a fixture tree, runs the command with --format X
// --writer W --json on it, builds the image with the writer command the
// command names, reads the names back and checks both directions. Every
// name the writer changed or dropped must have a finding of the command
// that says so, and what each finding says the writer does (its
// consequence, and the name it "becomes") must be what the writer did: left
// out, renamed to that name, only upper-cased, numbered in a clash, or kept
// as it is for a reader to trip on. Where the writer refuses a case, the
// command must say the image is not built, and why. A writer that is not
// installed is skipped; so is one that cannot write the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "joliet_reader.h"
#include "json_reader.h"
#include "rules/codepage850.h"
#include "rules/disc_formats.h"
#include "rules/media.h"
#include "rules/writers.h"
#include "udf_reader.h"
#include "writer_tools.h"

namespace nmguard {
namespace {

namespace fs = std::filesystem;
using testjson::JsonValue;
using writertest::findInPath;
using writertest::runCheckJson;
using writertest::unsignedMember;

constexpr EntryKind kFile = EntryKind::FileEntry;
constexpr EntryKind kDir = EntryKind::DirectoryEntry;

// One entry of the fixture tree, by its path below the tree's root.
struct Entry {
  std::string path;
  std::string name;
  EntryKind kind;
  std::string parent;
};

constexpr DiscFormat kJoliet = DiscFormat::Joliet;
constexpr DiscFormat kJolietLong = DiscFormat::JolietLong;
constexpr DiscFormat kUdf = DiscFormat::Udf;

// A writer's refusal to build the image of a case in some formats: the
// cause the command gives, and the entries ("culprits") whose findings say
// the writer stops, each with a "lost" finding of `kind` (of `character`,
// the code point or byte, unless 0).
struct CaseRefusal {
  Writer writer;
  std::vector<DiscFormat> formats;
  const char* cause;
  std::vector<std::string> culprits;
  FindingKind kind;
  char32_t character = 0;
};

struct FixtureCase {
  using Entries = std::vector<std::pair<EntryKind, std::string>>;
  FixtureCase(Entries e, std::vector<CaseRefusal> r = {})
      : entries(std::move(e)), refusals(std::move(r)) {}

  Entries entries;
  std::vector<CaseRefusal> refusals;

  const CaseRefusal* refusal(Writer writer, DiscFormat format) const {
    for (const CaseRefusal& r : refusals) {
      if (r.writer == writer && std::count(r.formats.begin(), r.formats.end(), format) > 0)
        return &r;
    }
    return nullptr;
  }
};

// The fixture: each case in a directory of its own, so that the writer's
// renaming of one case cannot reach another. A case a writer refuses is
// left out of the tree that writer gets for the format, and held on its
// own.
std::vector<FixtureCase> fixtureCases() {
  using Case = FixtureCase::Entries;
  const auto file = [](std::string n) { return std::make_pair(kFile, std::move(n)); };
  const auto dir = [](std::string n) { return std::make_pair(kDir, std::move(n)); };
  const std::string eAcute = "\xC3\xA9";
  std::string e64;
  for (int i = 0; i < 64; ++i)
    e64 += eAcute;
  // U+0100 needs 16-bit OSTA CS0 in UDF, and two bytes in UTF-8, so a name
  // of it and 126 or 127 ASCII letters is at or one past UDF's 127 units.
  const std::string aMacron = "\xC4\x80";
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, past U+FFFF
  const std::string invalid =
      "inv\xFF"
      "alid";
  // genisoimage compares the first 64 bytes of names (103 with
  // -joliet-long) and stops where two are equal.
  const auto sameJolietName = [](std::vector<DiscFormat> formats,
                                 std::vector<std::string> culprits) {
    return CaseRefusal{Writer::Genisoimage, std::move(formats), "same_joliet_name",
                       std::move(culprits), FindingKind::Clash, 0};
  };
  // A name genisoimage cannot convert for Joliet or UDF stops it:
  // "Incorrectly encoded string".
  const auto undecodable = [](std::string culprit, char32_t character) {
    return CaseRefusal{Writer::Genisoimage,  {kJoliet, kJolietLong, kUdf},     "undecodable_name",
                       {std::move(culprit)}, FindingKind::CharacterNotAllowed, character};
  };
  return {
      {Case{file("Readme.txt"), file("README.TXT")}},
      {Case{file("Gr\xC3\xB6\xC3\x9F"
                 "e.txt")}},
      {Case{file("data.tar.gz")}},
      {Case{file(std::string(113, 'a') + ".txt")}},
      {Case{file("what?.txt")}},
      {Case{file("x;1")}},
      {Case{file("README.TXT")}},
      {Case{file("ABCDEFGH.TXT"), file("ABCDEFGHI.TXT")}},
      {Case{file("ABCD.TXTX")}},
      {Case{dir("DIR.X")}},
      {Case{dir("ABCDEFGHI")}},
      {Case{file(std::string(27, 'A') + ".TXT")}},
      {Case{file(std::string(28, 'A') + ".TXT")}},
      {Case{dir(std::string(31, 'D'))}},
      {Case{dir(std::string(32, 'D'))}},
      {Case{dir(std::string(30, 'D')), dir(std::string(31, 'D'))}},
      {Case{file(std::string(64, 'b'))}},
      {Case{file(std::string(65, 'b'))}},
      {Case{file(std::string(60, 'c') + ".txt")}},
      {Case{file(std::string(61, 'c') + ".txt")}},
      {Case{file(std::string(62, 'c') + ".txt")}},
      {Case{file(std::string(103, 'b'))}},
      {Case{file(std::string(104, 'b'))}},
      {Case{file(std::string(99, 'c') + ".txt")}},
      {Case{file(std::string(100, 'c') + ".txt")}},
      {Case{file(std::string(101, 'c') + ".txt")}},
      {Case{dir(std::string(64, 'E'))}},
      {Case{dir(std::string(65, 'E'))}},
      {Case{dir(std::string(61, 'E') + ".dir")}},
      {Case{file(e64)}},
      {Case{file(e64 + eAcute)}},
      {Case{file(e64), file(e64 + eAcute)},
       {sameJolietName({kJoliet, kJolietLong}, {e64, e64 + eAcute})}},
      {Case{file(std::string(64, 'b')), file(std::string(65, 'b'))},
       {sameJolietName({kJoliet}, {std::string(64, 'b'), std::string(65, 'b')})}},
      {Case{file("ctl\x01x")}},
      {Case{file("a*b"), file("a:b"), file("a\\b")}},
      {Case{file("emoji" + grin + ".txt")}},
      {Case{file("with space"), file("a-b+c"), dir("Music")}},
      {Case{file("ABC"), file("ABC_123.TXT"), dir("SUB_1")}},
      {Case{dir("dir.with.dots"), dir("dir.with.abc")}},
      {Case{file(std::string(254, 'u'))}},
      {Case{file(std::string(255, 'r'))}},
      {Case{file(aMacron + std::string(126, 'w'))}},
      {Case{file(aMacron + std::string(127, 'w'))}},
      {Case{file("Photo.JPG"), file("photo.jpg")}},
      {Case{file(".profile")}},
      {Case{file(".a.txt")}},
      {Case{file(".ab")}},
      {Case{file(".ABCD"), file("_ABCD")}},
      {Case{dir(".git")}},
      {Case{file("CON"), file("aux.txt"), file("trail. "), file("end."), file("x<y"), dir("com1")}},
      {Case{file("Index.html"), file("index.html")}},
      {Case{file("a*b"), file("a?b")}},
      {Case{file(invalid)}, {undecodable(invalid, U'\xFF')}},
      // DEL: genisoimage keeps it in ISO 9660 names, Joliet and UDF replace it.
      {Case{file("DEL\x7F"),
            file("a\x7F"
                 "b.txt"),
            dir("D\x7F"
                "R")}},
  };
}

// Builds the fixture below `root`, the cases `writer` refuses in `format`
// left out: every file holds its own path, every directory a file "ID"
// holding "/" and its path, so that each entry can be found again in the
// image whatever name the writer gave it.
std::vector<Entry> buildFixture(const fs::path& root, Writer writer, DiscFormat format) {
  std::vector<Entry> entries;
  const auto addFile = [&](const std::string& parent, const std::string& name) {
    const std::string path = parent.empty() ? name : parent + "/" + name;
    std::ofstream(root / path, std::ios::binary) << path;
    entries.push_back({path, name, kFile, parent});
  };
  const auto addDir = [&](const std::string& parent, const std::string& name) {
    const std::string path = parent.empty() ? name : parent + "/" + name;
    fs::create_directory(root / path);
    entries.push_back({path, name, kDir, parent});
    addFile(path, "ID");
    std::ofstream(root / path / "ID", std::ios::binary) << "/" << path;
    return path;
  };
  // Each case keeps its number, left out or not.
  int number = 0;
  for (const FixtureCase& fixtureCase : fixtureCases()) {
    const std::string caseName = "C" + std::to_string(100 + number++);
    if (fixtureCase.refusal(writer, format) != nullptr) continue;
    const std::string caseDir = addDir("", caseName);
    for (const auto& [kind, name] : fixtureCase.entries) {
      if (kind == kFile) {
        addFile(caseDir, name);
      } else {
        addDir(caseDir, name);
      }
    }
  }
  // Deep and long: nine levels of 31-character directories below the case
  // directory, ending in a path of over 255 characters.
  std::string parent = addDir("", "C" + std::to_string(100 + number));
  for (int level = 3; level <= 11; ++level)
    parent = addDir(parent, std::string(30, 'P') + std::to_string(level % 10));
  addFile(parent, "LAST.TXT");
  // Joliet's path limit at its edges, in xorriso's bytes (one for the root,
  // one a separator, two a unit), the case directory included: files with
  // paths of 239 and 241 in a directory of 234, whose "ID" has 239; a
  // directory of 242, left out with what it holds. (A directory of 240 is
  // kept, but its "ID", by which the test finds it, is not; the unit tests
  // hold that edge.)
  const std::string edge = addDir("", "C" + std::to_string(101 + number));
  const std::string r = addDir(edge, std::string(59, 'R'));
  const std::string kept = addDir(r, std::string(52, 'S'));
  addFile(kept, "xx");
  addFile(kept, "xxx");
  addFile(addDir(r, std::string(56, 'S')), "x");
  return entries;
}

// For each fixture path, the name the writer recorded, found by the files'
// contents; absent when the writer dropped the entry.
std::map<std::string, std::string> namesOf(const std::vector<udf::ImageFile>& files) {
  std::map<std::string, std::string> names;
  for (const udf::ImageFile& f : files) {
    if (!f.contents.empty() && f.contents[0] == '/') {
      names[f.contents.substr(1)] = f.directoryName;
      names[f.contents.substr(1) + "/ID"] = f.name;
    } else {
      names[f.contents] = f.name;
    }
  }
  return names;
}

// Which of the image's trees xorriso reads back for `format`: it reads
// genisoimage's images as well as its own. UDF is read by the test.
const char* readFsOf(DiscFormat format) {
  switch (format) {
    case DiscFormat::Iso9660Level1:
    case DiscFormat::Iso9660Level2:
    case DiscFormat::Iso9660Level3:
      return "ecma119";
    case DiscFormat::Joliet:
    case DiscFormat::JolietLong:
      return "norock";
    case DiscFormat::RockRidge:
      return "any";
    case DiscFormat::Udf:
      break;
  }
  return "";
}

// Reads back the names of the `format` tree of `image` that `writer`
// wrote; empty when that fails (the test then has failed).
std::map<std::string, std::string> readBack(Writer writer, DiscFormat format,
                                            const std::string& image, const fs::path& work) {
  const std::string label(formatName(format));
  std::vector<udf::ImageFile> files;
  // xorriso would give the second of two Joliet names genisoimage records
  // alike a name of its own.
  const bool joliet = writer == Writer::Genisoimage &&
                      (format == DiscFormat::Joliet || format == DiscFormat::JolietLong);
  if (format == DiscFormat::Udf || joliet) {
    std::string error;
    const bool read = joliet ? joliet::readJolietFiles(image, files, error)
                             : udf::readUdfFiles(image, files, error);
    if (!read) ADD_FAILURE() << "case: reading back the " << label << " image: " << error;
    return namesOf(files);
  }
  const fs::path out = work / ("read-" + label);
  const e2e::RunResult read =
      e2e::runProgram(findInPath("xorriso"), {"-osirrox", "on", "-read_fs", readFsOf(format),
                                              "-indev", image, "-extract", "/", out.string()});
  if (read.status != 0) {
    ADD_FAILURE() << "case: reading back the " << label << " image: status " << read.status << "\n"
                  << read.err;
    return {};
  }
  for (const auto& item : fs::recursive_directory_iterator(out)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files.push_back(
        {item.path().parent_path().filename().native(), item.path().filename().native(),
         std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  return namesOf(files);
}

// What the command says the writer does to an entry in one format, in the
// order of its JSON's columns.
enum class Consequence { Lost, Clash, Renamed, Mapped, Reader };

constexpr const char* kConsequenceNames[] = {"lost", "clash", "renamed", "mapped", "reader"};
constexpr std::size_t kConsequenceCount = std::size(kConsequenceNames);

std::optional<Consequence> consequenceOf(const std::string& name) {
  for (std::size_t i = 0; i < kConsequenceCount; ++i) {
    if (name == kConsequenceNames[i]) return static_cast<Consequence>(i);
  }
  return std::nullopt;
}

const char* nameOf(Consequence c) {
  return kConsequenceNames[static_cast<std::size_t>(c)];
}

// One finding of the command, from its JSON output.
struct Reported {
  FindingKind kind = FindingKind::TooLong;
  Consequence consequence = Consequence::Reader;
  std::optional<std::string> becomes;  // the name as the writer records it
  bool numbered = false;
  std::uint64_t limit = 0;
  std::uint64_t length = 0;
  char32_t character = 0;  // character_not_allowed: the code point, or the byte
  std::uint64_t count = 0;
  std::string otherPath;  // clash: the other entry's path
  std::string trouble;    // windows_name: what Windows trips on
  std::string windowsCharacter;
};

std::optional<std::string> fromHex(const std::string& hex) {
  std::string out;
  if (hex.size() % 2 != 0) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int byte = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = hex[k];
      if (c >= '0' && c <= '9') {
        byte = byte * 16 + (c - '0');
      } else if (c >= 'a' && c <= 'f') {
        byte = byte * 16 + (c - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// Reads a name member: its "_hex" form when there is one (the name is not
// UTF-8), else the string.
std::optional<std::string> nameMember(const JsonValue& object, const std::string& key) {
  const JsonValue* text = object.get(key);
  if (text == nullptr || !text->asString()) return std::nullopt;
  const JsonValue* hex = object.get(key + "_hex");
  if (hex == nullptr) return text->asString();
  return hex->asString() ? fromHex(*hex->asString()) : std::nullopt;
}

std::optional<FindingKind> kindOf(const std::string& reason) {
  static const std::pair<const char*, FindingKind> kReasons[] = {
      {"too_long", FindingKind::TooLong},
      {"character_not_allowed", FindingKind::CharacterNotAllowed},
      {"too_deep", FindingKind::TooDeep},
      {"path_too_long", FindingKind::PathTooLong},
      {"file_too_large", FindingKind::FileTooLarge},
      {"clash", FindingKind::Clash},
      {"symbolic_link", FindingKind::SymbolicLink},
      {"windows_name", FindingKind::WindowsName},
  };
  for (const auto& [name, kind] : kReasons) {
    if (reason == name) return kind;
  }
  return std::nullopt;
}

bool isIso(DiscFormat f) {
  return f == DiscFormat::Iso9660Level1 || f == DiscFormat::Iso9660Level2 ||
         f == DiscFormat::Iso9660Level3;
}

bool isJoliet(DiscFormat f) {
  return f == DiscFormat::Joliet || f == DiscFormat::JolietLong;
}

// Whether the writer adds a number to names of one directory that it makes
// one in `format`: both do at the ISO 9660 levels, xorriso in Joliet too;
// genisoimage records them alike in Joliet and UDF.
bool numbersClashes(Writer writer, DiscFormat format) {
  return isIso(format) || (writer == Writer::Xorriso && isJoliet(format));
}

// Whether a finding of `kind` may have `consequence` in `format` (by
// either writer): a name finding changes
// the name or trips a reader; the writers leave out what a format cannot
// hold at all; only the ISO 9660 levels map case, and only the formats
// whose names Windows shows have Windows trouble.
bool consequenceFits(DiscFormat format, FindingKind kind, Consequence consequence) {
  switch (kind) {
    case FindingKind::TooLong:
      // Kept past the standard's limit (a reader's), or for UDF a length
      // genisoimage cannot write (lost).
      return consequence == Consequence::Clash || consequence == Consequence::Renamed ||
             (consequence == Consequence::Reader && isJoliet(format)) ||
             (consequence == Consequence::Lost && format == DiscFormat::Udf);
    case FindingKind::CharacterNotAllowed:
      // A reader's: a directory's dot that xorriso keeps.
      return consequence == Consequence::Clash || consequence == Consequence::Renamed ||
             (consequence == Consequence::Mapped && isIso(format)) ||
             (consequence == Consequence::Reader && isIso(format)) ||
             (consequence == Consequence::Lost && !isIso(format));
    case FindingKind::Clash:
      // Lost: genisoimage refuses the image for names equal once cut.
      return consequence == Consequence::Clash || consequence == Consequence::Renamed ||
             consequence == Consequence::Mapped ||
             (consequence == Consequence::Reader && !isIso(format)) ||
             (consequence == Consequence::Lost && isJoliet(format));
    case FindingKind::TooDeep:
      return consequence != Consequence::Clash && consequence != Consequence::Mapped;
    case FindingKind::PathTooLong:
      return consequence == (isIso(format) ? Consequence::Reader : Consequence::Lost);
    case FindingKind::FileTooLarge:
    case FindingKind::SymbolicLink:
      return consequence == Consequence::Lost;
    case FindingKind::WindowsName:
      return consequence == Consequence::Reader && (isJoliet(format) || format == DiscFormat::Udf);
  }
  return false;
}

// Reads the command's findings for `format` by path, checking each against
// the schema of the manual page and against the fixture (a known path of the
// right type), and the counts of consequences in "formats" and "summary"
// against them. A finding that does not fit fails the test and is left out.
std::map<std::string, std::vector<Reported>> readFindings(
    const JsonValue& tree, Writer writer, DiscFormat format,
    const std::map<std::string, const Entry*>& entries) {
  std::map<std::string, std::vector<Reported>> byPath;
  const JsonValue* findings = tree.get("findings");
  if (findings == nullptr || findings->type != JsonValue::Type::Array) {
    ADD_FAILURE() << "no \"findings\" array";
    return byPath;
  }
  const JsonValue* formats = tree.get("formats");
  EXPECT_TRUE(formats != nullptr && formats->items.size() == 1 &&
              formats->items[0].get("format") != nullptr &&
              formats->items[0].get("format")->asString() == std::string(formatName(format)) &&
              unsignedMember(formats->items[0], "findings") == findings->items.size())
      << "\"formats\" does not count the findings of " << formatName(format);
  // Entries with each consequence: one format, so "summary" counts alike.
  std::set<std::string> withConsequence[kConsequenceCount];
  for (const JsonValue& f : findings->items) {
    const std::optional<std::string> path = nameMember(f, "path");
    const JsonValue* formatMember = f.get("format");
    const JsonValue* type = f.get("type");
    const JsonValue* reason = f.get("reason");
    const JsonValue* consequenceMember = f.get("consequence");
    const auto entry = path ? entries.find(*path) : entries.end();
    const std::optional<FindingKind> kind =
        reason != nullptr && reason->asString() ? kindOf(*reason->asString()) : std::nullopt;
    const std::optional<Consequence> consequence =
        consequenceMember != nullptr && consequenceMember->asString()
            ? consequenceOf(*consequenceMember->asString())
            : std::nullopt;
    if (formatMember == nullptr || formatMember->asString() != std::string(formatName(format)) ||
        entry == entries.end() || type == nullptr ||
        type->asString() != std::string(entry->second->kind == kDir ? "directory" : "file") ||
        !kind || !consequence) {
      ADD_FAILURE() << "finding of " << formatName(format)
                    << " without a known format, path, type, reason or consequence: "
                    << (path ? *path : "(no path)");
      continue;
    }
    Reported r;
    r.kind = *kind;
    r.consequence = consequence.value_or(Consequence::Reader);
    withConsequence[static_cast<std::size_t>(r.consequence)].insert(*path);
    bool complete = consequenceFits(format, r.kind, r.consequence);
    const auto number = [&](const char* key) {
      const JsonValue* v = f.get(key);
      const std::optional<std::uint64_t> n = v != nullptr ? v->asUnsigned() : std::nullopt;
      complete = complete && n.has_value();
      return n.value_or(0);
    };
    const auto string = [&](const char* key) {
      const JsonValue* v = f.get(key);
      const std::optional<std::string> s = v != nullptr ? v->asString() : std::nullopt;
      complete = complete && s.has_value();
      return s.value_or("");
    };
    // "becomes" goes with what changes the name, "numbered" with a clash the
    // writer resolves by a number; neither with anything else.
    r.becomes = nameMember(f, "becomes");
    const bool aboutName =
        (r.kind == FindingKind::TooLong || r.kind == FindingKind::CharacterNotAllowed ||
         r.kind == FindingKind::Clash) &&
        (r.consequence == Consequence::Clash || r.consequence == Consequence::Renamed ||
         r.consequence == Consequence::Mapped);
    // A name kept past the standard may be changed around what is kept
    // (genisoimage upper-cases a name it keeps DEL in).
    const bool keptPastTheStandard =
        r.kind == FindingKind::CharacterNotAllowed && r.consequence == Consequence::Reader;
    complete = complete && (r.becomes.has_value() == aboutName || keptPastTheStandard) &&
               (f.get("becomes") == nullptr) == !r.becomes.has_value();
    const JsonValue* numbered = f.get("numbered");
    r.numbered =
        numbered != nullptr && numbered->type == JsonValue::Type::Bool && numbered->boolean;
    // Names the writer makes alike without numbering them stay alike.
    complete =
        complete && (numbered == nullptr || r.numbered) &&
        r.numbered == (r.consequence == Consequence::Clash && numbersClashes(writer, format));
    if (r.kind == FindingKind::TooLong) {
      const std::string part = string("part");
      complete = complete && (part == "name" || part == "base" || part == "extension");
    }
    switch (r.kind) {
      case FindingKind::TooLong:
      case FindingKind::TooDeep:
      case FindingKind::PathTooLong:
      case FindingKind::FileTooLarge: {
        const std::string unit = string("unit");
        complete = complete && (unit == "characters" || unit == "utf16_units" || unit == "bytes" ||
                                unit == "levels");
        r.limit = number("limit");
        r.length = number("length");
        complete = complete && r.length > r.limit;
        break;
      }
      case FindingKind::CharacterNotAllowed: {
        const JsonValue* character = f.get("character");
        if (character != nullptr && character->type == JsonValue::Type::Null) {
          r.character = static_cast<char32_t>(number("byte"));
        } else {
          string("character");
          r.character = static_cast<char32_t>(number("code_point"));
        }
        number("offset");
        r.count = number("count");
        break;
      }
      case FindingKind::Clash: {
        const std::optional<std::string> other = nameMember(f, "other");
        complete = complete && other.has_value();
        const std::string& parent = entry->second->parent;
        r.otherPath = parent.empty() ? other.value_or("") : parent + "/" + other.value_or("");
        complete = complete && entries.count(r.otherPath) == 1 && r.otherPath != *path;
        break;
      }
      case FindingKind::WindowsName: {
        r.trouble = string("trouble");
        complete = complete && (r.trouble == "reserved_name" || r.trouble == "trailing_dot" ||
                                r.trouble == "trailing_space" || r.trouble == "character");
        if (r.trouble == "character") {
          r.windowsCharacter = string("character");
          // Joliet's writers, and genisoimage in UDF, replace the control
          // characters and * : ? backslash themselves, so only the rest
          // trouble Windows there.
          const std::string& c = r.windowsCharacter;
          complete = complete && c.size() == 1 && std::strchr("<>\"|", c[0]) != nullptr;
        } else {
          complete = complete && f.get("character") == nullptr;
        }
        break;
      }
      case FindingKind::SymbolicLink:
        break;
    }
    if (!complete) {
      ADD_FAILURE() << "finding of " << formatName(format) << " on " << *path << " (reason "
                    << *reason->asString() << ", consequence " << nameOf(r.consequence)
                    << ") without the members the manual page gives it";
      continue;
    }
    byPath[*path].push_back(r);
  }
  const JsonValue* summary = tree.get("summary");
  if (summary == nullptr || formats == nullptr || formats->items.size() != 1) {
    ADD_FAILURE() << formatName(format) << ": no \"summary\" or no one \"formats\" element";
    return byPath;
  }
  bool callsForAction = false;
  for (std::size_t i = 0; i < kConsequenceCount; ++i) {
    const std::uint64_t entriesWith = withConsequence[i].size();
    EXPECT_EQ(unsignedMember(formats->items[0], kConsequenceNames[i]), entriesWith)
        << formatName(format) << ": \"formats\" count of " << kConsequenceNames[i];
    EXPECT_EQ(unsignedMember(*summary, kConsequenceNames[i]), entriesWith)
        << formatName(format) << ": \"summary\" count of " << kConsequenceNames[i];
    const auto c = static_cast<Consequence>(i);
    callsForAction =
        callsForAction || (entriesWith > 0 && (c == Consequence::Lost || c == Consequence::Clash ||
                                               c == Consequence::Renamed));
  }
  const JsonValue* action = summary->get("calls_for_action");
  EXPECT_TRUE(action != nullptr && action->type == JsonValue::Type::Bool &&
              action->boolean == callsForAction)
      << formatName(format) << ": \"calls_for_action\" is not " << callsForAction;
  return byPath;
}

std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The name an entry of `kind` has in `format` as the test reads it back: an
// ISO 9660 file identifier has no version there, nor the dot of a name
// without an extension.
std::string asReadBack(DiscFormat format, EntryKind kind, std::string name) {
  if (isIso(format) && kind == kFile && !name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The command's findings of one entry, and what the writer did with it.
struct Verdict {
  std::vector<Reported> findings;
  bool present = false;
  std::string writerName;  // as read back
  bool lost = false;       // a finding says the writer leaves it out
  // What the command says the writer does to the name, when it changes it:
  // the consequence and "becomes", as read back. Every finding that has
  // one must say the same.
  std::optional<Consequence> nameConsequence;
  std::string becomes;
};

// The longest names the writer records when it numbers one: ISO 9660 level 1
// as 8.3, a directory in 8; levels 2 and 3 30 characters of a file besides
// the dot and 31 of a directory (xorriso cuts one to 30, then adds its
// number); Joliet 64 units (103 with -joliet-long), a file's dot not
// counted. In characters of UTF-8 (each a unit, for the fixture's names).
struct NameLimits {
  std::size_t base;
  std::size_t extension;
  std::size_t file;
  std::size_t directory;
};

NameLimits limitsOf(DiscFormat format) {
  switch (format) {
    case DiscFormat::Iso9660Level1:
      return {8, 3, 11, 8};
    case DiscFormat::Iso9660Level2:
    case DiscFormat::Iso9660Level3:
      return {30, 30, 30, 31};
    case DiscFormat::Joliet:
      return {64, 64, 64, 64};
    case DiscFormat::JolietLong:
      return {103, 103, 103, 103};
    default:
      return {255, 255, 255, 255};
  }
}

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    char32_t c = 0;
    const std::size_t size = decodeUtf8(s, i, c);
    i += size == 0 ? 1 : size;
  }
  return n;
}

// Whether `name`, as read back, is one the writer may record for an entry
// of `kind` in `format`: within the lengths above, and for ISO 9660 of
// d-characters with at most one dot. xorriso records a directory name with
// a dot as a file name, base name and extension (DIR_WITH.DOT at level 1).
// genisoimage keeps DEL in its ISO 9660 names, against the standard.
bool fitsFormat(Writer writer, DiscFormat format, EntryKind kind, const std::string& name) {
  const NameLimits limits = limitsOf(format);
  const bool isoDot = isIso(format) && name.find('.') != std::string::npos;
  const std::size_t dot = kind == kFile || isoDot ? name.rfind('.') : std::string::npos;
  if (isIso(format)) {
    for (char c : name) {
      const bool kept = writer == Writer::Genisoimage && c == '\x7F';
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || kept))
        return false;
    }
    if (std::count(name.begin(), name.end(), '.') > 1) return false;
  }
  if (name.empty()) return false;
  if (kind == kDir && dot == std::string::npos) return characters(name) <= limits.directory;
  if (dot == std::string::npos) return characters(name) <= limits.base;
  const std::size_t base = characters(name.substr(0, dot));
  const std::size_t extension = characters(name.substr(dot + 1));
  return base <= limits.base && extension <= limits.extension && base + extension <= limits.file;
}

// Whether `written` is `becomes` with a number added, as the writers add one
// to resolve a clash: the base name (before the last dot) keeps a prefix of
// its own and ends in the digits, the extension stays.
bool isNumberedFrom(const std::string& becomes, const std::string& written) {
  const std::size_t dot = becomes.rfind('.');
  const std::size_t writtenDot = written.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : becomes.substr(dot);
  const std::string writtenExtension =
      writtenDot == std::string::npos ? "" : written.substr(writtenDot);
  if (extension != writtenExtension) return false;
  const std::string base = becomes.substr(0, becomes.size() - extension.size());
  const std::string writtenBase = written.substr(0, written.size() - writtenExtension.size());
  for (std::size_t keep = writtenBase.size();
       keep > 0 && writtenBase[keep - 1] >= '0' && writtenBase[keep - 1] <= '9';) {
    --keep;
    if (keep <= base.size() && base.compare(0, keep, writtenBase, 0, keep) == 0) return true;
  }
  return false;
}

// The names of the fixture that Windows trips on, in the formats whose names
// it shows, and what it trips on; `jolietToo` when Joliet and UDF record
// them as they are (their writers replace the others themselves).
struct WindowsTroubleCase {
  const char* name;
  const char* trouble;
  const char* character;
  bool jolietToo;
};

const WindowsTroubleCase kWindowsTroubles[] = {
    {"CON", "reserved_name", "", true},     {"aux.txt", "reserved_name", "", true},
    {"com1", "reserved_name", "", true},    {"trail. ", "trailing_space", "", true},
    {"end.", "trailing_dot", "", true},     {"x<y", "character", "<", true},
    {"what?.txt", "character", "?", false}, {"ctl\x01x", "character", "\x01", false},
    {"a*b", "character", "*", false},       {"a:b", "character", ":", false},
    {"a\\b", "character", "\\", false},     {"a?b", "character", "?", false},
};

// Holds the Windows findings of `format` against the table: each name of it
// has its one trouble where Windows shows the format's names, and no other
// name has one.
void checkWindowsNames(DiscFormat format, const std::vector<Entry>& entries,
                       const std::map<std::string, Verdict>& verdicts) {
  const bool shown = isJoliet(format) || format == DiscFormat::Udf;
  for (const Entry& e : entries) {
    std::string expected;
    for (const WindowsTroubleCase& t : kWindowsTroubles) {
      if (e.name == t.name && shown && t.jolietToo)
        expected = std::string(t.trouble) + " " + t.character;
    }
    std::string found;
    for (const Reported& f : verdicts.at(e.path).findings) {
      if (f.kind == FindingKind::WindowsName) found += f.trouble + " " + f.windowsCharacter;
    }
    EXPECT_EQ(found, expected) << "case: " << formatName(format) << " " << e.path
                               << ": Windows trouble";
  }
}

// Returns true when a directory above `entry` is left out by the writer, as
// a finding of it says, and takes the entry with it.
bool underLostDirectory(const Entry& entry, const std::map<std::string, const Entry*>& byPath,
                        const std::map<std::string, Verdict>& verdicts) {
  for (std::string up = entry.parent; !up.empty();) {
    if (verdicts.at(up).lost) return true;
    up = byPath.at(up)->parent;
  }
  return false;
}

// Returns the writer command the command names for the image of a run,
// after holding that it is `writer`'s and that the image is built (or not,
// as `builds` says); fails the current test and returns nothing otherwise.
std::optional<std::string> namedCommand(const writertest::CheckJsonRun& run, Writer writer,
                                        bool builds) {
  const JsonValue* image = run.tree->get("image");
  const JsonValue* command = image != nullptr ? image->get("command") : nullptr;
  const JsonValue* named = image != nullptr ? image->get("writer") : nullptr;
  const JsonValue* built = image != nullptr ? image->get("builds") : nullptr;
  if (command == nullptr || !command->asString() || named == nullptr || built == nullptr ||
      built->type != JsonValue::Type::Bool) {
    ADD_FAILURE() << "no \"image\" with \"command\", \"writer\" and \"builds\"";
    return std::nullopt;
  }
  EXPECT_EQ(named->asString(), std::string(writerName(writer))) << *command->asString();
  EXPECT_EQ(command->asString()->rfind(std::string(writerInvocation(writer)) + " ", 0), 0U)
      << *command->asString();
  EXPECT_EQ(built->boolean, builds) << *command->asString() << ": \"builds\"";
  return command->asString();
}

// Runs the command on the tree for `format` with `writer` named, builds the
// image with the writer command it names, and holds each entry's findings
// against what the writer recorded for it:
// - lost: not in the writer's tree (an entry missing there is lost itself,
//   or below a directory that is);
// - renamed: recorded as "becomes", not as it is;
// - mapped: recorded as "becomes", the name upper-cased;
// - clash: recorded as "becomes" with a number added, within the format's
//   rules, and a clash group's names all recorded, apart, at least one
//   numbered;
// - none of these (no finding, or a reader's only): recorded as it is; case
//   twins both, differing in case alone.
// Returns the consequences the command gave in this format.
std::set<Consequence> compareWithWriter(Writer writer, DiscFormat format, const fs::path& work,
                                        const std::string& tree,
                                        const std::vector<Entry>& entries) {
  std::set<Consequence> seen;
  const std::string label =
      std::string(formatName(format)) + " by " + std::string(writerName(writer));
  std::map<std::string, const Entry*> byPath;
  for (const Entry& e : entries)
    byPath[e.path] = &e;
  const std::optional<writertest::CheckJsonRun> run =
      runCheckJson({"--format", std::string(formatName(format)), "--writer",
                    std::string(writerName(writer)), "--media", "cd74"},
                   tree);
  if (!run) {
    ADD_FAILURE() << "case: " << label << ": no run of the command";
    return seen;
  }
  const std::optional<std::string> command = namedCommand(*run, writer, true);
  if (!command) return seen;
  const fs::path out = work / ("image-" + std::string(formatName(format)));
  fs::create_directory(out);
  std::string image;
  const e2e::RunResult built = writertest::runNamedCommand(*command, out.string(), image);
  if (built.status != 0 || image.empty()) {
    ADD_FAILURE() << "case: " << label << ": " << *command << ": status " << built.status << "\n"
                  << built.err;
    return seen;
  }
  const std::map<std::string, std::string> written = readBack(writer, format, image, work);
  if (written.empty()) {
    ADD_FAILURE() << "case: " << label << ": no names read back";
    return seen;
  }
  std::map<std::string, std::vector<Reported>> findings =
      readFindings(*run->tree, writer, format, byPath);

  std::map<std::string, Verdict> verdicts;
  for (const Entry& e : entries) {
    Verdict& v = verdicts[e.path];
    v.findings = std::move(findings[e.path]);
    const auto found = written.find(e.path);
    v.present = found != written.end();
    v.writerName = v.present ? found->second : std::string();
    for (const Reported& f : v.findings) {
      seen.insert(f.consequence);
      v.lost = v.lost || f.consequence == Consequence::Lost;
      if (!f.becomes) continue;
      const std::string becomes = asReadBack(format, e.kind, *f.becomes);
      if (v.nameConsequence && (*v.nameConsequence != f.consequence || v.becomes != becomes)) {
        ADD_FAILURE() << "case: " << label << " " << e.path
                      << ": findings that say different things of the name: " << v.becomes << " ("
                      << nameOf(*v.nameConsequence) << "), " << becomes << " ("
                      << nameOf(f.consequence) << ")";
      }
      v.nameConsequence = f.consequence;
      v.becomes = becomes;
    }
  }
  // The fixture is far too small to fill a CD: findings that call for
  // action alone decide.
  const bool action = seen.count(Consequence::Lost) + seen.count(Consequence::Clash) +
                          seen.count(Consequence::Renamed) >
                      0;
  EXPECT_EQ(run->status, action ? 1 : 0) << "case: " << label << " exit status";
  checkWindowsNames(format, entries, verdicts);

  // For each clash group (one directory, one "becomes"): the names the
  // writer gave its members.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> clashGroups;
  for (const Entry& e : entries) {
    const Verdict& v = verdicts[e.path];
    const std::string what =
        "case: " + label + " " + e.path + " (written as \"" + v.writerName + "\")";
    if (v.lost) {
      // genisoimage writes a UDF name past the limit with a length that
      // wraps around: the entry is there, its name unreadable.
      const bool unreadable = format == DiscFormat::Udf && v.writerName.empty();
      EXPECT_TRUE(!v.present || unreadable)
          << what << ": the command says the writer leaves it out";
      continue;
    }
    if (!v.present) {
      // A directory recorded empty is there, but not its "ID", by which
      // the test finds it: the command must say that file is lost.
      const auto id = verdicts.find(e.path + "/ID");
      const bool emptied = e.kind == kDir && id != verdicts.end() && id->second.lost;
      EXPECT_TRUE(underLostDirectory(e, byPath, verdicts) || emptied)
          << what << ": the writer left it out, the command says nothing of that";
      continue;
    }
    for (const Reported& f : v.findings) {
      if (f.kind != FindingKind::Clash) continue;
      const Entry& other = *byPath.at(f.otherPath);
      const Verdict& otherVerdict = verdicts.at(f.otherPath);
      if (f.consequence == Consequence::Reader) {
        // Case twins: both recorded as they are (held below for each).
        EXPECT_TRUE(lowerAscii(e.name) == lowerAscii(other.name) && e.name != other.name)
            << what << ": a reader's clash with " << other.name << " not in case alone";
      } else if (f.consequence == Consequence::Clash) {
        EXPECT_TRUE(otherVerdict.nameConsequence && otherVerdict.becomes == v.becomes)
            << what << ": clashes with " << other.name << ", which does not become \"" << v.becomes
            << "\" too";
      }
    }
    if (!v.nameConsequence) {
      if (v.writerName != e.name)
        ADD_FAILURE() << what << ": the writer changed it, the command says it is kept";
      continue;
    }
    if (*v.nameConsequence == Consequence::Reader) {
      EXPECT_EQ(v.writerName, v.becomes) << what << ": kept past the standard";
      continue;
    }
    EXPECT_TRUE(fitsFormat(writer, format, e.kind, v.becomes))
        << what << ": \"becomes\" " << v.becomes << " breaks the format's rules";
    switch (*v.nameConsequence) {
      case Consequence::Renamed:
        EXPECT_EQ(v.writerName, v.becomes) << what << ": renamed";
        EXPECT_NE(v.writerName, e.name) << what << ": renamed, but the writer kept it";
        break;
      case Consequence::Mapped:
        EXPECT_EQ(v.writerName, v.becomes) << what << ": mapped";
        EXPECT_EQ(v.writerName, asReadBack(format, e.kind, upperAscii(e.name)))
            << what << ": mapped is upper-cased alone";
        break;
      case Consequence::Clash:
        EXPECT_TRUE(v.writerName == v.becomes || isNumberedFrom(v.becomes, v.writerName))
            << what << ": in a clash, \"" << v.becomes << "\" with a number added";
        EXPECT_TRUE(fitsFormat(writer, format, e.kind, v.writerName))
            << what << ": the numbered name breaks the format's rules";
        clashGroups[{e.parent, v.becomes}].push_back(v.writerName);
        break;
      default:
        ADD_FAILURE() << what << ": a name finding of consequence " << nameOf(*v.nameConsequence);
    }
  }
  // The writer keeps every member of a clash group, each under a name of its
  // own, and numbers at least one: it keeps at most one as "becomes". A
  // writer that numbers none records every member as "becomes".
  for (auto& [group, names] : clashGroups) {
    const std::string what = "case: " + label + " clash group " + group.first + "/" + group.second;
    EXPECT_GE(names.size(), 2U) << what;
    if (!numbersClashes(writer, format)) {
      EXPECT_EQ(std::count(names.begin(), names.end(), group.second),
                static_cast<std::ptrdiff_t>(names.size()))
          << what << ": the writer recorded a member otherwise";
      continue;
    }
    EXPECT_LE(std::count(names.begin(), names.end(), group.second), 1)
        << what << ": the writer numbered none";
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end())
        << what << ": two members alike";
  }
  return seen;
}

std::string consequenceList(const std::set<Consequence>& consequences) {
  std::string out;
  for (Consequence c : consequences)
    out += std::string(out.empty() ? "" : ",") + nameOf(c);
  return out;
}

// Holds the consequences the command gave in a format against those the
// fixture is built to bring out there, so that each check of
// compareWithWriter has cases to hold.
void expectConsequences(DiscFormat format, const std::set<Consequence>& seen,
                        const std::set<Consequence>& expected) {
  EXPECT_EQ(consequenceList(seen), consequenceList(expected)) << "case: " << formatName(format);
}

constexpr Consequence kLost = Consequence::Lost;
constexpr Consequence kClash = Consequence::Clash;
constexpr Consequence kRenamed = Consequence::Renamed;
constexpr Consequence kMapped = Consequence::Mapped;
constexpr Consequence kReader = Consequence::Reader;

// What the fixture is built to bring out in a format with each writer, so
// that each check of compareWithWriter has cases to hold.
struct FormatCase {
  DiscFormat format;
  std::set<Consequence> byXorriso;
  std::set<Consequence> byGenisoimage;

  const std::set<Consequence>& expected(Writer writer) const {
    switch (writer) {
      case Writer::Xorriso:
        return byXorriso;
      case Writer::Genisoimage:
        return byGenisoimage;
    }
    return byXorriso;
  }
};

// xorriso records directories below level 8 where they are, so its ISO 9660
// levels lose nothing; its Joliet loses what is over its path limit.
// genisoimage's ISO 9660 identifiers are its own (a letter of two bytes is
// two underscores, directories of 31 kept, a file without a dot of 30 cut
// to 29, a leading dot replaced, its own numbers in a clash), and without
// Rock Ridge it records the directory at level 8 empty in every tree, its
// entries lost; in Joliet and UDF it records names it makes one alike.
// Rock Ridge holds every name of the fixture as it is.
//
// UDF, which only genisoimage writes: its UDF writer records a name in
// full and puts its length, compression id included, into the 8-bit length
// field of the file identifier descriptor (ECMA-167 4/14.4.4): a name at
// UDF's limit (254 8-bit or 127 16-bit characters, 255 bytes) is kept, one
// past it leaves a length that wrapped around, and a reader gets another
// name (and, trusting the length, loses its place in the directory). So the
// 8-bit and 16-bit name limits show. The path limit of 1023 bytes (OSTA UDF
// 2.1.5.3) does not: genisoimage records longer paths as they are, and is no
// witness for that rule. UDF maps no case.
const FormatCase kFormatCases[] = {
    {DiscFormat::Iso9660Level1,
     {kClash, kRenamed, kMapped, kReader},
     {kLost, kClash, kRenamed, kMapped, kReader}},
    {DiscFormat::Iso9660Level2,
     {kClash, kRenamed, kMapped, kReader},
     {kLost, kClash, kRenamed, kMapped, kReader}},
    {DiscFormat::Iso9660Level3,
     {kClash, kRenamed, kMapped, kReader},
     {kLost, kClash, kRenamed, kMapped, kReader}},
    {DiscFormat::Joliet, {kLost, kClash, kRenamed, kReader}, {kLost, kClash, kRenamed, kReader}},
    {DiscFormat::JolietLong, {kClash, kRenamed, kReader}, {kLost, kClash, kRenamed, kReader}},
    {DiscFormat::RockRidge, {}, {}},
    {DiscFormat::Udf, {}, {kLost, kClash, kRenamed, kReader}},
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << formatName(c.format);
}

using WriterParam = std::tuple<FormatCase, Writer>;

class WriterCompareTest : public ::testing::TestWithParam<WriterParam> {
 protected:
  void SetUp() override {
    format_ = std::get<0>(GetParam()).format;
    writer_ = std::get<1>(GetParam());
    const std::string name(writerName(writer_));
    if (findInPath(name).empty()) GTEST_SKIP() << name << " is not installed";
    if (format_ != kUdf && findInPath("xorriso").empty())
      GTEST_SKIP() << "xorriso, the reader, is not installed";
    fs::create_directory(tree());
    if (writer_ == Writer::Xorriso && format_ == kUdf) {
      // Naming it for UDF is the user's mistake.
      const e2e::RunResult got = e2e::runProgram(writertest::checkProgram(),
                                                 {"--format", "udf", "--writer", name, tree()});
      EXPECT_EQ(got.status, 64) << got.err;
      GTEST_SKIP() << name << " writes no UDF";
    }
  }
  std::string tree() const { return work_.path("tree"); }
  std::string label() const {
    return std::string(formatName(format_)) + " by " + std::string(writerName(writer_));
  }

  e2e::TempTree work_;
  DiscFormat format_ = DiscFormat::RockRidge;
  Writer writer_ = Writer::Xorriso;
};

TEST_P(WriterCompareTest, NamesAsTheWriterRecordsThem) {
  const std::vector<Entry> entries = buildFixture(tree(), writer_, format_);
  expectConsequences(format_, compareWithWriter(writer_, format_, work_.root(), tree(), entries),
                     std::get<0>(GetParam()).expected(writer_));
}

// Each case the writer refuses, in a tree of its own: the command says the
// image is not built, for the case's cause, with the culprits' findings
// saying the writer stops (their entry "lost"), and the command it names
// fails.
TEST_P(WriterCompareTest, RefusedAsTheWriterRefuses) {
  int number = 0;
  int refused = 0;
  for (const FixtureCase& fixtureCase : fixtureCases()) {
    const std::string caseDir = "C" + std::to_string(100 + number++);
    const CaseRefusal* refusal = fixtureCase.refusal(writer_, format_);
    if (refusal == nullptr) continue;
    ++refused;
    const std::string what = "case: " + label() + " " + caseDir;
    const e2e::TempTree own(work_.root());
    std::map<std::string, const Entry*> byPath;
    std::vector<Entry> entries;
    for (const auto& [kind, name] : fixtureCase.entries) {
      if (kind == kFile) {
        std::ofstream(fs::path(own.root()) / name) << "x";
      } else {
        fs::create_directory(fs::path(own.root()) / name);
      }
      entries.push_back({name, name, kind, ""});
    }
    for (const Entry& e : entries)
      byPath[e.path] = &e;
    const std::optional<writertest::CheckJsonRun> run =
        runCheckJson({"--format", std::string(formatName(format_)), "--writer",
                      std::string(writerName(writer_)), "--media", "cd74"},
                     own.root());
    ASSERT_TRUE(run) << what;
    EXPECT_EQ(run->status, 1) << what;
    const std::optional<std::string> command = namedCommand(*run, writer_, false);
    ASSERT_TRUE(command) << what;
    const JsonValue* causes = run->tree->get("image")->get("causes");
    ASSERT_TRUE(causes != nullptr && causes->type == JsonValue::Type::Array) << what;
    ASSERT_EQ(causes->items.size(), 1U) << what;
    const JsonValue& cause = causes->items[0];
    EXPECT_EQ(cause.get("cause") ? cause.get("cause")->asString() : std::nullopt,
              std::string(refusal->cause))
        << what;
    EXPECT_EQ(unsignedMember(cause, "entries"), refusal->culprits.size()) << what;
    std::vector<std::string> examples;
    if (const JsonValue* list = cause.get("examples")) {
      for (const JsonValue& example : list->items)
        examples.push_back(nameMember(example, "path").value_or(""));
    }
    std::vector<std::string> culprits = refusal->culprits;
    std::sort(culprits.begin(), culprits.end());
    EXPECT_EQ(examples, culprits) << what << ": the examples of the cause";
    const auto findings = readFindings(*run->tree, writer_, format_, byPath);
    for (const std::string& culprit : refusal->culprits) {
      bool found = false;
      const auto of = findings.find(culprit);
      for (const Reported& f : of != findings.end() ? of->second : std::vector<Reported>{}) {
        found = found || (f.kind == refusal->kind && f.consequence == kLost &&
                          (refusal->character == 0 || f.character == refusal->character));
      }
      EXPECT_TRUE(found) << what << ": " << culprit << " has no finding that the writer stops";
    }
    const e2e::TempTree out(work_.root());
    std::string image;
    const e2e::RunResult built = writertest::runNamedCommand(*command, out.root(), image);
    EXPECT_NE(built.status, 0) << what << ": " << *command << " built the image";
  }
  if (refused == 0)
    GTEST_SKIP() << "no case of the fixture stops " << writerName(writer_) << " in "
                 << formatName(format_);
}

// The command's size estimate of the fixture against the size of the image
// the command it names builds: within 1 % or 64 sectors, whichever is
// larger. The image size is also taken from -print-size, which the media
// tests rely on: it must be the size of the image written.
TEST_P(WriterCompareTest, SizeAsTheImage) {
  const std::vector<Entry> entries = buildFixture(tree(), writer_, format_);
  // The tree as the manual page counts it: each file's size in sectors,
  // rounded up, and every directory, the start included.
  std::uint64_t fileSectorsTotal = 0;
  std::uint64_t directories = 1;
  for (const Entry& e : entries) {
    if (e.kind == kDir) {
      ++directories;
    } else {
      fileSectorsTotal += (fs::file_size(fs::path(tree()) / e.path) + 2047) / 2048;
    }
  }
  const std::string what = "case: " + label();
  const std::optional<writertest::CheckJsonRun> run =
      runCheckJson({"--format", std::string(formatName(format_)), "--writer",
                    std::string(writerName(writer_)), "--media", "cd74"},
                   tree());
  ASSERT_TRUE(run) << what;
  EXPECT_EQ(unsignedMember(*run->tree, "file_sectors"), fileSectorsTotal) << what;
  EXPECT_EQ(unsignedMember(*run->tree, "directories"), directories) << what;
  const JsonValue* medium = writertest::onlyMedium(*run);
  ASSERT_NE(medium, nullptr) << what;
  const std::uint64_t estimate = unsignedMember(*medium, "needed_sectors");
  const std::optional<std::string> command = namedCommand(*run, writer_, true);
  ASSERT_TRUE(command) << what;
  std::string image;
  const e2e::RunResult built = writertest::runNamedCommand(*command, work_.root(), image);
  ASSERT_EQ(built.status, 0) << what << ": " << *command << "\n" << built.err;
  const std::uint64_t actual = fs::file_size(image) / kSectorSize;
  EXPECT_EQ(writertest::commandImageSectors(*command), actual) << what;
  const std::uint64_t tolerance = std::max<std::uint64_t>(64, actual / 100);
  const std::uint64_t difference = actual > estimate ? actual - estimate : estimate - actual;
  EXPECT_LE(difference, tolerance) << what << ": image " << actual << ", estimate " << estimate;
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterCompareTest,
                         ::testing::Combine(::testing::ValuesIn(kFormatCases),
                                            ::testing::ValuesIn(kAllWriters)),
                         [](const ::testing::TestParamInfo<WriterParam>& info) {
                           const std::string name =
                               std::string(formatName(std::get<0>(info.param).format)) + "_" +
                               std::string(writerName(std::get<1>(info.param)));
                           return writertest::testName(name.c_str());
                         });

// Symbolic links against the image each writer builds of them, as a link
// (without -f) and as what it leads to (-f), with Rock Ridge and without: a
// link has a "symbolic_link" finding in a format exactly where the writer
// does not record what it leads to there, "lost" where the writer leaves it
// out and "renamed" where an empty file stands for it; and a directory
// reached twice is recorded twice, under both paths, with as many entries
// below it as the command reports.
class SymlinkCompareTest : public ::testing::TestWithParam<Writer> {
 protected:
  void SetUp() override {
    writer_ = GetParam();
    const std::string name(writerName(writer_));
    if (findInPath(name).empty()) GTEST_SKIP() << name << " is not installed";
    // xorriso reads every image but UDF, genisoimage's too.
    xorriso_ = findInPath("xorriso");
    if (xorriso_.empty()) GTEST_SKIP() << "xorriso, the reader, is not installed";
    work_.dir("tree");
    work_.file("outside.txt", 100);  // outside the tree
    work_.dir("tree/real");
    for (int i = 1; i <= 50; ++i)
      work_.file("tree/real/f" + std::to_string(i) + ".txt", i);
    // Joliet cannot hold ':': a name the writer changes below the
    // directory reached twice, once under each path.
    work_.file("tree/real/bad:x", 7);
    work_.file("tree/file.txt", 3);
    for (const LinkCase& l : kLinks)
      work_.symlink(l.target, "tree/" + std::string(l.name));
  }
  std::string tree() const { return work_.path("tree"); }

  // One top-level link of the fixture: its name, the identifier both
  // writers give it at ISO 9660 level 1, its target, and the type letter of
  // what it leads to, 0 for nothing (nowhere, or a path too long for the
  // system to resolve).
  struct LinkCase {
    const char* name;
    const char* isoName;
    std::string target;
    char leadsTo;
  };
  static inline const LinkCase kLinks[] = {
      {"to-file", "TO_FILE", "file.txt", '-'},
      {"to-outside", "TO_OUTSI", "../outside.txt", '-'},
      {"link", "LINK", "real", 'd'},
      {"dangling", "DANGLING", "nowhere", 0},
      {"long-target", "LONG_TAR",
       [] {
         std::string target;
         for (int i = 0; i < 10; ++i)
           target += std::string(29, static_cast<char>('a' + i)) + "/";
         return target;
       }(),
       0},
  };

  // Builds the image of the tree with the writer under test and `options`,
  // into a file of its own named `label`, and returns its path.
  std::string buildImage(const std::vector<std::string>& options, const std::string& label) {
    const std::string image = work_.path(label + ".iso");
    std::vector<std::string> args;
    std::string program;
    const std::string invocation(writerInvocation(writer_));
    for (std::size_t at = 0; at < invocation.size();) {
      const std::size_t end = std::min(invocation.find(' ', at), invocation.size());
      if (program.empty()) {
        program = findInPath(invocation.substr(at, end - at));
      } else {
        args.push_back(invocation.substr(at, end - at));
      }
      at = end + 1;
    }
    args.insert(args.end(), {"-input-charset", "utf-8"});
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", image, tree()});
    const e2e::RunResult built = e2e::runProgram(program, args);
    EXPECT_EQ(built.status, 0) << writerName(writer_) << " " << label << "\n" << built.err;
    return image;
  }

  // Returns each path of the tree of `image` that xorriso reads as
  // `readFs`, with the type letter of its listing ('-', 'd', 'l').
  std::map<std::string, char> listTree(const std::string& image, const std::string& readFs) {
    const e2e::RunResult listed = e2e::runProgram(
        xorriso_, {"-read_fs", readFs, "-indev", image, "-find", "/", "-exec", "lsdl"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::map<std::string, char> paths;
    std::size_t at = 0;
    for (std::size_t end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = listed.out.substr(at, end - at);
      const std::size_t open = line.find(" '/");
      if (open == std::string::npos) continue;
      const std::size_t close = line.find('\'', open + 2);
      if (close == std::string::npos || close == open + 3) continue;  // the root
      paths[line.substr(open + 3, close - open - 3)] = line[0];
    }
    EXPECT_FALSE(paths.empty()) << listed.out;
    return paths;
  }

  // The UDF tree of `image` as listTree gives the others. The reader finds
  // files only: a directory is known by the files in it, which every
  // directory of this fixture has.
  static std::map<std::string, char> udfTree(const std::string& image) {
    std::vector<udf::ImageFile> files;
    std::string error;
    if (!udf::readUdfFiles(image, files, error)) ADD_FAILURE() << "reading UDF: " << error;
    std::map<std::string, char> paths;
    for (const udf::ImageFile& f : files) {
      if (f.directoryName.empty()) {
        paths[f.name] = '-';
      } else {
        paths[f.directoryName] = 'd';
        paths[f.directoryName + "/" + f.name] = '-';
      }
    }
    return paths;
  }

  // One finding of the command: its reason, the entry's type, and its
  // consequence.
  struct LinkFinding {
    std::string reason;
    std::string type;
    std::string consequence;
  };

  // The command's findings in `format`, by path, asked with Rock Ridge
  // beside it or not, as the image is built.
  std::map<std::string, std::vector<LinkFinding>> findingsOf(DiscFormat format, bool rockRidge,
                                                             bool followLinks) {
    std::string formats(formatName(format));
    if (rockRidge && format != DiscFormat::RockRidge) formats += ",rockridge";
    std::vector<std::string> args = {
        "--format", formats, "--writer", std::string(writerName(writer_)), "--media", "cd74"};
    if (followLinks) args.emplace_back("--follow-links");
    const std::optional<writertest::CheckJsonRun> run = runCheckJson(args, tree());
    std::map<std::string, std::vector<LinkFinding>> out;
    if (!run) return out;
    const JsonValue* findings = run->tree->get("findings");
    if (findings == nullptr) {
      ADD_FAILURE() << formats << ": no findings array";
      return out;
    }
    for (const JsonValue& f : findings->items) {
      const JsonValue* of = f.get("format");
      const JsonValue* path = f.get("path");
      const JsonValue* reason = f.get("reason");
      const JsonValue* type = f.get("type");
      const JsonValue* consequence = f.get("consequence");
      if (of == nullptr || path == nullptr || reason == nullptr || type == nullptr ||
          consequence == nullptr) {
        ADD_FAILURE() << formats << ": a finding without format, path, reason, type or consequence";
        continue;
      }
      if (of->asString() != formats.substr(0, formats.find(','))) continue;
      out[path->asString().value_or("")].push_back({reason->asString().value_or(""),
                                                    type->asString().value_or(""),
                                                    consequence->asString().value_or("")});
    }
    return out;
  }

  // Holds the command's findings on the links against the image, built
  // with Rock Ridge and without: where the writer recorded what a link
  // leads to, or the link itself (Rock Ridge), no finding says it is a
  // link; where it left the link out, one "symbolic_link" finding says it
  // is lost; where an empty file stands for it, one says it is renamed.
  void compareLinks(bool followLinks) {
    for (const bool rockRidge : {true, false}) {
      std::vector<std::string> options = {"-J"};
      if (rockRidge) {
        options.emplace_back("-R");
      } else if (writesRockRidgeUnlessTold(writer_)) {
        options.emplace_back("--norock");
      }
      if (writesUdf(writer_)) options.emplace_back("-udf");
      if (followLinks) options.emplace_back("-f");
      const std::string label = std::string(rockRidge ? "rock" : "norock") +
                                (followLinks ? "-follow" : "") + "-" +
                                std::string(writerName(writer_));
      const std::string image = buildImage(options, label);
      // The ISO 9660 levels differ only in the names they cut, which the
      // identifiers of kLinks do not reach; joliet-long only past 64.
      const std::map<std::string, char> iso = listTree(image, "ecma119");
      const std::map<std::string, char> joliet = listTree(image, "norock");
      const std::map<std::string, char> rock =
          rockRidge ? listTree(image, "any") : std::map<std::string, char>{};
      const std::map<std::string, char> udfNames =
          writesUdf(writer_) ? udfTree(image) : std::map<std::string, char>{};
      if (rockRidge) expectRockRidgeLinks(rock, followLinks);
      const std::pair<DiscFormat, const std::map<std::string, char>*> formats[] = {
          {DiscFormat::Iso9660Level1, &iso}, {DiscFormat::Iso9660Level2, &iso},
          {DiscFormat::Iso9660Level3, &iso}, {DiscFormat::Joliet, &joliet},
          {DiscFormat::JolietLong, &joliet}, {DiscFormat::RockRidge, &rock},
          {DiscFormat::Udf, &udfNames},
      };
      for (const auto& [format, recorded] : formats) {
        if (format == DiscFormat::RockRidge && !rockRidge) continue;
        if (format == DiscFormat::Udf && !writesUdf(writer_)) continue;
        const std::string what = "case: " + std::string(formatName(format)) + " by " + label;
        compareFormat(format, *recorded, findingsOf(format, rockRidge, followLinks), rockRidge,
                      followLinks, what);
      }
    }
  }

  // What the Rock Ridge tree makes of the links, as measured of the
  // writers: without -f each is a link; with it each that leads somewhere
  // is what it leads to, and one that leads nowhere stays a link with
  // xorriso and is left out by genisoimage. The comparison of the formats
  // rests on it.
  void expectRockRidgeLinks(const std::map<std::string, char>& rock, bool followLinks) const {
    for (const LinkCase& l : kLinks) {
      const auto at = rock.find(l.name);
      const char got = at != rock.end() ? at->second : 0;
      char expected = 'l';
      if (followLinks && l.leadsTo != 0) {
        expected = l.leadsTo;
      } else if (followLinks && writer_ == Writer::Genisoimage) {
        expected = 0;
      }
      EXPECT_EQ(got, expected) << writerName(writer_) << (followLinks ? " -f " : " ") << l.name
                               << " in Rock Ridge ('\\0' is none)";
    }
  }

  void compareFormat(DiscFormat format, const std::map<std::string, char>& recorded,
                     const std::map<std::string, std::vector<LinkFinding>>& findings,
                     bool rockRidge, bool followLinks, const std::string& what) const {
    std::set<std::string> linkNames;
    for (const LinkCase& l : kLinks) {
      linkNames.insert(l.name);
      const std::string about = what + " " + l.name;
      const auto at = recorded.find(isIso(format) ? l.isoName : l.name);
      const bool followed = followLinks && l.leadsTo != 0;
      // The consequence the one "symbolic_link" finding must have, or
      // nullptr when there must be none.
      const char* consequence = nullptr;
      if (at == recorded.end()) {
        // genisoimage without Rock Ridge leaves out a link to a directory
        // it has already entered ("Already cached directory seen"), here
        // whenever the listing gives "real" before "link". The command
        // does not foresee it and reports the directory under both paths,
        // so that case is not held here.
        if (followed && l.leadsTo == 'd' && !rockRidge && writer_ == Writer::Genisoimage) {
          EXPECT_EQ(recorded.count(isIso(format) ? "REAL" : "real"), 1U) << about;
          continue;
        }
        consequence = "lost";
      } else if (followed) {
        EXPECT_EQ(at->second, l.leadsTo) << about << ": recorded as what it leads to";
      } else if (at->second != 'l') {
        EXPECT_EQ(at->second, '-') << about << ": an empty file stands for the link";
        consequence = "renamed";
      }
      const auto found = findings.find(l.name);
      std::size_t asLink = 0;
      for (const LinkFinding& f :
           found != findings.end() ? found->second : std::vector<LinkFinding>{}) {
        if (f.reason != "symbolic_link") {
          // What else a name has (ISO 9660's renaming) is of the link while
          // the writer records one, else of what it leads to.
          EXPECT_EQ(f.type == "symlink", consequence != nullptr) << about << ": " << f.reason;
          continue;
        }
        ++asLink;
        EXPECT_EQ(f.type, "symlink") << about;
        EXPECT_STREQ(f.consequence.c_str(), consequence ? consequence : "(no finding)") << about;
      }
      EXPECT_EQ(asLink, consequence ? 1U : 0U) << about << ": \"symbolic_link\" findings";
    }
    // Nothing that is not a link is taken for one.
    for (const auto& [path, list] : findings) {
      for (const LinkFinding& f : list) {
        if (f.reason == "symbolic_link") {
          EXPECT_EQ(linkNames.count(path), 1U) << what << " " << path;
        }
      }
    }
  }

  e2e::TempTree work_;
  std::string xorriso_;
  Writer writer_ = Writer::Xorriso;
};

TEST_P(SymlinkCompareTest, LinksLeftOutOfEveryFormatButRockRidge) {
  compareLinks(false);
}

TEST_P(SymlinkCompareTest, FollowedLinksAsTheWriterFollowsThem) {
  compareLinks(true);
}

// With Rock Ridge: without it genisoimage leaves out a link to a directory
// it has entered before, in the order the system lists the tree, so only
// beside Rock Ridge do both writers record the directory under both paths.
TEST_P(SymlinkCompareTest, DirectoryReachedTwiceIsRecordedUnderBothPaths) {
  const std::optional<writertest::CheckJsonRun> run =
      runCheckJson({"--follow-links", "--format", "joliet,rockridge", "--writer",
                    std::string(writerName(writer_)), "--media", "cd74"},
                   tree());
  ASSERT_TRUE(run);
  const JsonValue* repeated = run->tree->get("repeated_directories");
  ASSERT_NE(repeated, nullptr);
  ASSERT_EQ(repeated->type, JsonValue::Type::Array);
  ASSERT_EQ(repeated->items.size(), 1U);
  const JsonValue& r = repeated->items[0];
  const std::optional<std::string> path = r.get("path") ? r.get("path")->asString() : std::nullopt;
  const std::optional<std::string> repeats =
      r.get("repeats") ? r.get("repeats")->asString() : std::nullopt;
  ASSERT_TRUE(path && repeats);
  // Which of the two is reached first is the walk's order; the pair is the
  // link and its directory.
  EXPECT_EQ(std::min(*path, *repeats) + " " + std::max(*path, *repeats), "link real");

  const std::string image = buildImage({"-J", "-R", "-f"}, "twice");
  const std::map<std::string, char> rock = listTree(image, "any");
  const std::map<std::string, char> joliet = listTree(image, "norock");
  std::size_t below = 0;
  for (const auto& [p, type] : rock)
    below += p.rfind(*path + "/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(unsignedMember(r, "entries"), below) << "entries the image holds below " << *path;
  EXPECT_EQ(below, 51U);
  for (const char* p : {"link", "real"}) {
    ASSERT_EQ(rock.count(p), 1U) << p;
    EXPECT_EQ(rock.at(p), 'd') << p;
    EXPECT_EQ(rock.count(std::string(p) + "/bad:x"), 1U) << p;
    EXPECT_EQ(joliet.count(std::string(p) + "/bad_x"), 1U) << p << ": Joliet's name for bad:x";
  }
  // The name Joliet changes has its finding under the path walked.
  const JsonValue* findings = run->tree->get("findings");
  ASSERT_NE(findings, nullptr);
  bool found = false;
  for (const JsonValue& f : findings->items) {
    found = found || (f.get("path") && f.get("path")->asString() == *repeats + "/bad:x");
  }
  EXPECT_TRUE(found) << *repeats << "/bad:x has no finding";
}

INSTANTIATE_TEST_SUITE_P(Writers, SymlinkCompareTest, ::testing::ValuesIn(kAllWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           return std::string(writerName(info.param));
                         });

}  // namespace
}  // namespace nmguard

int main(int argc, char** argv) {
  return writertest::runWriterTests(argc, argv);
}
