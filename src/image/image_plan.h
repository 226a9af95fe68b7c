// Which image a size estimate describes for a set of selected disc formats,
// and the writer options that build that image, so that a user can hold
// the estimate against the writer's own -print-size.
//
// The image is the one that holds every selected format at once: the
// highest selected ISO 9660 level (level 1, the writers' default, when none
// is selected), a Joliet tree when joliet or joliet-long is selected (with
// the long names when joliet-long is), Rock Ridge entries only when
// rockridge is selected, UDF structures only when udf is. xorriso writes
// Rock Ridge unless told --norock, so the options say so either way;
// xorriso writes no UDF, so with udf the image is genisoimage's.
#ifndef NMGUARD_IMAGE_IMAGE_PLAN_H_
#define NMGUARD_IMAGE_IMAGE_PLAN_H_

#include <string>
#include <vector>

#include "image/iso_layout.h"
#include "rules/disc_formats.h"

namespace nmguard {

struct ImagePlan {
  IsoOptions iso;
  DiscFormat isoLevel = DiscFormat::Iso9660Level1;  // the format of iso.level
  bool jolietLong = false;                          // with iso.joliet: -joliet-long
  bool udf = false;
  bool followLinks = false;  // -f: what a symbolic link leads to is recorded
};

// Returns the image of `formats` as described above.
ImagePlan imagePlanFor(const std::vector<DiscFormat>& formats);

// Returns the writer and its options that build the image of `plan`, as a
// command line less the tree and the output: "xorriso -as mkisofs
// -iso-level 3 -J -joliet-long -R", or with UDF "genisoimage -iso-level 3
// -J -joliet-long -R -udf".
std::string writerCommand(const ImagePlan& plan);

}  // namespace nmguard

#endif  // NMGUARD_IMAGE_IMAGE_PLAN_H_
