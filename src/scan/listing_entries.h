// Helpers shared by the listing files of every platform, which fill a
// DirectoryListing from a plain sequence of entries.
#ifndef NMGUARD_SCAN_LISTING_ENTRIES_H_
#define NMGUARD_SCAN_LISTING_ENTRIES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/dir_listing.h"

namespace nmguard {

// How many entries a listing reads between two calls of its pause: entries
// that take the system long to follow (links through deep paths) make even a
// few hundred slow, so the pauses come that often.
inline constexpr std::size_t kEntriesPerPause = 256;

// Returns true for the names "." and "..", which no listing hands on.
inline bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Appends `name` with `size` to `group`, one of out.files and
// out.subdirectories. Returns nothing.
inline void addListingEntry(DirectoryListing& out, std::vector<DirectoryListing::Entry>& group,
                            std::string_view name, std::uint64_t size) {
  group.push_back({static_cast<std::uint32_t>(out.names.size()),
                   static_cast<std::uint32_t>(name.size()), size});
  out.names.append(name);
}

// Appends a symbolic link `name` with its target text `target` to
// out.symlinks. Returns nothing.
inline void addListingSymlink(DirectoryListing& out, std::string_view name,
                              std::string_view target) {
  const auto nameOffset = static_cast<std::uint32_t>(out.names.size());
  out.names.append(name);
  const auto targetOffset = static_cast<std::uint32_t>(out.names.size());
  out.names.append(target);
  out.symlinks.push_back({nameOffset, static_cast<std::uint32_t>(name.size()), targetOffset,
                          static_cast<std::uint32_t>(target.size())});
}

// Returns the first eight bytes of `name` as one big-endian number. Names
// hold no NUL byte, so padding short names with zeros keeps the byte order.
inline std::uint64_t sortPrefix(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key <<= 8;
    if (i < name.size()) key |= static_cast<unsigned char>(name[i]);
  }
  return key;
}

// Sorts `group` of `listing` (files, subdirectories or symbolic links) in
// ascending byte order of the names. Returns nothing.
template <typename Item>
void sortListingEntries(const DirectoryListing& listing, std::vector<Item>& group) {
  constexpr std::size_t kKeptSortEntries = 65536;
  // Sorting is a good part of the checking walk's own time, so each name's
  // first eight bytes are compared as one number, and only names that share
  // them are compared in full.
  struct Keyed {
    std::uint64_t prefix;
    Item entry;
  };
  thread_local std::vector<Keyed> keyed;  // reused by each listing thread
  keyed.clear();
  for (const Item& e : group)
    keyed.push_back({sortPrefix(listing.nameOf(e)), e});
  // char_traits<char> compares as unsigned char, which is the byte order;
  // for UTF-8 names that is code point order.
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return listing.nameOf(a.entry) < listing.nameOf(b.entry);
  });
  for (std::size_t i = 0; i < group.size(); ++i)
    group[i] = keyed[i].entry;
  // A directory of millions of names would otherwise keep its sort storage
  // for the whole walk.
  if (keyed.capacity() > kKeptSortEntries) std::vector<Keyed>().swap(keyed);
}

}  // namespace nmguard

#endif  // NMGUARD_SCAN_LISTING_ENTRIES_H_
