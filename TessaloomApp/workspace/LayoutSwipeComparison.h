// The estimated page-swipe comparison between the Read layout and the current draft, over
// the owner's recent app activity: the input the workspace model hands over, the figures and
// sentences derived from a comparison, the key under which the analysis panel renders it
// and the last result the panel keeps between computations. All plain values; building a
// comparison is a pure function that may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::workspace {

// The observed activity window of one source of a snapshot: the times of its first and
// last records (seconds since 2001), absent when the source has none.
struct ActivityWindowDescription {
  std::string sourceID;
  std::optional<double> firstEvent;
  std::optional<double> lastEvent;

  static ActivityWindowDescription make(const activity::PhoneActivitySnapshot& snapshot,
                                        const activity::PhoneActivitySnapshot::Source& source);
  bool operator==(const ActivityWindowDescription&) const = default;
};

struct LayoutSwipeComparisonInput;

// A modelled swipe cost as the comparison prints it: "%.0f".
std::string swipeCountText(double cost);

// How the estimated page swipes changed from the Read layout to the draft.
enum class SwipeChangeTone { neutral, fewer, more, unavailable };

// The one line that states the change, as shown and as read aloud.
struct SwipeChangeSummary {
  std::string text;
  SwipeChangeTone tone = SwipeChangeTone::unavailable;
  std::string accessibilityLabel;

  // `change` is the signed percentage (negative: fewer swipes). `countsDiffer` tells that
  // the two costs print differently although the change rounds to 0.
  static SwipeChangeSummary make(std::optional<double> change, bool unavailable, bool loading, bool countsDiffer);
  bool operator==(const SwipeChangeSummary&) const = default;
};

struct LayoutSwipeComparison {
  enum class State { ready, loading, missingLayout, missingActivity };

  State state = State::loading;
  std::optional<optimizer::LayoutSwipeEstimate> readLayout;
  // Absent when no estimate comparable with the Read layout's exists.
  std::optional<optimizer::LayoutSwipeEstimate> currentLayout;
  // The Read layout's estimate over the transitions shared with the draft equals its
  // estimate on its own, so both numbers cover the same transitions.
  bool usesComparableSubset = false;
  int64_t currentBankItemCount = 0;
  // Transitions left out of the Read layout's estimate.
  int64_t excludedTransitionCount = 0;
  std::optional<ActivityWindowDescription> activityWindow;

  // The empty record with the given state: no estimates, every count zero, no window.
  static LayoutSwipeComparison clear(State state);
  // The placeholder shown while estimates are computed: clear(State::loading).
  static LayoutSwipeComparison loading();
  // An unavailable input passes its comparison through; a ready one compares the
  // estimated page swipes of the Read and current layouts under its activity, estimating
  // the Read layout only once when the draft equals it. Once `cancellation` is requested
  // the estimates stop at their next check and the placeholder comes back.
  static LayoutSwipeComparison make(const LayoutSwipeComparisonInput& input, std::stop_token cancellation = {});

  // Read cost minus current cost (positive: fewer swipes), only when both estimates are
  // ready, unblocked and cover the same transitions and both costs are present; none when
  // not finite.
  std::optional<double> swipeReduction() const;
  // The reduction as a percentage of a Read cost above 0 (positive: fewer swipes).
  std::optional<double> percentChange() const;
  // The change as shown (negative: fewer swipes): 0 when both costs are 0, none for a Read
  // cost of 0 against another cost.
  std::optional<double> signedPercentChange() const;
  // The sentence that explains the comparison's state or its figures.
  std::string reasonText() const;
  // " <n> transition(s) without a shared known route excluded.", empty below 1.
  std::string excludedTransitionsText() const;
  // The change line of the comparison.
  SwipeChangeSummary changeSummary() const;

  bool operator==(const LayoutSwipeComparison&) const = default;
};

struct LayoutSwipeComparisonInput {
  struct Unavailable {
    LayoutSwipeComparison comparison;
    bool operator==(const Unavailable&) const = default;
  };
  struct Ready {
    model::Layout read;
    model::Layout current;
    activity::UsageActivityAnalysis analysis;
  };

  std::variant<Unavailable, Ready> value;
};

// The model state a comparison is rendered for: the panel computes again whenever it
// changes.
struct LayoutSwipeComparisonRenderKey {
  std::string sessionID;
  std::optional<crypto::Uuid> readID;
  crypto::Uuid activityID;
  uint64_t revision = 0;
  bool loading = false;
  bool importing = false;

  bool operator==(const LayoutSwipeComparisonRenderKey&) const = default;
};

// The last comparison the analysis panel computed and the key it was computed for.
struct LayoutSwipeComparisonDisplayState {
  std::optional<LayoutSwipeComparisonRenderKey> key;
  std::optional<LayoutSwipeComparison> comparison;

  // What to show for the model state `key`: the stored comparison when it was computed for
  // that key, or for the same Read and activity at another revision while neither key is
  // loading or importing (so the old numbers stay until the new ones arrive); otherwise
  // the loading placeholder.
  LayoutSwipeComparison comparisonFor(const LayoutSwipeComparisonRenderKey& key) const;

  bool operator==(const LayoutSwipeComparisonDisplayState&) const = default;
};

// The comparison computed for one session revision and activity state.
struct CachedLayoutSwipeComparison {
  uint64_t revision = 0;
  bool activityImporting = false;
  bool isLoading = false;
  LayoutSwipeComparison value;
};

}  // namespace tessaloom::workspace

template <>
struct std::hash<tessaloom::workspace::LayoutSwipeComparisonRenderKey> {
  size_t operator()(const tessaloom::workspace::LayoutSwipeComparisonRenderKey& key) const noexcept;
};
