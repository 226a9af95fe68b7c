// The separator between a directory path and a name: '/' on POSIX, '\' on
// Windows. Its home is here, below both the walk that builds paths and the
// texts that write them. Defined in each platform's path_separator file.
#ifndef NMGUARD_TEXTS_PATH_SEPARATOR_H_
#define NMGUARD_TEXTS_PATH_SEPARATOR_H_

namespace nmguard {

extern const char kPathSeparator;

}  // namespace nmguard

#endif  // NMGUARD_TEXTS_PATH_SEPARATOR_H_
