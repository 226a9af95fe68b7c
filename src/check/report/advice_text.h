// The lines a text report opens with: the verdict on the image, the steps
// that would help, and what each of the image's trees does to the entries.
#ifndef NMGUARD_CHECK_REPORT_ADVICE_TEXT_H_
#define NMGUARD_CHECK_REPORT_ADVICE_TEXT_H_

#include <string>

#include "check/engine/tree_check.h"
#include "check/verdict/advice.h"
#include "check/verdict/verdict.h"

namespace nmguard {

// Appends "Verdict: ..." (one line when there is nothing to do), a "Next:"
// line for each of advice.next, and a line for each of advice.trees.
void appendAdviceLines(std::string& out, const CheckedTree& tree, const Advice& advice,
                       const ImageVerdict& verdict);

}  // namespace nmguard

#endif  // NMGUARD_CHECK_REPORT_ADVICE_TEXT_H_
