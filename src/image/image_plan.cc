#include "image/image_plan.h"

#include <algorithm>

namespace nmguard {
namespace {

bool has(const std::vector<DiscFormat>& formats, DiscFormat f) {
  return std::find(formats.begin(), formats.end(), f) != formats.end();
}

}  // namespace

ImagePlan imagePlanFor(const std::vector<DiscFormat>& formats) {
  ImagePlan plan;
  for (const DiscFormat level :
       {DiscFormat::Iso9660Level1, DiscFormat::Iso9660Level2, DiscFormat::Iso9660Level3}) {
    if (has(formats, level)) plan.isoLevel = level;
  }
  plan.iso.level = plan.isoLevel == DiscFormat::Iso9660Level3   ? 3
                   : plan.isoLevel == DiscFormat::Iso9660Level2 ? 2
                                                                : 1;
  plan.jolietLong = has(formats, DiscFormat::JolietLong);
  plan.iso.joliet = plan.jolietLong || has(formats, DiscFormat::Joliet);
  plan.iso.rockRidge = has(formats, DiscFormat::RockRidge);
  plan.udf = has(formats, DiscFormat::Udf);
  return plan;
}

std::string writerCommand(const ImagePlan& plan) {
  std::string out = plan.udf ? "genisoimage" : "xorriso -as mkisofs";
  out += " -iso-level ";
  out += static_cast<char>('0' + plan.iso.level);
  if (plan.iso.joliet) out += plan.jolietLong ? " -J -joliet-long" : " -J";
  // genisoimage writes Rock Ridge only when asked; xorriso unless told not to.
  if (plan.iso.rockRidge) {
    out += " -R";
  } else if (!plan.udf) {
    out += " --norock";
  }
  if (plan.udf) out += " -udf";
  if (plan.followLinks) out += " -f";
  return out;
}

}  // namespace nmguard
