/*
 * Adjusts and reads layouts for optimiser tests. Transitions take their bundles from bundleOf, so
 * they stop naming an app once setBundle has given it another bundle.
 */
#include "test-support/OptimizerFixtures.h"

#include <utility>

namespace tessaloom::testing {

using namespace model;
using namespace activity;

void setBundle(Layout& layout, const std::string& appID, std::optional<std::string> bundleIdentifier) {
  // An unknown `appID` changes no app.
  for (App& app : layout.apps.edit())
    if (app.id == appID) app.bundleIdentifier = bundleIdentifier;
}

std::string bundleOf(const std::string& appID) { return "com.example." + appID; }

AppTransitionWeight transition(const std::string& fromApp, const std::string& toApp, double weight,
                               bool sequenceBreakBefore) {
  return {bundleOf(fromApp), bundleOf(toApp), weight, sequenceBreakBefore};
}

std::vector<int64_t> nonHiddenPageIndices(const Layout& layout) {
  std::vector<int64_t> indices;
  // Indices are positions in the whole list: shown, hidden, shown gives 0 and 2.
  for (size_t i = 0; i < layout.pages.size(); ++i)
    if (!(*layout.pages)[i].isHidden()) indices.push_back(static_cast<int64_t>(i));
  return indices;
}

}  // namespace tessaloom::testing
