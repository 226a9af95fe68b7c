#include "texts/output.h"

namespace nmguard {

std::string renderText(TextId id, std::initializer_list<TextArg> args) {
  std::string out;
  appendFormatted(out, textOf(kBuildEdition, id), kBuildEncoding, args);
  return out;
}

void writeText(std::FILE* stream, TextId id, std::initializer_list<TextArg> args) {
  const std::string text = renderText(id, args);
  // Write errors are ignored on purpose: the program has nowhere to report them.
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
}

void writeUsage(std::FILE* stream) {
  const TextLines usage = usageOf(kBuildEdition);
  std::string line;
  for (std::size_t i = 0; i < usage.count; ++i) {
    line.clear();
    appendFormatted(line, usage.lines[i], kBuildEncoding, {});
    static_cast<void>(std::fwrite(line.data(), 1, line.size(), stream));
  }
}

void writeInvalidEntry(std::string_view directory, std::string_view name) {
  // Called once per failing name, possibly millions of times: one buffer for
  // the whole run, and one write per line, since stderr is unbuffered.
  static std::string line;
  line.clear();
  appendFormatted(line, textOf(kBuildEdition, TextId::MsgInvalidEntry), kBuildEncoding,
                  {bytesArg(directory), bytesArg(name)});
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stderr));
}

}  // namespace nmguard
