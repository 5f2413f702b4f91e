/*
 * Turns two captured property lists, the icon state and the Home Screen metrics, into a Layout, or
 * throws a SpringBoardImportError. Both inputs are decoded and checked for size, depth and value
 * count before their structure is read. The metrics then give the grid and capacities that
 * ImportParser applies to the Dock and each page. The parser collects app, folder, widget and
 * unknown records as it meets them, and the duplicate checks span the whole import, so one parser
 * must serve all lists of a capture. Since entries are read as a sequence without cells, page
 * positions are computed by packing them in order.
 */
#include "TessaloomLayout/model/SpringBoardImporter.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

using Code = SpringBoardImportError::Case;

// Counted in bytes, so text outside ASCII reaches the limit with fewer characters.
constexpr size_t kMaxContextBytes = 256;
constexpr size_t kMaxNodes = 100'000;
// The root is at depth 0, so a value at depth 32 still passes and one at 33 is refused.
constexpr size_t kMaxDepth = 32;
constexpr size_t kMaxStringBytes = 32'768;
constexpr size_t kMaxListEntries = 4096;
constexpr size_t kMinRootLists = 2;   // the Dock and one page
constexpr size_t kMaxRootLists = 65;  // the Dock and 64 pages
constexpr size_t kMaxFolderPages = 64;
// Two dimensions of at most 64 keep a cell count at or below 4096, so the products of columns and
// rows further down cannot overflow.
constexpr int64_t kMaxGridDimension = 64;
constexpr int64_t kMaxDockCapacity = 64;

// The reader's own bounds sit well above the tree walk's, so that the walk, which meets
// the values in order, decides which error an input gets. They still bound what the
// reader builds: shared binary objects are copied at every reference.
constexpr size_t kReaderMaxValues = 10 * kMaxNodes;
// This must stay above kMaxDepth, or the reader would refuse a deep input before the walk could
// choose the error.
constexpr size_t kReaderMaxDepth = 128;

const char* descriptionOf(Code code) {
  switch (code) {
    // This sentence contains a page number, so the error's constructor builds it instead.
    case Code::qualifiedWidgetPackingUnavailable: return "";
    case Code::invalidContext: return "The capture metadata is invalid.";
    case Code::invalidPropertyList: return "A captured property list could not be read.";
    case Code::resourceLimitExceeded: return "A captured property list exceeds safe import limits.";
    case Code::unsupportedPropertyListFormat: return "The captured property list format is unsupported.";
    case Code::malformedShape: return "The captured layout has an unsupported structure.";
    case Code::invalidMetrics: return "The captured Home Screen metrics are invalid.";
    case Code::ambiguousDefinitions: return "The captured layout contains ambiguous item identities.";
    case Code::unsupportedFolderChild: return "A folder contains an unsupported item.";
    case Code::unsupportedDockItem: return "The Dock contains an unsupported item.";
    case Code::capacityExceeded: return "The captured layout exceeds a reported container capacity.";
  }
  return "";
}

[[noreturn]] void fail(Code code) { throw SpringBoardImportError(code); }

// --- Decoding ---------------------------------------------------------------------

Code codeForReaderError(plist::PlistError::Case code) {
  using P = plist::PlistError::Case;
  // Exceeded bounds become a resource error, with one exception: an overlong key counts as a
  // malformed shape, the same answer TreeWalk gives for it.
  switch (code) {
    case P::Empty:
    case P::TooLarge:
    case P::TooManyValues:
    case P::TooDeep:
    case P::StringTooLong:
    case P::DataTooLong: return Code::resourceLimitExceeded;
    case P::KeyTooLong: return Code::malformedShape;
    case P::OldTextFormat: return Code::unsupportedPropertyListFormat;
    case P::UnknownFormat:
    case P::Malformed:
    case P::Cycle:
    case P::UnsupportedValue: return Code::invalidPropertyList;
  }
  return Code::invalidPropertyList;
}

// Counts and checks a decoded tree depth first and stops at the first breach, so the order of the
// values decides which error is thrown. The counter runs over the whole tree, so each tree needs a
// fresh instance.
struct TreeWalk {
  size_t nodes = 0;

  void count() {
    if (++nodes > kMaxNodes) fail(Code::resourceLimitExceeded);
  }

  void walk(const plist::Value& value, size_t depth) {
    if (depth > kMaxDepth) fail(Code::resourceLimitExceeded);
    count();
    switch (value.kind()) {
      case plist::Kind::Dictionary:
        for (const auto& [key, child] : *value.asDictionary()) {
          if (key.size() > kMaxStringBytes) fail(Code::malformedShape);
          // A key counts as a node of its own. A dictionary with two string entries therefore
          // costs 5: itself, two keys and two strings.
          count();
          walk(child, depth + 1);
        }
        return;
      case plist::Kind::Array:
        for (const auto& child : *value.asArray()) walk(child, depth + 1);
        return;
      case plist::Kind::String:
        if (value.asString()->size() > kMaxStringBytes) fail(Code::resourceLimitExceeded);
        return;
      case plist::Kind::Data:
      case plist::Kind::Date:
      case plist::Kind::Boolean:
      case plist::Kind::Integer:
      case plist::Kind::Real: return;
      // A UID has no meaning in either input, so it is refused wherever it occurs.
      case plist::Kind::Uid: fail(Code::malformedShape);
    }
    fail(Code::malformedShape);
  }
};

// --- Metrics ----------------------------------------------------------------------

// An integer metric: a number that is neither a boolean nor a floating-point number,
// within a signed 64-bit value.
std::optional<int64_t> metricInteger(const plist::Dictionary& metrics, std::string_view key) {
  const plist::Value* value = metrics.find(key);
  // Absence is left to the caller to judge, whereas a present value of the wrong type or size ends
  // the import.
  if (!value) return std::nullopt;
  const plist::Integer* integer = value->asInteger();
  if (!integer) fail(Code::invalidMetrics);
  const auto v = integer->asInt64();
  if (!v) fail(Code::invalidMetrics);
  return v;
}

// A missing metric gets the same error as one out of range; both bounds are inclusive.
int64_t requiredMetric(const plist::Dictionary& metrics, std::string_view key, int64_t min, int64_t max) {
  const auto v = metricInteger(metrics, key);
  if (!v || *v < min || *v > max) fail(Code::invalidMetrics);
  return *v;
}

// --- Records ----------------------------------------------------------------------

// A text key of a record: absent, or a string of at most 32,768 bytes.
std::optional<std::string> optionalString(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  if (!value) return std::nullopt;
  const std::string* s = value->asString();
  // A value of another type is an error and not the same as an absent key; otherwise classify
  // could take a damaged record for a different kind of item.
  if (!s || s->size() > kMaxStringBytes) fail(Code::malformedShape);
  return *s;
}

// An app record without "listType" and "iconType" is recognised by its identifier and
// at least one of the keys every app record carries.
bool looksLikeAppRecord(const plist::Dictionary& record) {
  // Only the presence of the keys is tested here; appRecord checks their values afterwards.
  return record.contains("displayIdentifier") &&
         (record.contains("displayName") || record.contains("bundleIdentifier") || record.contains("bundleVersion") ||
          record.contains("iconModDate"));
}

// Records are kept as binary property lists of their own, including keys the importer does not
// interpret. An app in a folder is thus encoded three times when the folder is on a page: in the
// app, in the folder and in the page.
Bytes encodeRecord(const plist::Value& value) {
  try {
    return Bytes(plist::writeBinary(value));
  } catch (const plist::PlistError&) {
    fail(Code::invalidPropertyList);
  }
}

// The reverse of widgetSpan below; a size added to one has to be added to the other.
std::optional<std::string> widgetSizeName(int64_t width, int64_t height) {
  if (width == 2 && height == 2) return "small";
  if (width == 4 && height == 2) return "medium";
  if (width == 4 && height == 4) return "large";
  return std::nullopt;
}

// An absent or unfamiliar size name gives no span, and page then lists the widget as unresolved
// instead of guessing its cells.
std::optional<std::pair<int64_t, int64_t>> widgetSpan(const std::optional<std::string>& reportedSize) {
  if (!reportedSize) return std::nullopt;
  if (*reportedSize == "small") return std::make_pair(int64_t{2}, int64_t{2});
  if (*reportedSize == "medium") return std::make_pair(int64_t{4}, int64_t{2});
  if (*reportedSize == "large") return std::make_pair(int64_t{4}, int64_t{4});
  return std::nullopt;
}

// The state of one import. Records are appended in the order they are met.
struct ImportParser {
  ImportParser(const SpringBoardImportContext& context, const SpringBoardImporter::Limits& limits,
               bool useQualifiedWidgetAnchors)
      : context(context), limits(limits), useQualifiedWidgetAnchors(useQualifiedWidgetAnchors) {}

  // Held by reference, so the context has to outlive the parser.
  const SpringBoardImportContext& context;
  SpringBoardImporter::Limits limits;
  bool useQualifiedWidgetAnchors = false;
  // Apps from the Dock, the pages and the folders all end up in this one list.
  std::vector<App> apps;
  // Canonical (NFC) forms, so that canonically equivalent identifiers collide.
  std::set<std::string> appIDs;
  std::vector<Folder> folders;
  // Holds NFC forms as well, but serves only to find duplicates; the folder's own ID is made from
  // its position.
  std::set<std::string> explicitFolderIDs;
  std::vector<PreservedItem> widgets;
  std::vector<PreservedItem> unknownItems;

  // The length in front marks where the capture ID ends even if it contains colons. Capture ID
  // "a:b" with kind "folder" and key "page-0-item-3" gives
  // "springboard2:3:a:b:folder:page-0-item-3". The same capture ID and position give the same ID
  // again.
  std::string makeID(std::string_view kind, std::string_view key) const {
    std::string id = "springboard2:";
    id += std::to_string(context.captureID.size());
    id += ':';
    id += context.captureID;
    id += ':';
    id += kind;
    id += ':';
    id += key;
    return id;
  }

  // One Dock or page entry; none for a placeholder.
  std::optional<Item> classify(const plist::Value& entry, const std::string& key) {
    // Only the boolean false is a placeholder; true is not a dictionary and fails below as a
    // malformed shape.
    if (const bool* b = entry.asBoolean(); b && !*b) return std::nullopt;
    const plist::Dictionary* record = entry.asDictionary();
    if (!record) fail(Code::malformedShape);
    const auto listType = optionalString(*record, "listType");
    const auto iconType = optionalString(*record, "iconType");
    const bool appOrCustom = iconType && (*iconType == "app" || *iconType == "custom");
    if (listType) {
      // A list type together with an app or custom icon type would make the entry two things at
      // once, so no choice is made between them.
      if (appOrCustom) fail(Code::ambiguousDefinitions);
      if (*listType == "folder") return folderRecord(entry, *record, key);
      // List types other than folders are kept as unknown items, so their record survives the
      // import.
      return preserved(entry, Item::Kind::unknown, key, std::nullopt);
    }
    if (iconType) {
      // The size name is stored as reported, even if widgetSpan does not know it.
      if (*iconType == "custom") return preserved(entry, Item::Kind::widget, key, optionalString(*record, "gridSize"));
      if (*iconType == "app") return appRecord(entry, *record);
      return preserved(entry, Item::Kind::unknown, key, std::nullopt);
    }
    if (looksLikeAppRecord(*record)) return appRecord(entry, *record);
    return preserved(entry, Item::Kind::unknown, key, std::nullopt);
  }

  // Appends the record before returning the item that refers to it. page relies on this when it
  // reads the last entry of `widgets`.
  Item preserved(const plist::Value& entry, Item::Kind kind, const std::string& key,
                 std::optional<std::string> reportedSize) {
    const bool widget = kind == Item::Kind::widget;
    std::string id = makeID(widget ? "widget" : "unknown", key);
    PreservedItem item{id, std::move(reportedSize), encodeRecord(entry)};
    (widget ? widgets : unknownItems).push_back(std::move(item));
    return widget ? Item::widget(std::move(id)) : Item::unknown(std::move(id));
  }

  Item appRecord(const plist::Value& entry, const plist::Dictionary& record) {
    if (const plist::Value* iconLists = record.find("iconLists")) {
      const plist::Array* lists = iconLists->asArray();
      if (!lists) fail(Code::malformedShape);
      // An empty list is accepted, but one with content would make the record both an app and a
      // folder.
      if (!lists->empty()) fail(Code::ambiguousDefinitions);
    }
    const auto displayIdentifier = optionalString(record, "displayIdentifier");
    if (!displayIdentifier || text::isBlank(*displayIdentifier)) fail(Code::malformedShape);
    // Only the comparison uses the NFC form; the app keeps its identifier as captured. An "é"
    // written as one code point and one written as "e" plus an accent therefore collide. As the
    // set covers the whole import, an app in both the Dock and a folder is refused too.
    if (!appIDs.insert(text::nfc(*displayIdentifier)).second) fail(Code::ambiguousDefinitions);
    auto displayName = optionalString(record, "displayName");
    auto bundleIdentifier = optionalString(record, "bundleIdentifier");
    apps.push_back(App{*displayIdentifier, std::move(bundleIdentifier), std::move(displayName), encodeRecord(entry)});
    return Item::app(*displayIdentifier);
  }

  // One entry of a folder page: an empty slot or an app.
  std::optional<std::string> folderChild(const plist::Value& entry) {
    if (const bool* b = entry.asBoolean(); b && !*b) return std::nullopt;
    const plist::Dictionary* record = entry.asDictionary();
    if (!record) fail(Code::unsupportedFolderChild);
    const auto listType = optionalString(*record, "listType");
    const auto iconType = optionalString(*record, "iconType");
    // A list type is refused whatever its value, which also rules out a folder inside a folder.
    if (listType) fail(Code::unsupportedFolderChild);
    // With an icon type, only "app" will do; without one, the record has to look like an app.
    if (iconType ? *iconType != "app" : !looksLikeAppRecord(*record)) fail(Code::unsupportedFolderChild);
    return appRecord(entry, *record).id;
  }

  // Reads the children before storing the folder, so their apps are already in `apps` when the
  // folder is appended. A folder without a unique identifier is accepted, but an empty or repeated
  // one is not.
  Item folderRecord(const plist::Value& entry, const plist::Dictionary& record, const std::string& key) {
    if (const auto uniqueIdentifier = optionalString(record, "uniqueIdentifier")) {
      if (uniqueIdentifier->empty() || !explicitFolderIDs.insert(text::nfc(*uniqueIdentifier)).second) {
        fail(Code::ambiguousDefinitions);
      }
    }
    const plist::Value* iconLists = record.find("iconLists");
    const plist::Array* lists = iconLists ? iconLists->asArray() : nullptr;
    // A missing "iconLists" and one that is not an array both end here. An empty array passes and
    // gives a folder without pages.
    if (!lists || lists->size() > kMaxFolderPages) fail(Code::malformedShape);
    std::vector<std::vector<std::optional<std::string>>> pages;
    pages.reserve(lists->size());
    for (const plist::Value& list : *lists) {
      const plist::Array* entries = list.asArray();
      if (!entries || entries->size() > kMaxListEntries) fail(Code::malformedShape);
      // Without a reported folder grid, only the general limit on list entries applies.
      // Placeholders count towards the capacity, since they take up a slot.
      if (limits.folderGrid) {
        const int64_t capacity = limits.folderGrid->columns * limits.folderGrid->rows;
        if (static_cast<int64_t>(entries->size()) > capacity) fail(Code::capacityExceeded);
      }
      std::vector<std::optional<std::string>> slots;
      slots.reserve(entries->size());
      // Empty slots are kept as empty optionals, so an app's index within the folder page is
      // preserved.
      for (const plist::Value& child : *entries) slots.push_back(folderChild(child));
      pages.push_back(std::move(slots));
    }
    auto displayName = optionalString(record, "displayName");
    std::string id = makeID("folder", key);
    folders.push_back(Folder{id, std::move(displayName), std::move(pages), encodeRecord(entry)});
    return Item::folder(std::move(id));
  }

  // Placeholders count towards the capacity but are left out of the result. The key still uses the
  // raw index, so an item behind a placeholder at index 0 is "dock-item-1".
  std::vector<Item> dock(const plist::Value& list) {
    const plist::Array* entries = list.asArray();
    if (!entries || static_cast<int64_t>(entries->size()) > limits.dockCapacity || entries->size() > kMaxListEntries) {
      fail(Code::capacityExceeded);
    }
    std::vector<Item> items;
    for (size_t j = 0; j < entries->size(); ++j) {
      auto item = classify((*entries)[j], "dock-item-" + std::to_string(j));
      if (!item) continue;
      // The Dock takes apps and folders only; one widget or unknown entry fails the whole import.
      if (item->kind == Item::Kind::widget || item->kind == Item::Kind::unknown) fail(Code::unsupportedDockItem);
      items.push_back(std::move(*item));
    }
    return items;
  }

  // Home Screen page n (counted from 0), with its observed items in the phone's order.
  Page page(const plist::Value& list, size_t n, std::vector<Item>& observed) {
    const plist::Array* entries = list.asArray();
    if (!entries || entries->size() > kMaxListEntries) fail(Code::malformedShape);
    const int64_t columns = limits.grid.columns;
    const int64_t rows = limits.grid.rows;
    const int64_t cellCount = columns * rows;
    // Each entry counts here, placeholders included, before any is classified.
    if (static_cast<int64_t>(entries->size()) > cellCount) fail(Code::capacityExceeded);

    const std::string pageKey = "page-" + std::to_string(n);
    std::vector<Placement> placements;
    std::vector<Item> unresolved;
    // Cells already taken on this page; the same answer as testing every placement
    // made so far for overlap, since every placement fits the grid.
    std::vector<bool> occupied(static_cast<size_t>(cellCount), false);
    // The next cell to try, counted row by row. It never moves back, so an item cannot start
    // before an earlier one and gaps stay empty.
    int64_t cursor = 0;

    for (size_t j = 0; j < entries->size(); ++j) {
      auto item = classify((*entries)[j], pageKey + "-item-" + std::to_string(j));
      if (!item) continue;
      // Copied before the item is moved into a placement or the unresolved list, so the observed
      // order also contains items without cells.
      observed.push_back(*item);

      std::optional<std::pair<int64_t, int64_t>> span;
      if (item->kind == Item::Kind::app || item->kind == Item::Kind::folder) {
        span = std::make_pair(int64_t{1}, int64_t{1});
      } else if (item->kind == Item::Kind::widget) {
        // classify has just appended this widget's record, so the last one belongs to the current
        // entry.
        span = widgetSpan(widgets.back().reportedSize);
      }
      if (!span) {
        // An unresolved item takes no cells and leaves the cursor where it is.
        unresolved.push_back(std::move(*item));
        continue;
      }
      const auto [width, height] = *span;
      const bool anchored = useQualifiedWidgetAnchors && item->kind == Item::Kind::widget;

      std::optional<CellRect> cells;
      // On a 4 × 6 grid with anchoring, take an app, a medium widget and another app. The first
      // app gets cell 0. The widget passes over cells 1 to 7, since cell 4 is in odd row 1, and
      // starts at cell 8. It covers cells 8 to 15, so the second app lands on cell 16 (row 4,
      // column 0). Without anchoring the widget would start at cell 4.
      for (int64_t p = cursor; p < cellCount; ++p) {
        cursor = p + 1;
        const int64_t column = p % columns;
        const int64_t row = p / columns;
        // This has to come before isOccupied, which relies on the span lying inside the grid.
        if (columns - column < width || rows - row < height) continue;
        if (anchored && !QualifiedWidgetAnchors::isRuleAnchor(column, row, width, height)) continue;
        if (isOccupied(occupied, columns, column, row, width, height)) continue;
        cells = CellRect{column, row, width, height};
        break;
      }
      if (!cells) {
        // With anchoring on, this error is used even if the item that found no room is an app,
        // because skipped cells may be what used up the page. The page number is given counted
        // from 1.
        if (useQualifiedWidgetAnchors) {
          throw SpringBoardImportError::qualifiedWidgetPackingUnavailable(static_cast<int64_t>(n) + 1);
        }
        fail(Code::capacityExceeded);
      }
      // Marks the full span, so that later items flow around it.
      for (int64_t r = cells->row; r < cells->row + height; ++r) {
        for (int64_t c = cells->column; c < cells->column + width; ++c) occupied[r * columns + c] = true;
      }
      placements.push_back(Placement{std::move(*item), *cells, PlacementOrigin::orderBasedDraft});
    }
    return Page(makeID("page", pageKey), PageVisibility::unknown, std::move(placements), std::move(unresolved),
                encodeRecord(list));
  }

  // The caller must have checked that the span fits; otherwise the index would run into the next
  // row or past the end.
  static bool isOccupied(const std::vector<bool>& occupied, int64_t columns, int64_t column, int64_t row, int64_t width,
                         int64_t height) {
    for (int64_t r = row; r < row + height; ++r) {
      for (int64_t c = column; c < column + width; ++c) {
        if (occupied[r * columns + c]) return true;
      }
    }
    return false;
  }
};

}  // namespace

// --- SpringBoardImportContext / SpringBoardImportError ----------------------------

void SpringBoardImportContext::validate() const {
  const auto tooLong = [](const std::optional<std::string>& s) { return s && s->size() > kMaxContextBytes; };
  // The capture ID is the only required field; the optional ones below may be absent or blank but
  // not too long.
  if (text::isBlank(captureID) || captureID.size() > kMaxContextBytes) fail(Code::invalidContext);
  // Refuses NaN as well as both infinities.
  if (capturedAt && !std::isfinite(*capturedAt)) fail(Code::invalidContext);
  if (tooLong(deviceModel) || tooLong(osVersion) || tooLong(osBuild)) fail(Code::invalidContext);
}

SpringBoardImportError::SpringBoardImportError(Code code) : SpringBoardImportError(code, 0) {}

SpringBoardImportError::SpringBoardImportError(Code code, int64_t page) : DomainError(code), page_(page) {
  if (code == Code::qualifiedWidgetPackingUnavailable) {
    description_ = "Home page " + std::to_string(page) +
                   " cannot fit its returned items in order within the reported 4 \u00D7 6 grid using supported "
                   "widget positions. No items were moved to another page or reordered. This capture cannot "
                   "produce a supported starting draft.";
  } else {
    // Other errors carry no page, so any number passed with them is dropped.
    page_ = 0;
    description_ = descriptionOf(code);
  }
}

SpringBoardImportError SpringBoardImportError::qualifiedWidgetPackingUnavailable(int64_t page) {
  return SpringBoardImportError(Code::qualifiedWidgetPackingUnavailable, page);
}

// --- SpringBoardImporter ----------------------------------------------------------

namespace SpringBoardImporter {

plist::Value decodePropertyList(std::span<const uint8_t> data, size_t byteLimit) {
  // The size is tested before the reader sees the data. Empty input gets the same error as input
  // that is too large.
  if (data.empty() || data.size() > byteLimit) fail(Code::resourceLimitExceeded);
  // No string or data value can be longer than the input allows, so only the walk
  // below decides on their lengths.
  const auto limits = plist::ReadLimits::forInput(byteLimit, kReaderMaxValues, kReaderMaxDepth);
  plist::Value value;
  try {
    value = plist::read(data, limits);
  } catch (const plist::PlistError& error) {
    fail(codeForReaderError(error.errorCase()));
  }
  // Runs on the finished tree, so callers receive a value that already keeps the limits on nodes,
  // depth and string length.
  TreeWalk{}.walk(value, 0);
  return value;
}

Limits parseMetrics(const plist::Value& metrics) {
  const plist::Dictionary* dict = metrics.asDictionary();
  if (!dict) fail(Code::invalidMetrics);
  Limits limits;
  limits.grid.columns = requiredMetric(*dict, "homeScreenIconColumns", 1, kMaxGridDimension);
  limits.grid.rows = requiredMetric(*dict, "homeScreenIconRows", 1, kMaxGridDimension);
  // Zero is allowed; any entry in the Dock list then exceeds the capacity.
  limits.dockCapacity = requiredMetric(*dict, "homeScreenIconDockMaxCount", 0, kMaxDockCapacity);
  const auto folderColumns = metricInteger(*dict, "homeScreenIconFolderColumns");
  const auto folderRows = metricInteger(*dict, "homeScreenIconFolderRows");
  // The folder dimensions come as a pair: columns without rows, or the reverse, are refused, while
  // neither leaves the folder grid unset.
  if (folderColumns.has_value() != folderRows.has_value()) fail(Code::invalidMetrics);
  if (folderColumns) {
    const auto inRange = [](int64_t v) { return v >= 1 && v <= kMaxGridDimension; };
    if (!inRange(*folderColumns) || !inRange(*folderRows)) fail(Code::invalidMetrics);
    limits.folderGrid = Grid{*folderColumns, *folderRows};
  }
  return limits;
}

// True only for the three spans with a name: 4 × 2 matches "medium", whereas 2 × 4 matches
// nothing. An absent reported size is never a match.
bool widgetSpanMatchesReportedSize(int64_t width, int64_t height, const std::optional<std::string>& reportedSize) {
  const auto name = widgetSizeName(width, height);
  return name && reportedSize && *name == *reportedSize;
}

Layout importLayout(std::span<const uint8_t> iconState, std::span<const uint8_t> metrics,
                    const SpringBoardImportContext& context, bool allowQualifiedWidgetAnchors) {
  // The order of these steps decides which error is reported when several things are wrong:
  // context first, then icon state, then metrics.
  context.validate();
  const plist::Value iconStateValue = decodePropertyList(iconState, kIconStateByteLimit);
  const plist::Value metricsValue = decodePropertyList(metrics, kMetricsByteLimit);
  const Limits limits = parseMetrics(metricsValue);

  const plist::Array* lists = iconStateValue.asArray();
  if (!lists || lists->size() < kMinRootLists || lists->size() > kMaxRootLists) fail(Code::malformedShape);

  // Anchoring needs the caller's consent and a grid of exactly 4 columns and 6 rows; on other
  // grids the flag has no effect.
  ImportParser parser(context, limits,
                      allowQualifiedWidgetAnchors && limits.grid.columns == 4 && limits.grid.rows == 6);

  // The first root list is the Dock. As it is parsed before the pages, its records come first in
  // the parser's lists.
  std::vector<Item> dock = parser.dock((*lists)[0]);

  std::vector<Page> pages;
  std::vector<std::string> pageOrder;
  std::map<std::string, std::vector<Item>> itemsByPage;
  for (size_t i = 1; i < lists->size(); ++i) {
    std::vector<Item> observed;
    // Root list 1 is page 0, hence i - 1.
    Page page = parser.page((*lists)[i], i - 1, observed);
    // The page's ID is needed twice before the page itself is moved into the list.
    pageOrder.push_back(page.id);
    itemsByPage[page.id] = std::move(observed);
    pages.push_back(std::move(page));
  }

  AcquisitionProvenance provenance;
  provenance.captureID = context.captureID;
  provenance.source = kSpringBoardSource;
  provenance.formatVersion = kSpringBoardFormatVersion;
  provenance.capturedAt = context.capturedAt;
  provenance.deviceModel = context.deviceModel;
  provenance.osVersion = context.osVersion;
  provenance.osBuild = context.osBuild;
  provenance.observedPageOrder = std::move(pageOrder);
  provenance.observedItemsByPage = std::move(itemsByPage);
  // A copy, because the Dock is moved into the layout below.
  provenance.observedDock = dock;
  provenance.reportedFolderGrid = limits.folderGrid;
  // The metrics are kept byte for byte as captured, not encoded anew like the single records.
  provenance.reportedMetrics = Bytes(metrics);

  return Layout(limits.grid, limits.dockCapacity, std::move(parser.apps), std::move(parser.folders),
                std::move(parser.widgets), std::move(parser.unknownItems), std::move(pages), std::move(dock), {},
                Bytes(iconState), std::move(provenance));
}

// Gives nothing, and does not throw, for input that is empty, cannot be decoded or has no
// dictionary at its root. The metric values themselves are not checked, which is the work of
// parseMetrics.
std::optional<plist::Value> readMetricsDictionary(std::span<const uint8_t> metrics) {
  if (metrics.empty()) return std::nullopt;
  try {
    plist::Value root = decodePropertyList(metrics, kMetricsByteLimit);
    if (!root.asDictionary()) return std::nullopt;
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace SpringBoardImporter

}  // namespace tessaloom::model
