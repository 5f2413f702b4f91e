// The last check of the single folder removal profile: the modern payload the worker
// hands to the phone says exactly what the expected returned state says, and no more.
#include <optional>
#include <unordered_set>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/projections/RicherNativeGeometryValidation.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::projections::FolderRemovalOnlyProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using RicherNativeGeometryValidation::integerValue;

[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

void require(bool condition) {
  if (!condition) refuse();
}

constexpr int64_t kGridColumns = 4;
constexpr int64_t kGridRows = 6;
constexpr int64_t kDockCapacity = 4;

std::set<std::string> keysOf(const Dictionary& dictionary) {
  std::set<std::string> keys;
  for (const auto& [key, value] : dictionary) keys.insert(key);
  return keys;
}

std::string asciiLowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The raw lists of an icon state: an array of at least one array. Passes on the reader's
// error; refuses any other shape.
std::vector<Array> rawLists(std::span<const uint8_t> data) {
  const Value root = RicherNativeGeometryValidation::readBoundedPropertyList(data);
  const Array* lists = root.asArray();
  require(lists && !lists->empty());
  std::vector<Array> decoded;
  decoded.reserve(lists->size());
  for (const Value& list : *lists) {
    const Array* entries = list.asArray();
    require(entries != nullptr);
    decoded.push_back(*entries);
  }
  return decoded;
}

// Entries whose "iconType" is not text have no modern form, unless they are folders;
// the record projection would read them as plain app entries, so they are refused first,
// inside folders too.
void requireTextIconTypes(const Array& list) {
  for (const Value& entry : list) {
    const Dictionary* record = entry.asDictionary();
    if (!record) continue;
    const Value* iconType = record->find("iconType");
    if (iconType && iconType->asString() && *iconType->asString() == "app") continue;
    const Value* listType = record->find("listType");
    if (listType && listType->asString() && *listType->asString() == "folder") {
      const Value* iconLists = record->find("iconLists");
      if (!iconLists || !iconLists->asArray()) continue;
      for (const Value& page : *iconLists->asArray()) {
        if (const Array* entries = page.asArray()) requireTextIconTypes(*entries);
      }
      continue;
    }
    require(!iconType || iconType->asString());
  }
}

// The modern form of a raw list: placeholders, apps written with "iconType" and widgets
// unchanged, folders converted entry by entry, plain app entries as their identifier (or
// as a typed app dictionary when the bundle identifier differs). Every app must be one
// of `knownApps`; any other entry refuses.
Value modernList(const Array& list, const encoders::AppIDSet& knownApps) {
  requireTextIconTypes(list);
  try {
    return Value(encoders::projectRawItemList(Value(list), knownApps, {}));
  } catch (const editor::RicherLayoutDraftEncoderError&) {
    refuse();
  }
}

bool sameCanonical(const Value& a, const Value& b) {
  return model::encodeCanonicalPropertyList(a) == model::encodeCanonicalPropertyList(b);
}

// A page's "listMetadata" entry repeats its pins on the 4 by 6 grid.
void requirePagePins(const Dictionary& metadata, const std::map<std::string, int64_t>& pagePins) {
  require(keysOf(metadata) ==
          std::set<std::string>{"fixedLocations", "fixedLocationsGridRows", "fixedLocationsGridColumns"});
  require(integerValue(metadata.find("fixedLocationsGridRows")) == kGridRows);
  require(integerValue(metadata.find("fixedLocationsGridColumns")) == kGridColumns);
  const Dictionary* locations = metadata.find("fixedLocations")->asDictionary();
  require(locations && locations->size() == pagePins.size());
  for (const auto& [appID, value] : *locations) {
    const auto pin = pagePins.find(appID);
    require(pin != pagePins.end() && integerValue(&value) == pin->second);
  }
}

}  // namespace

void validateModernPayload(const model::DeviceLayoutState& state, const encoders::RicherLayoutDraftProposal& proposal,
                           const Profile& profile, const std::set<std::string>& directApps, const PinMap& pins,
                           const std::set<std::string>& knownApps) {
  const std::vector<std::string>& pageIDs = proposal.baselinePageIDs;
  const size_t n = pageIDs.size();

  // The phone's grid.
  const Value metricsValue = RicherNativeGeometryValidation::readBoundedPropertyList(state.metrics);
  const Dictionary* metrics = metricsValue.asDictionary();
  require(metrics != nullptr);
  require(integerValue(metrics->find("homeScreenIconColumns")) == kGridColumns);
  require(integerValue(metrics->find("homeScreenIconRows")) == kGridRows);
  require(integerValue(metrics->find("homeScreenIconDockMaxCount")) == kDockCapacity);

  // The payload's shape.
  const Value payloadValue = RicherNativeGeometryValidation::readBoundedPropertyList(proposal.modernWirePayload);
  const Dictionary* payload = payloadValue.asDictionary();
  require(payload &&
          keysOf(*payload) == std::set<std::string>{"iconLists", "listUniqueIdentifiers", "buttonBar", "listMetadata"});
  const Array* iconLists = payload->find("iconLists")->asArray();
  const Array* uniqueIdentifiers = payload->find("listUniqueIdentifiers")->asArray();
  const Array* buttonBar = payload->find("buttonBar")->asArray();
  const Dictionary* listMetadata = payload->find("listMetadata")->asDictionary();
  require(iconLists && uniqueIdentifiers && buttonBar && listMetadata);
  for (const Value& list : *iconLists) require(list.isArray());
  std::vector<std::string> pageUUIDs;
  for (const Value& identifier : *uniqueIdentifiers) {
    require(identifier.isString());
    pageUUIDs.push_back(*identifier.asString());
  }
  for (const auto& [key, entry] : *listMetadata) require(entry.isDictionary());
  require(iconLists->size() == n && pageUUIDs.size() == n);

  // One trial UUID per page, none twice, written in the payload in any letter case.
  std::set<std::string> boundPages;
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) boundPages.insert(pageID);
  require(boundPages == std::set<std::string>(pageIDs.begin(), pageIDs.end()));
  std::set<std::string> seenUUIDs;
  for (size_t j = 0; j < n; ++j) {
    const auto binding = proposal.trialPageUUIDBindings.find(pageIDs[j]);
    require(binding != proposal.trialPageUUIDBindings.end());
    const std::optional<crypto::Uuid> uuid = crypto::Uuid::parse(binding->second);
    require(uuid.has_value());
    const std::string canonical = asciiLowercase(uuid->text());
    require(seenUUIDs.insert(canonical).second);
    require(asciiLowercase(pageUUIDs[j]) == canonical);
  }

  // The Dock as captured and the pages as expected back, each in its modern form.
  const std::vector<Array> baseline = rawLists(state.iconState);
  const std::vector<Array> expected = rawLists(proposal.expectedReturnedOrder);
  require(expected.size() > n);
  const encoders::AppIDSet appIDs(knownApps.begin(), knownApps.end());
  require(sameCanonical(*payload->find("buttonBar"), modernList(baseline[0], appIDs)));
  for (size_t i = 0; i < n; ++i) {
    require(sameCanonical((*iconLists)[i], modernList(expected[i + 1], appIDs)));
    std::map<std::string, int64_t> pagePins;
    for (const auto& [appID, pin] : pins) {
      if (pin.pageID == pageIDs[i]) pagePins.emplace(appID, pin.cellIndex);
    }
    const Value* metadata = listMetadata->find(pageUUIDs[i]);
    if (pagePins.empty()) {
      require(metadata == nullptr);
    } else {
      require(metadata != nullptr);
      requirePagePins(*metadata->asDictionary(), pagePins);
    }
  }

  // The metadata names only the payload's pages; the pins agree with the profile.
  const std::set<std::string> uuidSet(pageUUIDs.begin(), pageUUIDs.end());
  for (const auto& [key, entry] : *listMetadata) require(uuidSet.contains(key));
  for (const auto& [child, cell] : profile.childTargetPins) {
    const auto pin = pins.find(child);
    require(pin != pins.end() && pin->second.pageID == profile.homePageID && pin->second.cellIndex == cell);
  }
  std::set<std::string> pinnedApps;
  for (const auto& [appID, pin] : pins) pinnedApps.insert(appID);
  require(pinnedApps == directApps);
}

}  // namespace tessaloom::projections::FolderRemovalOnlyProjection
