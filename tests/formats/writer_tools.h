// What the tests that hold nmguard-check against image writers share:
// running the built command with --json on a tree and reading its output
// with the strict reader, finding the writers, and the image size xorriso
// and genisoimage work out for a tree.
#ifndef NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_
#define NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "image/iso_layout.h"
#include "json_reader.h"
#include "rules/media.h"

namespace writertest {

// The path of the nmguard-check under test, from --program=PATH.
std::string& checkProgram();

// Runs the tests of a program that holds nmguard-check against the
// writers: GoogleTest's arguments, and --program=PATH for checkProgram.
int runWriterTests(int argc, char** argv);

// Returns `label` as a test's name: letters and digits kept, anything else
// an underscore.
std::string testName(const char* label);

// Returns the path of the program `name` found in PATH, or an empty string.
std::string findInPath(const std::string& name);

struct CheckJsonRun {
  int status = -1;
  testjson::JsonValue document;
  const testjson::JsonValue* tree = nullptr;  // the one tree's object
};

// Runs nmguard-check with `args`, "--json" and `tree`. Fails the current test
// (and returns nothing) unless the output is one valid JSON document with one
// complete tree, a "status" equal to the exit status, and no output on
// standard error.
std::optional<CheckJsonRun> runCheckJson(std::vector<std::string> args, const std::string& tree);

// Returns the member `key` of `object` as an unsigned integer, failing the
// current test when it is missing or not one.
std::uint64_t unsignedMember(const testjson::JsonValue& object, const char* key);

// Returns the one medium object of a run with one --media.
const testjson::JsonValue* onlyMedium(const CheckJsonRun& run);

// Returns the size in 2048-byte sectors of the image `xorriso -as mkisofs
// <options>` would build of `tree`, from -print-size: it lays out the image
// from the files' sizes alone, reading none of their data, so a tree of
// sparse files as large as a BD takes no longer than a small one. Fails the
// current test (and returns nothing) when xorriso fails or prints anything
// but the number.
std::optional<std::uint64_t> xorrisoImageSectors(const std::string& xorriso,
                                                 const std::vector<std::string>& options,
                                                 const std::string& tree);

// The same for `genisoimage <options> -print-size`: `options` name the
// image whole, -udf included when it is wanted. Fails the current test (and
// returns nothing) when genisoimage fails, refusing the tree, or prints
// anything but the number.
std::optional<std::uint64_t> genisoimageImageSectors(const std::string& genisoimage,
                                                     const std::vector<std::string>& options,
                                                     const std::string& tree);

// Returns true when a file made large with ftruncate in `dir` takes no
// disk: then trees the size of a BD cost nothing.
// Runs `command`, a command line for a POSIX shell that builds an image
// with "xorriso -as mkisofs" or "genisoimage", with -print-size put right
// after the program's own words, in a directory of its own (where the
// image would go). Returns the sectors it prints, or nothing after a
// failure reported to the test.
std::optional<std::uint64_t> commandImageSectors(const std::string& command);

// Runs `command` as it stands with /bin/sh in the directory `cwd` and
// returns its exit status (-1 when it could not be run).
int runCommandIn(const std::string& command, const std::string& cwd);

// Runs `command`, a writer's command line as nmguard-check names it, with
// /bin/sh in the directory `cwd`, and sets `image` to the path of the image
// its "-o" names there (empty when it names none).
e2e::RunResult runNamedCommand(const std::string& command, const std::string& cwd,
                               std::string& image);

bool keepsSparseFiles(const std::string& dir);

// The identifier xorriso records at `level` for the names the layout
// comparisons use: upper case, either at most 8 + 3 characters or no dot at
// all, unique within the first 8 characters, so that only the length limit
// applies (8 at level 1, 30 at levels 2 and 3). A file gets "." when it has
// no extension, and ";1".
std::string isoIdentifier(const std::string& name, bool isDirectory, int level);

// The Joliet identifier: at most 64 characters, UCS-2 big-endian.
std::string jolietIdentifier(const std::string& name);

// Reads the tree below `root` into the ISO layout model's description, with
// the identifiers above; fails the current test on an entry it cannot read.
bool describeTree(const std::string& root, int level, nmguard::IsoTree& tree);

}  // namespace writertest

#endif  // NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_
