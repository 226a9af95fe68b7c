// What the tests that hold nmguard-check against image writers share:
// running the built command with --json on a tree and reading its output
// with the strict reader, finding the writers, and the image size xorriso
// works out for a tree.
#ifndef NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_
#define NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_reader.h"

namespace writertest {

// The path of the nmguard-check under test, from --program=PATH.
std::string& checkProgram();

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

// Returns true when a file made large with ftruncate in `dir` takes no
// disk: then trees the size of a BD cost nothing.
bool keepsSparseFiles(const std::string& dir);

}  // namespace writertest

#endif  // NMGUARD_TESTS_FORMATS_WRITER_TOOLS_H_
