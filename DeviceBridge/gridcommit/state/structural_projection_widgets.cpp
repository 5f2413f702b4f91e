// The widget stage of the structural check.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/state/structural_projection.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// Page identity -> the identities of its known widgets in item order; every page listed,
// a page without known widgets with an empty list.
std::unordered_map<std::string_view, std::vector<std::string_view>> widgetOrder(
    const WidgetListing& widgets, const std::vector<std::string>& pageIds) {
  // The keys are views into the strings of `pageIds`, so that vector must stay alive and unchanged
  // while the map is in use.
  std::unordered_map<std::string_view, std::vector<std::string_view>> out;
  for (const std::string& id : pageIds) out.try_emplace(id);
  for (const WidgetListing::Entry& widget : widgets.entries) {
    // `widget.page` is a zero-based index into `pageIds`; one out of range makes `at` throw
    // std::out_of_range.
    out[pageIds.at(static_cast<size_t>(widget.page))].emplace_back(widget.identity);
  }
  return out;
}

}  // namespace

void validate_structural_widget_stage(const StructuralProjectionWork& work) {
  const WidgetListing before = structural_widget_records(*work.baseline, "baseline");
  const WidgetListing after = structural_widget_records(*work.expected, "requested");

  // Equal counts, with every baseline identity found on the other side, leave no room for an added
  // widget as long as identities do not repeat within a listing.
  if (before.entries.size() != after.entries.size()) throw ApplyBridgeError(KNOWN_WIDGET_CHANGED_MESSAGE);
  for (const WidgetListing::Entry& widget : before.entries) {
    const WidgetListing::Entry* kept = after.find(widget.identity);
    if (kept == nullptr || !typed_equal(*widget.record, *kept->record)) {
      throw ApplyBridgeError(KNOWN_WIDGET_CHANGED_MESSAGE);
    }
  }

  for (const WidgetListing::Entry& widget : before.entries) {
    if (work.baseline_apps.contains(widget.identity) || work.requested_apps.contains(widget.identity)) {
      throw ApplyBridgeError(WIDGET_APP_COLLISION_MESSAGE);
    }
  }

  const bool placementGranted = work.granted("widgetPlacement");
  for (const WidgetListing::Entry& widget : before.entries) {
    // The first loop has refused every missing identity, so `find` cannot return null here.
    const WidgetListing::Entry& kept = *after.find(widget.identity);
    // Page identities are compared, not indexes, so reordering pages is no widget move: a widget
    // at index 0 of pages A, B and at index 1 of B, A is on A both times.
    if (work.baseline_page_ids.at(static_cast<size_t>(widget.page)) !=
            work.draft_page_ids.at(static_cast<size_t>(kept.page)) &&
        !placementGranted) {
      throw ApplyBridgeError(CROSS_PAGE_WIDGET_GRANT_MESSAGE);
    }
  }

  const auto beforeOrder = widgetOrder(before, work.baseline_page_ids);
  const auto afterOrder = widgetOrder(after, work.draft_page_ids);
  for (const auto& [page, order] : beforeOrder) {
    const auto requested = afterOrder.find(page);
    // Without the grant, the loop above has pinned every widget to its page, so only the order can
    // differ here, such as w1, w2 against w2, w1. A deleted page has no counterpart and is
    // skipped.
    if (requested != afterOrder.end() && requested->second != order && !placementGranted) {
      throw ApplyBridgeError(WIDGET_ORDER_GRANT_MESSAGE);
    }
  }
}

}  // namespace tessaloom::gridcommit::detail
