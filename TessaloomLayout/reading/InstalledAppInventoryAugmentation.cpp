/*
 * Joins installed-app evidence to layouts and decides when a draft needs it. make() compares two
 * Reads, builds a report from the second one's raw inventory against the first one's layout, and
 * returns that layout with the raw bytes recorded and the report beside it. A report carries the
 * layout it was made for, and augment(), attachRawInventory() and isAppliedTo() compare against
 * that layout, which ties a report to one layout. make() reports its refusals as augmentation
 * errors, while the functions that work on a report and a layout throw import errors.
 */
#include "TessaloomLayout/reading/InstalledAppInventoryAugmentation.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::reading {

using namespace model;

const char* InstalledAppInventoryAugmentationError::description(Case errorCase) noexcept {
  switch (errorCase) {
    case Case::missingCaptureIdentity: return "The accepted Read has no capture identity.";
    case Case::missingDeviceIdentity: return "The accepted Read has no complete iPhone identity.";
    case Case::deviceMismatch: return "The inventory read came from a different iPhone.";
    case Case::captureChanged: return "The Home Screen changed while inventory was being read.";
    case Case::missingInventory: return "The inventory read did not return installed-app evidence.";
    case Case::invalidInventory: return "The installed-app evidence could not be validated against the accepted Read.";
  }
  // The switch has no default, so a compiler can warn about a new case without a sentence; this
  // line serves values outside the enum.
  return "The installed-app evidence could not be attached.";
}

namespace InstalledAppInventoryReports {

namespace {

using ImportError = InstalledAppInventoryImportError;
using AugmentationError = InstalledAppInventoryAugmentationError;

[[noreturn]] void fail(ImportError::Case errorCase) { throw ImportError(errorCase); }
[[noreturn]] void fail(AugmentationError::Case errorCase) { throw AugmentationError(errorCase); }

// The layout's apps by id (the first of canonically equal ids) and the bundle identifiers
// they carry, kept up to date as augmentation appends apps, so that each candidate costs
// a lookup rather than a walk over every app.
class AppIndex {
 public:
  explicit AppIndex(const Layout& layout) {
    for (size_t i = 0; i < layout.apps.size(); ++i) add(layout.apps[i], i);
  }
  // The layout must be the one the index was built from and is kept in step with. The index stores
  // positions, which stay right while apps are only appended; the returned pointer goes stale as
  // soon as the next app is appended.
  const App* withID(const Layout& layout, std::string_view id) const {
    const auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : &layout.apps[found->second];
  }
  bool hasBundleIdentifier(std::string_view bundleIdentifier) const {
    return bundleIdentifiers_.contains(bundleIdentifier);
  }
  void add(const App& app, size_t index) {
    // emplace leaves an existing entry alone, which is what makes the first of equal ids win.
    byID_.emplace(app.id, index);
    if (app.bundleIdentifier) bundleIdentifiers_.insert(*app.bundleIdentifier);
  }

 private:
  std::unordered_map<std::string, size_t, text::CanonicalHash, text::CanonicalEqual> byID_;
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> bundleIdentifiers_;
};

// A capture id of nothing but blanks counts as none.
bool hasCaptureIdentity(const Layout& layout) {
  return layout.acquisition && !text::isBlank(layout.acquisition->captureID);
}

// Both property lists in canonical form and equal; a list that fails the canonical check
// never matches.
bool sameCanonicalForm(const Bytes& a, const Bytes& b) {
  const auto canonicalA = tryCanonicalizePropertyListData(a.span());
  if (!canonicalA) return false;
  const auto canonicalB = tryCanonicalizePropertyListData(b.span());
  return canonicalB && *canonicalA == *canonicalB;
}

}  // namespace

std::optional<AcquisitionProvenance> augmentedAcquisition(const InstalledAppInventoryReport& report,
                                                          const Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  AcquisitionProvenance acquisition = *layout.acquisition;
  acquisition.installedAppInventory = report.rawInventory;
  std::vector<std::string> ids = acquisition.inventoryAppIDs;
  std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> listed(ids.begin(), ids.end());
  for (const App& candidate : report.candidateApps) {
    // insert() reports true only for an id not seen before, so the old order stays and new ids
    // follow in candidate order. With a, b listed and candidates b, c, c, the result is a, b, c.
    if (listed.insert(candidate.id).second) ids.push_back(candidate.id);
  }
  acquisition.inventoryAppIDs = std::move(ids);
  return acquisition;
}

// Works on a copy, so a conflict at a late candidate leaves the caller's layout without the
// earlier ones. banked and index follow each addition, so a candidate is also checked against
// those before it; home needs no update because candidates are only placed in the bank.
Layout augmentedLayout(const InstalledAppInventoryReport& report, const Layout& layout) {
  Layout result = layout;
  model::InstalledAppInventory::AppIDSet banked = model::InstalledAppInventory::bankedAppIDs(result);
  const model::InstalledAppInventory::AppIDSet home = model::InstalledAppInventory::homeAppIDs(result);
  AppIndex index(result);
  for (const App& candidate : report.candidateApps) {
    if (!candidate.bundleIdentifier) fail(ImportError::Case::augmentationConflict);
    if (const App* existing = index.withID(result, candidate.id)) {
      // A known id is accepted only if bundle identifier, display name and opaque state all agree;
      // otherwise one id would stand for two different apps.
      const bool sameDefinition = existing->bundleIdentifier &&
                                  sameText(*existing->bundleIdentifier, *candidate.bundleIdentifier) &&
                                  sameOptionalText(existing->displayName, candidate.displayName) &&
                                  existing->opaqueState == candidate.opaqueState;
      if (!sameDefinition) fail(ImportError::Case::augmentationConflict);
      if (banked.contains(candidate.id)) continue;
      if (home.contains(candidate.id)) fail(ImportError::Case::augmentationConflict);
      // The app is defined but placed neither in the bank nor on the Home Screen, so only its bank
      // item is missing.
      result.bank.edit().push_back(Item::app(candidate.id));
      banked.insert(candidate.id);
      continue;
    }
    // The id has no definition here. The candidate would still clash if another app holds its
    // bundle identifier, or if an item already refers to its id without a definition behind it.
    if (index.hasBundleIdentifier(*candidate.bundleIdentifier) || home.contains(candidate.id) ||
        banked.contains(candidate.id)) {
      fail(ImportError::Case::augmentationConflict);
    }
    result.apps.edit().push_back(candidate);
    index.add(candidate, result.apps.size() - 1);
    result.bank.edit().push_back(Item::app(candidate.id));
    banked.insert(candidate.id);
  }
  // Comes after the loop, so the acquisition is augmented only once every candidate has been
  // accepted. The loop leaves the acquisition as it was in the layout passed in.
  result.acquisition = augmentedAcquisition(report, result);
  return result;
}

// Undoes the augmentation and compares instead of applying it again. The candidates must form the
// tail of both lists; with those tails cut off and the original acquisition put back, the layout
// has to equal the matching one.
bool isAppliedTo(const InstalledAppInventoryReport& report, const Layout& layout) {
  const std::vector<App>& candidates = report.candidateApps;
  const size_t count = candidates.size();
  const std::vector<App>& apps = layout.apps;
  const std::vector<Item>& bank = layout.bank;
  // Must come before the subtractions below, which are unsigned: 2 apps and 3 candidates would
  // wrap round to a huge index. With 10 apps and 3 candidates, firstApp is 7 and positions 7 to 9
  // are compared.
  if (apps.size() < count || bank.size() < count) return false;
  const size_t firstApp = apps.size() - count;
  const size_t firstBanked = bank.size() - count;
  for (size_t i = 0; i < count; ++i) {
    if (!(apps[firstApp + i] == candidates[i])) return false;
    if (!(bank[firstBanked + i] == Item::app(candidates[i].id))) return false;
  }
  // The expected acquisition is computed afresh from the matching layout. It has to be checked
  // before the copy below has its acquisition replaced, since the final comparison can no longer
  // see a difference there.
  if (layout.acquisition != augmentedAcquisition(report, report.matchingLayout)) return false;

  Layout stripped = layout;
  stripped.apps = std::vector<App>(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(firstApp));
  stripped.bank = std::vector<Item>(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(firstBanked));
  stripped.acquisition = report.matchingLayout.acquisition;
  return stripped == report.matchingLayout;
}

Layout augment(const InstalledAppInventoryReport& report, const Layout& layout) {
  // Equality covers the whole layout, so one that was edited after the report was made is neither
  // the matching layout nor an augmented one and ends as foreign.
  if (layout == report.matchingLayout) return augmentedLayout(report, layout);
  if (isAppliedTo(report, layout)) return layout;
  fail(ImportError::Case::foreignLayout);
}

Layout attachRawInventory(const InstalledAppInventoryReport& report, const Layout& layout) {
  if (!(layout == report.matchingLayout)) fail(ImportError::Case::foreignLayout);
  Layout result = layout;
  if (result.acquisition) result.acquisition->installedAppInventory = report.rawInventory;
  return result;
}

// The order of the checks decides which error is reported: capture ids, then device identity, then
// content, then the inventory itself. From the second Read only the raw inventory bytes reach the
// result; layout and icons are the accepted Read's.
ImportedCustomization make(const ImportedCustomization& acceptedRead, const ImportedCustomization& inventoryRead) {
  const Layout& accepted = acceptedRead.layout;
  if (!hasCaptureIdentity(accepted) || !hasCaptureIdentity(inventoryRead.layout)) {
    fail(AugmentationError::Case::missingCaptureIdentity);
  }

  const std::optional<DeviceLayoutState> acceptedState = tryCapturedDeviceLayoutState(accepted);
  const std::optional<DeviceLayoutState> inventoryState = tryCapturedDeviceLayoutState(inventoryRead.layout);
  if (!acceptedState || !inventoryState) fail(AugmentationError::Case::missingDeviceIdentity);
  // Compared before the icon state, so that another phone is reported as a different device and
  // not as a changed Home Screen.
  if (!(acceptedState->identity == inventoryState->identity)) fail(AugmentationError::Case::deviceMismatch);
  // Comparing canonical forms lets two Reads agree when their property lists differ only in how
  // they were encoded.
  if (!sameCanonicalForm(acceptedState->iconState, inventoryState->iconState) ||
      !sameCanonicalForm(acceptedState->metrics, inventoryState->metrics)) {
    fail(AugmentationError::Case::captureChanged);
  }

  if (!inventoryRead.inventory || inventoryRead.inventory->rawInventory.empty()) {
    fail(AugmentationError::Case::missingInventory);
  }
  const Bytes& rawInventory = inventoryRead.inventory->rawInventory;

  InstalledAppInventoryReport report;
  try {
    // The report is made against the accepted layout, not the second Read's own, so its candidates
    // are judged by what the owner accepted. Both kinds of failure caught below become
    // invalidInventory; other exceptions pass through.
    report = model::InstalledAppInventory::makeReport(rawInventory, accepted);
  } catch (const InstalledAppInventoryImportError&) {
    fail(AugmentationError::Case::invalidInventory);
  } catch (const plist::PlistError&) {
    fail(AugmentationError::Case::invalidInventory);
  }
  if (!(report.matchingLayout == accepted)) fail(AugmentationError::Case::invalidInventory);

  Layout result = accepted;
  // The acquisition is known to be present here, because hasCaptureIdentity() held for the
  // accepted layout that was copied.
  result.acquisition->installedAppInventory = rawInventory;
  if (!result.acquisition || result.acquisition->captureID != accepted.acquisition->captureID ||
      result.acquisition->installedAppInventory != rawInventory) {
    fail(AugmentationError::Case::invalidInventory);
  }
  return ImportedCustomization{std::move(result), acceptedRead.icons, std::move(report)};
}

}  // namespace InstalledAppInventoryReports

namespace InstalledAppInventoryAugmentation {

bool isRequired(const Layout& baseline, const Layout& draft) {
  // Returns before classifying when the baseline has no acquisition or already holds an inventory,
  // as the draft's changes cannot alter the answer then.
  if (!baseline.acquisition || baseline.acquisition->installedAppInventory) return false;
  const ReturnedOrderDraftOperationSet operations = ReturnedOrderDraftOperations::classify(baseline, draft);
  using Op = ReturnedOrderDraftOperation;
  // One of these operations is enough, whatever else the draft changes; a draft with only other
  // operations needs no inventory.
  for (Op needing :
       {Op::folderCreationOrRemoval, Op::folderMembership, Op::appLibraryMembership, Op::inventoryAppAddition}) {
    if (operations.contains(needing)) return true;
  }
  return false;
}

}  // namespace InstalledAppInventoryAugmentation

}  // namespace tessaloom::reading
