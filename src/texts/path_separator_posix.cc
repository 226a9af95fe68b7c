#include "texts/path_separator.h"

namespace nmguard {

const char kPathSeparator = '/';

}  // namespace nmguard
