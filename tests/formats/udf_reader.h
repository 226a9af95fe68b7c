// Reads the files of the UDF file system of an image (as genisoimage -udf
// writes one: one partition, short allocation descriptors), without mounting
// it: for each file, the name recorded for it, the name recorded for its
// directory, and its contents.
#ifndef NMGUARD_TESTS_FORMATS_UDF_READER_H_
#define NMGUARD_TESTS_FORMATS_UDF_READER_H_

#include <string>
#include <vector>

namespace udf {

struct ImageFile {
  std::string directoryName;  // UTF-8; empty for the root
  std::string name;           // UTF-8; see readUdfFiles for names that cannot be read
  std::string contents;
};

// Reads every file below the root of the UDF file system in `image`. A name
// is decoded from OSTA CS0 (8-bit or 16-bit) into UTF-8 exactly as its
// recorded length gives it; a name whose length or compression cannot be
// decoded comes back empty. Returns false, with `error` set, when the image's
// UDF structures cannot be found.
bool readUdfFiles(const std::string& image, std::vector<ImageFile>& files, std::string& error);

}  // namespace udf

#endif  // NMGUARD_TESTS_FORMATS_UDF_READER_H_
