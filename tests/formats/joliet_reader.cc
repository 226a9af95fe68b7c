/*
 * Loads a whole image into memory and scans its volume descriptors for the first one that carries
 * a Joliet escape sequence. The root directory record in that descriptor gives the position and
 * size where a recursive walk starts. The walk goes depth first and appends a copy of each file's
 * bytes to the caller's list. The first broken record stops everything, and files already appended
 * stay in the list.
 */
#include "joliet_reader.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>

namespace joliet {
namespace {

// ECMA-119 8.5 and 9.1; the escape sequences of Joliet's three levels.
constexpr std::size_t kSector = 2048;
constexpr std::size_t kFirstDescriptor = 16;
constexpr unsigned char kSupplementary = 2;
constexpr unsigned char kTerminator = 255;
constexpr std::size_t kRootRecord = 156;
constexpr unsigned kDirectoryFlag = 0x02;
constexpr int kMaxDepth = 64;

// Goes from the highest byte down, so 00 08 00 00 gives 0x800, which is 2048. The caller must make
// sure that four bytes exist at `at`.
std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;)
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The bytes 00 E9 come out as C3 A9, and 20 AC as E2 82 AC. An odd last byte is dropped.
std::string utf8OfUcs2(std::string_view be) {
  std::string out;
  for (std::size_t i = 0; i + 1 < be.size(); i += 2) {
    const unsigned c =
        static_cast<unsigned char>(be[i]) << 8 | static_cast<unsigned char>(be[i + 1]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool readDirectory(std::string_view image, std::uint32_t extent, std::uint32_t size,
                   const std::string& name, int depth, std::vector<udf::ImageFile>& files,
                   std::string& error) {
  // The sum is made in 64 bits, as a 32-bit extent times 2048 could wrap and pass the check. The
  // depth limit also ends a walk whose records lead back to a parent directory.
  if (depth > kMaxDepth || std::uint64_t{extent} * kSector + size > image.size()) {
    error = "a directory out of the image, or too deep: " + name;
    return false;
  }
  const std::string_view dir = image.substr(std::size_t{extent} * kSector, size);
  for (std::size_t at = 0; at < dir.size();) {
    const auto length = static_cast<unsigned char>(dir[at]);
    if (length == 0) {  // the rest of the sector is empty
      // Records do not cross sectors: a zero length at offset 2000 moves on to 2048.
      at = (at / kSector + 1) * kSector;
      continue;
    }
    // A record has 33 fixed bytes and at least one of identifier, so the fixed offsets read below
    // stay inside it.
    if (length < 34 || at + length > dir.size()) {
      error = "a broken directory record in " + name;
      return false;
    }
    const std::string_view record = dir.substr(at, length);
    at += length;
    const auto nameLength = static_cast<unsigned char>(record[32]);
    const std::string_view id = record.substr(33, nameLength);
    if (nameLength == 1 && (id[0] == '\0' || id[0] == '\1')) continue;  // . and ..
    const std::uint32_t start = le32(record, 2);
    const std::uint32_t bytes = le32(record, 10);
    const std::string entry = utf8OfUcs2(id);
    if ((static_cast<unsigned char>(record[25]) & kDirectoryFlag) != 0) {
      if (!readDirectory(image, start, bytes, entry, depth + 1, files, error)) return false;
      continue;
    }
    if (std::uint64_t{start} * kSector + bytes > image.size()) {
      error = "a file out of the image: " + entry;
      return false;
    }
    // `name` is only the directory holding the file, not its path: a file in A/B gets "B", one in
    // the root "".
    files.push_back({name, entry, std::string(image.substr(std::size_t{start} * kSector, bytes))});
  }
  return true;
}

}  // namespace

bool readJolietFiles(const std::string& path, std::vector<udf::ImageFile>& files,
                     std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only full sectors are looked at, which keeps the fixed offsets below in range. A file that
  // cannot be opened gives an empty image and ends in the error at the bottom.
  for (std::size_t s = kFirstDescriptor; (s + 1) * kSector <= image.size(); ++s) {
    const std::string_view d = std::string_view(image).substr(s * kSector, kSector);
    if (d.substr(1, 5) != "CD001") break;
    const auto type = static_cast<unsigned char>(d[0]);
    if (type == kTerminator) break;
    const std::string_view escape = d.substr(88, 3);
    if (type != kSupplementary || (escape != "%/@" && escape != "%/C" && escape != "%/E")) continue;
    const std::string_view root = d.substr(kRootRecord, 34);
    return readDirectory(image, le32(root, 2), le32(root, 10), "", 0, files, error);
  }
  error = "no Joliet volume descriptor";
  return false;
}

}  // namespace joliet
