/*
 * Links a profile's page IDs to the page UUIDs of the modern payload, and checks that the payload
 * pins the Home apps of each page to the cells they are meant to keep. The link is by position:
 * page ID i, listed UUID i and icon list i + 1 describe one page, because list 0 is the Dock. The
 * page IDs and bindings are proved first, then the payload's UUID list against them, and the pin
 * checks build on both. One pin check answers yes or no by rebuilding the metadata; the other
 * throws a separate sentence for each kind of mismatch.
 */
#include "DeviceBridge/gridcommit/authored/page_bindings.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/modern_payload.h"
#include "DeviceBridge/gridcommit/state/structural_identities.h"

namespace tessaloom::gridcommit::detail {

namespace {

// The value of `key`, which the caller has already required.
const plist::Value& required(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::invalid_argument("a required key is missing: " + std::string(key));
  return *value;
}

// The Home lists of an icon state that `valid_state` has accepted: the Dock, then the pages.
const plist::Array& icon_lists(const plist::Value& state) {
  const plist::Array* lists = state.asArray();
  if (lists == nullptr || lists->empty()) throw std::invalid_argument("the icon state is not a list of lists");
  return *lists;
}

// The Dock is not a page: a state of 4 lists has 3 pages, and a state with only the Dock has 0.
int64_t home_page_count(const plist::Value& state) { return static_cast<int64_t>(icon_lists(state).size()) - 1; }

// The text of an entry that an earlier check has required to be text.
const std::string& checked_text(const plist::Value& value) {
  const std::string* text = value.asString();
  if (text == nullptr) throw std::invalid_argument("a checked page identity is not text");
  return *text;
}

// Each page ID must have a binding, and the equal sizes then leave no room for a binding of an
// unknown page, given distinct page IDs. Empty or repeated UUIDs are refused only with
// distinct_uuids: three pages bound to A, A and B give a set of 2, not 3, and fail.
bool bindings_valid(const plist::Value& value, const plist::Array& page_ids, bool distinct_uuids) {
  const plist::Dictionary* bindings = value.asDictionary();
  if (bindings == nullptr) return false;
  if (bindings->size() != page_ids.size()) return false;
  for (const plist::Value& page_id : page_ids) {
    if (!bindings->contains(checked_text(page_id))) return false;
  }
  std::set<std::string_view> uuids;
  for (const auto& [page_id, uuid] : *bindings) {
    const std::string* text = uuid.asString();
    if (text == nullptr || (distinct_uuids && text->empty())) return false;
    uuids.insert(*text);
  }
  return !distinct_uuids || uuids.size() == page_ids.size();
}

// The pins of a page's direct apps as its page detail must hold them: exactly the three
// detail keys, one exact integer cell per direct app equal to its pin, and the grid size
// as exact integers equal to `rows` and `columns`.
bool pins_exact(const plist::Value* detail, const NameSet& page_apps, const std::string& page_id,
                const SourcePins& pins, int64_t rows, int64_t columns) {
  const plist::Dictionary* fields = detail == nullptr ? nullptr : detail->asDictionary();
  // Three entries in all, together with the three keys required below, leave no room for a further
  // key.
  if (fields == nullptr || fields->size() != 3) return false;
  const plist::Value* locations_value = fields->find("fixedLocations");
  const plist::Value* grid_rows = fields->find("fixedLocationsGridRows");
  const plist::Value* grid_columns = fields->find("fixedLocationsGridColumns");
  if (locations_value == nullptr || grid_rows == nullptr || grid_columns == nullptr) return false;
  const plist::Dictionary* locations = locations_value->asDictionary();
  if (locations == nullptr || locations->size() != page_apps.size()) return false;

  size_t pinned_here = 0;
  for (const auto& [identifier, pin] : pins) {
    if (pin.page_id != page_id) continue;
    ++pinned_here;
    const plist::Value* cell = locations->find(identifier);
    // Equal as numbers is not enough: true and 1.0 stand for 1 but are not cell indexes.
    if (cell == nullptr || !common::is_exact_integer(*cell) ||
        !common::plain_equal(*cell, plist::Value::integer(pin.cell))) {
      return false;
    }
  }
  // Each pin of this page has a cell by now, so equal counts mean that no cell lacks a pin. With
  // cells for a and b but a pin only for a, the count is 1 against 2 and the page fails.
  if (pinned_here != locations->size()) return false;
  // The sizes were compared above, so finding each located app on the page makes the two sets
  // equal.
  for (const auto& [identifier, cell] : *locations) {
    if (!page_apps.contains(identifier)) return false;
  }
  return common::exact_integer(*grid_rows) == rows && common::exact_integer(*grid_columns) == columns;
}

}  // namespace

PageBindings unchanged_page_bindings(const plist::Dictionary& profile, const plist::Value& baseline,
                                     const plist::Value& expected, bool distinct_uuids) {
  const plist::Array& page_ids =
      *structural_page_ids(required(profile, "baselinePageIDs"), home_page_count(baseline), "baseline").asArray();
  const plist::Array& draft_ids =
      *structural_page_ids(required(profile, "draftPageIDs"), home_page_count(expected), "draft").asArray();
  // Adding, removing or reordering pages is refused, since the IDs must agree in number and
  // position. The loop depends on the size test to stay within both lists.
  bool same = page_ids.size() == draft_ids.size();
  for (size_t index = 0; same && index < page_ids.size(); ++index) {
    same = checked_text(page_ids[index]) == checked_text(draft_ids[index]);
  }
  if (!same) throw ApplyBridgeError(PROFILE_PAGE_ORDER_MESSAGE);

  const plist::Value& bindings = required(profile, "pageUUIDBindings");
  if (!bindings_valid(bindings, page_ids, distinct_uuids)) throw ApplyBridgeError(PROFILE_PAGE_UUIDS_MESSAGE);
  // Holds pointers, not copies; the bindings lie inside the profile, which must outlive the
  // result.
  return PageBindings{&page_ids, bindings.asDictionary()};
}

const plist::Array& require_bound_host_modern_pages(const plist::Value& modern, const plist::Value& expected,
                                                    const plist::Dictionary& bindings, const plist::Array& page_ids) {
  ModernPayloadOptions options;
  options.allow_host_only_widgets = true;
  // Runs first so that its refusals come before those about UUIDs, and because the next line
  // dereferences the payload's dictionary unchecked.
  validate_modern_payload(modern, expected, options);
  const plist::Value& listed = required(*modern.asDictionary(), "listUniqueIdentifiers");

  const plist::Array* page_uuids = listed.asArray();
  bool bound = page_uuids != nullptr && page_uuids->size() == page_ids.size();
  // Order counts, not just membership: if the first page is bound to A and the second to B, the
  // list must read A, B, and B, A is refused.
  for (size_t index = 0; bound && index < page_ids.size(); ++index) {
    const std::string* uuid = (*page_uuids)[index].asString();
    bound = uuid != nullptr && *uuid == checked_text(required(bindings, checked_text(page_ids[index])));
  }
  if (!bound) throw ApplyBridgeError(MODERN_PAGE_UUIDS_CHANGED_MESSAGE);
  return *page_uuids;
}

const plist::Dictionary& bound_page_metadata(const plist::Value& modern) {
  const plist::Dictionary* payload = modern.asDictionary();
  const plist::Value* metadata = payload != nullptr ? payload->find("listMetadata") : nullptr;
  if (metadata == nullptr || metadata->asDictionary() == nullptr) throw ApplyBridgeError(MODERN_ARCHIVE_SHAPE_MESSAGE);
  return *metadata->asDictionary();
}

// Equal counts and each pin found among the apps mean that no app is left unpinned, provided the
// pins hold each identifier once.
bool pins_match_direct_home_apps(const SourcePins& pins, const plist::Value& expected) {
  const NameSet apps = structural_home_app_identifiers(expected);
  if (apps.size() != pins.size()) return false;
  for (const auto& [identifier, pin] : pins) {
    if (!apps.contains(identifier)) return false;
  }
  return true;
}

// Builds the one metadata dictionary that the pins allow and compares the payload's with it as a
// whole, so an extra page, a missing cell or a different grid size each gives false. The caller
// must supply a page ID for each page that holds apps, since page_ids is indexed without a bounds
// test.
bool modern_metadata_pins_exactly(const plist::Value& modern, const plist::Value& expected,
                                  const plist::Array& page_ids, const plist::Array& page_uuids, const SourcePins& pins,
                                  int64_t rows, int64_t columns) {
  // Cells grouped by page. The keys are views of the page IDs inside the pins, which therefore
  // must not change while the map is in use.
  std::map<std::string_view, plist::Dictionary, std::less<>> locations;
  for (const auto& [identifier, pin] : pins) locations[pin.page_id].set(identifier, plist::Value::integer(pin.cell));
  const plist::Array& lists = icon_lists(expected);
  plist::Dictionary metadata;
  for (size_t page = 0; page + 1 < lists.size(); ++page) {
    // A page without direct apps gets no entry, so a payload that has one for it will not compare
    // equal.
    if (structural_app_identifiers(*lists[page + 1].asArray()).empty()) continue;
    const std::string* page_uuid = page < page_uuids.size() ? page_uuids[page].asString() : nullptr;
    if (page_uuid == nullptr) return false;
    const auto found = locations.find(checked_text(page_ids[page]));
    // A page with apps but no pins gets empty "fixedLocations", which a payload holding cells for
    // that page cannot match.
    metadata.set(*page_uuid,
                 plist::Value(plist::Dictionary{
                     {"fixedLocations", plist::Value(found != locations.end() ? found->second : plist::Dictionary{})},
                     {"fixedLocationsGridRows", plist::Value::integer(rows)},
                     {"fixedLocationsGridColumns", plist::Value::integer(columns)}}));
  }
  const plist::Dictionary* payload = modern.asDictionary();
  const plist::Value* listed = payload != nullptr ? payload->find("listMetadata") : nullptr;
  return listed != nullptr && common::typed_equal(*listed, plist::Value(std::move(metadata)));
}

void require_exact_page_app_pins(const plist::Dictionary& metadata, const plist::Value& expected,
                                 const plist::Array& page_ids, const plist::Array& page_uuids, const SourcePins& pins,
                                 int64_t rows, int64_t columns) {
  const plist::Array& lists = icon_lists(expected);
  // The lists include the Dock, so 3 page IDs need at least 4 lists. A shortfall is the caller's
  // fault and raises std::invalid_argument, unlike the target mismatches below.
  if (lists.size() <= page_ids.size() || page_uuids.size() < page_ids.size()) {
    throw std::invalid_argument("a page ID has no Home page or no page UUID");
  }
  for (size_t page_index = 0; page_index < page_ids.size(); ++page_index) {
    const plist::Array* page = lists[page_index + 1].asArray();
    if (page == nullptr) throw std::invalid_argument("a Home page is not a list");
    const NameSet page_apps = structural_app_identifiers(*page);
    const std::string* page_uuid = page_uuids[page_index].asString();
    // A UUID entry that is not text counts as no detail, which pins_exact then refuses if the page
    // has apps.
    const plist::Value* detail = page_uuid == nullptr ? nullptr : metadata.find(*page_uuid);
    if (page_apps.empty()) {
      if (detail != nullptr) throw ApplyBridgeError(UNNEEDED_PAGE_TARGET_MESSAGE);
      continue;
    }
    if (!pins_exact(detail, page_apps, checked_text(page_ids[page_index]), pins, rows, columns)) {
      throw ApplyBridgeError(HOME_APP_PIN_DIFFERS_MESSAGE);
    }
  }

  // The loop above looks up only the listed pages, so an entry under an unlisted UUID would go
  // unnoticed without this second pass over the metadata itself.
  for (const auto& [page_uuid, detail] : metadata) {
    bool listed = false;
    for (const plist::Value& listed_uuid : page_uuids) {
      const std::string* text = listed_uuid.asString();
      listed = listed || (text != nullptr && *text == page_uuid);
    }
    if (!listed) throw ApplyBridgeError(UNKNOWN_PAGE_TARGET_MESSAGE);
  }
}

}  // namespace tessaloom::gridcommit::detail
