// Pages of apps for the optimiser's estimate, scoring and pre-check tests, and readable
// failure output for blockers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"

namespace tessaloom::testing {

// One 1 x 1 placement per app, in reading order from (0, 0) on a grid `columns` wide.
std::vector<model::Placement> appsInReadingOrder(const std::vector<std::string>& appIDs, int64_t columns = 4);

}  // namespace tessaloom::testing

namespace tessaloom::optimizer {

// "unresolvedGeometry(p2)", "invalidLayout[overlap(p1), bankNotEmpty]".
void PrintTo(const OptimizationBlocker& blocker, std::ostream* out);

}  // namespace tessaloom::optimizer
