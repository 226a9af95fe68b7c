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

enum class Writer { Xorriso, Genisoimage };  // declared in rules/disc_formats.h too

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

// Returns true when the writer makes its ISO 9660 identifiers byte by byte,
// as genisoimageIsoName says (a character of two bytes is two underscores,
// a file name without a dot is cut to 29 or 30); false for xorriso, which
// maps a name character by character.
bool mapsIsoNamesByByte(Writer writer);

// Returns true when the writer, cutting a Joliet file name to the longest
// it records, keeps its extension (xorriso); genisoimage cuts the end off.
bool jolietKeepsExtension(Writer writer);

// Returns true when the writer ends a Joliet name before its first
// character past U+FFFF (genisoimage, "e\U0001F600x" is "e"); xorriso
// records it as '_' and goes on.
bool jolietEndsBeforeWideCharacter(Writer writer);

// Returns true when the writer records DEL in a Joliet name as '_', as it
// does a control character: genisoimage does.
bool jolietReplacesDel(Writer writer);

// Returns how many leading bytes of two names of one directory the writer
// compares to refuse the image with a Joliet tree of `format` (joliet or
// joliet-long) when they are equal, or 0 when it refuses none: genisoimage
// compares the first 64 (103) bytes of the names as read, not their Joliet
// names ("have the same Joliet name": names of 32 'é' and 'x' or 'y' stop
// it though their Joliet names differ, "a*b" beside "a:b" does not);
// xorriso numbers names made one.
std::size_t jolietRefusalBytes(Writer writer, DiscFormat format);

// Returns true when the writer refuses the image for the names `a` and `b`
// of one directory in its Joliet tree of `format`: their first
// jolietRefusalBytes are equal (strncmp's view: a name shorter than that
// ends before the other's byte there).
bool refusesJolietNames(Writer writer, DiscFormat format, std::string_view a, std::string_view b);

// Returns true when the writer, without Rock Ridge (and without -D),
// records a directory at ISO 9660 level 8 (the root being 1) empty in
// every tree, ISO 9660, Joliet and UDF alike: genisoimage ("Directories
// too deep ... ignored"); xorriso records everything where it is.
bool emptiesDeepDirectories(Writer writer);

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

// Returns true when the writer, with Rock Ridge or without (`rockRidge`),
// records a FIFO, socket or device node in its tree of `format`:
// genisoimage in every tree, as an empty file; xorriso as it records a
// link, in the ISO 9660 tree beside Rock Ridge only. Rock Ridge records
// what it is, a device with its number. Where a writer records a link as an
// empty file, it records these too.
bool recordsSpecialFiles(Writer writer, DiscFormat format, bool rockRidge);

// Returns true when the writer never lets a directory record end on a
// sector's last byte, starting the next sector instead: genisoimage.
bool recordsEndBeforeSectorEnd(Writer writer);

// Returns true when the writer, with Joliet in the image, records UDF names
// as it records Joliet ones, cut to the same length: genisoimage does.
bool namesUdfAsJoliet(Writer writer);

// Returns true when the writer adds a number to one of two names of a
// directory that its Joliet tree makes one: xorriso does; genisoimage
// records both under the one name, where jolietRefusalBytes does not make
// it refuse the image.
bool numbersJolietNamesMadeOne(Writer writer);

// Returns true when the writer refuses the whole image for a name it
// records in Unicode (Joliet, UDF) that is not valid UTF-8: genisoimage
// does ("Unable to convert"), xorriso records such a byte as '_'.
bool refusesUndecodableNames(Writer writer);

// Returns true when the writer records DEL in an ISO 9660 identifier as it
// is, though it is no d-character: genisoimage does (and upper-cases the
// rest), xorriso replaces it with '_'.
bool keepsDelInIsoNames(Writer writer);

// Returns true when the writer stops at a character past U+FFFF that it
// meets while it compares two names to sort its Joliet tree: genisoimage
// does ("Incorrectly encoded string ... Aborting") when another name of the
// directory begins with what comes before the character and goes on past
// it; with nothing to compare there it ends the name before the character.
// xorriso replaces the character.
bool stopsAtComparedWideCharacter(Writer writer);

// Returns true when the writer, told to follow links (-f), with Rock Ridge
// or without (`rockRidge`), follows a link to a directory above it again
// and again: genisoimage with Rock Ridge goes down as far as the system
// resolves the path (about 40 levels, "Too many levels of symbolic links")
// and writes a tree that readers list without end, or with several such
// links does not finish; without Rock Ridge it leaves out a link to a
// directory it has entered ("Already cached directory seen"). xorriso
// records the directory once more and the link inside the copy as a link.
bool followsLinkLoops(Writer writer, bool rockRidge);

// Returns true when the writer, told to follow links (-f), records a link
// it cannot follow (one that leads nowhere, or round in circles) as a link:
// xorriso does; genisoimage leaves it out of every tree.
bool keepsUnfollowableLinks(Writer writer);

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
