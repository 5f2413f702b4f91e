/*
 * Compares an expected Home Screen state with a modern payload, page by page, and throws at the
 * first page where the identities that need a pin differ from the pinned keys. The required set
 * has two sources: supported small widgets, collected once and sorted by page before the loop, and
 * the direct apps read from each page's records inside it. The payload side takes two steps, since
 * a page's position gives its identifier and that identifier gives its metadata. A missing key and
 * a value of the wrong kind raise different exception types, both distinct from the coverage
 * error.
 */
#include "DeviceBridge/gridcommit/targets/structural_pin_coverage.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"

namespace tessaloom::gridcommit::detail {

namespace {

const plist::Value& lookup(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::out_of_range("missing key " + std::string(key));
  return *value;
}

template <class T>
const T& kind_of(const T* value, const char* what) {
  if (value == nullptr) throw std::invalid_argument(what);
  return *value;
}

// The pins of one page: the keys of its "fixedLocations", or none when the metadata has
// no entry for the page's identifier.
const plist::Dictionary* page_pins(const plist::Value& page_id, const plist::Dictionary& metadata) {
  // Metadata keys are strings, so an identifier of another kind names no entry; arrays
  // and dictionaries cannot name one at all.
  if (page_id.isArray() || page_id.isDictionary()) throw std::invalid_argument("page identifier is not a key");
  const std::string* key = page_id.asString();
  const plist::Value* detail = key != nullptr ? metadata.find(*key) : nullptr;
  if (detail == nullptr) return nullptr;
  const plist::Dictionary& fields = kind_of(detail->asDictionary(), "page metadata is not a dictionary");
  return &kind_of(lookup(fields, "fixedLocations").asDictionary(), "fixed locations are not a dictionary");
}

}  // namespace

void validate_structural_modern_pin_coverage(const plist::Value& expected, const plist::Value& modern) {
  const CustomWidgetRecords widgets = custom_widget_records(expected);
  const plist::Array& state = kind_of(expected.asArray(), "the expected state is not an array");
  // The first list of the state is the Dock, so a state of 3 lists has 2 Home pages. The empty
  // case is split off because 0 - 1 in size_t would wrap to a huge page count.
  const size_t home_pages = state.empty() ? 0 : state.size() - 1;

  // The supported small widgets of each Home page.
  std::vector<NameSet> small_widgets(home_pages);
  for (const WidgetListing::Entry& entry : widgets.listing.entries) {
    // The page number indexes through at(), so a negative one, which the cast turns into a huge
    // index, throws std::out_of_range instead of writing outside the vector.
    if (is_supported_small_widget(*entry.record))
      small_widgets.at(static_cast<size_t>(entry.page)).insert(entry.identity);
  }

  const plist::Dictionary& payload = kind_of(modern.asDictionary(), "the modern payload is not a dictionary");
  const plist::Array& page_ids =
      kind_of(lookup(payload, "listUniqueIdentifiers").asArray(), "page identifiers are not an array");
  const plist::Dictionary& metadata =
      kind_of(lookup(payload, "listMetadata").asDictionary(), "page metadata is not a dictionary");

  for (size_t page = 0; page < home_pages; ++page) {
    // Identifiers beyond the last Home page are not looked at; only a list that is too short
    // throws here.
    const plist::Dictionary* pins = page_pins(page_ids.at(page), metadata);
    // Being a set, this counts an identity once however often it stands on the page, which matters
    // because the pin count is compared with its size.
    NameSet required = small_widgets[page];
    for (const plist::Value& record : kind_of(state[page + 1].asArray(), "a Home page is not an array")) {
      if (std::optional<std::string> identity = direct_app_identifier(record)) required.insert(std::move(*identity));
    }
    const size_t pinned = pins != nullptr ? pins->size() : 0;
    // Equal sizes plus every pin being required prove the sets equal, given that dictionary keys
    // are distinct. With {a, b} required, pins {a} fail on size and pins {a, c} fail on c. A page
    // without metadata passes only when nothing is required, as 0 == 0.
    bool covered = pinned == required.size();
    for (size_t index = 0; covered && index < pinned; ++index) {
      covered = required.contains(pins->entries()[index].first);
    }
    if (!covered) throw ApplyBridgeError(STRUCTURAL_PIN_COVERAGE_MESSAGE);
  }
}

}  // namespace tessaloom::gridcommit::detail
