// The two output forms of nmguard-check's report: the tables and findings
// for a terminal, and one JSON document. Called on one thread; the JSON
// findings are made into text on the threads it is given.
#ifndef NMGUARD_CHECK_REPORT_REPORT_H_
#define NMGUARD_CHECK_REPORT_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/engine/tree_check.h"
#include "check/mending/rename_plan.h"
#include "check/verdict/outcomes.h"
#include "check/verdict/verdict.h"
#include "rules/disc_formats.h"
#include "rules/media.h"
#include "texts/stream_output.h"

namespace nmguard {

// What the report shows, as the command line asked.
struct ReportOptions {
  std::vector<DiscFormat> formats;  // those the tree was checked for, in table order
  std::vector<Medium> media;        // in table order
  bool listAll = false;             // every finding on a line of its own, none grouped
  bool strict = false;              // every finding calls for action
};

// Appends the text report of one tree whose outcomes `summary` counts: its
// totals, the table of formats against consequences, the table per medium,
// then the findings that call for a decision, sorted by path, each entry
// once with the formats each line holds for; outcomes of one consequence
// and category past a few are grouped with their count and examples, and
// mapped ones only counted, unless options.listAll.
void writeTextReport(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                     const ImageVerdict& verdict, const ReportOptions& options);

// Appends the JSON object of one tree (see the manual page for the schema),
// its findings made into text on `threads` threads.
void writeJsonTree(CheckOutput& out, const CheckedTree& tree, const OutcomeSummary& summary,
                   const ImageVerdict& verdict, const ReportOptions& options, std::size_t threads);

// Appends the JSON object of one tree's rename plan (see the manual page
// for the schema): its steps in path order, the paths still too long after
// it and the entries no rename mends.
void writeJsonPlan(CheckOutput& out, const CheckedTree& tree, const RenamePlan& plan);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_REPORT_REPORT_H_
