// The estimated page-swipe comparison between the Read layout and the current draft, over
// the owner's recent app activity, with the input the workspace model hands over and the
// key under which the analysis panel renders it. All plain values; building a comparison
// is a pure function that may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // An unavailable input passes its comparison through; a ready one compares the
  // estimated page swipes of the Read and current layouts under its activity.
  static LayoutSwipeComparison make(const LayoutSwipeComparisonInput& input);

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
