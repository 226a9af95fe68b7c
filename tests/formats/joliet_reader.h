// Reads the files of the Joliet tree of an image without mounting it or
// handing it to another program: xorriso, reading an image, gives a name
// recorded twice in one directory a second name of its own, where the test
// must see what the writer recorded.
#ifndef NMGUARD_TESTS_FORMATS_JOLIET_READER_H_
#define NMGUARD_TESTS_FORMATS_JOLIET_READER_H_

#include <string>
#include <vector>

#include "udf_reader.h"

namespace joliet {

// Reads every file below the root of the Joliet tree of `image` (its
// supplementary volume descriptor with a UCS-2 escape sequence): each
// name decoded from UCS-2 big-endian into UTF-8 as recorded, a version
// ";1" included where there is one. Returns false, with `error` set, when
// the image has no Joliet tree or its records cannot be read.
bool readJolietFiles(const std::string& image, std::vector<udf::ImageFile>& files,
                     std::string& error);

}  // namespace joliet

#endif  // NMGUARD_TESTS_FORMATS_JOLIET_READER_H_
