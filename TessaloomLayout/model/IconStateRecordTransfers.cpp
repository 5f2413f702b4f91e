/*
 * Moves widget selections and icon modification dates from one icon state to another, or strips
 * them. Input bytes pass the canonical property-list check, and the root must be an array of
 * arrays before a walker touches it, because the walkers dereference each list unchecked. To
 * restore, forEachRecord gathers the source records by display identifier, then rebuildRecords
 * edits the matching target records in place and the tree is written as a binary property list.
 * Both walkers descend into folders without visiting the folder record itself.
 */
#include "TessaloomLayout/model/IconStateRecordTransfers.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

using plist::Array;
using plist::Dictionary;
using plist::Value;

namespace {

constexpr std::string_view kIconModDate = "iconModDate";
constexpr std::string_view kSelection = "userSelectedElementIdentifier";
constexpr std::string_view kDisplayIdentifier = "displayIdentifier";

// Display identifiers compare by canonical equivalence, like all text.
template <class T>
using ByIdentifier = std::unordered_map<std::string, T, text::CanonicalHash, text::CanonicalEqual>;

// Only the two outer levels are tested: an empty outer array passes, and what the inner lists hold
// is not examined. The walkers rely on this result when they dereference `list.asArray()`.
bool isArrayOfArrays(const Value& value) {
  const Array* array = value.asArray();
  if (!array) return false;
  for (const auto& element : *array) {
    if (!element.isArray()) return false;
  }
  return true;
}

bool hasText(const Dictionary& record, std::string_view key, std::string_view text) {
  const Value* value = record.find(key);
  return value && value->asString() && *value->asString() == text;
}

// A record that says "folder" but has missing or malformed "iconLists" is not a folder here. The
// walkers then hand it to the visitor like a leaf instead of descending into it.
bool isFolderRecord(const Dictionary& record) {
  const Value* lists = record.find("iconLists");
  return hasText(record, "listType", "folder") && lists && isArrayOfArrays(*lists);
}

bool isWidgetRecord(const Dictionary& record) { return hasText(record, "iconType", "custom"); }

// The key set is closed: four required non-empty texts, an optional "iconModDate" and nothing
// else. A record with those four and one further key is not an app record, so its date is neither
// collected nor removed. The type of "iconModDate" is not tested here.
bool isAppRecord(const Dictionary& record) {
  static constexpr std::string_view kRequired[] = {"displayIdentifier", "displayName", "bundleIdentifier",
                                                   "bundleVersion"};
  for (const auto& [key, value] : record) {
    bool known = key == kIconModDate;
    for (auto required : kRequired) known = known || key == required;
    if (!known) return false;
  }
  for (auto required : kRequired) {
    const Value* value = record.find(required);
    if (!value || !value->asString() || value->asString()->empty()) return false;
  }
  return true;
}

// Null covers both a missing identifier and one that is not text.
const std::string* displayIdentifier(const Dictionary& record) {
  const Value* value = record.find(kDisplayIdentifier);
  return value ? value->asString() : nullptr;
}

// Builds a new dictionary and leaves `record` alone; if the key is absent, the result holds all
// the same entries.
Dictionary without(const Dictionary& record, std::string_view key) {
  Dictionary result;
  for (const auto& [k, v] : record) {
    if (k != key) result.set(k, v);
  }
  return result;
}

void requireIconLists(const Value& state) {
  if (!isArrayOfArrays(state)) throw ApplyRecoveryError::invalidState();
}

// Checks an input and answers its icon lists.
Value readIconState(std::span<const uint8_t> data) {
  Value root = readCheckedPropertyList(data);
  requireIconLists(root);
  return root;
}

// Calls `visit` on every record that is not a folder record, in order, descending into
// folder pages. Input depth is bounded by the canonical check, and so is the recursion.
template <class Visit>
void forEachRecord(const Array& lists, Visit&& visit) {
  for (const auto& list : lists) {
    for (const auto& record : *list.asArray()) {
      const Dictionary* dictionary = record.asDictionary();
      if (dictionary && isFolderRecord(*dictionary)) {
        // isFolderRecord has just proved that "iconLists" exists and is an array of arrays, so
        // neither dereference needs a test.
        forEachRecord(*dictionary->find("iconLists")->asArray(), visit);
      } else {
        visit(record);
      }
    }
  }
}

// A folder record's "iconLists", to change in place.
Value& folderPages(Dictionary& folder) {
  // Write access goes through valueAt, which takes a position, so the key's index is searched for
  // first.
  const auto& entries = folder.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == "iconLists") return folder.valueAt(i);
  }
  throw ApplyRecoveryError::invalidState();  // a folder record has its pages
}

// As forEachRecord, with each record open to change in place.
template <class Visit>
void rebuildRecords(Array& lists, Visit&& visit) {
  // The loops hold references into the lists, so a visitor may change or replace a record but must
  // not add records to a list or remove them.
  for (auto& list : lists) {
    for (auto& record : *list.asArray()) {
      Dictionary* dictionary = record.asDictionary();
      if (dictionary && isFolderRecord(*dictionary)) {
        rebuildRecords(*folderPages(*dictionary).asArray(), visit);
      } else {
        visit(record);
      }
    }
  }
}

}  // namespace

// The first pass records each source widget's selection, including the fact that it has none; the
// second brings target widgets with the same identifier into line. Target widgets unknown to the
// source keep what they have.
std::vector<uint8_t> restoreWidgetSelections(std::span<const uint8_t> target, std::span<const uint8_t> source) {
  Value targetState = readIconState(target);
  const Value sourceState = readIconState(source);

  // Absent: the source widget has no selection.
  ByIdentifier<std::optional<Value>> selections;
  forEachRecord(*sourceState.asArray(), [&](const Value& record) {
    const Dictionary* dictionary = record.asDictionary();
    if (!dictionary || !isWidgetRecord(*dictionary)) return;
    const std::string* identifier = displayIdentifier(*dictionary);
    if (!identifier) return;
    const Value* selection = dictionary->find(kSelection);
    // When the source repeats a widget identifier, the last record wins: selections "a" and then
    // "b" under one identifier give "b" to each matching target widget.
    selections.insert_or_assign(*identifier, selection ? std::optional<Value>(*selection) : std::nullopt);
  });

  bool changed = false;
  rebuildRecords(*targetState.asArray(), [&](Value& record) {
    Dictionary* dictionary = record.asDictionary();
    if (!dictionary || !isWidgetRecord(*dictionary)) return;
    const std::string* identifier = displayIdentifier(*dictionary);
    if (!identifier) return;
    auto found = selections.find(*identifier);
    // Not found differs from found without a value: the first leaves the target's selection alone,
    // the second removes it.
    if (found == selections.end()) return;
    const std::optional<Value>& wanted = found->second;
    const Value* current = dictionary->find(kSelection);

    if (!current && !wanted) return;
    // Two texts that are canonically equal need no change, and two selections that are both not
    // text are left as they are without comparing them. A text against a non-text counts as a
    // difference, and the source's value is taken.
    if (current && wanted) {
      const std::string* currentText = current->asString();
      const std::string* wantedText = wanted->asString();
      if (currentText && wantedText && text::canonicallyEqual(*currentText, *wantedText)) return;
      if (!currentText && !wantedText) return;
    }
    if (wanted) {
      dictionary->set(std::string(kSelection), *wanted);
    } else {
      *dictionary = without(*dictionary, kSelection);
    }
    changed = true;
  });

  // Without a change the caller gets its own bytes back, since encoding the tree again could alter
  // them even though the content is the same.
  if (!changed) return std::vector<uint8_t>(target.begin(), target.end());
  return plist::writeBinary(targetState);
}

// A date is transferred only between records that match in everything else, so an app whose
// "bundleVersion" differs between the two states keeps the target's date.
std::vector<uint8_t> restoreIconModDates(std::span<const uint8_t> target, std::span<const uint8_t> source) {
  Value targetState = readIconState(target);
  const Value sourceState = readIconState(source);

  // The map points into sourceState, which is const and outlives it; changing or moving that tree
  // would leave the pointers dangling.
  ByIdentifier<const Dictionary*> sourceApps;
  forEachRecord(*sourceState.asArray(), [&](const Value& record) {
    const Dictionary* dictionary = record.asDictionary();
    if (!dictionary || !isAppRecord(*dictionary)) return;
    // Unlike widgets, a repeated app identifier in the source is refused, because it would be
    // unclear which date to use. The dereference holds because isAppRecord has required a text
    // identifier.
    if (!sourceApps.emplace(*displayIdentifier(*dictionary), dictionary).second) {
      throw ApplyRecoveryError::invalidState();
    }
  });

  // A record's canonical form once its removable icon modification date is gone.
  const auto comparableForm = [](const Dictionary& record) {
    // removeIconModDates expects a whole icon state, so the record is wrapped as the single entry
    // of a single list. Two app records that differ only in dates 5 and 9 thus get equal forms. A
    // date that cannot be removed, such as a text, stays and takes part in the comparison.
    Value alone(Array{Value(Array{Value(record)})});
    removeIconModDates(alone);
    return canonicalizeCheckedPropertyList(alone);
  };

  rebuildRecords(*targetState.asArray(), [&](Value& record) {
    Dictionary* dictionary = record.asDictionary();
    if (!dictionary) return;
    const std::string* identifier = displayIdentifier(*dictionary);
    if (!identifier) return;
    auto found = sourceApps.find(*identifier);
    if (found == sourceApps.end()) return;
    const Dictionary& sourceRecord = *found->second;
    if (comparableForm(*dictionary) != comparableForm(sourceRecord)) return;
    // The target mirrors the source, so a source record without a date also removes the target's
    // date.
    if (const Value* date = sourceRecord.find(kIconModDate)) {
      dictionary->set(std::string(kIconModDate), *date);
    } else {
      *dictionary = without(*dictionary, kIconModDate);
    }
  });

  // No change is tracked here: the result is a new binary encoding even when no record matched,
  // and it may differ from the input bytes.
  return plist::writeBinary(targetState);
}

// Edits the tree in place and throws invalidState before any change if the root is not an array of
// arrays. Widgets inside folders are reached too.
void removeWidgetSelections(Value& iconState) {
  requireIconLists(iconState);
  rebuildRecords(*iconState.asArray(), [](Value& record) {
    Dictionary* dictionary = record.asDictionary();
    if (!dictionary || !isWidgetRecord(*dictionary)) return;
    const Value* selection = dictionary->find(kSelection);
    // Only a non-empty text is removed; an empty text or a value of another type stays in the
    // record.
    if (selection && selection->asString() && !selection->asString()->empty()) {
      *dictionary = without(*dictionary, kSelection);
    }
  });
}

// Works on app records alone, so an "iconModDate" on a folder, a widget or a record with
// unexpected keys stays.
void removeIconModDates(Value& iconState) {
  requireIconLists(iconState);
  rebuildRecords(*iconState.asArray(), [](Value& record) {
    Dictionary* dictionary = record.asDictionary();
    if (!dictionary || !isAppRecord(*dictionary)) return;
    const Value* date = dictionary->find(kIconModDate);
    if (!date) return;
    // Removable are a finite date, a finite real and every integer. NaN, an infinity or a value of
    // another type leaves the record as it was.
    bool removable = false;
    if (const auto* d = date->asDate()) removable = std::isfinite(d->secondsSince2001);
    if (const auto* r = date->asReal()) removable = std::isfinite(r->value);
    if (date->isInteger()) removable = true;
    if (removable) *dictionary = without(*dictionary, kIconModDate);
  });
}

std::vector<uint8_t> iconStateRemovingWidgetSelections(std::span<const uint8_t> data) {
  Value state = readCheckedPropertyList(data);
  // This call also checks the array-of-arrays shape, which readCheckedPropertyList alone does not.
  removeWidgetSelections(state);
  return plist::writeBinary(state);
}

std::vector<uint8_t> iconStateRemovingIconModDates(std::span<const uint8_t> data) {
  Value state = readCheckedPropertyList(data);
  removeIconModDates(state);
  return plist::writeBinary(state);
}

bool propertyListContainsIconModDate(const Value& value) {
  // An explicit stack replaces recursion, so the depth of the tree does not use up the call stack.
  // The pointers stay valid because the tree is not changed during the search.
  std::vector<const Value*> stack{&value};
  while (!stack.empty()) {
    const Value* current = stack.back();
    stack.pop_back();
    if (const auto* dictionary = current->asDictionary()) {
      // Here the key counts in every kind of dictionary and with any value, and no icon-list shape
      // is needed. The answer can therefore still be true after removeIconModDates, for instance
      // when a folder record carries the key.
      if (dictionary->contains(kIconModDate)) return true;
      for (const auto& [key, child] : *dictionary) stack.push_back(&child);
    } else if (const auto* array = current->asArray()) {
      for (const auto& child : *array) stack.push_back(&child);
    }
  }
  return false;
}

}  // namespace tessaloom::model
