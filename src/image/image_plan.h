// Which image a size estimate describes, which writer builds it, and the
// whole command that builds it, so that a user can build the image whose
// names and size were predicted, or hold the estimate against the writer's
// own -print-size.
//
// The image is the one that holds every selected format at once: the
// highest selected ISO 9660 level (level 1, the writers' default, when none
// is selected), a Joliet tree when joliet or joliet-long is selected (with
// the long names when joliet-long is), Rock Ridge entries only when
// rockridge is selected, UDF structures only when udf is. The writer is the
// one the user names, else writerForFormats (rules/writers.h).
#ifndef NMGUARD_IMAGE_IMAGE_PLAN_H_
#define NMGUARD_IMAGE_IMAGE_PLAN_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/iso_layout.h"
#include "rules/disc_formats.h"
#include "rules/writers.h"

namespace nmguard {

struct ImagePlan {
  IsoOptions iso;
  DiscFormat isoLevel = DiscFormat::Iso9660Level1;  // the format of iso.level
  bool jolietLong = false;                          // with iso.joliet: -joliet-long
  bool udf = false;
  Writer writer = Writer::Xorriso;
  bool writerNamed = false;  // by the user, rather than by writerForFormats
  bool followLinks = false;  // -f: what a symbolic link leads to is recorded
  // -allow-limited-size: genisoimage records a file of 4 GiB or more whole
  // in UDF only; set once the walk found one in an image with UDF.
  bool allowLimitedSize = false;

  // Returns the format of the image's Joliet tree (joliet or joliet-long);
  // only meaningful with iso.joliet.
  DiscFormat jolietFormat() const {
    return jolietLong ? DiscFormat::JolietLong : DiscFormat::Joliet;
  }
  // Returns true when a file of 4 GiB or more is recorded whole in the
  // ISO 9660 tree (and the Joliet and Rock Ridge trees beside it).
  bool multiExtentFiles() const { return iso.level == 3 && writesMultiExtentFiles(writer); }
  // Returns true when the image's tree of `format` records a symbolic link
  // as an empty file under its name: beside Rock Ridge, as
  // recordsLinksAsEmptyFiles says.
  bool linksAsEmptyFiles(DiscFormat format) const {
    return iso.rockRidge && recordsLinks() && recordsLinksAsEmptyFiles(writer, format);
  }
  // Returns true when the image records the symbolic links listed as links:
  // all of them without -f; with it, those it cannot follow, where the
  // writer keeps them (keepsUnfollowableLinks).
  bool recordsLinks() const { return !followLinks || keepsUnfollowableLinks(writer); }
  // Returns the format whose names the image's tree of `format` records:
  // the Joliet tree's for UDF when the writer names UDF as Joliet
  // (namesUdfAsJoliet) and Joliet is in the image, else `format` itself.
  DiscFormat namingFormat(DiscFormat format) const {
    return format == DiscFormat::Udf && iso.joliet && namesUdfAsJoliet(writer) ? jolietFormat()
                                                                               : format;
  }
  // Returns true when the size is genisoimage's: its ISO 9660 part over
  // xorriso's layout (image/iso_layout.h), and its UDF structures if any
  // (image/udf_layout.h).
  bool genisoimageLayout() const;
};

// Returns the image of `formats` as described above, written by `writer`
// or, without one, by writerForFormats(formats). A writer that cannot hold
// one of the formats (xorriso and udf) is the caller's to refuse.
ImagePlan imagePlanFor(const std::vector<DiscFormat>& formats,
                       std::optional<Writer> writer = std::nullopt);

// What the walk left out of a tree, as the writer is to be told.
struct ImageSource {
  std::string directory;              // as the user gave it
  std::vector<std::string> excludes;  // patterns, as --exclude takes them, in order
  bool skipHidden = false;            // names that start with a dot
};

// Returns the writer's arguments that build the image of `plan` from
// `source` into `output`, one argument each, the program first:
// "xorriso", "-as", "mkisofs", "-input-charset", "utf-8", "-iso-level", "3",
// "-J", ..., "-o", output, directory. A directory that starts with '-' is
// given as "./" and the directory. An exclusion pattern without a slash is matched by the
// writers against every name, so it goes as it is; one with a slash is
// matched against the path as the writer reaches it, so it goes behind the
// directory as given.
std::vector<std::string> writerArguments(const ImagePlan& plan, const ImageSource& source,
                                         std::string_view output);

// Returns writerArguments joined by spaces, each quoted for a POSIX shell
// where it needs to be.
std::string writerCommand(const ImagePlan& plan, const ImageSource& source,
                          std::string_view output);

// Returns the name of the image file a command writes for the directory
// `directory` as given: its last component (after '/' or the platform's
// separator) with ".iso", or "image.iso" where that is no name (".", a
// drive, the root).
std::string imageFileName(std::string_view directory);

}  // namespace nmguard

#endif  // NMGUARD_IMAGE_IMAGE_PLAN_H_
