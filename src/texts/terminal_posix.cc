#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "texts/terminal.h"

namespace nmguard {
namespace {

// Owns a locale object from newlocale.
class LocaleHandle {
 public:
  explicit LocaleHandle(locale_t locale) : locale_(locale) {}
  ~LocaleHandle() {
    if (locale_ != locale_t{}) freelocale(locale_);
  }
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

}  // namespace

bool isTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

bool terminalTakesCursorControl(std::FILE* stream) {
  return isTerminal(stream) && terminalTypeTakesCursorControl(std::getenv("TERM"));
}

std::string terminalCodeset() {
  // The same answer as setlocale(LC_CTYPE, "") and nl_langinfo(CODESET)
  // (LC_ALL, then LC_CTYPE, then LANG), without switching the whole
  // program's locale: nothing else in it is meant to depend on the locale,
  // and this stays safe beside the walk's threads.
  const LocaleHandle locale(newlocale(LC_CTYPE_MASK, "", locale_t{}));
  // A locale the system does not have leaves the C locale, as setlocale
  // would.
  if (locale.get() == locale_t{}) return {};
  const char* codeset = nl_langinfo_l(CODESET, locale.get());
  return codeset != nullptr ? codeset : "";
}

std::size_t terminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace nmguard
