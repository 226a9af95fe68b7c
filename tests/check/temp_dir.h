// A directory of the tests' own under TMPDIR (or /tmp), removed with all in
// it when the object goes; root() is empty when it could not be made.
#ifndef NMGUARD_TESTS_CHECK_TEMP_DIR_H_
#define NMGUARD_TESTS_CHECK_TEMP_DIR_H_

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace nmguard::testing_support {

class TempDir {
 public:
  // `prefix` names the directory, so that one left behind says whose it is.
  explicit TempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace nmguard::testing_support

#endif  // NMGUARD_TESTS_CHECK_TEMP_DIR_H_
