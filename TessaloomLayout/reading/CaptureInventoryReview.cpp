/*
 * Checks a stored Read against a phone's identity and works out which installed apps stay off the
 * Home Screen. parseRecords() is the base: it decodes the inventory, has the model import it
 * against the layout, then filters the records, one bad record voiding the whole result.
 * reviewCaptureForDevice() runs it as the last gate after the provenance, metadata and App Bank
 * checks. appRecordsForLayout() starts from its list and reconciles that with the draft's App
 * Bank, throwing an error whose case depends on which gate fails first.
 */
#include "TessaloomLayout/reading/CaptureInventoryReview.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/AcquisitionProvenance.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/InstalledAppInventory.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::reading::InstalledAppInventory {

using namespace model;
namespace Inventory = model::InstalledAppInventory;
using EncoderError = ReturnedOrderDraftEncoderError;

namespace {

// System services that are installed on every phone but never offered as apps.
constexpr std::array<std::string_view, 5> kUnofferedSystemBundles = {
    "com.apple.PreviewShell", "com.apple.webapp", "com.apple.sidecar", "com.apple.TVRemoteApp", "com.apple.FTMInternal",
};

// The keys a SpringBoard app record of a Home Screen app may hold.
constexpr std::array<std::string_view, 5> kPlainAppRecordKeys = {
    "displayIdentifier", "displayName", "bundleIdentifier", "bundleVersion", "iconModDate",
};

bool isUnofferedSystemBundle(std::string_view bundleIdentifier) {
  return std::find(kUnofferedSystemBundles.begin(), kUnofferedSystemBundles.end(), bundleIdentifier) !=
         kUnofferedSystemBundles.end();
}

// The stored inventory's parsed tree, under the canonical bounds.
std::optional<plist::Value> storedInventory(const Layout& layout) {
  if (!layout.acquisition || !layout.acquisition->installedAppInventory) return std::nullopt;
  return tryReadCheckedPropertyList(layout.acquisition->installedAppInventory->span());
}

// The result is an address taken from the parsed tree, so callers hold `root` in a local for as
// long as they use the records. An import error becomes null.
const plist::Array* recordsOf(const plist::Value& root) {
  try {
    return &Inventory::recordArray(root);
  } catch (const InstalledAppInventoryImportError&) {
    return nullptr;
  }
}

// Needs layout.acquisition to be set; both callers have established that before the call. The
// comparison goes by position, so a bank of B, A does not match the ids A, B. Comparing the sizes
// first keeps the index in range for both vectors.
bool bankIsInventoryApps(const Layout& layout) {
  const std::vector<std::string>& ids = layout.acquisition->inventoryAppIDs;
  const std::vector<Item>& bank = layout.bank;
  if (bank.size() != ids.size()) return false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!(bank[i] == Item::app(ids[i]))) return false;
  }
  return true;
}

// A missing key and a value that is not a string both count as a mismatch.
bool hasString(const plist::Dictionary& dictionary, std::string_view key, std::string_view expected) {
  const plist::Value* value = dictionary.find(key);
  return value && value->asString() && *value->asString() == expected;
}

// Both levels must be dictionaries; what the primary icon's dictionary contains is not looked at.
bool hasPrimaryIcon(const plist::Dictionary& record) {
  const plist::Value* icons = record.find("CFBundleIcons");
  if (!icons || !icons->asDictionary()) return false;
  const plist::Value* primary = icons->asDictionary()->find("CFBundlePrimaryIcon");
  return primary && primary->asDictionary();
}

// The id a stored SpringBoard record is a plain app record of: its "displayIdentifier",
// with a matching "bundleIdentifier" if it has one and no other keys than a plain Home
// Screen app's. None for every other record.
std::optional<std::string> plainAppRecordID(const Bytes& opaqueState) {
  // Each step gives null when the one before it failed, so an unreadable record, one that is not a
  // dictionary and one without a string id all end at the single test of `id`.
  const std::optional<plist::Value> record = tryReadCheckedPropertyList(opaqueState.span());
  const plist::Dictionary* dictionary = record ? record->asDictionary() : nullptr;
  const plist::Value* display = dictionary ? dictionary->find("displayIdentifier") : nullptr;
  const std::string* id = display ? display->asString() : nullptr;
  if (!id) return std::nullopt;
  // An absent "bundleIdentifier" is accepted; one that is present must be a string equal to the
  // id.
  if (const plist::Value* bundle = dictionary->find("bundleIdentifier")) {
    if (!bundle->asString() || *bundle->asString() != *id) return std::nullopt;
  }
  // A single key outside the list disqualifies the record, even when its identifiers agree.
  const bool plain = std::all_of(dictionary->begin(), dictionary->end(), [](const plist::Dictionary::Entry& entry) {
    return std::find(kPlainAppRecordKeys.begin(), kPlainAppRecordKeys.end(), entry.first) != kPlainAppRecordKeys.end();
  });
  return plain ? std::optional<std::string>(*id) : std::nullopt;
}

// The ids that some app of the layout has a plain app record of, each record read once.
std::set<std::string> plainAppRecordIDs(const Layout& layout) {
  std::set<std::string> ids;
  for (const App& app : layout.apps) {
    if (std::optional<std::string> id = plainAppRecordID(app.opaqueState)) ids.insert(std::move(*id));
  }
  return ids;
}

// The one record naming `bundleIdentifier`; none when no record or several do.
const plist::Dictionary* onlyRecordOf(const plist::Array& records, std::string_view bundleIdentifier) {
  const plist::Dictionary* found = nullptr;
  for (const plist::Value& element : records) {
    const plist::Dictionary* record = element.asDictionary();
    if (!record || !hasString(*record, "CFBundleIdentifier", bundleIdentifier)) continue;
    if (found) return nullptr;
    found = record;
  }
  return found;
}

}  // namespace

bool reviewCaptureForDevice(const Layout& layout, const DeviceLayoutIdentity& identity) {
  if (layout.grid != Grid{4, 6}) return false;
  if (!layout.acquisition) return false;
  const AcquisitionProvenance& acquisition = *layout.acquisition;
  if (acquisition.source != kSpringBoardSource || acquisition.formatVersion != kSpringBoardFormatVersion) return false;
  // These are exact comparisons, so a Read taken under another build of the same OS version is
  // refused.
  if (acquisition.deviceModel != identity.model || acquisition.osVersion != identity.osVersion ||
      acquisition.osBuild != identity.osBuild) {
    return false;
  }
  if (!acquisition.installedAppInventory) return false;
  try {
    if (!acquisition.matchesDeviceIdentifier(identity.identifier, true)) return false;
  } catch (const ApplyRecoveryError&) {
    return false;
  }
  // The same four facts must also stand in the captured metadata: agreement of the provenance
  // fields alone is not enough.
  const std::optional<plist::Value> metadata = tryReadCheckedPropertyList(acquisition.captureMetadata.span());
  const plist::Dictionary* facts = metadata ? metadata->asDictionary() : nullptr;
  if (!facts || !hasString(*facts, "UniqueDeviceID", identity.identifier) ||
      !hasString(*facts, "ProductType", identity.model) || !hasString(*facts, "ProductVersion", identity.osVersion) ||
      !hasString(*facts, "BuildVersion", identity.osBuild)) {
    return false;
  }
  if (!bankIsInventoryApps(layout)) return false;
  // Only the presence of a list matters; an empty one, with no app left to place, still passes.
  return parseRecords(layout).has_value();
}

std::optional<std::vector<std::string>> parseRecords(const Layout& layout) {
  const std::optional<plist::Value> root = storedInventory(layout);
  if (!root) return std::nullopt;
  const plist::Array* records = recordsOf(*root);
  if (!records) return std::nullopt;
  try {
    // Called only for its exceptions; the report itself is dropped.
    Inventory::makeReport(*layout.acquisition->installedAppInventory, layout);
  } catch (const InstalledAppInventoryImportError&) {
    return std::nullopt;
  } catch (const plist::PlistError&) {
    return std::nullopt;
  }

  const Inventory::AppIDSet home = Inventory::homeAppIDs(layout);
  std::set<std::string> placeable;
  for (const plist::Value& element : *records) {
    const plist::Dictionary* record = element.asDictionary();
    if (!record) return std::nullopt;
    const Inventory::Evidence evidence = Inventory::readEvidence(*record);
    // This comes before the exclusions, so even a hidden record voids the inventory when its
    // identifier is missing or invalid.
    if (!evidence.bundleIdentifier || !Inventory::isValidBundleIdentifier(*evidence.bundleIdentifier)) {
      return std::nullopt;
    }
    const std::string& bundleIdentifier = *evidence.bundleIdentifier;
    const bool system = evidence.applicationType.holds("System");
    // Excluded records are skipped before the placeability test, so a hidden app that could not be
    // placed is left out instead of failing the whole inventory.
    if (home.contains(bundleIdentifier) || evidence.isHidden.holds(true) || evidence.appTags.containsHidden() ||
        evidence.isPlaceholder.holds(true) || evidence.isAppClip.holds(true) ||
        (system && isUnofferedSystemBundle(bundleIdentifier))) {
      continue;
    }
    if (!Inventory::classifyEntry(*record)) return std::nullopt;
    // Records of type User pass without a primary icon; the others reaching this point need one.
    if (!evidence.applicationType.holds("User") && !hasPrimaryIcon(*record)) return std::nullopt;
    // The set gives the ascending order of the result and merges repeated identifiers.
    placeable.insert(bundleIdentifier);
  }
  return std::vector<std::string>(placeable.begin(), placeable.end());
}

std::vector<std::string> appRecordsForLayout(const Layout& baseline, const Layout& draft) {
  const std::optional<std::vector<std::string>> homeAbsent = parseRecords(baseline);
  const std::optional<plist::Value> root = storedInventory(baseline);
  const plist::Array* records = root ? recordsOf(*root) : nullptr;
  // Only none is refused here; an empty list of absent apps is a valid start. A list from
  // parseRecords() also proves that baseline.acquisition is set, which the code below relies on.
  if (!homeAbsent || !records) throw EncoderError(EncoderError::Case::bankNotEmpty);

  if (!editor::LayoutValidator::validateStructure(draft, editor::ValidationStage::editing).empty() ||
      !draft.bankedWidgetPlacements.empty()) {
    throw EncoderError(EncoderError::Case::bankNotEmpty);
  }
  // With equal definitions, the app records read from the baseline further down hold for the draft
  // as well.
  if (!(draft.apps == baseline.apps)) throw EncoderError(EncoderError::Case::bankNotEmpty);

  if (!bankIsInventoryApps(baseline)) throw EncoderError(EncoderError::Case::inventoryRequiresValidation);
  const std::vector<std::string>& inventoryAppIDs = baseline.acquisition->inventoryAppIDs;
  Inventory::AppIDSet draftBankApps;
  for (const Item& item : draft.bank) {
    if (item.kind == Item::Kind::app) draftBankApps.insert(item.id);
  }
  const Inventory::AppIDSet added(inventoryAppIDs.begin(), inventoryAppIDs.end());
  // Every inventory app must still be in the draft's bank. Items of other kinds are passed over
  // while collecting, so a missing app is reported before a bank item that is not an app.
  for (const std::string& id : inventoryAppIDs) {
    if (!draftBankApps.contains(id)) throw EncoderError(EncoderError::Case::inventoryRequiresValidation);
  }

  // Starts with the absent apps and adds the draft's bank. If the baseline Home Screen holds A and
  // B, the inventory adds C, and the draft moves B to its bank, the set goes from C to B, C.
  std::set<std::string> result(homeAbsent->begin(), homeAbsent->end());
  const Inventory::AppIDSet baselineHome = Inventory::homeAppIDs(baseline);
  // Filled at the first bank app the inventory did not add, then reused, so a draft that moved
  // nothing decodes no app records.
  std::optional<std::set<std::string>> plainRecordIDs;
  for (const Item& item : draft.bank) {
    if (item.kind != Item::Kind::app) throw EncoderError(EncoderError::Case::bankNotEmpty);
    // A null covers both no record and several records for the id, so an ambiguous app is refused
    // like an unknown one.
    const plist::Dictionary* record = onlyRecordOf(*records, item.id);
    if (!record || !Inventory::classifyEntry(*record)) {
      throw EncoderError(EncoderError::Case::inventoryRequiresValidation);
    }
    if (!added.contains(item.id)) {
      if (!plainRecordIDs) plainRecordIDs = plainAppRecordIDs(baseline);
      // A moved app must have been on the baseline Home Screen and have a plain app record; either
      // one alone is not enough.
      const bool movedFromHome = baselineHome.contains(item.id) && plainRecordIDs->contains(item.id);
      if (!movedFromHome) throw EncoderError(EncoderError::Case::inventoryRequiresValidation);
    }
    result.insert(item.id);
  }

  // The starting ids from parseRecords() were not themselves compared with the draft, so this pass
  // catches one placed on its Home Screen, and also an app that is both there and in the bank.
  const Inventory::AppIDSet draftHome = Inventory::homeAppIDs(draft);
  for (const std::string& id : result) {
    if (draftHome.contains(id)) throw EncoderError(EncoderError::Case::inventoryRequiresValidation);
  }
  return std::vector<std::string>(result.begin(), result.end());
}

}  // namespace tessaloom::reading::InstalledAppInventory
