// The media a tree is measured against, and the sector they are counted in.
// Pure.
#ifndef NMGUARD_RULES_MEDIA_H_
#define NMGUARD_RULES_MEDIA_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace nmguard {

enum class Medium { Cd74, Cd80, Dvd5, Dvd9, Bd25, Bd50 };

inline constexpr Medium kAllMedia[] = {Medium::Cd74, Medium::Cd80, Medium::Dvd5,
                                       Medium::Dvd9, Medium::Bd25, Medium::Bd50};

inline constexpr std::uint64_t kSectorSize = 2048;

// Returns the medium's command-line name, e.g. "cd74".
std::string_view mediumName(Medium medium);

// Returns the medium whose command-line name is `name`, in any case of its
// letters, or nothing.
std::optional<Medium> parseMediumName(std::string_view name);

// Returns the medium's capacity in 2048-byte sectors.
std::uint64_t mediumSectors(Medium medium);

// Returns the sectors a file of `size` bytes takes: size / 2048 rounded up.
std::uint64_t fileSectors(std::uint64_t size);

}  // namespace nmguard

#endif  // NMGUARD_RULES_MEDIA_H_
