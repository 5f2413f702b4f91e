/*
 * Works out which app name to show for a widget from the widget's own stored record. It first
 * gathers names per bundle identifier from the layout's apps and its installed-app inventory,
 * keeping only identifiers with a single distinct name. It then decodes each widget's record,
 * takes the container's bundle identifier from it and looks that up among the names. Whatever is
 * unreadable, ambiguous or unknown yields no label instead of a guess.
 */
#include "TessaloomLayout/model/WidgetLabels.h"

#include <vector>

#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::model::WidgetLabelResolver {

namespace {

const std::string* stringValue(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value != nullptr ? value->asString() : nullptr;
}

// A string whose trimmed form is not empty, as stored.
const std::string* nonBlankString(const plist::Dictionary& dictionary, std::string_view key) {
  const std::string* value = stringValue(dictionary, key);
  return value != nullptr && !text::isBlank(*value) ? value : nullptr;
}

bool isString(const plist::Dictionary& dictionary, std::string_view key, std::string_view expected) {
  const std::string* value = stringValue(dictionary, key);
  return value != nullptr && *value == expected;
}

// Every distinct name offered for each bundle identifier, in the order first offered.
class NameCandidates {
 public:
  // Names are trimmed before they are compared and stored, so " Notes " and "Notes" count as one,
  // while "Notes" and "Memo" make the identifier ambiguous. The blank checks come before the map
  // access, which would otherwise create an entry without names.
  void offer(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& name) {
    if (!bundleIdentifier || !name) return;
    const std::string_view trimmedName = text::trimWhitespaceAndNewlines(*name);
    if (trimmedName.empty() || text::isBlank(*bundleIdentifier)) return;
    std::vector<std::string>& names = names_[*bundleIdentifier];
    for (const std::string& known : names) {
      if (text::canonicallyEqual(known, trimmedName)) return;
    }
    names.emplace_back(trimmedName);
  }

  // Moves the names out, hence the && qualifier: the collector is spent afterwards.
  CanonicalTextMap<std::string> unambiguous() && {
    CanonicalTextMap<std::string> result;
    for (auto& [bundleIdentifier, names] : names_) {
      if (names.size() == 1) result.emplace(bundleIdentifier, std::move(names.front()));
    }
    return result;
  }

 private:
  CanonicalTextMap<std::vector<std::string>> names_;
};

}  // namespace

CanonicalTextMap<std::string> appNamesByBundleIdentifier(const Layout& layout) {
  NameCandidates candidates;
  for (const App& app : layout.apps) candidates.offer(app.bundleIdentifier, app.displayName);

  if (layout.acquisition && layout.acquisition->installedAppInventory) {
    // An inventory that cannot be imported counts as no inventory.
    try {
      // If this throws, no inventory name has been offered yet, and the names from the layout's
      // apps still stand.
      const InstalledAppInventoryReport report =
          InstalledAppInventory::makeReport(*layout.acquisition->installedAppInventory, layout);
      for (const InstalledAppInventoryRecordReview& record : report.records) {
        // Inventory names join the same candidates and do not override: one that differs from the
        // app's name removes the identifier from the result.
        candidates.offer(record.bundleIdentifier, record.displayName.value());
      }
    } catch (const InstalledAppInventoryImportError&) {
    } catch (const plist::PlistError&) {
    }
  }
  return std::move(candidates).unambiguous();
}

std::optional<std::string> storedSelectionContainer(const plist::Dictionary& widgetRecord) {
  const std::string* selection = nonBlankString(widgetRecord, "userSelectedElementIdentifier");
  if (selection == nullptr) return std::nullopt;
  const plist::Value* elementsValue = widgetRecord.find("elements");
  const plist::Array* elements = elementsValue != nullptr ? elementsValue->asArray() : nullptr;
  if (elements == nullptr) return std::nullopt;

  const plist::Dictionary* selected = nullptr;
  size_t matches = 0;
  for (const plist::Value& elementValue : *elements) {
    const plist::Dictionary* element = elementValue.asDictionary();
    // A single malformed element rejects the whole record, even after a match, because the
    // selection could no longer be shown to be unique.
    if (element == nullptr) return std::nullopt;
    const std::string* identifier = nonBlankString(*element, "uniqueIdentifier");
    if (identifier == nullptr) return std::nullopt;
    if (text::canonicallyEqual(*identifier, *selection)) {
      selected = element;
      ++matches;
    }
  }
  // No match means the selection points at nothing listed, two or more that it is ambiguous.
  // Passing this check also guarantees that `selected` is not null.
  if (matches != 1) return std::nullopt;
  if (!isString(*selected, "elementType", "widget")) return std::nullopt;
  const std::string* container = nonBlankString(*selected, "containerBundleIdentifier");
  if (container == nullptr) return std::nullopt;
  return *container;
}

CanonicalTextMap<WidgetAppLabel> labels(const Layout& layout) {
  const CanonicalTextMap<std::string> names = appNamesByBundleIdentifier(layout);
  CanonicalTextMap<WidgetAppLabel> result;
  for (const PreservedItem& widget : layout.widgets) {
    if (widget.opaqueState.empty()) continue;
    // Lives outside the try block because `dictionary` points into it for the rest of the
    // iteration.
    plist::Value record;
    try {
      record = plist::read(widget.opaqueState.span());
    } catch (const plist::PlistError&) {
      continue;
    }
    const plist::Dictionary* dictionary = record.asDictionary();
    if (dictionary == nullptr || !isString(*dictionary, "iconType", "custom")) continue;

    std::optional<std::string> container;
    bool usesStoredSelection = false;
    // The mere presence of "elements", whatever its type, commits to the stored selection. If that
    // fails, the record's own "containerBundleIdentifier" is not tried as a fallback.
    if (dictionary->contains("elements")) {
      container = storedSelectionContainer(*dictionary);
      usesStoredSelection = true;
    } else if (isString(*dictionary, "elementType", "widget")) {
      if (const std::string* direct = nonBlankString(*dictionary, "containerBundleIdentifier")) container = *direct;
    }
    if (!container) continue;
    const auto name = names.find(*container);
    if (name == names.end()) continue;
    // When two widgets share an id, the later one that resolves to a name wins.
    result.insert_or_assign(widget.id, WidgetAppLabel{name->second, usesStoredSelection});
  }
  return result;
}

}  // namespace tessaloom::model::WidgetLabelResolver
