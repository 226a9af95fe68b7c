#include "image/image_plan.h"

#include <algorithm>
#include <utility>

#include "texts/path_separator.h"
#include "texts/shell_quote.h"

namespace nmguard {
namespace {

bool has(const std::vector<DiscFormat>& formats, DiscFormat f) {
  return std::find(formats.begin(), formats.end(), f) != formats.end();
}

// Returns `text` with each character a pattern reads as a wildcard made to
// stand for itself.
std::string escapedForPattern(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Returns the directory as the writers join paths below it: without the
// slashes at its end, but the root as "/".
std::string_view joinableDirectory(std::string_view directory) {
  while (directory.size() > 1 && directory.back() == '/')
    directory.remove_suffix(1);
  return directory;
}

}  // namespace

ImagePlan imagePlanFor(const std::vector<DiscFormat>& formats, std::optional<Writer> writer) {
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
  plan.writerNamed = writer.has_value();
  plan.writer = writer ? *writer : writerForFormats(formats);
  return plan;
}

bool ImagePlan::genisoimageLayout() const {
  switch (writer) {
    case Writer::Xorriso:
      return false;
    case Writer::Genisoimage:
      return true;
  }
  return false;
}

std::vector<std::string> writerArguments(const ImagePlan& plan, const ImageSource& source,
                                         std::string_view output) {
  std::vector<std::string> args;
  const std::string_view invocation = writerInvocation(plan.writer);
  for (std::size_t begin = 0; begin < invocation.size();) {
    const std::size_t end = std::min(invocation.find(' ', begin), invocation.size());
    args.emplace_back(invocation.substr(begin, end - begin));
    begin = end + 1;
  }
  // Names are read as UTF-8 whatever the locale of the shell that runs it,
  // as they were read here.
  args.insert(args.end(), {"-input-charset", "utf-8", "-iso-level",
                           std::string(1, static_cast<char>('0' + plan.iso.level))});
  if (plan.iso.joliet) args.emplace_back("-J");
  if (plan.iso.joliet && plan.jolietLong) args.emplace_back("-joliet-long");
  if (plan.iso.rockRidge) {
    args.emplace_back("-R");
  } else if (writesRockRidgeUnlessTold(plan.writer)) {
    args.emplace_back("--norock");
  }
  if (plan.udf) args.emplace_back("-udf");
  if (plan.allowLimitedSize) args.emplace_back("-allow-limited-size");
  if (plan.followLinks) args.emplace_back("-f");
  if (source.skipHidden) args.insert(args.end(), {"-m", ".*"});
  // A directory that starts with '-' would be read as an option.
  const std::string given = source.directory.empty() || source.directory[0] != '-'
                                ? source.directory
                                : "./" + source.directory;
  const std::string directory = escapedForPattern(joinableDirectory(given));
  for (const std::string& pattern : source.excludes) {
    args.emplace_back("-m");
    if (pattern.find('/') == std::string::npos) {
      args.push_back(pattern);
    } else {
      std::string path = directory;
      if (path != "/") path += '/';
      path += pattern;
      args.push_back(std::move(path));
    }
  }
  args.insert(args.end(), {"-o", std::string(output), given});
  return args;
}

std::string writerCommand(const ImagePlan& plan, const ImageSource& source,
                          std::string_view output) {
  std::string out;
  for (const std::string& arg : writerArguments(plan, source, output)) {
    if (!out.empty()) out += ' ';
    appendShellQuoted(out, arg);
  }
  return out;
}

std::string imageFileName(std::string_view directory) {
  directory = joinableDirectory(directory);
  if (!directory.empty() && directory.back() == kPathSeparator) directory.remove_suffix(1);
  const std::size_t slash = directory.find_last_of(std::string{'/', kPathSeparator});
  const std::string_view last =
      slash == std::string_view::npos ? directory : directory.substr(slash + 1);
  // A drive ("D:") names no file either.
  if (last.empty() || last == "." || last == ".." || last.find(':') != std::string_view::npos)
    return "image.iso";
  return std::string(last) + ".iso";
}

}  // namespace nmguard
