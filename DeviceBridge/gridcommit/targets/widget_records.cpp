/*
 * Reads the custom widgets off the Home pages of a state and measures them in grid cells. Two
 * builders share one page walk and fill a WidgetListing: custom_widget_records refuses a custom
 * record it cannot resolve, while structural_widget_records first drops records without a known
 * footprint. A state of the wrong shape raises std::invalid_argument, a bad widget
 * ApplyBridgeError. Entries point into the state that was read, so it must outlive the listing.
 */
#include "DeviceBridge/gridcommit/targets/widget_records.h"

#include <stdexcept>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The item as a custom widget record ("iconType" "custom"); null for anything else.
const plist::Dictionary* customWidget(const plist::Value& item) {
  const plist::Dictionary* record = item.asDictionary();
  if (record == nullptr || !is_text(record->find("iconType"), "custom")) return nullptr;
  return record;
}

// Points into the record, without a copy; null when the key is missing or its value is not a
// string.
const std::string* displayIdentity(const plist::Dictionary& record) {
  const plist::Value* display = record.find("displayIdentifier");
  return display ? display->asString() : nullptr;
}

// The Home pages of a state: every element after the Dock, each a list.
template <class Visit>
void forEachHomePage(const plist::Value& state, Visit&& visit) {
  const plist::Array* lists = state.asArray();
  if (lists == nullptr) throw std::invalid_argument("a Home state is not a list");
  // Element 0 is the Dock, so element 3 is visited as page 2. A state with no element after the
  // Dock visits nothing and is not an error.
  for (size_t index = 1; index < lists->size(); ++index) {
    const plist::Array* page = (*lists)[index].asArray();
    if (page == nullptr) throw std::invalid_argument("a Home page is not a list");
    visit(static_cast<int64_t>(index - 1), *page);
  }
}

}  // namespace

std::optional<Footprint> known_widget_footprint(const plist::Value& record) {
  const plist::Dictionary* widget = customWidget(record);
  if (widget == nullptr || widget->contains("listType")) return std::nullopt;
  const plist::Value* size = widget->find("gridSize");
  if (size == nullptr) return std::nullopt;
  if (const std::string* named = size->asString()) {
    if (*named == "small") return Footprint{2, 2};
    if (*named == "medium") return Footprint{4, 2};
    if (*named == "large") return Footprint{4, 4};
    return std::nullopt;
  }
  const plist::Dictionary* explicitSize = size->asDictionary();
  // Exactly two keys are allowed, so a size with rows, columns and a third key has no known
  // footprint.
  if (explicitSize == nullptr || explicitSize->size() != 2) return std::nullopt;
  const plist::Value* rowsValue = explicitSize->find("rows");
  const plist::Value* columnsValue = explicitSize->find("columns");
  if (rowsValue == nullptr || columnsValue == nullptr) return std::nullopt;
  const std::optional<int64_t> rows = common::exact_integer(*rowsValue);
  const std::optional<int64_t> columns = common::exact_integer(*columnsValue);
  if (!rows || !columns) return std::nullopt;
  if (*rows == 2 && *columns == 2) return Footprint{2, 2};
  // The record gives rows first, Footprint width first: 2 rows by 4 columns becomes {4, 2}. The
  // upright 4 rows by 2 columns matches no case and yields none.
  if (*rows == 2 && *columns == 4) return Footprint{4, 2};
  if (*rows == 4 && *columns == 4) return Footprint{4, 4};
  return std::nullopt;
}

// An empty optional never equals a Footprint, so a record of unknown size is simply not small.
bool is_supported_small_widget(const plist::Value& record) { return known_widget_footprint(record) == Footprint{2, 2}; }

const WidgetListing::Entry* WidgetListing::find(std::string_view identity) const {
  // Entries is public and can be filled without touching positions_; equal sizes are the sign that
  // the index covers the listing. Otherwise, or when the indexed entry carries another identity,
  // the ordered scan decides.
  if (positions_.size() == entries.size()) {
    const auto found = positions_.find(identity);
    if (found == positions_.end()) return nullptr;
    const Entry& entry = entries.at(found->second);
    if (entry.identity == identity) return &entry;
  }
  for (const Entry& entry : entries) {
    if (entry.identity == identity) return &entry;
  }
  return nullptr;
}

bool WidgetListing::add(Entry entry) {
  if (find(entry.identity) != nullptr) return false;
  if (positions_.size() != entries.size()) {
    // Entries set by hand: index them all before the new one.
    positions_.clear();
    // emplace keeps the first position of an identity that was entered twice by hand, the same
    // entry the ordered scan would return.
    for (size_t position = 0; position < entries.size(); ++position)
      positions_.emplace(entries[position].identity, position);
  }
  // This must precede the push_back: it reads the identity before the move empties it, and the
  // current size is the new entry's position, such as 2 after two entries.
  positions_.emplace(entry.identity, entries.size());
  entries.push_back(std::move(entry));
  return true;
}

CustomWidgetRecords custom_widget_records(const plist::Value& state) {
  CustomWidgetRecords result;
  forEachHomePage(state, [&](int64_t pageIndex, const plist::Array& page) {
    // The list is created before any item is read, so a page without widgets keeps an empty one
    // and orders[n] belongs to page n.
    std::vector<std::string>& pageOrder = result.orders.emplace_back();
    for (const plist::Value& item : page) {
      const plist::Dictionary* widget = customWidget(item);
      if (widget == nullptr) continue;
      const std::string* identity = displayIdentity(*widget);
      // The order of the tests matters: the identity is dereferenced for add only once it has
      // passed the bounds check. A repeat is refused across pages as well, since one listing
      // serves them all.
      if (!is_bounded_identity(identity) || widget->contains("listType") ||
          !result.listing.add({*identity, &item, pageIndex})) {
        throw ApplyBridgeError(UNRESOLVED_WIDGET_MESSAGE);
      }
      pageOrder.push_back(*identity);
    }
  });
  return result;
}

WidgetListing structural_widget_records(const plist::Value& state, std::string_view label) {
  WidgetListing listing;
  forEachHomePage(state, [&](int64_t pageIndex, const plist::Array& page) {
    for (const plist::Value& item : page) {
      if (!known_widget_footprint(item)) continue;
      // A known footprint implies a custom record, so asDictionary() cannot be null here.
      const std::string* identity = displayIdentity(*item.asDictionary());
      if (!is_bounded_identity(identity)) {
        throw ApplyBridgeError("A " + std::string(label) + " widget identity is invalid.");
      }
      if (!listing.add({*identity, &item, pageIndex})) {
        throw ApplyBridgeError("A " + std::string(label) + " widget identity is ambiguous.");
      }
    }
  });
  return listing;
}

}  // namespace tessaloom::gridcommit::detail
