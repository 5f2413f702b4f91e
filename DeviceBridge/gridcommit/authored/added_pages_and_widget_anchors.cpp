/*
 * Refuses an authored target whose added Home pages hold nothing or whose widgets lack a usable
 * pin. Both checks return nothing and report through exceptions: ApplyBridgeError refuses the
 * request, while std::invalid_argument means the caller passed a value of the wrong kind. Both
 * pair page position i with element i + 1 of the expected state, because element 0 is the Dock.
 * They share no state, so neither depends on the other having run.
 */
#include "DeviceBridge/gridcommit/authored/added_pages_and_widget_anchors.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The reviewed grid: 6 rows of 4 columns.
constexpr int64_t REVIEWED_ROWS = 6;
constexpr int64_t REVIEWED_COLUMNS = 4;

// True when `page` holds a direct app, a folder or a widget of known size.
bool populated(const plist::Array& page) {
  for (const plist::Value& record : page) {
    // A bare false takes up a position without being content, so a page of nothing but false
    // reaches the final return and counts as empty.
    if (common::is_false_itself(record)) continue;
    if (direct_app_identifier(record)) return true;
    if (const plist::Dictionary* dictionary = record.asDictionary()) {
      const plist::Value* listType = dictionary->find("listType");
      if (listType != nullptr && listType->isString() && *listType->asString() == "folder") return true;
    }
    if (known_widget_footprint(record)) return true;
  }
  return false;
}

}  // namespace

void validate_ordinary_authored_added_pages(const plist::Value& /*baseline*/, const plist::Value& expected,
                                            const plist::Value& baseline_page_ids, const plist::Value& draft_page_ids) {
  const plist::Array* baselineIds = baseline_page_ids.asArray();
  const plist::Array* draftIds = draft_page_ids.asArray();
  const plist::Array* lists = expected.asArray();
  if (draftIds == nullptr || lists == nullptr)
    throw std::invalid_argument("draft page IDs or the expected state are not lists");
  // The baseline page IDs are checked in full only later, with the folder bindings; one that
  // is not a list, or that holds a list or a dictionary, cannot be read as a set of page IDs
  // here and is refused at once with the sentence that check would give.
  const std::string invalidBaseline = std::string("The baseline") + PAGE_IDENTITIES_INVALID_SUFFIX;
  if (baselineIds == nullptr) throw ApplyBridgeError(invalidBaseline);
  // Only strings are collected. Another scalar, such as a number, is passed over here because it
  // could never match a draft page ID, which must be a string.
  NameSet known;
  for (const plist::Value& entry : *baselineIds) {
    if (entry.isArray() || entry.isDictionary()) throw ApplyBridgeError(invalidBaseline);
    if (const std::string* text = entry.asString()) known.insert(*text);
  }
  for (size_t index = 0; index < draftIds->size(); ++index) {
    const std::string* pageId = (*draftIds)[index].asString();
    if (pageId == nullptr) throw std::invalid_argument("a draft page ID is not a string");
    // A page already in the baseline is not inspected, so one that the target empties is not
    // refused here.
    if (known.contains(*pageId)) continue;
    // A page the draft adds; a draft longer than the target has nothing there to show.
    const plist::Array* page = index + 1 < lists->size() ? (*lists)[index + 1].asArray() : nullptr;
    if (page == nullptr || !populated(*page)) throw ApplyBridgeError(EMPTY_ADDED_PAGE_MESSAGE);
  }
}

void validate_ordinary_authored_widget_anchors(const plist::Value& expected, const plist::Value& modern,
                                               const plist::Value& draft_page_ids, int64_t rows, int64_t columns) {
  const plist::Dictionary* payload = modern.asDictionary();
  const plist::Array* draftIds = draft_page_ids.asArray();
  const plist::Array* lists = expected.asArray();
  if (payload == nullptr || draftIds == nullptr || lists == nullptr) {
    throw std::invalid_argument("the modern payload, page IDs or expected state are of the wrong kind");
  }
  const plist::Value* pageIdsValue = payload->find("listUniqueIdentifiers");
  const plist::Value* metadataValue = payload->find("listMetadata");
  const plist::Array* pageIds = pageIdsValue ? pageIdsValue->asArray() : nullptr;
  const plist::Dictionary* metadata = metadataValue ? metadataValue->asDictionary() : nullptr;
  // The page count must agree three ways before any indexing: 3 page identifiers need 3 draft IDs
  // and 4 lists, the Dock included. This keeps index + 1 within the lists in the loop below. Draft
  // IDs are compared by number only; the lookups use the payload's own identifiers.
  if (pageIds == nullptr || pageIds->size() + 1 != lists->size() || metadata == nullptr ||
      draftIds->size() != pageIds->size() || rows != REVIEWED_ROWS || columns != REVIEWED_COLUMNS) {
    throw ApplyBridgeError(WIDGET_GRID_BINDINGS_MESSAGE);
  }
  for (size_t index = 0; index < pageIds->size(); ++index) {
    const plist::Array* page = (*lists)[index + 1].asArray();
    if (page == nullptr) throw std::invalid_argument("a Home page is not a list");
    struct Widget {
      const plist::Dictionary* record;
      Footprint footprint;
    };
    std::vector<Widget> widgets;
    for (const plist::Value& record : *page) {
      // Records without a known footprint are left out, so they need no pin.
      if (std::optional<Footprint> footprint = known_widget_footprint(record)) {
        widgets.push_back({record.asDictionary(), *footprint});
      }
    }
    // Metadata is demanded only from pages that hold such a widget; other pages may lack it.
    if (widgets.empty()) continue;

    // Each step of this lookup passes a null on, so a non-string identifier, a missing page detail
    // and absent pins all end in the same refusal.
    const std::string* pageId = (*pageIds)[index].asString();
    const plist::Value* detail = pageId ? metadata->find(*pageId) : nullptr;
    const plist::Dictionary* detailRecord = detail ? detail->asDictionary() : nullptr;
    const plist::Value* pinsValue = detailRecord ? detailRecord->find("fixedLocations") : nullptr;
    const plist::Dictionary* pins = pinsValue ? pinsValue->asDictionary() : nullptr;
    if (pins == nullptr) throw ApplyBridgeError(WIDGET_NO_ANCHOR_MESSAGE);

    for (const Widget& widget : widgets) {
      const plist::Value* identityValue = widget.record->find("displayIdentifier");
      const std::string* identity = identityValue ? identityValue->asString() : nullptr;
      const plist::Value* cellValue = identity ? pins->find(*identity) : nullptr;
      const std::optional<int64_t> cell = cellValue ? common::exact_integer(*cellValue) : std::nullopt;
      // The range test comes before the division: on the 6 by 4 grid, cells run from 0 to 23. A
      // widget without a string identifier, or without an exact integer pin, is refused here too.
      if (!cell || *cell < 0 || *cell >= rows * columns) throw ApplyBridgeError(WIDGET_INVALID_ANCHOR_MESSAGE);
      const int64_t row = *cell / columns;
      const int64_t column = *cell % columns;
      // Cell 10 is row 2, column 2: accepted for a 2 by 2 widget, refused for any other footprint,
      // which must start in column 0. Cell 14 is row 3, column 2, and its odd row refuses both.
      const bool small = widget.footprint == Footprint{2, 2};
      if (row % 2 != 0 || (small ? column % 2 != 0 : column != 0)) {
        throw ApplyBridgeError(WIDGET_ANCHOR_ALIGNMENT_MESSAGE);
      }
    }
  }
}

}  // namespace tessaloom::gridcommit::detail
