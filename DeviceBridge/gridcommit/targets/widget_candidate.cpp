/*
 * Checks that a modern setter dictionary agrees with a proposed move of small widgets, throwing
 * ApplyBridgeError at the first rule broken. The baseline and expected states yield a move
 * projection, the dictionary passes the general payload check, and only then are its pins compared
 * with both states. For that comparison ModernPages makes the dictionary addressable by Home page
 * index, while the widget listing of the expected state tells where each widget should stand. Both
 * keep pointers into the caller's values, which must stay alive and unmodified meanwhile.
 */
#include "DeviceBridge/gridcommit/targets/widget_candidate.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/targets/host_pages.h"
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit {

namespace detail {

namespace {

// One page of "listMetadata": its Home page index, its detail and the detail's
// "fixedLocations".
struct PageDetail {
  int64_t page = 0;
  const plist::Dictionary* detail = nullptr;
  const plist::Dictionary* pins = nullptr;
};

// The pages of a modern dictionary as the pin coverage reads them: every "listMetadata"
// entry in the dictionary's order, and the entry of each Home page's identifier (none for
// an identifier the metadata does not name). Refuses, with the modern payload check's own
// sentences, a dictionary that check would not have accepted in these respects.
class ModernPages {
 public:
  ModernPages(const plist::Value& modern, const plist::Value& expected) {
    const plist::Dictionary* root = modern.asDictionary();
    const plist::Value* ids = root != nullptr ? root->find("listUniqueIdentifiers") : nullptr;
    const plist::Value* details = root != nullptr ? root->find("listMetadata") : nullptr;
    const plist::Array* pageIds = ids != nullptr ? ids->asArray() : nullptr;
    const plist::Dictionary* entries = details != nullptr ? details->asDictionary() : nullptr;
    const plist::Array* state = expected.asArray();
    // The state's first list is the Dock, so a state of 4 lists needs exactly 3 identifiers. The
    // empty test comes first because size() - 1 would wrap around on an empty state.
    if (pageIds == nullptr || entries == nullptr || state == nullptr || state->empty() ||
        pageIds->size() != state->size() - 1) {
      throw ApplyBridgeError(PAGE_IDENTITY_METADATA_MESSAGE);
    }
    // The first position of each identifier, as a lookup by value finds it.
    std::unordered_map<std::string_view, int64_t> positions;
    for (size_t position = 0; position < pageIds->size(); ++position) {
      if (const std::string* id = (*pageIds)[position].asString()) {
        // emplace leaves an existing key alone, so the identifiers A, B, A give A the position 0,
        // not 2.
        positions.emplace(*id, static_cast<int64_t>(position));
      }
    }
    std::unordered_map<std::string_view, size_t> entryOf;
    metadata_.reserve(entries->size());
    for (const auto& [id, value] : *entries) {
      const auto found = positions.find(id);
      if (found == positions.end()) throw ApplyBridgeError(METADATA_UNKNOWN_PAGE_MESSAGE);
      const plist::Dictionary* detail = value.asDictionary();
      const plist::Value* pins = detail != nullptr ? detail->find("fixedLocations") : nullptr;
      if (pins == nullptr || !pins->isDictionary()) throw ApplyBridgeError(FIXED_METADATA_SHAPE_MESSAGE);
      // The size before the push_back is the index the new entry is about to get.
      entryOf.emplace(id, metadata_.size());
      metadata_.push_back({found->second, detail, pins->asDictionary()});
    }
    for (const plist::Value& id : *pageIds) {
      const std::string* text = id.asString();
      const auto found = text != nullptr ? entryOf.find(*text) : entryOf.end();
      // An identifier without an entry still takes a slot, which keeps byPage_ aligned with the
      // Home page indexes.
      byPage_.push_back(found != entryOf.end() ? std::optional<size_t>(found->second) : std::nullopt);
    }
  }
  ModernPages(const ModernPages&) = delete;
  ModernPages& operator=(const ModernPages&) = delete;

  const std::vector<PageDetail>& metadata() const { return metadata_; }

  // The metadata entry of Home page `page`; null when the metadata names none.
  const PageDetail* of(int64_t page) const {
    // at() throws std::out_of_range for a page past the identifier list, and for a negative one,
    // which the cast turns into a huge index.
    const std::optional<size_t> entry = byPage_.at(static_cast<size_t>(page));
    return entry ? &metadata_[*entry] : nullptr;
  }

 private:
  std::vector<PageDetail> metadata_;
  std::vector<std::optional<size_t>> byPage_;
};

// The grid of a relevant page: exactly the integer 6 rows by the integer 4 columns.
bool hasSmallWidgetGrid(const PageDetail* page) {
  if (page == nullptr) return false;
  const plist::Value* rows = page->detail->find("fixedLocationsGridRows");
  const plist::Value* columns = page->detail->find("fixedLocationsGridColumns");
  // An empty result of exact_integer compares unequal to the constant, so a value that is no exact
  // integer fails the grid.
  return rows != nullptr && columns != nullptr && common::exact_integer(*rows) == SMALL_WIDGET_GRID_ROWS &&
         common::exact_integer(*columns) == SMALL_WIDGET_GRID_COLUMNS;
}

// True when the keys of `pins` are exactly `required`.
bool pinsAreExactly(const plist::Dictionary& pins, const NameSet& required) {
  // With equal sizes, finding each pin among the required names is enough to prove the sets equal:
  // {a, b} against {a, c} passes here and fails at b. Only names are compared; the pinned cells
  // are not read.
  if (pins.size() != required.size()) return false;
  for (const auto& [identity, cell] : pins) {
    if (!required.contains(identity)) return false;
  }
  return true;
}

}  // namespace

void validate_host_widget_pin_coverage(const WidgetMoveProjection& projection, const plist::Value& modern,
                                       const plist::Value& expected, const plist::Value& baseline) {
  // Besides listing the widgets, this call throws unless the expected state is a list whose
  // elements after the first are lists, which the unchecked asArray() dereferences further down
  // rely on.
  const CustomWidgetRecords expectedWidgets = custom_widget_records(expected);
  const NameSet& supported = projection.supported_widget_keys;
  const ModernPages pages(modern, expected);

  // The page of every supported small widget that a page pins.
  std::unordered_map<std::string, int64_t> pinnedWidgetPages;
  for (const PageDetail& page : pages.metadata()) {
    for (const auto& [identity, cell] : *page.pins) {
      // Pins of apps and other names are passed over here; on a relevant page the exact comparison
      // at the end still judges them.
      if (!supported.contains(identity)) continue;
      const WidgetListing::Entry* widget = expectedWidgets.listing.find(identity);
      // Both numbers count Home pages from 0 without the Dock: a widget in the fourth list of the
      // expected state has page 2, so a pin for it under page 1 is refused.
      if (widget == nullptr || widget->page != page.page) throw ApplyBridgeError(WIDGET_PIN_WRONG_PAGE_MESSAGE);
      pinnedWidgetPages[identity] = page.page;
    }
  }

  if (projection.moved_widgets.empty() && pinnedWidgetPages.empty()) {
    throw ApplyBridgeError(NO_MOVED_OR_PINNED_WIDGET_MESSAGE);
  }
  for (const std::string& identity : projection.moved_widgets) {
    // Pins on a wrong page were refused above, so mere presence in the map proves the widget is
    // pinned on its target page.
    if (!pinnedWidgetPages.contains(identity)) throw ApplyBridgeError(MOVED_WIDGET_PIN_MESSAGE);
  }

  // The set merges duplicates and sorts, which fixes the page whose fault is reported first:
  // affected pages 1 and 3 with pins on 1 and 2 are examined as 1, 2, 3.
  std::set<int64_t> relevantPages = projection.affected_pages;
  for (const auto& [identity, page] : pinnedWidgetPages) relevantPages.insert(page);

  for (const PageDetail& page : pages.metadata()) {
    // An empty pin map on a relevant page is let through to the exact comparison, which accepts it
    // when the page has no direct app or supported small widget left.
    if (page.pins->empty() && !relevantPages.contains(page.page)) throw ApplyBridgeError(UNRELATED_EMPTY_PINS_MESSAGE);
  }

  const plist::Array& expectedLists = *expected.asArray();
  for (const int64_t pageIndex : relevantPages) {
    if (!host_page_is_ordinary(baseline, pageIndex, supported) ||
        !host_page_is_ordinary(expected, pageIndex, supported)) {
      throw ApplyBridgeError(UNSUPPORTED_HOST_PAGE_RECORD_MESSAGE);
    }
    const PageDetail* page = pages.of(pageIndex);
    if (!hasSmallWidgetGrid(page)) throw ApplyBridgeError(AFFECTED_PAGE_GRID_MESSAGE);

    NameSet required;
    // The + 1 steps over the Dock, so page 0 reads element 1 of the state.
    for (const plist::Value& item : *expectedLists.at(static_cast<size_t>(pageIndex) + 1).asArray()) {
      if (std::optional<std::string> identity = direct_app_identifier(item)) required.insert(std::move(*identity));
    }
    for (const WidgetListing::Entry& widget : expectedWidgets.listing.entries) {
      // Custom widgets of other sizes are in the listing too, so both the projection's key set and
      // the record's own footprint must agree before a pin is demanded.
      if (widget.page == pageIndex && supported.contains(widget.identity) &&
          is_supported_small_widget(*widget.record)) {
        required.insert(widget.identity);
      }
    }
    if (!pinsAreExactly(*page->pins, required)) throw ApplyBridgeError(AFFECTED_PAGE_PINS_MESSAGE);
  }
}

}  // namespace detail

// The result refers to the caller's own `modern`; if a temporary was passed, the reference must
// not be kept beyond that full expression.
const plist::Value& validate_widget_candidate(const plist::Value& baseline, const plist::Value& expected,
                                              const plist::Value& modern) {
  const detail::WidgetMoveProjection projection = detail::validate_host_widget_projection(baseline, expected);
  detail::ModernPayloadOptions hostOnlyWidgets;
  hostOnlyWidgets.allow_host_only_widgets = true;
  (void)detail::validate_modern_payload(modern, expected, hostOnlyWidgets);
  detail::validate_host_widget_pin_coverage(projection, modern, expected, baseline);
  return modern;
}

}  // namespace tessaloom::gridcommit
