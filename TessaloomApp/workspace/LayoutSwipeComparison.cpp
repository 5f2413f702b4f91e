/*
 * Compares the modelled swipe cost of the Read layout with that of the draft and words the
 * outcome. `make` runs the optimizer's estimates and fills a plain record; `swipeReduction`
 * decides whether the two costs may be subtracted, and the percentages, the change line and part
 * of `reasonText` build on its answer. The display state then decides whether a stored record
 * still fits the key being rendered. The functions share no state between calls.
 */
#include "TessaloomApp/workspace/LayoutSwipeComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "TessaloomLayout/optimizer/SwipeEstimates.h"

namespace tessaloom::workspace {

ActivityWindowDescription ActivityWindowDescription::make(const activity::PhoneActivitySnapshot&,
                                                          const activity::PhoneActivitySnapshot::Source& source) {
  ActivityWindowDescription description;
  description.sourceID = source.id;
  for (const auto& record : source.records) {
    // `value_or` lets the first record stand as its own minimum and maximum, so records may come
    // in any order: times 5, 3 and 9 give 3 and 9.
    description.firstEvent = std::min(description.firstEvent.value_or(record.timestamp), record.timestamp);
    description.lastEvent = std::max(description.lastEvent.value_or(record.timestamp), record.timestamp);
  }
  return description;
}

namespace {

using State = LayoutSwipeComparison::State;

bool blocked(const optimizer::LayoutSwipeEstimate& estimate) { return !estimate.blockers.empty(); }

std::optional<std::string> formattedCost(const std::optional<optimizer::LayoutSwipeEstimate>& estimate) {
  if (!estimate || !estimate->cost) return std::nullopt;
  return swipeCountText(*estimate->cost);
}

}  // namespace

std::string swipeCountText(double cost) {
  // The first call only measures: given a null buffer, snprintf returns the length without the
  // terminator, or a negative number on an error, which ends as an empty text. A cost of 1234.6
  // measures 4 and prints as 1235.
  const int length = std::snprintf(nullptr, 0, "%.0f", cost);
  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  // The size counts the terminator, which lands on the string's own closing null; with
  // `text.size()` alone the last digit would be cut off.
  std::snprintf(text.data(), text.size() + 1, "%.0f", cost);
  return text;
}

LayoutSwipeComparison LayoutSwipeComparison::clear(State state) {
  LayoutSwipeComparison comparison;
  comparison.state = state;
  return comparison;
}

LayoutSwipeComparison LayoutSwipeComparison::loading() { return clear(State::loading); }

LayoutSwipeComparison LayoutSwipeComparison::make(const LayoutSwipeComparisonInput& input,
                                                  std::stop_token cancellation) {
  if (const auto* unavailable = std::get_if<LayoutSwipeComparisonInput::Unavailable>(&input.value)) {
    return unavailable->comparison;
  }
  const auto& ready = std::get<LayoutSwipeComparisonInput::Ready>(input.value);
  using optimizer::OrganizationOptimizer::comparableSwipeEstimates;
  constexpr auto policy = optimizer::OptimizationVisibilityPolicy::importedWorkingPages;
  const auto& activity = ready.analysis.activity;

  // The Read layout against itself: its estimate over every transition it can route.
  const auto alone = comparableSwipeEstimates(ready.read, ready.read, activity, policy, cancellation);
  // Checked after each estimate, because a stop ends the optimizer's work early and figures cut
  // short must not be compared or kept.
  if (cancellation.stop_requested()) return loading();
  // An unchanged draft needs no second estimate.
  const auto paired = ready.current == ready.read
                          ? alone
                          : comparableSwipeEstimates(ready.read, ready.current, activity, policy, cancellation);
  if (cancellation.stop_requested()) return loading();

  LayoutSwipeComparison comparison = clear(State::ready);
  // `paired.first` is the Read layout's estimate over the transitions it shares with the draft. If
  // the Read layout maps 120 transitions alone but 110 beside the draft, the two estimates differ
  // and the flag stays false.
  comparison.usesComparableSubset = paired.first == alone.first;
  // A blocked draft estimate is kept even without the shared subset, so that `reasonText` can ask
  // for the issues to be resolved instead of blaming the coverage. `swipeReduction` still refuses
  // it.
  if (comparison.usesComparableSubset || blocked(paired.second)) comparison.currentLayout = paired.second;
  comparison.readLayout = alone.first;
  comparison.currentBankItemCount = static_cast<int64_t>(ready.current.bank->size());
  comparison.excludedTransitionCount = alone.excludedTransitionCount;
  return comparison;
}

std::optional<double> LayoutSwipeComparison::swipeReduction() const {
  if (state != State::ready || !readLayout || !currentLayout) return std::nullopt;
  if (blocked(*readLayout) || blocked(*currentLayout)) return std::nullopt;
  // A record from `make` with the flag off has already returned above, its current estimate being
  // absent or blocked. For a record filled in elsewhere, the costs count as comparable only if
  // neither side left anything out.
  if (!usesComparableSubset) {
    for (const optimizer::LayoutSwipeEstimate* estimate : {&*readLayout, &*currentLayout}) {
      if (estimate->bankItemCount > 0 || estimate->diagnostics.excludedTransitionCount > 0) return std::nullopt;
    }
  }
  if (!readLayout->cost || !currentLayout->cost) return std::nullopt;
  const double reduction = *readLayout->cost - *currentLayout->cost;
  // Two infinite costs subtract to NaN and a single one to an infinity; neither may reach a
  // percentage.
  if (!std::isfinite(reduction)) return std::nullopt;
  return reduction;
}

std::optional<double> LayoutSwipeComparison::percentChange() const {
  const std::optional<double> reduction = swipeReduction();
  if (!reduction || !(*readLayout->cost > 0)) return std::nullopt;
  // A Read cost of 200 against 150 gives a reduction of 50, which is 25 percent. Dividing by a
  // tiny Read cost can still overflow, hence the check that follows.
  const double percent = *reduction / *readLayout->cost * 100;
  if (!std::isfinite(percent)) return std::nullopt;
  return percent;
}

std::optional<double> LayoutSwipeComparison::signedPercentChange() const {
  if (!swipeReduction()) return std::nullopt;
  const double read = *readLayout->cost;
  const double current = *currentLayout->cost;
  if (!std::isfinite(read) || !std::isfinite(current) || read < 0 || current < 0) return std::nullopt;
  // Has to come before `percentChange`, which refuses a Read cost of 0 and would turn an unchanged
  // zero into an unavailable figure.
  if (read == 0) return current == 0 ? std::optional<double>(0) : std::nullopt;
  const std::optional<double> percent = percentChange();
  if (!percent) return std::nullopt;
  // The sign flips here: a saving is positive in the calculation but negative on display, so 200
  // against 150 becomes -25.
  return -*percent;
}

std::string LayoutSwipeComparison::excludedTransitionsText() const {
  if (excludedTransitionCount < 1) return {};
  return " " + std::to_string(excludedTransitionCount) +
         (excludedTransitionCount == 1 ? " transition" : " transitions") + " without a shared known route excluded.";
}

std::string LayoutSwipeComparison::reasonText() const {
  switch (state) {
    case State::missingLayout: return "Read your Home Screen to compare.";
    case State::missingActivity: return "Sync phone data to estimate page swipes.";
    case State::loading: return "Updating estimates\u2026";
    case State::ready: break;
  }
  // The order of these tests matters: the later ones dereference both estimates, which the first
  // two have shown to be present.
  if (!readLayout) return "Both layouts need usable phone activity.";
  if (!currentLayout) {
    if (currentBankItemCount >= 1) return "Place App Bank items on a page to estimate the current layout.";
    return "Activity coverage differs; a comparable estimate is unavailable.";
  }
  if (blocked(*readLayout) || blocked(*currentLayout)) return "Resolve layout or activity issues before comparing.";

  std::string tail = excludedTransitionsText();
  if (readLayout->bankItemCount > 0 || currentLayout->bankItemCount > 0)
    tail += " App Bank items have no page and are not scored.";
  if (!readLayout->cost || !currentLayout->cost)
    return "No common transitions have a known Home Screen route in both layouts." + tail;
  if (!swipeReduction()) return "Activity coverage differs; a comparable estimate is unavailable.";
  return std::to_string(readLayout->diagnostics.mappedTransitionCount) +
         " transitions with known routes compared equally." + tail;
}

SwipeChangeSummary LayoutSwipeComparison::changeSummary() const {
  const std::optional<double> change = signedPercentChange();
  const std::optional<std::string> read = formattedCost(readLayout);
  const std::optional<std::string> current = formattedCost(currentLayout);
  // Costs are compared as printed: 100.2 and 100.4 both print 100 and count as equal. If just one
  // side has a cost, the counts differ.
  const bool countsDiffer = read && current ? *read != *current : read.has_value() != current.has_value();
  return SwipeChangeSummary::make(change, !change, state == State::loading, countsDiffer);
}

SwipeChangeSummary SwipeChangeSummary::make(std::optional<double> change, bool unavailable, bool loading,
                                            bool countsDiffer) {
  SwipeChangeSummary summary;
  if (unavailable || !change || !std::isfinite(*change)) {
    summary.text = "\u2014";
    summary.tone = SwipeChangeTone::unavailable;
    summary.accessibilityLabel =
        loading ? "Updating estimated page swipe change" : "Percentage change in estimated page swipes unavailable";
    return summary;
  }
  const double rounded = std::round(*change);  // halves away from zero
  // Taken from the unrounded change, so that a change of -0.3, which rounds to 0, can still be
  // called fewer.
  const std::string word = *change < 0 ? "fewer" : "more";
  // A change of -12.5 rounds to -13 and reads as 13% fewer. Costs of 1000 and 997 change by -0.3
  // percent and print differently, so they take the next branch.
  if (rounded != 0) {
    summary.text = swipeCountText(std::fabs(rounded)) + "% " + word + " estimated swipes";
    summary.tone = rounded < 0 ? SwipeChangeTone::fewer : SwipeChangeTone::more;
  } else if (countsDiffer) {
    summary.text = "Under 1% " + word + " estimated swipes";
    summary.tone = SwipeChangeTone::neutral;
  } else {
    summary.text = "No change in estimated swipes";
    summary.tone = SwipeChangeTone::neutral;
  }
  summary.accessibilityLabel = summary.text + " from initial read";
  return summary;
}

LayoutSwipeComparison LayoutSwipeComparisonDisplayState::comparisonFor(
    const LayoutSwipeComparisonRenderKey& shown) const {
  if (!key || !comparison) return LayoutSwipeComparison::loading();
  if (*key == shown) return *comparison;
  const bool sameSources =
      key->sessionID == shown.sessionID && key->readID == shown.readID && key->activityID == shown.activityID;
  // With the ids equal and all four flags false, the revision is the one field left to differ. A
  // field added to the key has to be weighed here too.
  const bool settled = !key->loading && !key->importing && !shown.loading && !shown.importing;
  if (sameSources && settled) return *comparison;
  return LayoutSwipeComparison::loading();
}

}  // namespace tessaloom::workspace

size_t std::hash<tessaloom::workspace::LayoutSwipeComparisonRenderKey>::operator()(
    const tessaloom::workspace::LayoutSwipeComparisonRenderKey& key) const noexcept {
  size_t seed = std::hash<std::string>()(key.sessionID);
  // The running seed feeds into each step, so the order of the fields counts. Only fields that the
  // key's equality compares may be mixed in, or equal keys could hash differently.
  const auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(key.readID ? std::hash<tessaloom::crypto::Uuid>()(*key.readID) : 0);
  mix(std::hash<tessaloom::crypto::Uuid>()(key.activityID));
  mix(std::hash<uint64_t>()(key.revision));
  // The flags take separate bits: loading alone gives 1, importing alone 2, both 3.
  mix(static_cast<size_t>(key.loading) | (static_cast<size_t>(key.importing) << 1));
  return seed;
}
