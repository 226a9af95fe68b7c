/*
 * Loads the whole image into memory and walks it by offsets: anchor, descriptor sequence, file
 * set, root directory, then the tree by recursion. Each structure must pass tagAt before its
 * fields are used, so a wrong tag, checksum or CRC counts as absent. A failure up to and including
 * the root directory's data ends the read with an error; below the root, an unreadable entry is
 * skipped and the result stays true. Files are appended to the caller's vector, which is not
 * cleared first.
 */
#include "udf_reader.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include "json_reader.h"

namespace udf {
namespace {

// Descriptor layouts and tag identifiers of ECMA-167 (3/7.2, 3/10, 4/14).
constexpr std::size_t kSector = 2048;
constexpr std::uint16_t kAnchorPointer = 2;
constexpr std::uint16_t kPartitionDescriptor = 5;
constexpr std::uint16_t kLogicalVolumeDescriptor = 6;
constexpr std::uint16_t kTerminatingDescriptor = 8;
constexpr std::uint16_t kFileSetDescriptor = 256;
constexpr std::uint16_t kFileIdentifier = 257;
constexpr std::uint16_t kFileEntry = 261;
constexpr std::size_t kFidFixedPart = 38;
constexpr unsigned kCharacteristicDirectory = 0x02;
constexpr unsigned kCharacteristicDeleted = 0x04;
constexpr unsigned kCharacteristicParent = 0x08;
constexpr int kMaxDepth = 64;

// The casts to unsigned char matter where char is signed: a byte such as 0xFF would otherwise
// extend its sign over the higher byte.
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
  return le16(b, at) | le16(b, at + 2) << 16;
}

std::uint16_t crcCcitt(std::string_view b) {
  std::uint32_t crc = 0;
  for (const char c : b) {
    crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  // Bits shifted past bit 15 stay in the 32-bit value but never reach the 0x8000 test again, so
  // dropping them once here is enough.
  return static_cast<std::uint16_t>(crc);
}

// True when a descriptor tag with identifier `id` starts at b[at], with its
// checksum and the CRC of the descriptor right.
bool tagAt(std::string_view b, std::size_t at, std::uint16_t id) {
  // The size test comes first so that no tag field is read past the end of the view.
  if (at + 16 > b.size() || le16(b, at) != id) return false;
  unsigned sum = 0;
  for (std::size_t k = 0; k < 16; ++k) {
    // Byte 4 holds the checksum itself, so it is left out of the sum.
    if (k != 4) sum += static_cast<unsigned char>(b[at + k]);
  }
  if ((sum & 0xFF) != static_cast<unsigned char>(b[at + 4])) return false;
  // The tag says how many bytes its CRC covers, which need not be the whole descriptor.
  const std::size_t crcLength = le16(b, at + 10);
  if (at + 16 + crcLength > b.size()) return false;
  return crcCcitt(b.substr(at + 16, crcLength)) == le16(b, at + 8);
}

// An OSTA CS0 identifier (OSTA UDF 2.1.1): a compression id, then 8-bit
// characters (U+0000 to U+00FF) or 16-bit big-endian UTF-16 units. Empty
// when it is not one of the two.
std::string decodeCs0(std::string_view id) {
  std::string out;
  if (id.empty()) return out;
  const auto compression = static_cast<unsigned char>(id[0]);
  id.remove_prefix(1);
  if (compression == 8) {
    for (const char c : id)
      testjson::appendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  if (compression != 16 || id.size() % 2 != 0) return {};
  for (std::size_t k = 0; k < id.size(); k += 2) {
    std::uint32_t unit =
        static_cast<unsigned char>(id[k]) << 8 | static_cast<unsigned char>(id[k + 1]);
    // A high surrogate is joined with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. The extra step of k skips the second unit.
    if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < id.size()) {
      const std::uint32_t low =
          static_cast<unsigned char>(id[k + 2]) << 8 | static_cast<unsigned char>(id[k + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        k += 2;
      }
    }
    // A surrogate still here has no partner and has no UTF-8 form, so the whole name is given up,
    // not just this unit.
    if (unit >= 0xD800 && unit <= 0xDFFF) return {};
    testjson::appendUtf8(out, unit);
  }
  return out;
}

class Reader {
 public:
  Reader(std::string_view image, std::vector<ImageFile>& files, std::string& error)
      : b_(image), files_(files), error_(error) {}

  bool read() {
    const std::size_t anchor = 256 * kSector;
    if (!tagAt(b_, anchor, kAnchorPointer)) return fail("no anchor volume descriptor pointer");
    const std::size_t sequenceLength = le32(b_, anchor + 16);
    const std::size_t sequence = le32(b_, anchor + 20);
    bool havePartition = false;
    bool haveVolume = false;
    std::uint32_t fileSet = 0;
    // The length is in bytes and the location in sectors: 32768 bytes are 16 sectors. If a
    // descriptor kind occurs twice before the terminator, the later one wins.
    for (std::size_t s = sequence; s < sequence + sequenceLength / kSector; ++s) {
      const std::size_t at = s * kSector;
      if (tagAt(b_, at, kTerminatingDescriptor)) break;
      if (tagAt(b_, at, kPartitionDescriptor)) {
        partitionStart_ = le32(b_, at + 188);
        havePartition = true;
      } else if (tagAt(b_, at, kLogicalVolumeDescriptor)) {
        fileSet = le32(b_, at + 252);  // logical volume contents use: a long_ad
        haveVolume = true;
      }
    }
    if (!havePartition || !haveVolume) return fail("no partition or logical volume descriptor");
    // Needs partitionStart_ from the loop above, as file set and file entry addresses count from
    // the partition's start.
    const std::size_t fsd = blockOffset(fileSet);
    if (!tagAt(b_, fsd, kFileSetDescriptor)) return fail("no file set descriptor");
    std::string root;
    if (!fileData(le32(b_, fsd + 404), root)) return fail("root directory not readable");
    directory(root, "", 0);
    return true;
  }

 private:
  bool fail(const char* what) {
    error_ = what;
    return false;
  }

  // With a partition starting at sector 257, block 10 is sector 267, byte 546816. The sum is
  // widened first so that it does not wrap at 32 bits where size_t is wider.
  std::size_t blockOffset(std::uint32_t block) const {
    return (static_cast<std::size_t>(partitionStart_) + block) * kSector;
  }

  // Reads the data of the file entry at logical block `block`: short or long
  // allocation descriptors, or data embedded in the entry.
  bool fileData(std::uint32_t block, std::string& out) {
    const std::size_t fe = blockOffset(block);
    if (!tagAt(b_, fe, kFileEntry) || fe + 176 > b_.size()) return false;
    const std::uint64_t length = le32(b_, fe + 56) | static_cast<std::uint64_t>(le32(b_, fe + 60))
                                                         << 32;
    const std::size_t eaLength = le32(b_, fe + 168);
    const std::size_t adLength = le32(b_, fe + 172);
    const std::size_t ads = fe + 176 + eaLength;
    if (ads + adLength > b_.size()) return false;
    const unsigned adType = le16(b_, fe + 34) & 7;
    out.clear();
    if (adType == 3) {
      out.assign(b_.substr(ads, adLength));
      return out.size() == length;
    }
    // Short descriptors take 8 bytes and long ones 16, but both begin with the length and then the
    // block, so one loop reads either.
    const std::size_t adSize = adType == 0 ? 8 : adType == 1 ? 16 : 0;
    if (adSize == 0) return false;
    for (std::size_t ad = ads; ad + adSize <= ads + adLength && out.size() < length; ad += adSize) {
      // The top two bits hold the extent's type, not its length.
      const std::size_t extent = le32(b_, ad) & 0x3FFFFFFF;
      const std::size_t at = blockOffset(le32(b_, ad + 4));
      if (at + extent > b_.size()) return false;
      out.append(b_.substr(at, extent));
    }
    if (out.size() < length) return false;
    // Extents may hold more than the file: a length of 3000 in an extent of 4096 bytes is cut to
    // 3000.
    out.resize(length);
    return true;
  }

  // Passes down only the directory's own name, not its path, so files in equally named directories
  // get the same directoryName.
  void directory(std::string_view data, const std::string& name, int depth) {
    if (depth > kMaxDepth) return;
    std::size_t at = 0;
    while (at + kFidFixedPart <= data.size()) {
      if (!tagAt(data, at, kFileIdentifier)) {
        // A descriptor whose identifier length does not match the bytes it
        // was written with puts the next one elsewhere: look for it on, so
        // that one broken entry costs only itself.
        at += 4;
        continue;
      }
      const unsigned characteristics = static_cast<unsigned char>(data[at + 18]);
      const std::size_t idLength = static_cast<unsigned char>(data[at + 19]);
      const std::uint32_t block = le32(data, at + 24);
      const std::size_t implementationUse = le16(data, at + 36);
      const std::size_t idAt = at + kFidFixedPart + implementationUse;
      // An identifier that runs past the directory's data gives an empty name, yet the entry is
      // still followed and its contents kept.
      const std::string childName =
          idAt + idLength <= data.size() ? decodeCs0(data.substr(idAt, idLength)) : std::string();
      // Descriptors are padded to 4 bytes: 38 + 0 + 9 = 47 moves on by 48. This must come before
      // the skips below, or a skipped entry would be read again forever.
      at += (kFidFixedPart + implementationUse + idLength + 3) & ~std::size_t{3};
      if ((characteristics & (kCharacteristicParent | kCharacteristicDeleted)) != 0) continue;
      // Keeps a directory loop from recursing and reads each file entry once: a second name for
      // the same block is not reported.
      if (!visited_.insert(block).second) continue;
      std::string contents;
      if (!fileData(block, contents)) continue;
      if ((characteristics & kCharacteristicDirectory) != 0) {
        directory(contents, childName, depth + 1);
      } else {
        files_.push_back({name, childName, std::move(contents)});
      }
    }
  }

  // A view of the bytes readUdfFiles holds, which must outlive the Reader.
  std::string_view b_;
  std::vector<ImageFile>& files_;
  std::string& error_;
  std::uint32_t partitionStart_ = 0;
  std::set<std::uint32_t> visited_;
};

}  // namespace

bool readUdfFiles(const std::string& image, std::vector<ImageFile>& files, std::string& error) {
  std::ifstream in(image, std::ios::binary);
  if (!in) {
    error = "cannot open " + image;
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Reader(bytes, files, error).read();
}

}  // namespace udf
