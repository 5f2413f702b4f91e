/*
 * Checks a Home archive in the modern form against the expected state, without changing either.
 * validate_modern_payload first proves the root keys, then compares dock and pages with a
 * projection made from the expected state, then checks page identifiers and metadata keys, and at
 * last hands over to one of three pin checks: structural, host widget or default. The order
 * matters, because later steps index and dereference on the strength of earlier ones. A refused
 * archive raises ApplyBridgeError, whereas missing keys and unusable helper input raise standard
 * exceptions such as std::out_of_range or std::invalid_argument.
 */
#include "DeviceBridge/gridcommit/entry/modern_payload.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/bounded_identity.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "DeviceBridge/gridcommit/targets/modern_form.h"
#include "DeviceBridge/gridcommit/targets/modern_page_pins.h"
#include "platform/crypto/Uuid.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::string_view IGNORED_KEY = "ignored";
constexpr size_t MAX_PAGE_IDENTIFIER_CHARACTERS = 64;

// A missing key raises std::out_of_range, not ApplyBridgeError, so this suits keys that an earlier
// check or the projection is expected to supply.
const plist::Value& lookup(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  if (value == nullptr) throw std::out_of_range("missing key " + std::string(key));
  return *value;
}

// The value under `key`, to change in place.
plist::Value& lookup(plist::Dictionary& dictionary, std::string_view key) {
  // The search goes by position because valueAt, which gives the changeable value, takes an index
  // and not a key.
  const std::vector<plist::Dictionary::Entry>& entries = dictionary.entries();
  for (size_t position = 0; position < entries.size(); ++position) {
    if (entries[position].first == key) return dictionary.valueAt(position);
  }
  throw std::out_of_range("missing key " + std::string(key));
}

bool is_custom_widget(const plist::Dictionary& record) { return is_text(record.find("iconType"), "custom"); }

void check_root_keys(const plist::Value& modern, bool library_preservation) {
  const plist::Dictionary* root = modern.asDictionary();
  if (root == nullptr) throw ApplyBridgeError(MODERN_ARCHIVE_SHAPE_MESSAGE);
  // With library preservation the extra key is permitted but not required; without it, its
  // presence is not allowed for here.
  const bool ignored_allowed = library_preservation && root->contains(IGNORED_KEY);
  size_t known = 0;
  for (const auto& [key, value] : *root) {
    if (MODERN_ROOT_KEYS.contains(key) || (ignored_allowed && key == IGNORED_KEY)) ++known;
  }
  // The first test rules out foreign keys and the second rules out missing ones. With n required
  // keys the root must have n entries, or n + 1 when "ignored" is both allowed and present.
  if (known != root->size() || root->size() != MODERN_ROOT_KEYS.size() + (ignored_allowed ? 1 : 0)) {
    throw ApplyBridgeError(MODERN_ARCHIVE_SHAPE_MESSAGE);
  }
}

int64_t location_index(const plist::Dictionary& location, std::string_view key) {
  const std::optional<int64_t> index = common::exact_integer(lookup(location, key));
  if (!index) throw std::invalid_argument("a folder location index is not an integer");
  return *index;
}

// Binds each folder location's record of the modern form to the location's UUID.
void bind_folder_locations(plist::Dictionary& projection, const plist::Array& folder_locations) {
  // Both references lead into the caller's projection, so the identifiers set below change that
  // copy and leave the archive and the expected state alone.
  plist::Array& dock = *lookup(projection, "buttonBar").asArray();
  plist::Array& pages = *lookup(projection, "iconLists").asArray();
  for (const plist::Value& value : folder_locations) {
    const plist::Dictionary* location = value.asDictionary();
    if (location == nullptr) throw std::invalid_argument("a folder location is not a dictionary");
    const int64_t page_index = location_index(*location, "pageIndex");
    const int64_t record_index = location_index(*location, "recordIndex");
    plist::Array* container = nullptr;
    // Page index -1 means the dock and 0 upwards a Home page: pageIndex 0 with recordIndex 2 is
    // the third record of the first page.
    if (page_index == -1) {
      container = &dock;
    } else if (page_index >= 0 && page_index < static_cast<int64_t>(pages.size())) {
      container = pages[static_cast<size_t>(page_index)].asArray();
    }
    // Negative and too large indexes are refused before the cast to size_t, which would turn -1
    // into a huge position. A record index equal to the container's size is already out of range.
    if (container == nullptr || record_index < 0 || record_index >= static_cast<int64_t>(container->size())) {
      throw ApplyBridgeError(FOLDER_PIN_RECORD_MESSAGE);
    }
    plist::Dictionary* folder = (*container)[static_cast<size_t>(record_index)].asDictionary();
    if (folder == nullptr || !is_text(folder->find("listType"), "folder")) {
      throw ApplyBridgeError(FOLDER_PIN_FOLDER_MESSAGE);
    }
    const plist::Value* carried = folder->find("uniqueIdentifier");
    const plist::Value& bound = lookup(*location, "uniqueIdentifier");
    // An identifier already there may be repeated but not replaced. This also covers two locations
    // that name the same record: the second finds the first one's UUID and must agree with it.
    if (carried != nullptr && !common::plain_equal(*carried, bound)) {
      throw ApplyBridgeError(FOLDER_UUID_DIFFERS_MESSAGE);
    }
    // From here on the projection requires this UUID, so the later list comparison fails unless
    // the archive's folder carries it as well.
    folder->set("uniqueIdentifier", bound);
  }
}

// The lower-case canonical text of a page identifier: only the hyphenated 8-4-4-4-12 form
// of hexadecimal digits passes, letters in either case.
std::optional<std::string> canonical_page_identifier(const plist::Value& value) {
  const std::string* text = value.asString();
  // Bounds the length before parsing. The hyphenated form has 8+4+4+4+12 digits and 4 hyphens, 36
  // characters, so the limit of 64 turns no valid identifier away.
  if (text == nullptr || text::scalarCount(*text) > MAX_PAGE_IDENTIFIER_CHARACTERS) return std::nullopt;
  const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(*text);
  if (!uuid) return std::nullopt;
  std::string canonical = uuid->text();
  for (char& c : canonical) {
    // Letter case is folded so that two spellings of one UUID count as a repetition in
    // checked_page_identifiers.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return canonical;
}

// The page identifiers as spelled, after checking each and their uniqueness.
NameSet checked_page_identifiers(const plist::Array& page_ids) {
  // This set serves the uniqueness test alone. The function returns the original spellings,
  // because metadata keys are matched against the identifiers exactly as written.
  NameSet canonical;
  bool repeated = false;
  for (const plist::Value& page_id : page_ids) {
    std::optional<std::string> text = canonical_page_identifier(page_id);
    if (!text) throw ApplyBridgeError(PAGE_IDENTIFIER_INVALID_MESSAGE);
    // A repetition is noted, not thrown at once, so an invalid identifier further down the list is
    // reported first. The insertion stands left of the || so that it still happens after a
    // repetition was found.
    repeated = !canonical.insert(std::move(*text)).second || repeated;
  }
  if (repeated) throw ApplyBridgeError(PAGE_IDENTIFIERS_NOT_UNIQUE_MESSAGE);
  NameSet spelled;
  for (const plist::Value& page_id : page_ids) spelled.insert(*page_id.asString());
  return spelled;
}

const plist::Value& structural_pins(const plist::Value& modern, const plist::Value& expected,
                                    const plist::Array& page_ids, const plist::Dictionary& metadata,
                                    const std::vector<NameSet>& page_apps, const ModernPayloadOptions& options) {
  // A size that was not given and one that is not an integer both become nullopt, and share the
  // error below with zero and negative sizes.
  const std::optional<int64_t> rows = options.grid_rows ? common::exact_integer(*options.grid_rows) : std::nullopt;
  const std::optional<int64_t> columns =
      options.grid_columns ? common::exact_integer(*options.grid_columns) : std::nullopt;
  if (!rows || !columns || *rows <= 0 || *columns <= 0) throw ApplyBridgeError(STRUCTURAL_GRID_METRICS_MESSAGE);
  // A missing callback is a mistake of the caller, not of the archive, hence std::logic_error.
  if (!options.structural_pins) throw std::logic_error("a structural trial needs its pin check");
  // Nothing the callback might return is looked at, so it has to throw in order to refuse the
  // pins. Absent folder locations become an empty array, as they do for the binding step.
  options.structural_pins(modern, expected, page_ids, metadata, page_apps,
                          options.folder_locations.value_or(plist::Array{}), *rows, *columns);
  return modern;
}

// Pins name an app by its identifier alone, so an app placed directly on the Home pages twice
// would leave its pin ambiguous. One set spans all pages, which catches repeats across pages too.
void require_unique_direct_apps(const plist::Array& state) {
  NameSet seen;
  // Entry 0 of the state is not a Home page; Home page n of the archive, counted from 0, is entry
  // n + 1.
  for (size_t page = 1; page < state.size(); ++page) {
    const plist::Array* elements = state[page].asArray();
    if (elements == nullptr) throw std::invalid_argument("a Home page is not an array");
    for (const plist::Value& element : *elements) {
      std::optional<std::string> identity = direct_app_identifier(element);
      if (identity && !seen.insert(std::move(*identity)).second) {
        throw ApplyBridgeError(DIRECT_APP_MAP_AMBIGUOUS_MESSAGE);
      }
    }
  }
}

// What the default pin check knows of the expected state's widgets and apps.
struct ReviewScope {
  // How often each string widget identity occurs on the Home pages.
  std::map<std::string, size_t, std::less<>> widget_counts;
  // App identifiers of the expected state; a widget whose identity is among them is refused, as
  // its pin key could mean either.
  NameSet known_apps;
};

// True when the pin `key` is the reviewed small widget of its page: a small custom widget
// of the modern page, its identity used by no other widget and no app, on the 4-by-6 grid,
// on a page of nothing but padding, direct apps and that widget, all of whose apps are
// pinned.
bool is_reviewed_small_widget(const std::string& key, const PinGrid& grid, const plist::Array& modern_page,
                              const plist::Array& expected_page, const NameSet& apps, const ReviewScope& scope) {
  // The page's widget of that identity, a later record replacing an earlier one.
  const plist::Value* widget = nullptr;
  for (const plist::Value& element : modern_page) {
    const plist::Dictionary* fields = element.asDictionary();
    if (fields != nullptr && is_custom_widget(*fields) && is_text(fields->find("displayIdentifier"), key)) {
      widget = &element;
    }
  }
  const plist::Dictionary* record = widget != nullptr ? widget->asDictionary() : nullptr;
  if (record == nullptr || !is_text(record->find("gridSize"), "small") || record->contains("listType")) {
    return false;
  }
  if (!is_bounded_identity(&key)) return false;
  const auto count = scope.widget_counts.find(key);
  // The count covers all Home pages of the expected state, so the same identity on a second page
  // makes it 2 and the pin is refused.
  if (count == scope.widget_counts.end() || count->second != 1 || scope.known_apps.contains(key)) return false;
  if (grid.rows != SMALL_WIDGET_GRID_ROWS || grid.columns != SMALL_WIDGET_GRID_COLUMNS) return false;
  for (const plist::Value& element : expected_page) {
    // Works on the expected page: `false` is padding, and any other element must be a direct app
    // or equal the archive's widget in full, so one further widget or a folder fails the page.
    if (!common::is_false_itself(element) && !direct_app_identifier(element) &&
        !common::typed_equal(element, *widget)) {
      return false;
    }
  }
  // One app of the page without a pin is enough to refuse the widget's pin.
  for (const std::string& app : apps) {
    if (!grid.locations->contains(app)) return false;
  }
  return true;
}

// Relies on require_unique_direct_apps having run: it proved that each Home page of the state is
// an array, which the loop below dereferences unchecked.
const plist::Value& default_pins(const plist::Value& modern, const plist::Value& expected, const plist::Array& pages,
                                 const plist::Array& page_ids, const plist::Dictionary& metadata,
                                 const std::vector<NameSet>& page_apps) {
  const plist::Array& state = *expected.asArray();
  ReviewScope scope;
  for (size_t page = 1; page < state.size(); ++page) {
    for (const plist::Value& element : *state[page].asArray()) {
      const plist::Dictionary* record = element.asDictionary();
      if (record == nullptr || !is_custom_widget(*record)) continue;
      const plist::Value* identity = record->find("displayIdentifier");
      if (identity != nullptr && identity->isString()) ++scope.widget_counts[*identity->asString()];
    }
  }
  scope.known_apps = known_app_ids(expected);

  // Both sets live across all pages, so a key may be pinned once in the whole archive, and the
  // limit of one widget holds for the archive and not per page.
  NameSet pinned;
  NameSet widget_keys;
  for (const auto& [page_id, entry] : metadata) {
    const PinGrid grid = read_pin_grid(entry, /*require_pins=*/true);
    // Finds the page whose identifier is this metadata key. The caller has already refused unknown
    // keys, so the search ends on a real page; were that check dropped, the at() below would
    // throw.
    size_t page = 0;
    while (page < page_ids.size() && *page_ids[page].asString() != page_id) ++page;
    const NameSet& apps = page_apps.at(page);
    // Cells are tracked afresh for each page, so pins on different pages may use the same cell.
    PageCells cells(grid);
    for (const auto& [key, location] : *grid.locations) {
      const std::optional<int64_t> cell = pin_cell(location, grid);
      if (!cell || pinned.contains(key)) throw ApplyBridgeError(FIXED_LOCATIONS_INVALID_MESSAGE);
      Footprint footprint{1, 1};
      // A key that is no direct app of this page can pass only as the reviewed widget. An app
      // covers 1 cell and the widget 2 by 2, so 4 of the 24 cells on a 4-by-6 grid.
      if (!apps.contains(key)) {
        if (!is_reviewed_small_widget(key, grid, *pages.at(page).asArray(), *state.at(page + 1).asArray(), apps,
                                      scope)) {
          throw ApplyBridgeError(WIDGET_PIN_SCOPE_MESSAGE);
        }
        footprint = Footprint{2, 2};
        widget_keys.insert(key);
      }
      cells.cover(*cell, footprint);
      pinned.insert(key);
    }
  }
  // Also reached with empty metadata, so this check demands at least one pin in the archive.
  if (pinned.empty()) throw ApplyBridgeError(NO_PLACEMENT_PINS_MESSAGE);
  if (widget_keys.size() > 1) throw ApplyBridgeError(ONE_WIDGET_PIN_MESSAGE);
  return modern;
}

}  // namespace

const plist::Value& validate_modern_payload(const plist::Value& modern, const plist::Value& expected,
                                            const ModernPayloadOptions& options) {
  // Must come first: it proves that the archive is a dictionary, which the next line dereferences.
  check_root_keys(modern, options.library_preservation);
  const plist::Dictionary& root = *modern.asDictionary();
  plist::Dictionary projection = modernize_expected_state(expected);
  // Has to precede the comparison, so that the expected lists carry the folder UUIDs. Outside a
  // structural trial the folder locations are not used.
  if (options.structural_trial) bind_folder_locations(projection, options.folder_locations.value_or(plist::Array{}));

  const plist::Value& dock = lookup(root, "buttonBar");
  const plist::Value& icon_lists = lookup(root, "iconLists");
  if (!dock.isArray() || !icon_lists.isArray() || !common::typed_equal(dock, lookup(projection, "buttonBar")) ||
      !common::typed_equal(icon_lists, lookup(projection, "iconLists"))) {
    throw ApplyBridgeError(MODERN_APP_LISTS_DIFFER_MESSAGE);
  }

  const plist::Array& pages = *icon_lists.asArray();
  const plist::Array* state = expected.asArray();
  const plist::Array* page_ids = lookup(root, "listUniqueIdentifiers").asArray();
  const plist::Dictionary* metadata = lookup(root, "listMetadata").asDictionary();
  // An archive of 3 pages needs 4 state entries and 3 page identifiers. The pin checks use one
  // page index for all of these lists, so the sizes must agree here.
  if (state == nullptr || state->size() != pages.size() + 1 || page_ids == nullptr ||
      page_ids->size() != pages.size() || metadata == nullptr) {
    throw ApplyBridgeError(PAGE_IDENTITY_METADATA_MESSAGE);
  }
  const NameSet spelled = checked_page_identifiers(*page_ids);
  // Metadata may leave pages out, but it may not name a page that the archive lacks.
  for (const auto& [key, value] : *metadata) {
    if (!spelled.contains(key)) throw ApplyBridgeError(METADATA_UNKNOWN_PAGE_MESSAGE);
  }
  // Runs parallel to `pages`: entry n holds the direct apps of page n, which is how default_pins
  // looks them up.
  std::vector<NameSet> page_apps;
  page_apps.reserve(pages.size());
  for (const plist::Value& page : pages) page_apps.push_back(modern_direct_app_ids(page));

  // A structural trial takes precedence when host-only widgets are allowed as well, and it returns
  // before the uniqueness test on direct apps, which the other two checks go through.
  if (options.structural_trial) return structural_pins(modern, expected, *page_ids, *metadata, page_apps, options);
  require_unique_direct_apps(*state);
  if (options.allow_host_only_widgets) {
    return validate_host_widget_modern_pins(modern, expected, *page_ids, *metadata, page_apps);
  }
  return default_pins(modern, expected, pages, *page_ids, *metadata, page_apps);
}

}  // namespace tessaloom::gridcommit::detail
