// The activity the optimiser consumes: launch weights per app and the observed moves
// from one app to the next.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tessaloom::activity {

// One observed move from one app to the next. `sequenceBreakBefore`: the move does not
// directly continue the previous one of its list.
struct AppTransitionWeight {
  std::string fromBundleIdentifier;
  std::string toBundleIdentifier;
  double weight = 0;
  bool sequenceBreakBefore = false;

  bool operator==(const AppTransitionWeight&) const = default;
};

struct OptimizationActivity {
  std::map<std::string, double> launchWeights;   // bundle identifier -> weight
  std::vector<AppTransitionWeight> transitions;  // in observed order

  bool operator==(const OptimizationActivity&) const = default;
};

}  // namespace tessaloom::activity
