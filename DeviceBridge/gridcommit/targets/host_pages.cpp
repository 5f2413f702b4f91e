/*
 * Reads the top-level items of a Home state, a list whose element 0 is the Dock and whose later
 * elements are the Home pages. One function lists the direct apps of all pages with the page of
 * each, the other judges a single page by its items. Page numbers count from 0, so page n is
 * element n + 1. Lists of the wrong shape end in std::invalid_argument, apart from the
 * ApplyBridgeError for an app placed twice.
 */
#include "DeviceBridge/gridcommit/targets/host_pages.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The checked at() is what turns an index past the last page into std::out_of_range for
// host_page_is_ordinary.
const plist::Array& homePage(const plist::Array& lists, size_t element) {
  const plist::Array* page = lists.at(element).asArray();
  if (page == nullptr) throw std::invalid_argument("a Home page is not a list");
  return *page;
}

const plist::Array& stateLists(const plist::Value& state) {
  const plist::Array* lists = state.asArray();
  if (lists == nullptr) throw std::invalid_argument("a Home state is not a list");
  return *lists;
}

// A custom widget whose identity is one of `keys` and which is a supported small widget.
bool isSupportedSmallWidgetOf(const plist::Value& item, const NameSet& keys) {
  // Identity and shape must both fit: a listed identity on a record that is no longer a supported
  // small widget does not count.
  const plist::Dictionary* record = item.asDictionary();
  if (record == nullptr || !is_text(record->find("iconType"), "custom")) return false;
  const plist::Value* display = record->find("displayIdentifier");
  const std::string* identity = display != nullptr ? display->asString() : nullptr;
  return identity != nullptr && keys.contains(*identity) && is_supported_small_widget(item);
}

}  // namespace

DirectAppRecords direct_app_records(const plist::Value& state, std::string_view label) {
  const plist::Array& lists = stateLists(state);
  DirectAppRecords records;
  // Starting at 1 skips the Dock, so an app in the Dock and on a page is no duplicate here.
  // Element 3 is recorded as page 2. An empty state gives an empty listing.
  for (size_t element = 1; element < lists.size(); ++element) {
    const auto page = static_cast<int64_t>(element - 1);
    for (const plist::Value& item : homePage(lists, element)) {
      std::optional<std::string> identity = direct_app_identifier(item);
      if (!identity) continue;
      // The add fails when the identity is already listed, which catches a repeat across pages too
      // because one listing serves them all.
      if (!records.add(std::move(*identity), DirectAppPlacement{&item, page})) {
        throw ApplyBridgeError("The " + std::string(label) + AMBIGUOUS_DIRECT_APP_PLACEMENT_END);
      }
    }
  }
  return records;
}

bool host_page_is_ordinary(const plist::Value& state, int64_t page_index, const NameSet& supported_widget_keys) {
  // Must come before the cast: -1 would wrap to the largest size_t, the + 1 would bring it to 0,
  // and the Dock would be judged as a page.
  if (page_index < 0) throw std::out_of_range("no Home page has a negative index");
  for (const plist::Value& item : homePage(stateLists(state), static_cast<size_t>(page_index) + 1)) {
    // The first item that fits none of the kinds decides; a page with no items is ordinary.
    if (direct_app_identifier(item) || common::is_false_itself(item)) continue;
    if (!isSupportedSmallWidgetOf(item, supported_widget_keys)) return false;
  }
  return true;
}

}  // namespace tessaloom::gridcommit::detail
