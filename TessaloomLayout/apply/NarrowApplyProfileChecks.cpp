/*
 * Tests whether a proposal fits the layout state read from the phone, by comparing their property
 * lists, identifier sets and pinned cells. The Boolean and optional checks stop at the first
 * broken rule and answer false or none, while the two verifications send each broken rule through
 * require, which throws. Property lists are parsed afresh inside the checks that need them, so no
 * order of calls is imposed between them. Where an icon state is read as a list of lists, entry 0
 * is the Dock and the Home pages start at index 1.
 */
#include "TessaloomLayout/apply/NarrowApplyProfileChecks.h"

#include <map>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using reading::ReturnedOrderDraftOperation;

// The limit is inclusive: 4096 ignored apps pass and 4097 are refused.
constexpr size_t kMaxIgnoredApps = 4096;

[[noreturn]] void refuseCollateralChange() {
  throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeError::Case::collateralChange);
}
// The verifications use this for their own rules, so a refusal carries the same error case
// whichever rule failed.
void require(bool condition) {
  if (!condition) refuseCollateralChange();
}

// Accepts null so that the result of a dictionary find can be passed straight in: a missing key
// and a value that is not a string both count as no match.
bool isStringValue(const Value* value, std::string_view expected) {
  const std::string* text = value ? value->asString() : nullptr;
  return text && *text == expected;
}

// A non-null result promises that every element is an array, which is why callers dereference
// asArray() on the elements without a test. The pointer leads into `value`, so the parsed value
// must outlive it; callers keep it in a named local for that reason.
const Array* narrowArrayOfArrays(const Value& value) {
  const Array* lists = value.asArray();
  if (!lists) return nullptr;
  for (const Value& list : *lists) {
    if (!list.isArray()) return nullptr;
  }
  return lists;
}

// Row 2, column 3 must carry cell index 2 × 4 + 3 = 11. The range tests are needed beside the
// formula: row 1, column 5 would also give 9, the index of row 2, column 1.
bool onGrid(int64_t row, int64_t column, int64_t cellIndex) {
  return row >= 0 && row < kApplyGridRows && column >= 0 && column < kApplyGridColumns &&
         cellIndex == row * kApplyGridColumns + column;
}

template <class Set>
std::set<std::string> keysOf(const Set& set) {
  std::set<std::string> keys;
  for (const auto& entry : set) keys.insert(entry.first);
  return keys;
}

// One side of the app-only proof: what its pages hold, by kind.
struct AppOnlySide {
  // Both maps run from identifier to the canonical bytes of the record and gather all Home pages
  // of a side. Page and position are left out, so a moved record compares equal and an altered one
  // does not.
  std::map<std::string, std::vector<uint8_t>> apps;
  std::map<std::string, std::vector<uint8_t>> widgets;
};

// Walks one page of one side; false when the page holds something the route refuses.
bool walkAppOnlyPage(const Array& page, const std::set<std::string>& widgetIDs, AppOnlySide& side, size_t& empties,
                     std::vector<std::vector<uint8_t>>& others) {
  for (const Value& entry : page) {
    // Tested before the other kinds, so that a malformed app record is refused outright and cannot
    // end up among the other entries, where the same bytes on both sides would pass.
    if (isMalformedAppRecord(entry)) return false;
    if (std::optional<std::string> app = directAppIdentifier(entry)) {
      // `side` carries over from page to page, so a failed emplace also catches an app that
      // already stood on an earlier page.
      if (!side.apps.emplace(std::move(*app), model::encodeCanonicalPropertyList(entry)).second) return false;
    } else if (std::optional<std::string> widget = pinnedWidgetDisplayIdentifier(entry, widgetIDs)) {
      if (!side.widgets.emplace(std::move(*widget), model::encodeCanonicalPropertyList(entry)).second) return false;
    } else if (const bool* flag = entry.asBoolean(); flag && !*flag) {
      // A false Boolean is an empty slot and is only counted. A true one falls through to the
      // other entries.
      ++empties;
    } else {
      // Whatever is neither app, given widget nor empty slot is kept in page order, including a
      // custom widget whose identifier is not in `widgetIDs`.
      others.push_back(model::encodeCanonicalPropertyList(entry));
    }
  }
  return true;
}

}  // namespace

std::optional<NormalizedPinMap> normalizedHomePins(std::span<const encoders::RicherLayoutFixedLocation> locations) {
  NormalizedPinMap pins;
  for (const auto& location : locations) {
    if (!onGrid(location.row, location.column, location.cellIndex)) return std::nullopt;
    // emplace leaves the first pin in place and reports the repeat, which voids the whole map. An
    // empty list of locations gives an empty map, not none.
    if (!pins.emplace(location.appID, NormalizedPageAppPin{location.pageID, location.cellIndex}).second) {
      return std::nullopt;
    }
  }
  return pins;
}

std::optional<NormalizedPinMap> normalizedWidgetPins(
    std::span<const encoders::RicherLayoutFixedWidgetLocation> locations) {
  NormalizedPinMap pins;
  for (const auto& location : locations) {
    if (location.cells.width != 2 || location.cells.height != 2) return std::nullopt;
    if (!onGrid(location.cells.row, location.cells.column, location.cellIndex)) return std::nullopt;
    if (!pins.emplace(location.displayIdentifier, NormalizedPageAppPin{location.pageID, location.cellIndex}).second) {
      return std::nullopt;
    }
  }
  return pins;
}

bool hasUnverifiableFixedWidgets(std::span<const uint8_t> originalIconState,
                                 const RicherLayoutDraftProposal& proposal) {
  // Without fixed widgets there is nothing to verify, so the icon state is not even parsed. Once
  // there is one, an icon state that cannot be read counts as unverifiable.
  if (proposal.fixedWidgetLocations.empty()) return false;
  const std::optional<Value> parsed = parseApplyPropertyList(originalIconState);
  const Array* lists = parsed ? narrowArrayOfArrays(*parsed) : nullptr;
  if (!lists) return true;
  // Dictionaries from every list are collected, the Dock's included, so an identifier that occurs
  // twice anywhere in the state makes its widget ambiguous.
  std::vector<const Dictionary*> records;
  for (const Value& list : *lists) {
    for (const Value& entry : *list.asArray()) {
      if (const Dictionary* record = entry.asDictionary()) records.push_back(record);
    }
  }
  for (const auto& location : proposal.fixedWidgetLocations) {
    const Dictionary* match = nullptr;
    size_t matches = 0;
    for (const Dictionary* record : records) {
      if (isStringValue(record->find("displayIdentifier"), location.displayIdentifier)) {
        match = record;
        ++matches;
      }
    }
    // Has to come before the record is looked at: with no match, `match` is still null.
    if (matches != 1 || location.cells.width != 2 || location.cells.height != 2) return true;
    if (match->contains("listType") || !isStringValue(match->find("iconType"), "custom") ||
        !isStringValue(match->find("gridSize"), "small")) {
      return true;
    }
  }
  return false;
}

// Comparisons on the proposal's own fields mostly come first and the full canonical checks last.
// `authored` lifts the limits on larger and unverifiable widgets and on which operations may move
// a widget; `structural` allows small-widget hosting and more than one fixed widget.
bool proposalMatchesBaseline(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal,
                             bool structural, bool authored) {
  using Scope = encoders::RicherWidgetPlacementScope;
  if (original.iconState.empty() || original.metrics.empty() || proposal.modernWirePayload.empty() ||
      proposal.expectedReturnedOrder.empty() || proposal.sourceCaptureID.empty()) {
    return false;
  }
  // The located apps and the fixed apps must be the same set, with neither side holding an extra
  // one. A set hides repeats, so an app located twice is caught by normalizedHomePins, not here.
  std::set<std::string> locatedApps;
  for (const auto& location : proposal.fixedLocations) locatedApps.insert(location.appID);
  if (locatedApps != proposal.fixedAppIDs) return false;
  if (!authored && (proposal.widgetPlacementScope == Scope::hostOnlyLargerWidgets ||
                    hasUnverifiableFixedWidgets(original.iconState, proposal))) {
    return false;
  }
  if (!structural &&
      (proposal.widgetPlacementScope == Scope::hostOnlySmallWidgets || proposal.fixedWidgetLocations.size() > 1)) {
    return false;
  }
  // A widget reported as moved needs a fixed location that says where it ends up.
  std::set<std::string> pinnedWidgets;
  for (const auto& location : proposal.fixedWidgetLocations) pinnedWidgets.insert(location.widgetID);
  for (const std::string& widget : proposal.changedPositionWidgetIDs) {
    if (!pinnedWidgets.contains(widget)) return false;
  }
  // Outside the authored route, a widget may move only when the route is not structural and widget
  // placement is the proposal's sole operation.
  if (!proposal.changedPositionWidgetIDs.empty() && !authored &&
      (structural ||
       proposal.operations != reading::ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::widgetPlacement})) {
    return false;
  }
  const std::optional<Value> expected = parseApplyPropertyList(proposal.expectedReturnedOrder);
  const Array* lists = expected ? narrowArrayOfArrays(*expected) : nullptr;
  if (!lists || lists->size() < 2) return false;
  // Skips the Dock: the fixed apps are exactly those of the expected Home pages, so an app found
  // only in the Dock must not be among them.
  const std::vector<std::string> homeApps = appIdentifiers(std::span<const Value>(*lists).subspan(1));
  if (std::set<std::string>(homeApps.begin(), homeApps.end()) != proposal.fixedAppIDs) return false;
  return model::tryCanonicalizePropertyListData(original.iconState) &&
         model::tryCanonicalizePropertyListData(original.metrics) &&
         model::tryCanonicalizePropertyListData(proposal.modernWirePayload) &&
         model::tryCanonicalizePropertyListData(proposal.expectedReturnedOrder);
}

bool pagesAreInBaseline(std::span<const std::string> pageIDs, const RicherLayoutDraftProposal& proposal) {
  // The views borrow the proposal's strings, which outlive this call. An empty `pageIDs` passes.
  const std::set<std::string_view> baseline(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end());
  for (const std::string& id : pageIDs) {
    if (!baseline.contains(id)) return false;
  }
  return true;
}

std::optional<std::string> pinnedWidgetDisplayIdentifier(const plist::Value& record,
                                                         const std::set<std::string>& displayIdentifiers) {
  const Dictionary* dictionary = record.asDictionary();
  if (!dictionary || dictionary->contains("listType") || !isStringValue(dictionary->find("iconType"), "custom")) {
    return std::nullopt;
  }
  // Accepts three sizes, where hasUnverifiableFixedWidgets accepts only "small".
  const Value* size = dictionary->find("gridSize");
  if (!isStringValue(size, "small") && !isStringValue(size, "medium") && !isStringValue(size, "large"))
    return std::nullopt;
  const Value* identifier = dictionary->find("displayIdentifier");
  const std::string* text = identifier ? identifier->asString() : nullptr;
  if (!text || !displayIdentifiers.contains(*text)) return std::nullopt;
  return *text;
}

bool appOnlyExpectationConsistent(std::span<const uint8_t> originalIconState,
                                  std::span<const uint8_t> expectedReturnedOrder,
                                  const std::set<std::string>& widgetDisplayIdentifiers) {
  const std::optional<Value> originalValue = parseApplyPropertyList(originalIconState);
  const std::optional<Value> expectedValue = parseApplyPropertyList(expectedReturnedOrder);
  const Array* original = originalValue ? narrowArrayOfArrays(*originalValue) : nullptr;
  const Array* expected = expectedValue ? narrowArrayOfArrays(*expectedValue) : nullptr;
  // Needs the Dock and at least one Home page, and the same number of lists on both sides, since
  // pages are paired by index below.
  if (!original || !expected || original->size() <= 1 || original->size() != expected->size()) return false;

  if (model::encodeCanonicalPropertyList((*original)[0]) != model::encodeCanonicalPropertyList((*expected)[0])) {
    return false;
  }
  // These two gather across all pages, while the empties and other entries are fresh for each
  // page. That lets an app change pages but ties everything else to its own page.
  AppOnlySide before;
  AppOnlySide after;
  for (size_t i = 1; i < original->size(); ++i) {
    size_t emptiesBefore = 0;
    size_t emptiesAfter = 0;
    std::vector<std::vector<uint8_t>> othersBefore;
    std::vector<std::vector<uint8_t>> othersAfter;
    if (!walkAppOnlyPage(*(*original)[i].asArray(), widgetDisplayIdentifiers, before, emptiesBefore, othersBefore) ||
        !walkAppOnlyPage(*(*expected)[i].asArray(), widgetDisplayIdentifiers, after, emptiesAfter, othersAfter)) {
      return false;
    }
    // A page [A, false, folder, B] may become [B, folder, false, A]: one empty slot and the same
    // folder sequence. Two different folders trading places would fail, as the order of the other
    // entries counts.
    if (emptiesBefore != emptiesAfter || othersBefore != othersAfter) return false;
  }
  // Equal maps mean that no app or pinned widget was added, lost or altered.
  if (before.apps != after.apps || before.widgets != after.widgets) return false;
  // The walk admits only given widgets, so this catches a given identifier that has no record on
  // the Home pages.
  if (keysOf(before.widgets) != widgetDisplayIdentifiers) return false;
  for (const auto& [app, text] : before.apps) {
    if (widgetDisplayIdentifiers.contains(app)) return false;
  }
  return true;
}

void verifyFolderNameApply(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal) {
  using Scope = encoders::RicherWidgetPlacementScope;
  // Equality, not membership: a rename combined with any other operation is refused.
  require(proposal.operations == reading::ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::folderName});
  require(!proposal.nativeGeometryWitness && proposal.changedPositionAppIDs.empty() &&
          proposal.fixedWidgetLocations.empty() && proposal.changedPositionWidgetIDs.empty() &&
          proposal.widgetPlacementScope == Scope::none);

  const std::set<std::string> changed(proposal.changedPageIDs.begin(), proposal.changedPageIDs.end());
  // The set drops repeats, so equal sizes prove that no changed page is listed twice.
  require(changed.size() == proposal.changedPageIDs.size() && pagesAreInBaseline(proposal.changedPageIDs, proposal));

  const std::vector<std::string>& pageIDs = proposal.baselinePageIDs;
  const size_t n = pageIDs.size();
  // The vectors are compared in order, so a reordered page is refused as well as an added one.
  require(proposal.removedPageIDs.empty() && n > 0 && pageIDs == proposal.draftPageIDs);
  require(keysOf(proposal.trialPageUUIDBindings) == std::set<std::string>(pageIDs.begin(), pageIDs.end()));

  const Value expectedValue = readApplyPropertyList(proposal.expectedReturnedOrder);
  const Array* expected = narrowArrayOfArrays(expectedValue);
  // One list for each page plus the Dock: three baseline pages need four lists.
  require(expected && expected->size() == n + 1);

  const Value payloadValue = readApplyPropertyList(proposal.modernWirePayload);
  const std::optional<ModernWirePayload> payload = readBoundModernWirePayload(payloadValue, proposal);
  require(payload.has_value());

  const Value metricsValue = readApplyPropertyList(original.metrics);
  const Dictionary* metrics = metricsValue.asDictionary();
  require(metrics != nullptr);
  const Value* rows = metrics->find("homeScreenIconRows");
  const Value* columns = metrics->find("homeScreenIconColumns");
  require(rows && columns && reading::isPlistInteger(*rows, kApplyGridRows) &&
          reading::isPlistInteger(*columns, kApplyGridColumns));

  const std::optional<model::Layout> layout = importApplyBaseline(original, proposal);
  require(layout.has_value());
  const std::optional<NormalizedPinMap> pins = homeAppPins(*layout);
  // The pins come from the baseline imported again, not from the proposal's own claims. The fixed
  // apps and locations must agree with them before they serve to check the payload's page
  // metadata.
  require(pins && keysOf(*pins) == proposal.fixedAppIDs && fixedLocationsMatchPins(proposal, *pins));
  require(validatePageMetadata(payload->listMetadata, *expected, payload->listUniqueIdentifiers, n, *pins,
                               kApplyGridRows, kApplyGridColumns));
}

void verifyAuthoredTargetLibraryMembership(const model::DeviceLayoutState& original,
                                           const RicherLayoutDraftProposal& proposal) {
  const Value payloadValue = readApplyPropertyList(proposal.modernWirePayload);
  const Dictionary* payload = payloadValue.asDictionary();
  require(payload != nullptr);
  std::vector<std::string> ignored;
  // A missing "ignored" counts as an empty list, but one that is present must be an array of
  // strings.
  if (const Value* value = payload->find("ignored")) {
    const Array* ids = value->asArray();
    require(ids != nullptr);
    for (const Value& id : *ids) {
      require(id.isString());
      ignored.push_back(*id.asString());
    }
  }
  require(ignored.size() <= kMaxIgnoredApps);
  // Strictly ascending order also rules out repeats: both ["b", "a"] and ["a", "a"] are refused.
  for (size_t i = 1; i < ignored.size(); ++i) require(ignored[i - 1] < ignored[i]);
  const std::set<std::string> hidden(ignored.begin(), ignored.end());

  const std::map<std::string, model::Bytes> before = indexLegacyIconStateRecords(original.iconState);
  const std::map<std::string, model::Bytes> after = indexLegacyIconStateRecords(proposal.expectedReturnedOrder);
  std::vector<std::string> leaving;
  std::vector<std::string> joining;
  for (const auto& [id, text] : before) {
    if (!after.contains(id)) leaving.push_back(id);
  }
  for (const auto& [id, text] : after) {
    // Applies to every app in the expected order, not just the joining ones: no app may be both
    // placed and ignored.
    require(!hidden.contains(id));
    if (!before.contains(id)) joining.push_back(id);
  }
  // Each leaving app must be ignored, yet "ignored" may name further apps that were not in the
  // original state either.
  for (const std::string& id : leaving) require(hidden.contains(id));
  // With no app leaving or joining, neither the membership operation nor a library source state is
  // required.
  if (leaving.empty() && joining.empty()) return;

  require(proposal.operations.contains(ReturnedOrderDraftOperation::appLibraryMembership) &&
          proposal.librarySourceIconState.has_value());
  const std::map<std::string, model::Bytes> library = indexLegacyIconStateRecords(*proposal.librarySourceIconState);
  // With A and B before and B and C after, A leaves and C joins. A's earlier record and C's
  // expected record must each equal the library's bytes for that app.
  const auto sameInLibrary = [&](const std::string& id, const std::map<std::string, model::Bytes>& side) {
    const auto found = library.find(id);
    require(found != library.end() && found->second == side.at(id));
  };
  // Each group is looked up on the side it came from, because at() would throw on the side that
  // lacks the app.
  for (const std::string& id : leaving) sameInLibrary(id, before);
  for (const std::string& id : joining) sameInLibrary(id, after);
}

}  // namespace tessaloom::apply
