#include "TessaloomApp/workspace/LayoutSwipeComparison.h"

#include <algorithm>
#include <functional>

#include "TessaloomLayout/optimizer/SwipeEstimates.h"

namespace tessaloom::workspace {

ActivityWindowDescription ActivityWindowDescription::make(const activity::PhoneActivitySnapshot&,
                                                          const activity::PhoneActivitySnapshot::Source& source) {
  ActivityWindowDescription description;
  description.sourceID = source.id;
  for (const auto& record : source.records) {
    description.firstEvent = std::min(description.firstEvent.value_or(record.timestamp), record.timestamp);
    description.lastEvent = std::max(description.lastEvent.value_or(record.timestamp), record.timestamp);
  }
  return description;
}

LayoutSwipeComparison LayoutSwipeComparison::clear(State state) {
  LayoutSwipeComparison comparison;
  comparison.state = state;
  return comparison;
}

LayoutSwipeComparison LayoutSwipeComparison::make(const LayoutSwipeComparisonInput& input) {
  if (const auto* unavailable = std::get_if<LayoutSwipeComparisonInput::Unavailable>(&input.value)) {
    return unavailable->comparison;
  }
  const auto& ready = std::get<LayoutSwipeComparisonInput::Ready>(input.value);
  using optimizer::OrganizationOptimizer::comparableSwipeEstimates;
  constexpr auto policy = optimizer::OptimizationVisibilityPolicy::importedWorkingPages;

  // The Read layout against itself: its estimate over every transition it can route.
  const auto alone = comparableSwipeEstimates(ready.read, ready.read, ready.analysis.activity, policy);
  // An unchanged draft needs no second estimate.
  const auto paired = ready.current == ready.read
                          ? alone
                          : comparableSwipeEstimates(ready.read, ready.current, ready.analysis.activity, policy);

  LayoutSwipeComparison comparison = clear(State::ready);
  comparison.usesComparableSubset = paired.first == alone.first;
  if (comparison.usesComparableSubset || !paired.second.blockers.empty()) comparison.currentLayout = paired.second;
  comparison.readLayout = alone.first;
  comparison.currentBankItemCount = static_cast<int64_t>(ready.current.bank->size());
  comparison.excludedTransitionCount = alone.excludedTransitionCount;
  return comparison;
}

}  // namespace tessaloom::workspace

size_t std::hash<tessaloom::workspace::LayoutSwipeComparisonRenderKey>::operator()(
    const tessaloom::workspace::LayoutSwipeComparisonRenderKey& key) const noexcept {
  size_t seed = std::hash<std::string>()(key.sessionID);
  const auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(key.readID ? std::hash<tessaloom::crypto::Uuid>()(*key.readID) : 0);
  mix(std::hash<tessaloom::crypto::Uuid>()(key.activityID));
  mix(std::hash<uint64_t>()(key.revision));
  mix(static_cast<size_t>(key.loading) | (static_cast<size_t>(key.importing) << 1));
  return seed;
}
