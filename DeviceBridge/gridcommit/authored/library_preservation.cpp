/*
 * Works out which installed apps absent from the baseline Home Screen must stay represented in the
 * Library, and checks that the modern payload's "ignored" list accounts for exactly those apps
 * after the target's moves. The inventory and the baseline give the preserved set; the differences
 * between baseline and expected identities then adjust it. Captured records are decoded only when
 * some app moves, and each moving app is matched against its inventory row, its captured record
 * and its record on the Home side. The sets are walked in sorted order, which fixes which app's
 * refusal comes first.
 */
#include "DeviceBridge/gridcommit/authored/library_preservation.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "DeviceBridge/common/exact_kinds.h"
#include "DeviceBridge/common/python_strip.h"
#include "DeviceBridge/gridcommit/state/app_identities.h"
#include "DeviceBridge/gridcommit/state/inventory_checks.h"
#include "DeviceBridge/gridcommit/state/record_fields.h"
#include "DeviceBridge/gridcommit/state/state_basics.h"
#include "DeviceBridge/gridcommit/targets/app_identity_walk.h"
#include "platform/text/UnicodeText.h"
#include "platform/text/Utf16.h"

namespace tessaloom::gridcommit::detail {

namespace {

constexpr std::array<std::string_view, 3> EXCLUDING_FLAGS = {"IsHidden", "IsPlaceholder", "IsAppClip"};
// IsAppClip is left out because normal_library_record tests it separately and more strictly: it
// must be present and false, while these two may be absent.
constexpr std::array<std::string_view, 2> NORMAL_HIDING_FLAGS = {"IsHidden", "IsPlaceholder"};
// The order is the order of preference: the first key with non-blank text supplies the name.
constexpr std::array<std::string_view, 3> DISPLAY_NAME_KEYS = {"CFBundleDisplayName", "CFBundleName", "Name"};
// The full list of keys a captured record may carry; one other key makes minimalCapturedRecord
// fail.
constexpr std::array<std::string_view, 5> CAPTURED_APP_KEYS = {"displayIdentifier", "displayName", "bundleIdentifier",
                                                               "bundleVersion", "iconModDate"};

// The string under `key`; null when the key is absent or holds another kind.
const std::string* textAt(const plist::Dictionary& record, std::string_view key) {
  const plist::Value* value = record.find(key);
  return value ? value->asString() : nullptr;
}

// Text that can be encoded and is at most `limit` bytes long.
bool encodableWithin(const std::string& text, size_t limit) { return text.size() <= limit && text::isValidUtf8(text); }

// Text with something besides white space.
bool hasContent(const std::string* text) { return text != nullptr && !common::python_strip(*text).empty(); }

// A tag the record's owner uses to keep the app hidden.
bool isHiddenTag(const std::string& tag) { return text::pythonCasefold(tag) == "hidden"; }

// True when the record asks to stay off the Home Screen: a hiding flag that is the boolean
// true, or a well-formed tag list with a tag folding to "hidden".
bool explicitlyExcluded(const plist::Dictionary& record) {
  // Only the boolean true excludes an app. A flag of another kind, such as the integer 1, does
  // not, so the app can still reach normal_library_record, which refuses it.
  for (std::string_view flag : EXCLUDING_FLAGS) {
    const plist::Value* value = record.find(flag);
    if (value != nullptr && common::is_true_itself(*value)) return true;
  }
  const plist::Value* tagsValue = record.find("SBAppTags");
  const plist::Array* tags = tagsValue ? tagsValue->asArray() : nullptr;
  if (tags == nullptr || tags->size() > MAX_APP_TAGS) return false;
  // The whole list is checked before any tag is compared, so one malformed tag voids it: a list of
  // "hidden" and the number 5 does not exclude the app. This pass also lets the lambda below
  // dereference asString without a test.
  for (const plist::Value& tag : *tags) {
    const std::string* text = tag.asString();
    if (text == nullptr || !encodableWithin(*text, MAX_APP_TAG_BYTES)) return false;
  }
  return std::any_of(tags->begin(), tags->end(), [](const plist::Value& tag) { return isHiddenTag(*tag.asString()); });
}

// The app records of a Home state by identity, folder children included. ApplyBridgeError
// CAPTURED_IDENTITY_DUPLICATED_MESSAGE when an identity repeats, and
// CAPTURED_RECORDS_INVALID_MESSAGE for a folder whose pages are not a list of lists.
class CapturedAppRecords {
 public:
  // The state must already be known to be a list, since it is dereferenced unchecked.
  explicit CapturedAppRecords(const plist::Value& state) {
    for (const plist::Value& list : *state.asArray()) collect(list);
  }

  // The record of `identity`; null when the state has none.
  const plist::Value* find(const std::string& identity) const {
    const auto found = records_.find(identity);
    return found == records_.end() ? nullptr : found->second;
  }

 private:
  void collect(const plist::Value& listValue) {
    const plist::Array* list = listValue.asArray();
    if (list == nullptr) throw ApplyBridgeError(CAPTURED_RECORDS_INVALID_MESSAGE);
    for (const plist::Value& item : *list) {
      const plist::Dictionary* record = item.asDictionary();
      if (record == nullptr) continue;
      if (is_folder_record(*record)) {
        if (const plist::Value* pages = record->find("iconLists")) {
          if (!pages->isArray()) throw ApplyBridgeError(CAPTURED_RECORDS_INVALID_MESSAGE);
          // A folder page is read like a Home list, so identities must be unique across the Dock,
          // the pages and the folders together. A folder without "iconLists" adds nothing.
          for (const plist::Value& page : *pages->asArray()) collect(page);
        }
        continue;
      }
      std::optional<std::string> identity = direct_app_identifier(item);
      if (!identity) continue;
      if (!records_.emplace(std::move(*identity), &item).second) {
        throw ApplyBridgeError(CAPTURED_IDENTITY_DUPLICATED_MESSAGE);
      }
    }
  }

  // The pointers lead into the state given to the constructor, which must outlive this object and
  // stay unmodified.
  std::map<std::string, const plist::Value*, std::less<>> records_;
};

// The "ignored" list of the modern payload, checked: strictly ascending strings, at most
// MAX_IGNORED_APPS of them. Absent means empty.
NameSet ignoredApps(const plist::Value& modern) {
  const plist::Dictionary* payload = modern.asDictionary();
  if (payload == nullptr) throw std::invalid_argument("the modern payload is not a dictionary");
  const plist::Value* value = payload->find("ignored");
  if (value == nullptr) return {};
  const plist::Array* list = value->asArray();
  if (list == nullptr || list->size() > MAX_IGNORED_APPS) throw ApplyBridgeError(IGNORED_INVALID_MESSAGE);
  NameSet ignored;
  const std::string* previous = nullptr;
  for (const plist::Value& entry : *list) {
    const std::string* identity = entry.asString();
    // Byte order of UTF-8 is code-point order, encoded surrogates included.
    if (identity == nullptr || (previous != nullptr && !(*previous < *identity))) {
      throw ApplyBridgeError(IGNORED_INVALID_MESSAGE);
    }
    // The strict order already proved puts each entry at the end, which makes the hint right. It
    // also rules out duplicates, since an entry equal to the previous one is not greater than it.
    ignored.insert(ignored.end(), *identity);
    previous = identity;
  }
  return ignored;
}

// Relies on both sets iterating in the same ascending order. The names a, b, c less the name b
// leave a and c.
NameSet difference(const NameSet& left, const NameSet& right) {
  NameSet out;
  std::set_difference(left.begin(), left.end(), right.begin(), right.end(), std::inserter(out, out.end()));
  return out;
}

// Walks both sorted sets at once and advances the side with the smaller name, which can match
// nothing further along the other side. An empty set on either side gives false.
bool intersects(const NameSet& left, const NameSet& right) {
  auto l = left.begin();
  auto r = right.begin();
  while (l != left.end() && r != right.end()) {
    if (*l < *r) {
      ++l;
    } else if (*r < *l) {
      ++r;
    } else {
      return true;
    }
  }
  return false;
}

// True when the captured record carries only the captured keys, and a bundle identifier,
// when it has one, equal to the app's identity.
bool minimalCapturedRecord(const plist::Dictionary& record, const std::string& identity) {
  for (const auto& [key, value] : record) {
    if (std::find(CAPTURED_APP_KEYS.begin(), CAPTURED_APP_KEYS.end(), key) == CAPTURED_APP_KEYS.end()) return false;
  }
  const plist::Value* bundle = record.find("bundleIdentifier");
  return bundle == nullptr || (bundle->isString() && *bundle->asString() == identity);
}

}  // namespace

bool normal_library_record(const plist::Dictionary& record) {
  if (!is_text(record.find("ApplicationType"), "System") && !is_text(record.find("ApplicationType"), "User"))
    return false;
  if (!is_text(record.find("CFBundlePackageType"), "APPL")) return false;
  const plist::Value* appClip = record.find("IsAppClip");
  if (appClip == nullptr || !common::is_false_itself(*appClip)) return false;
  for (std::string_view flag : NORMAL_HIDING_FLAGS) {
    const plist::Value* value = record.find(flag);
    if (value != nullptr && !common::is_false_itself(*value)) return false;
  }
  // Stricter than explicitlyExcluded: there a malformed tag list is ignored, here it makes the
  // record not normal.
  if (const plist::Value* tagsValue = record.find("SBAppTags")) {
    const plist::Array* tags = tagsValue->asArray();
    if (tags == nullptr || tags->size() > MAX_APP_TAGS) return false;
    for (const plist::Value& tag : *tags) {
      const std::string* text = tag.asString();
      if (text == nullptr || !encodableWithin(*text, MAX_APP_TAG_BYTES) || isHiddenTag(*text)) return false;
    }
  }
  // A blank or missing name falls through to the next key, but the size test below applies only to
  // the name chosen. A CFBundleDisplayName of 2000 bytes therefore fails the record even when
  // CFBundleName is short.
  const std::string* displayName = nullptr;
  for (std::string_view key : DISPLAY_NAME_KEYS) {
    const std::string* name = textAt(record, key);
    if (hasContent(name)) {
      displayName = name;
      break;
    }
  }
  const std::string* executable = textAt(record, "CFBundleExecutable");
  // hasContent must be asked first, because it rules out the null pointer that the second test
  // would dereference.
  if (!hasContent(executable) || !encodableWithin(*executable, MAX_APP_NAME_BYTES)) return false;
  return displayName != nullptr && encodableWithin(*displayName, MAX_APP_NAME_BYTES);
}

std::vector<std::string> validate_ordinary_authored_target_source(const plist::Dictionary& /*device*/,
                                                                  const plist::Value& baseline,
                                                                  const plist::Value& inventory) {
  const InventoryMap byIdentifier = inventory_by_identifier(inventory);
  const NameSet homeIds = known_app_ids(baseline);
  NameSet preserved;
  for (const auto& [identifier, value] : byIdentifier) {
    const plist::Dictionary& record = *value.asDictionary();
    // Apps on the Home Screen and apps that ask to stay hidden leave the loop before their record
    // is judged, so an incomplete record of theirs refuses nothing.
    if (homeIds.contains(identifier) || explicitlyExcluded(record)) continue;
    const bool system = is_text(record.find("ApplicationType"), "System");
    // The hidden list applies only to System apps; a User app with a listed identifier is still
    // judged below.
    if (system && SPRINGBOARD_HIDDEN_SYSTEM_APPS.contains(identifier)) continue;
    bool representable = normal_library_record(record);
    // A normal record is either System or User, so not being User means System here. User apps
    // need no icon entry.
    if (representable && !is_text(record.find("ApplicationType"), "User")) {
      // A System app needs its primary icon; icons of another shape count as none.
      const plist::Value* icons = record.find("CFBundleIcons");
      const plist::Dictionary* iconSet = icons ? icons->asDictionary() : nullptr;
      const plist::Value* primary = iconSet ? iconSet->find("CFBundlePrimaryIcon") : nullptr;
      representable = primary != nullptr && primary->isDictionary();
    }
    // One unrepresentable app refuses the whole target; it is not dropped from the result.
    if (!representable) throw ApplyBridgeError(HOME_ABSENT_NOT_REPRESENTABLE_MESSAGE);
    preserved.insert(identifier);
  }
  return {preserved.begin(), preserved.end()};
}

void validate_library_preservation(const plist::Dictionary& device, const plist::Value& baseline,
                                   const plist::Value& expected, const plist::Value& inventory,
                                   const plist::Value& modern, const plist::Value* captured_raw,
                                   const NameSet& operations) {
  const std::vector<std::string> source = validate_ordinary_authored_target_source(device, baseline, inventory);
  const NameSet preserved(source.begin(), source.end());
  const NameSet ignored = ignoredApps(modern);

  const NameSet beforeIds = known_app_ids(baseline);
  const NameSet afterIds = known_app_ids(expected);
  const NameSet removed = difference(beforeIds, afterIds);
  const NameSet added = difference(afterIds, beforeIds);
  // A move in either direction needs the operation, an arrival as much as an omission.
  if ((!removed.empty() || !added.empty()) && !operations.contains("appLibraryMembership")) {
    throw ApplyBridgeError(LIBRARY_MEMBERSHIP_CONTEXT_MESSAGE);
  }

  // With b and d preserved, a leaving the Home Screen and d arriving, the conserved set is a and
  // b, and "ignored" must list exactly those. Erasing an arriving app that was never preserved,
  // such as a hidden one, changes nothing.
  NameSet conserved = preserved;
  conserved.insert(removed.begin(), removed.end());
  for (const std::string& identity : added) conserved.erase(identity);
  if (ignored != conserved || intersects(ignored, afterIds)) throw ApplyBridgeError(IGNORED_NOT_CONSERVED_MESSAGE);
  // When no app moves, the captured payload is not needed and may be absent or undecodable.
  if (removed.empty() && added.empty()) return;

  if (captured_raw == nullptr) throw ApplyBridgeError(MISSING_PAYLOAD_MESSAGE);
  const plist::Value captured = decode(*captured_raw, "captured Home app records");
  // Must come before CapturedAppRecords is built, whose constructor takes the outer list for
  // granted.
  if (!valid_state(captured)) throw ApplyBridgeError(CAPTURED_RECORDS_INVALID_MESSAGE);
  const InventoryMap inventoryRows = inventory_by_identifier(inventory);
  const CapturedAppRecords capturedDirect(captured);

  // Each side's records are gathered once, when the first app that needs them comes up.
  std::optional<CapturedAppRecords> baselineRecords;
  std::optional<CapturedAppRecords> expectedRecords;
  NameSet moving = removed;
  moving.insert(added.begin(), added.end());
  // Stands in for an app with no inventory row. Having no ApplicationType, it fails
  // normal_library_record, so a missing row is refused with the same sentence as an abnormal one.
  const plist::Dictionary noRow;
  for (const std::string& identity : moving) {
    const plist::Value* record = capturedDirect.find(identity);
    const plist::Value* row = inventoryRows.find(identity);
    const plist::Dictionary* rowRecord = row ? row->asDictionary() : &noRow;
    if (!normal_library_record(*rowRecord) || record == nullptr || !record->isDictionary() ||
        !minimalCapturedRecord(*record->asDictionary(), identity)) {
      throw ApplyBridgeError(LIBRARY_TRANSITION_NOT_NORMAL_MESSAGE);
    }
    // A leaving app has its Home record in the baseline, an arriving one in the expected state. No
    // app is in both sets, so one test picks the side.
    std::optional<CapturedAppRecords>& side = removed.contains(identity) ? baselineRecords : expectedRecords;
    if (!side) side.emplace(removed.contains(identity) ? baseline : expected);
    const plist::Value* candidate = side->find(identity);
    if (candidate == nullptr || !typed_equal(*candidate, *record))
      throw ApplyBridgeError(LIBRARY_TRANSITION_CHANGED_MESSAGE);
  }
}

}  // namespace tessaloom::gridcommit::detail
