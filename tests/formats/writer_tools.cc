/*
 * Tests use these helpers to run nmguard-check and the image writers as child programs and to turn
 * their output into values they can compare. Control starts in runWriterTests, which stores the
 * program's path in the string behind checkProgram; runCheckJson needs it set. The run it returns
 * holds the parsed document, which onlyMedium and unsignedMember then read. The sector helpers
 * obtain an image size from a writer's -print-size, while describeTree turns a directory on disk
 * into the layout model's input. The JSON, size and tree helpers report a failure to the current
 * test and also return an empty, null, false or UINT64_MAX result.
 */
#include "writer_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "fixture.h"

namespace writertest {

// Returns a mutable reference to one string shared by the whole process: runWriterTests assigns
// through it and runCheckJson reads it. It is empty until then.
std::string& checkProgram() {
  static std::string program;
  return program;
}

int runWriterTests(int argc, char** argv) {
  // GoogleTest removes the flags it recognizes from argv and lowers argc, so the loop below sees
  // what is left.
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The prefix is 10 characters long, so "--program=/b/x" stores "/b/x". The last such argument
    // wins, and others are ignored.
    if (arg.rfind("--program=", 0) == 0) checkProgram() = arg.substr(10);
  }
  return RUN_ALL_TESTS();
}

// Different labels can give one name: "BD-R" and "BD R" both become "BD_R". GoogleTest needs
// distinct names within a parameterized suite, so labels must differ in more than punctuation.
std::string testName(const char* label) {
  std::string name;
  for (const char* c = label; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The bound is inclusive so that an empty last element, as in "/bin:", is still tried. An empty
  // element means the current directory: "/a::/b" tries "/a", "." and "/b".
  while (start <= dirs.size()) {
    // Without a further colon, find gives npos, and min turns that into the end of the string.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Only a missing program, invalid JSON or a wrong "trees" shape returns nothing. The EXPECT checks
// on standard error, completeness and status mark the test failed but still hand back the run.
std::optional<CheckJsonRun> runCheckJson(std::vector<std::string> args, const std::string& tree) {
  if (checkProgram().empty()) {
    ADD_FAILURE() << "no nmguard-check to run: pass --program=PATH";
    return std::nullopt;
  }
  args.push_back("--json");
  args.push_back(tree);
  const e2e::RunResult got = e2e::runProgram(checkProgram(), args);
  EXPECT_EQ(got.err, "") << "nmguard-check wrote to standard error";
  std::string error;
  std::optional<testjson::JsonValue> doc = testjson::parseJson(got.out, error);
  if (!doc) {
    ADD_FAILURE() << "nmguard-check wrote no valid JSON: " << error << "\n"
                  << got.out.substr(0, 2000);
    return std::nullopt;
  }
  CheckJsonRun run;
  run.status = got.status;
  // The document moves into the run before any lookup, because the pointers taken below must point
  // into the run's own document.
  run.document = std::move(*doc);
  const testjson::JsonValue* trees = run.document.get("trees");
  if (trees == nullptr || trees->type != testjson::JsonValue::Type::Array ||
      trees->items.size() != 1 || trees->items[0].type != testjson::JsonValue::Type::Object) {
    ADD_FAILURE() << "no \"trees\" array of one tree object in:\n" << got.out.substr(0, 2000);
    return std::nullopt;
  }
  // This points inside run.document, so a copy of the run would still refer to the original's
  // document.
  run.tree = &trees->items[0];
  const testjson::JsonValue* complete = run.tree->get("complete");
  EXPECT_TRUE(complete != nullptr && complete->type == testjson::JsonValue::Type::Bool &&
              complete->boolean)
      << "the tree was not read completely";
  EXPECT_EQ(unsignedMember(run.document, "status"), static_cast<std::uint64_t>(got.status))
      << "\"status\" is not the exit status";
  return run;
}

std::uint64_t unsignedMember(const testjson::JsonValue& object, const char* key) {
  const testjson::JsonValue* v = object.get(key);
  const std::optional<std::uint64_t> n = v != nullptr ? v->asUnsigned() : std::nullopt;
  if (!n) {
    ADD_FAILURE() << "no unsigned integer member \"" << key << "\"";
    // The failure is already recorded; this value merely lets the caller carry on.
    return UINT64_MAX;
  }
  return *n;
}

// The result points into the run's document and must not outlive it. A null return needs a check
// before use.
const testjson::JsonValue* onlyMedium(const CheckJsonRun& run) {
  const testjson::JsonValue* media = run.tree->get("media");
  if (media == nullptr || media->items.size() != 1 ||
      media->items[0].type != testjson::JsonValue::Type::Object) {
    ADD_FAILURE() << "no \"media\" array of one medium";
    return nullptr;
  }
  return &media->items[0];
}

std::optional<std::uint64_t> xorrisoImageSectors(const std::string& xorriso,
                                                 const std::vector<std::string>& options,
                                                 const std::string& tree) {
  // The words "-as mkisofs" come first because xorriso reads what follows them as mkisofs options.
  std::vector<std::string> args = {"-as", "mkisofs", "-input-charset", "utf-8"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-print-size", tree});
  const e2e::RunResult got = e2e::runProgram(xorriso, args);
  std::string digits = got.out;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.pop_back();
  if (got.status != 0 || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << "xorriso -print-size: status " << got.status << ", output \"" << got.out
                  << "\"\n"
                  << got.err;
    return std::nullopt;
  }
  return std::stoull(digits);
}

namespace {

// Reads the one number a writer's -print-size writes to standard output.
std::optional<std::uint64_t> printedSectors(const char* writer, const e2e::RunResult& got) {
  // Trailing newlines and spaces are dropped, so "358400\n" gives 358400. Anything else besides
  // digits, empty output or a nonzero status is a failure.
  std::string digits = got.out;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
    digits.pop_back();
  if (got.status != 0 || digits.empty() ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << writer << " -print-size: status " << got.status << ", output \"" << got.out
                  << "\"\n"
                  << got.err;
    return std::nullopt;
  }
  return std::stoull(digits);
}

}  // namespace

std::optional<std::uint64_t> commandImageSectors(const std::string& command) {
  std::string withSize;
  // Each prefix ends in a space, so the program's words must match whole. "genisoimage -o a.iso a"
  // becomes "genisoimage -print-size -o a.iso a".
  for (const char* program : {"xorriso -as mkisofs ", "genisoimage "}) {
    const std::string p = program;
    if (command.compare(0, p.size(), p) == 0)
      withSize = p + "-print-size " + command.substr(p.size());
  }
  if (withSize.empty()) {
    ADD_FAILURE() << "not a writer's command: " << command;
    return std::nullopt;
  }
  e2e::TempTree work;
  const e2e::RunResult got =
      e2e::runProgram("/bin/sh", {"-c", "cd \"$1\" && " + withSize, "sh", work.root()});
  return printedSectors(command.c_str(), got);
}

int runCommandIn(const std::string& command, const std::string& cwd) {
  return e2e::runProgram("/bin/sh", {"-c", "cd \"$1\" && " + command, "sh", cwd}).status;
}

e2e::RunResult runNamedCommand(const std::string& command, const std::string& cwd,
                               std::string& image) {
  // The commands name their image without quotes: a file name of the
  // tree's directory name and ".iso".
  const std::size_t o = command.find(" -o ");
  image.clear();
  if (o != std::string::npos) {
    const std::size_t start = o + 4;
    // For "xorriso -as mkisofs -o disc.iso disc", " -o " is found at 19, the name starts at 23 and
    // ends before the space at 31. If no space follows, substr runs to the end of the command.
    image = cwd + "/" + command.substr(start, command.find(' ', start) - start);
  }
  return e2e::runProgram("/bin/sh", {"-c", "cd \"$1\" && " + command, "sh", cwd});
}

std::optional<std::uint64_t> genisoimageImageSectors(const std::string& genisoimage,
                                                     const std::vector<std::string>& options,
                                                     const std::string& tree) {
  // The names are read as UTF-8 whatever the test's locale, as the
  // program reads them; -quiet keeps the progress off standard error.
  std::vector<std::string> args = {"-quiet", "-input-charset", "utf-8"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-print-size", tree});
  return printedSectors("genisoimage", e2e::runProgram(genisoimage, args));
}

// Makes a 64 MiB file without writing data and calls the directory sparse when under 1 MiB is
// allocated; st_blocks counts 512-byte units. A file already named "probe" there is truncated and
// removed. Any failing call gives false.
bool keepsSparseFiles(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  const bool sparse = ftruncate(fd, std::int64_t{64} << 20) == 0 && fstat(fd, &st) == 0 &&
                      st.st_blocks * 512 < (std::int64_t{1} << 20);
  close(fd);
  unlink(probe.c_str());
  return sparse;
}

using nmguard::IsoEntry;
using nmguard::IsoEntryKind;
using nmguard::IsoTree;

// Splits at the first dot and shortens the base alone, before the suffix is added. At level 1 the
// file "longfilename" becomes "LONGFILE.;1" and a directory of that name "LONGFILE". A directory
// loses whatever follows a dot.
std::string isoIdentifier(const std::string& name, bool isDirectory, int level) {
  const std::size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  base = base.substr(0, level == 1 ? 8 : 30);
  std::string out = base;
  if (!isDirectory) out += "." + extension + ";1";
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Each byte becomes one 16-bit unit with a zero high byte, which fits ASCII names: "ab" gives the
// bytes 00 61 00 62.
std::string jolietIdentifier(const std::string& name) {
  std::string out;
  for (char c : name.substr(0, 64)) {
    out += '\0';
    out += c;
  }
  return out;
}

bool describeTree(const std::string& root, int level, IsoTree& tree) {
  tree.directories.clear();
  // Index 0 is the root, where the walk starts.
  tree.directories.emplace_back();
  // Walks depth first and passes directories by index, which stays right as the list grows, where
  // a reference might not. It is a std::function so that the lambda can call itself.
  std::function<bool(const std::string&, std::size_t)> walk = [&](const std::string& path,
                                                                  std::size_t index) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      ADD_FAILURE() << "cannot list " << path;
      return false;
    }
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    // The names are collected and the stream closed before descending, so deep trees do not hold
    // one open descriptor per level.
    closedir(dir);
    for (const std::string& name : names) {
      const std::string full = path + "/" + name;
      struct stat st {};
      // lstat describes a link itself, so the walk never follows a link to a directory and cannot
      // loop through one.
      if (lstat(full.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot read " << full;
        return false;
      }
      IsoEntry e;
      e.rockRidgeName = name;
      e.jolietName = jolietIdentifier(name);
      e.isoName = isoIdentifier(name, S_ISDIR(st.st_mode), level);
      if (S_ISDIR(st.st_mode)) {
        e.kind = IsoEntryKind::Directory;
        // The size before emplace_back is the index the new directory gets: 1 for the first one
        // found below the root.
        e.directory = tree.directories.size();
        tree.directories.emplace_back();
        tree.directories[index].entries.push_back(e);
        if (!walk(full, e.directory)) return false;
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        e.kind = IsoEntryKind::Symlink;
        std::string target(4096, '\0');
        const ssize_t n = readlink(full.c_str(), &target[0], target.size());
        if (n <= 0) {
          ADD_FAILURE() << "cannot read the link " << full;
          return false;
        }
        // readlink adds no terminating null and returns the length, so the buffer is cut to it.
        target.resize(static_cast<std::size_t>(n));
        e.linkTarget = target;
      } else {
        e.kind = IsoEntryKind::File;
        e.size = static_cast<std::uint64_t>(st.st_size);
        // Hard links to one file share an inode number and thus an identity; 0 marks a file with a
        // single name.
        e.identity = st.st_nlink > 1 ? static_cast<std::uint64_t>(st.st_ino) : 0;
      }
      tree.directories[index].entries.push_back(e);
    }
    return true;
  };
  return walk(root, 0);
}

}  // namespace writertest
