#include "rules/writers.h"

#include <algorithm>

namespace nmguard {

std::string_view writerName(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return "xorriso";
    case Writer::Genisoimage:
      return "genisoimage";
  }
  return {};
}

std::optional<Writer> parseWriterName(std::string_view name) {
  for (const Writer w : kAllWriters) {
    if (writerName(w) == name) return w;
  }
  return std::nullopt;
}

Writer writerForFormats(const std::vector<DiscFormat>& formats) {
  const bool udf = std::find(formats.begin(), formats.end(), DiscFormat::Udf) != formats.end();
  return udf ? Writer::Genisoimage : Writer::Xorriso;
}

std::string_view writerInvocation(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return "xorriso -as mkisofs";
    case Writer::Genisoimage:
      return "genisoimage";
  }
  return {};
}

bool writesUdf(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool writesRockRidgeUnlessTold(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return false;
}

std::uint64_t isoDirectoryNameLimit(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return 30;
    case Writer::Genisoimage:
      return 31;
  }
  return 31;
}

bool writerCutsDirectoryName(Writer writer, DiscFormat format, EntryKind kind,
                             std::size_t characters) {
  return isIsoLevel(format) && kind == EntryKind::DirectoryEntry &&
         characters > isoDirectoryNameLimit(writer) &&
         characters <= formatRule(format).maxDirectoryName;
}

bool mapsIsoNamesByByte(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool jolietKeepsExtension(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return true;
}

bool jolietEndsBeforeWideCharacter(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool jolietReplacesDel(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

std::size_t jolietRefusalBytes(Writer writer, DiscFormat format) {
  switch (writer) {
    case Writer::Xorriso:
      return 0;
    case Writer::Genisoimage:
      return formatRule(format).maxFileName;
  }
  return 0;
}

bool refusesJolietNames(Writer writer, DiscFormat format, std::string_view a, std::string_view b) {
  const std::size_t bytes = jolietRefusalBytes(writer, format);
  return bytes > 0 && a.size() >= bytes && b.size() >= bytes &&
         a.substr(0, bytes) == b.substr(0, bytes);
}

bool emptiesDeepDirectories(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool limitsJolietPath(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return false;
}

bool recordsLinksAsEmptyFiles(Writer writer, DiscFormat format) {
  switch (formatRule(format).scheme) {
    case NameScheme::DCharacters:
      return true;
    case NameScheme::Bytes:
      return false;
    case NameScheme::Ucs2:
    case NameScheme::Cs0:
      break;
  }
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool recordsSpecialFiles(Writer writer, DiscFormat format, bool rockRidge) {
  if (formatRule(format).scheme == NameScheme::Bytes) return true;
  switch (writer) {
    case Writer::Xorriso:
      return rockRidge && recordsLinksAsEmptyFiles(writer, format);
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool recordsEndBeforeSectorEnd(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool namesUdfAsJoliet(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool numbersJolietNamesMadeOne(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return true;
}

bool refusesUndecodableNames(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool keepsDelInIsoNames(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool stopsAtComparedWideCharacter(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

bool followsLinkLoops(Writer writer, bool rockRidge) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return rockRidge;
  }
  return false;
}

bool keepsUnfollowableLinks(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return true;
}

std::uint64_t largestOneExtentFile(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return kOneExtentBytes;
    case Writer::Genisoimage:
      return kOneExtentBytes - 1;
  }
  return kOneExtentBytes;
}

bool writesMultiExtentFiles(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return true;
    case Writer::Genisoimage:
      return false;
  }
  return false;
}

bool relocatesDeepDirectories(Writer writer) {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

}  // namespace nmguard
