/*
 * Places apps one cell each for the optimiser's tests and prints blockers so a failed check can be
 * read. PrintTo sits in the blocker's own namespace, where argument-dependent lookup finds it.
 */
#include "test-support/OptimizerEstimateFixtures.h"

namespace tessaloom::testing {

using namespace model;
using namespace editor;
using namespace optimizer;

std::vector<Placement> appsInReadingOrder(const std::vector<std::string>& appIDs, int64_t columns) {
  std::vector<Placement> placements;
  for (size_t i = 0; i < appIDs.size(); ++i) {
    const auto cell = static_cast<int64_t>(i);
    // On 4 columns the app at index 5 goes to column 1, row 1. `columns` must not be 0.
    placements.push_back(
        Placement{Item::app(appIDs[i]), CellRect{cell % columns, cell / columns, 1, 1}, PlacementOrigin::supplied});
  }
  return placements;
}

}  // namespace tessaloom::testing

namespace tessaloom::optimizer {

using namespace editor;

void PrintTo(const OptimizationBlocker& blocker, std::ostream* out) {
  *out << rawValue(blocker.kind);
  if (!blocker.pageID.empty()) *out << "(" << blocker.pageID << ")";
  if (blocker.kind != OptimizationBlocker::Kind::invalidLayout) return;
  *out << "[";
  for (size_t i = 0; i < blocker.issues.size(); ++i) {
    const LayoutIssue& issue = blocker.issues[i];
    *out << (i ? ", " : "") << caseName(issue.code);
    // The page is preferred, then the item, then the issue's own id.
    const std::string detail = !issue.page.empty() ? issue.page : issue.item ? issue.item->id : issue.id;
    if (!detail.empty()) *out << "(" << detail << ")";
  }
  *out << "]";
}

}  // namespace tessaloom::optimizer
