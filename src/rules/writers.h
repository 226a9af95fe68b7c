// The two image writers whose images this program predicts, and every fact
// measured of them that the rules, the layout and the report depend on.
// Each fact is a function over the writers, so that a writer added to the
// enum shows (by -Wswitch) each thing it has to be measured for.
//
// Measured on Debian 12: xorriso 1.5.4 (libisofs 1.5.4) run as
// `xorriso -as mkisofs`, and genisoimage 1.1.11, both with the input
// charset UTF-8 (the locale's).
#ifndef NMGUARD_RULES_WRITERS_H_
#define NMGUARD_RULES_WRITERS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rules/disc_formats.h"

namespace nmguard {

enum class Writer { Xorriso, Genisoimage };

inline constexpr Writer kAllWriters[] = {Writer::Xorriso, Writer::Genisoimage};

// Returns the writer's name as the command line gives it: "xorriso",
// "genisoimage".
std::string_view writerName(Writer writer);

// Returns the writer whose name is exactly `name`, or nothing.
std::optional<Writer> parseWriterName(std::string_view name);

// Returns the writer that builds the image of `formats` when the user names
// none: genisoimage when udf is among them (xorriso writes no UDF), else
// xorriso, the one most systems ship.
Writer writerForFormats(const std::vector<DiscFormat>& formats);

// Returns the program and the arguments that make it read mkisofs's
// options: "xorriso -as mkisofs", "genisoimage".
std::string_view writerInvocation(Writer writer);

// Returns true when the writer can add UDF structures to its image.
bool writesUdf(Writer writer);

// Returns true when the writer records Rock Ridge unless told --norock
// (xorriso), false when only -R or -r asks for it (genisoimage).
bool writesRockRidgeUnlessTold(Writer writer);

// Returns the longest directory name the writer records at ISO 9660 level
// 2 or 3: xorriso cuts to 30 characters, one short of the standard;
// genisoimage keeps 31.
std::uint64_t isoDirectoryNameLimit(Writer writer);

// Returns true when the writer cuts the name of `characters` characters of
// an entry of `kind` in `format`, though the format lets it be: a
// directory's past isoDirectoryNameLimit at levels 2 and 3.
bool writerCutsDirectoryName(Writer writer, DiscFormat format, EntryKind kind,
                             std::size_t characters);

// Returns true when the writer leaves out of its Joliet tree (without
// -joliet-long) every entry whose Joliet path is longer than 240 bytes:
// xorriso does; genisoimage has no path limit.
bool limitsJolietPath(Writer writer);

// Returns true when the writer, asked for Rock Ridge, records a symbolic
// link as an empty file in its tree of `format`, under the link's name
// (which then takes part in clashes): both do in the ISO 9660 tree,
// genisoimage in Joliet and UDF too, where xorriso leaves links out.
// Rock Ridge records the link itself.
bool recordsLinksAsEmptyFiles(Writer writer, DiscFormat format);

// Returns true when the writer never lets a directory record end on a
// sector's last byte, starting the next sector instead: genisoimage.
bool recordsEndBeforeSectorEnd(Writer writer);

// What the writer does with two names of one directory that are equal in
// its Joliet tree once cut.
enum class JolietSameName {
  Numbered,      // xorriso records both, a number added to one
  RefusesImage,  // genisoimage stops: "Joliet tree sort failed"
};
JolietSameName jolietSameName(Writer writer);

// Returns true when the writer refuses the whole image for a name it
// records in Unicode (Joliet, UDF) that is not valid UTF-8: genisoimage
// does ("Unable to convert"), xorriso records such a byte as '_'.
bool refusesUndecodableNames(Writer writer);

// Returns the largest file the writer records in one extent: 4 GiB - 1
// bytes for xorriso, as the standard allows; genisoimage stops at a file
// of that size too ("larger than 4GiB-1"), so one byte less.
std::uint64_t largestOneExtentFile(Writer writer);

// Returns true when the writer records a file of 4 GiB or more at ISO 9660
// level 3 in several extents: xorriso does; genisoimage never does, and
// stops unless told -allow-limited-size, with which it records the whole
// file in UDF alone and a wrong size in the other trees.
bool writesMultiExtentFiles(Writer writer);

// Returns true when the writer moves a directory below the ISO 9660 depth
// limit to a relocation directory (with Rock Ridge; leaving it out without):
// genisoimage does; xorriso records it where it is, past the limit.
bool relocatesDeepDirectories(Writer writer);

}  // namespace nmguard

#endif  // NMGUARD_RULES_WRITERS_H_
