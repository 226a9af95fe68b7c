/*
 * Turns the advice worked out for a checked tree into the lines of plain text a person reads
 * first. appendAdviceLines drives it: it builds the verdict sentence clause by clause, then calls
 * appendNextLine for each suggested step and, unless nothing needs doing, appendTreeLine for each
 * tree of the image. The helpers share no state but the string they append to, so the order of
 * calls is the order of the text. What to advise is not decided here: the branches only pick
 * wording from the fields of Advice and ImageVerdict.
 */
#include "check/report/advice_text.h"

#include "check/report/wording.h"
#include "rules/media.h"
#include "rules/writers.h"
#include "texts/json.h"

namespace nmguard {
namespace {

// Appends "cd74, cd80 or dvd5".
void appendMediumList(std::string& out, const std::vector<Medium>& media) {
  for (std::size_t i = 0; i < media.size(); ++i) {
    // The separator goes before an item, so the last one is told by i + 1: of three media, i = 1
    // gets a comma and i = 2 gets " or ", while a single medium gets neither.
    if (i > 0) out += i + 1 == media.size() ? " or " : ", ";
    out += mediumName(media[i]);
  }
}

std::string_view readersOf(std::uint32_t formats) {
  switch (viewersOf(formats)) {
    case Viewers::LinuxMacos:
      return "what Linux and macOS show";
    case Viewers::Windows:
      return "what Windows shows";
    case Viewers::LinuxMacosWindows:
      return "what Linux, macOS and Windows show";
    case Viewers::Iso9660Alone:
      return "what a reader of ISO 9660 alone shows";
  }
  return "";
}

void appendCount(std::string& out, bool& first, std::uint64_t n, std::string_view what) {
  // A zero count leaves `first` alone, so the next count above zero still starts without a comma,
  // and the caller can tell from `first` that nothing was appended.
  if (n == 0) return;
  if (!first) out += ", ";
  first = false;
  appendJsonNumber(out, n);
  out += ' ';
  out += what;
}

void appendTreeLine(std::string& out, const TreeAdvice& t) {
  out += "  ";
  appendFormatList(out, t.formats);
  out += " (";
  out += readersOf(t.formats);
  out += "): ";
  bool first = true;
  const auto n = [&](Consequence c) { return t.counts[static_cast<std::size_t>(c)]; };
  appendCount(out, first, n(Consequence::Lost), "lost");
  appendCount(out, first, n(Consequence::Clash), "clash");
  appendCount(out, first, n(Consequence::Renamed), "renamed");
  appendCount(out, first, n(Consequence::Mapped), "upper-cased");
  const std::uint64_t reader = n(Consequence::Reader);
  // Unopenable entries are taken out of the reader count and reported in their own words, so 5
  // reader with 2 unopenable reads "3 reader, 2 Windows cannot open". The comparison comes first
  // because the counts are unsigned: 1 - 2 would wrap to a huge number.
  appendCount(out, first, reader > t.unopenable ? reader - t.unopenable : 0, "reader");
  appendCount(out, first, t.unopenable, "Windows cannot open");
  if (first) out += "every name as it is";
  out += '\n';
}

void appendNextLine(std::string& out, const CheckedTree& tree, const Advice& advice,
                    const ImageVerdict& verdict, NextStep step) {
  out += "Next: ";
  switch (step) {
    case NextStep::BuildInstead:
      out += "build it with ";
      if (verdict.instead) out += treeImageCommand(tree, *verdict.instead);
      break;
    case NextStep::Fix:
      out += "add --fix for the renames that keep every name (--apply carries them out)";
      break;
    case NextStep::FixStrict:
      out += "add --fix --strict for the renames that let Windows open every entry";
      break;
    case NextStep::FollowLinks:
      out += "add --follow-links to record what ";
      appendJsonNumber(out, advice.links);
      out += advice.links == 1 ? " symbolic link leads to" : " symbolic links lead to";
      out += ": outside Rock Ridge they are lost or empty files";
      break;
    case NextStep::WholeLargeFiles:
      appendJsonNumber(out, advice.largeFiles);
      out += advice.largeFiles == 1 ? " file of 4 GiB or more is" : " files of 4 GiB or more are";
      out += " whole in UDF alone: xorriso records ";
      out += advice.largeFiles == 1 ? "it" : "them";
      out += " whole in every tree at level 3 (--writer xorriso, without udf)";
      break;
    case NextStep::LargerMedium:
      // An empty `larger` turns this step into advice to split the tree, with the size that has to
      // come down.
      if (advice.larger) {
        out += "choose a larger medium: it fits ";
        out += mediumName(*advice.larger);
        out += " (--media ";
        out += mediumName(*advice.larger);
        out += ')';
      } else {
        out += "split the tree: no medium holds ";
        out += sizeText(advice.sectors);
      }
      break;
  }
  out += '\n';
}

}  // namespace

void appendAdviceLines(std::string& out, const CheckedTree& tree, const Advice& advice,
                       const ImageVerdict& verdict) {
  const ImagePlan& plan = tree.plan;
  out += "Verdict: ";
  if (advice.nothingToDo()) out += "nothing to fix: ";
  out += writerName(plan.writer);
  out += advice.builds ? " builds the image" : " does NOT build the image (see Image: below)";
  if (advice.fits) {
    out += ", it fits ";
    out += mediumName(*advice.fits);
    if (!advice.tooSmall.empty()) {
      out += " (not ";
      appendMediumList(out, advice.tooSmall);
      out += ')';
    }
  } else {
    out += ", of ";
    out += sizeText(advice.sectors);
    out += ", too large for ";
    appendMediumList(out, advice.tooSmall);
  }
  // The order of the tests matters: a nonzero mask names its formats, and the wording on the plain
  // tree is reached only when the mask is zero but action is still called for.
  if (advice.changedFormats != 0) {
    out += "; entries change in ";
    appendFormatList(out, advice.changedFormats);
  } else if (advice.callsForAction) {
    out += "; entries change only in the plain ISO 9660 tree";
  } else {
    out += ", every name is kept";
  }
  if (advice.unopenable > 0) {
    out += "; Windows cannot open ";
    appendJsonNumber(out, advice.unopenable);
    out += advice.unopenable == 1 ? " entry" : " entries";
  }
  if (advice.unreadDirectories > 0) {
    // What was not read may hold anything: the verdict is of the rest.
    out += "; of what was read alone: ";
    appendJsonNumber(out, advice.unreadDirectories);
    out += advice.unreadDirectories == 1 ? " directory could not be read"
                                         : " directories could not be read";
  }
  out += '\n';
  for (const NextStep step : advice.next)
    appendNextLine(out, tree, advice, verdict, step);
  // The next steps are already written here, so this return drops only the lines per tree.
  if (advice.nothingToDo()) return;
  for (const TreeAdvice& t : advice.trees)
    appendTreeLine(out, t);
}

}  // namespace nmguard
