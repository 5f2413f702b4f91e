// The general folder removal profile on raw icon states: which baseline folders the
// expected state no longer holds, where their apps went, and the pins and page
// identities the payload carries for the apps directly on Home pages.
#include <algorithm>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/crypto/Uuid.h"
#include "platform/plist/PlistCodec.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::FolderRemovalGeneralProjection {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;

using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedLocation;

namespace {

// Measured on the raw page array, so empty slots count toward the nine as well as apps.
constexpr size_t kFolderPageLimit = 9;
// With six rows and four columns, cell indexes run from 0 to 23.
constexpr int64_t kGridRows = 6;
constexpr int64_t kGridColumns = 4;

// Every failed rule in this file ends in this one error. The caller learns that the proposal was
// refused, not which step refused it.
[[noreturn]] void refuse() { throw DedicatedLayoutBridgeError(DedicatedLayoutBridgeErrorCase::collateralChange); }

void require(bool condition) {
  if (!condition) refuse();
}

// Null means either a missing key or a value that is not a string. The pointer refers into the
// dictionary, so it must not outlive it.
const std::string* textAt(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

// A record with some other listType is not a folder here, and appIdentifier does not take it for
// an app either.
bool isFolderRecord(const plist::Dictionary& dictionary) {
  const std::string* listType = textAt(dictionary, "listType");
  return listType && *listType == "folder";
}

// Only a boolean false marks an empty slot. A true is not skipped, and readFolder then refuses it
// because it is no app record.
bool isEmptySlot(const plist::Value& entry) {
  const bool* flag = entry.asBoolean();
  return flag && !*flag;
}

plist::Dictionary without(const plist::Dictionary& record, std::initializer_list<std::string_view> keys) {
  plist::Dictionary copy;
  for (const auto& [key, value] : record) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) copy.set(key, value);
  }
  return copy;
}

// A record with no name gives an empty dictionary, so two nameless records agree, while a nameless
// and a named one do not.
plist::Dictionary nameOnly(const plist::Dictionary& record) {
  plist::Dictionary name;
  if (const plist::Value* value = record.find("displayName")) name.set("displayName", *value);
  return name;
}

// Every shared child keeps its place; true when no child is shared.
bool sharedChildrenKeepPlaces(const ChildLocations& a, const ChildLocations& b, bool& sharesOne) {
  // Apps found on one side only are ignored. With a = {x: (0,0), y: (0,1)} and b = {y: (0,1), z:
  // (0,2)} the result is true and sharesOne is set. If y sat at (0,0) in b the result would be
  // false, so removing x must not let y slide into its place.
  sharesOne = false;
  for (const auto& [id, location] : a) {
    const auto other = b.find(id);
    if (other == b.end()) continue;
    sharesOne = true;
    if (other->second != location) return false;
  }
  return true;
}

// Page UUIDs are compared without regard to the case of their hexadecimal digits.
std::string lowered(std::string text) {
  // Folds ASCII letters by hand, so the result does not depend on the locale.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Gives no value when the record cannot be encoded, where sameCanonical lets the error out.
// Callers must not read two missing forms as a match.
std::optional<std::vector<uint8_t>> canonicalRecord(const plist::Dictionary& record) {
  return model::tryEncodeCanonicalPropertyList(plist::Value(record));
}

bool sameCanonical(const plist::Value& a, const plist::Value& b) {
  // Identical values encode alike: one is encoded, for its errors.
  if (a == b) {
    static_cast<void>(model::encodeCanonicalPropertyList(a));
    return true;
  }
  // Values that compare unequal may still share a canonical encoding, so the bytes have the last
  // word.
  return model::encodeCanonicalPropertyList(a) == model::encodeCanonicalPropertyList(b);
}

// Reads every folder page of the record, calling `child` with each app and its place.
template <class F>
void readFolder(const plist::Dictionary& record, F&& child) {
  // A record that breaks any rule here is refused outright, though child may already have run for
  // earlier apps. Callers therefore collect into locals that the exception discards.
  require(!record.empty() && isFolderRecord(record));
  const plist::Value* iconLists = record.find("iconLists");
  const plist::Array* pages = iconLists ? iconLists->asArray() : nullptr;
  require(pages && !pages->empty());
  // Shared by all pages of the folder, so an app listed on page 0 and again on page 2 is refused.
  std::set<std::string> seen;
  for (size_t p = 0; p < pages->size(); ++p) {
    const plist::Array* page = (*pages)[p].asArray();
    require(page && page->size() <= kFolderPageLimit);
    for (size_t s = 0; s < page->size(); ++s) {
      const plist::Value& entry = (*page)[s];
      // The slot counter still advances past an empty slot: in a page holding [false, app], the
      // app is reported at slot 1.
      if (isEmptySlot(entry)) continue;
      const std::optional<std::string> id = appIdentifier(entry);
      // The order of the operands matters: id is dereferenced only once it is known to hold a
      // value. Nested folders and other records that are not apps fail here, since appIdentifier
      // gives them no identifier.
      require(id && entry.asDictionary() && seen.insert(*id).second);
      child(*id, *entry.asDictionary(), ChildLocation{static_cast<int64_t>(p), static_cast<int64_t>(s)});
    }
  }
}

}  // namespace

// List 0 is the Dock and list n is Home page n - 1, which is why at least two lists are required.
// Only the outer shape is checked; the entries are judged later by the functions that read them.
RawState readRawState(std::span<const uint8_t> iconState) {
  plist::Value root = RicherNativeGeometryValidation::readBoundedPropertyList(iconState);
  plist::Array* lists = root.asArray();
  require(lists && lists->size() >= 2);
  RawState state;
  state.reserve(lists->size());
  for (plist::Value& list : *lists) {
    plist::Array* entries = list.asArray();
    require(entries != nullptr);
    // The entries are moved out of root, which is local and not read again.
    state.push_back(std::move(*entries));
  }
  return state;
}

// An app record has no listType, an iconType that is absent or "app", and a displayIdentifier that
// is not empty. A bundleIdentifier may be missing, but if it is a string it must equal the
// displayIdentifier. Anything else yields no value rather than an error, so callers choose between
// skipping and refusing.
std::optional<std::string> appIdentifier(const plist::Value& entry) {
  const plist::Dictionary* dictionary = entry.asDictionary();
  if (!dictionary || dictionary->contains("listType")) return std::nullopt;
  if (const plist::Value* iconType = dictionary->find("iconType")) {
    if (!iconType->asString() || *iconType->asString() != "app") return std::nullopt;
  }
  const std::string* displayIdentifier = textAt(*dictionary, "displayIdentifier");
  if (!displayIdentifier || displayIdentifier->empty()) return std::nullopt;
  const std::string* bundleIdentifier = textAt(*dictionary, "bundleIdentifier");
  if (bundleIdentifier && *bundleIdentifier != *displayIdentifier) return std::nullopt;
  return *displayIdentifier;
}

std::vector<RawFolder> rawFolders(const RawState& state) {
  std::vector<RawFolder> folders;
  // Starting at 1 leaves out the Dock, so a folder there is never reported. The page index is
  // shifted by one to match the page ID lists, and the raw index counts every entry before the
  // folder, of any kind.
  for (size_t n = 1; n < state.size(); ++n) {
    for (size_t i = 0; i < state[n].size(); ++i) {
      const plist::Dictionary* dictionary = state[n][i].asDictionary();
      if (dictionary && isFolderRecord(*dictionary)) {
        folders.push_back({static_cast<int64_t>(n - 1), static_cast<int64_t>(i), *dictionary});
      }
    }
  }
  return folders;
}

// Children come in page order, then slot order, with empty slots dropped. Throws if the record is
// not a well-formed folder.
std::vector<RawChild> rawChildren(const plist::Dictionary& record) {
  std::vector<RawChild> children;
  readFolder(record, [&](const std::string& id, const plist::Dictionary& entry, ChildLocation) {
    children.push_back({id, entry});
  });
  return children;
}

ChildLocations childLocations(const plist::Dictionary& record) {
  ChildLocations locations;
  readFolder(record, [&](const std::string& id, const plist::Dictionary&, ChildLocation location) {
    // emplace cannot meet an existing key, because readFolder has already refused repeated apps.
    locations.emplace(id, location);
  });
  return locations;
}

std::map<std::string, std::vector<RawLocation>> directAppLocations(const RawState& state) {
  // Each app maps to a list of places, not one, so that an app standing twice on the pages stays
  // visible to the landing count in profile.
  std::map<std::string, std::vector<RawLocation>> locations;
  for (size_t n = 1; n < state.size(); ++n) {
    for (size_t i = 0; i < state[n].size(); ++i) {
      const plist::Value& entry = state[n][i];
      const plist::Dictionary* dictionary = entry.asDictionary();
      if (!dictionary || dictionary->contains("listType")) continue;
      if (const std::optional<std::string> id = appIdentifier(entry)) {
        locations[*id].push_back({static_cast<int64_t>(n - 1), static_cast<int64_t>(i)});
      }
    }
  }
  return locations;
}

// A folder holds an app at most once, so this is also the number of page folders containing it.
// Any malformed folder in the state makes the count throw, even one unrelated to the app.
int64_t folderMembershipCount(const std::string& id, const RawState& state) {
  int64_t count = 0;
  for (const RawFolder& folder : rawFolders(state)) {
    for (const RawChild& child : rawChildren(folder.record)) count += child.id == id ? 1 : 0;
  }
  return count;
}

int64_t dockAppCount(const std::string& id, const RawState& state) {
  // Needs list 0, which readRawState guarantees. Only apps directly in the Dock count, and an
  // entry without an identifier never equals id.
  return std::count_if(state[0].begin(), state[0].end(),
                       [&](const plist::Value& entry) { return entry.asDictionary() && appIdentifier(entry) == id; });
}

bool recordsMatchApartFromNameAndChildren(const plist::Dictionary& a, const plist::Dictionary& b) {
  return sameCanonical(plist::Value(without(a, {"displayName", "iconLists"})),
                       plist::Value(without(b, {"displayName", "iconLists"})));
}

bool sameDisplayName(const plist::Dictionary& a, const plist::Dictionary& b) {
  return sameCanonical(plist::Value(nameOnly(a)), plist::Value(nameOnly(b)));
}

// The looser pairing, for a folder whose children changed: same page, same name, same other
// properties, and at least one common app with every common app in its old slot. Returns all
// indexes that fit, leaving the caller to refuse an ambiguous result.
std::vector<size_t> contentMatchCandidates(const RawFolder& draftFolder, const std::vector<RawFolder>& baseline,
                                           const std::vector<bool>& matched) {
  std::vector<size_t> candidates;
  for (size_t o = 0; o < baseline.size(); ++o) {
    const RawFolder& folder = baseline[o];
    if (matched[o] || folder.pageIndex != draftFolder.pageIndex) continue;
    // A folder that cannot be read or encoded is merely no candidate here, so one bad comparison
    // does not end the search. The same errors in checkRetainedFolder do end the profile.
    try {
      if (!recordsMatchApartFromNameAndChildren(folder.record, draftFolder.record) ||
          !sameDisplayName(folder.record, draftFolder.record)) {
        continue;
      }
      // Two folders with no common app pass the place check trivially. Without this flag, a
      // removed folder and an unrelated one of the same name on the same page would be paired.
      bool sharesOne = false;
      if (sharedChildrenKeepPlaces(childLocations(folder.record), childLocations(draftFolder.record), sharesOne) &&
          sharesOne) {
        candidates.push_back(o);
      }
    } catch (const DedicatedLayoutBridgeError&) {
    } catch (const model::ApplyRecoveryError&) {
    } catch (const plist::PlistError&) {
    }
  }
  return candidates;
}

void checkRetainedFolder(const RawFolder& baseline, const RawFolder& draft) {
  require(baseline.pageIndex == draft.pageIndex);
  require(recordsMatchApartFromNameAndChildren(baseline.record, draft.record) &&
          sameDisplayName(baseline.record, draft.record));
  // The flag goes unread because the pair is already settled, and a folder kept exactly may hold
  // no apps at all.
  bool sharesOne = false;
  require(sharedChildrenKeepPlaces(childLocations(baseline.record), childLocations(draft.record), sharesOne));
}

// True only when the pins and appIDs correspond one to one, each pin on a known page and in a cell
// of its own.
bool fixedLocationsFit(const std::vector<RicherLayoutFixedLocation>& locations, const std::set<std::string>& appIDs,
                       const std::vector<std::string>& pageIDs) {
  std::set<std::string> apps;
  std::set<std::string> cells;
  for (const RicherLayoutFixedLocation& location : locations) {
    if (!appIDs.contains(location.appID) || !apps.insert(location.appID).second) return false;
    if (std::find(pageIDs.begin(), pageIDs.end(), location.pageID) == pageIDs.end()) return false;
    // The index must agree with its row and column: row 2, column 3 has to carry 2 * 4 + 3 = 11.
    if (location.row < 0 || location.row >= kGridRows || location.column < 0 || location.column >= kGridColumns ||
        location.cellIndex != location.row * kGridColumns + location.column) {
      return false;
    }
    // The page is part of the key, so cell 5 may be used on two pages but not twice on one.
    if (!cells.insert(location.pageID + ":" + std::to_string(location.cellIndex)).second) return false;
  }
  // The loop has ruled out foreign and repeated apps; this catches an app left without a pin.
  return apps == appIDs && locations.size() == appIDs.size();
}

void checkFixedLocations(const std::vector<RicherLayoutFixedLocation>& locations, const std::set<std::string>& appIDs,
                         const std::vector<std::string>& pageIDs) {
  require(fixedLocationsFit(locations, appIDs, pageIDs));
}

void checkModernPayload(const RicherLayoutDraftProposal& proposal, size_t pageCount) {
  const plist::Value root = RicherNativeGeometryValidation::readBoundedPropertyList(proposal.modernWirePayload);
  const plist::Dictionary* payload = root.asDictionary();
  require(payload != nullptr);
  std::set<std::string> keys;
  for (const auto& [key, value] : *payload) keys.insert(key);
  // Exactly these four keys, no more and no fewer. The find calls below rely on it, as they
  // dereference their results without a null check.
  require(keys == std::set<std::string>{"iconLists", "listUniqueIdentifiers", "buttonBar", "listMetadata"});

  const plist::Array* iconLists = payload->find("iconLists")->asArray();
  // One list per Home page, with the Dock not counted, unlike the raw states, where it takes list
  // 0.
  require(iconLists && iconLists->size() == pageCount &&
          std::all_of(iconLists->begin(), iconLists->end(), [](const plist::Value& v) { return v.isArray(); }));
  const plist::Array* uuids = payload->find("listUniqueIdentifiers")->asArray();
  require(uuids && uuids->size() == pageCount &&
          std::all_of(uuids->begin(), uuids->end(), [](const plist::Value& v) { return v.isString(); }));
  const plist::Dictionary* metadata = payload->find("listMetadata")->asDictionary();
  require(metadata && std::all_of(metadata->begin(), metadata->end(),
                                  [](const auto& entry) { return entry.second.isDictionary(); }));

  std::set<std::string> boundPages;
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) boundPages.insert(pageID);
  require(boundPages == std::set<std::string>(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end()));

  std::set<std::string> seen;
  for (const std::string& pageID : proposal.baselinePageIDs) {
    const auto binding = proposal.trialPageUUIDBindings.find(pageID);
    require(binding != proposal.trialPageUUIDBindings.end() && crypto::Uuid::parse(binding->second));
    const std::string uuid = lowered(binding->second);
    // Inserted in lower case, so two pages whose UUIDs differ only in letter case count as a
    // duplicate.
    require(seen.insert(uuid).second);
    const size_t position =
        static_cast<size_t>(std::find(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end(), pageID) -
                            proposal.baselinePageIDs.begin());
    // Page IDs and payload UUIDs run in parallel: the third page ID's bound UUID must stand at
    // index 2. A repeated page ID cannot reach this line, as its UUID would already be in seen.
    require(position < uuids->size() && lowered(*(*uuids)[position].asString()) == uuid);
  }

  // Metadata keys must match a listed UUID exactly as spelled, without the folding used above. A
  // page may have no metadata entry.
  std::set<std::string> listed;
  for (const plist::Value& uuid : *uuids) listed.insert(*uuid.asString());
  require(
      std::all_of(metadata->begin(), metadata->end(), [&](const auto& entry) { return listed.contains(entry.first); }));
}

// Returns a result only if every step passes; the first failure throws. The order carries meaning:
// later steps index by sizes checked in step 4 and rely on the folder pairs made in steps 9 and
// 10.
Profile profile(const model::DeviceLayoutState& baseline, const RicherLayoutDraftProposal& proposal) {
  // 1. The proposal's shape.
  require(!proposal.nativeGeometryWitness && proposal.baselinePageIDs == proposal.draftPageIDs &&
          !proposal.baselinePageIDs.empty() && proposal.removedPageIDs.empty() &&
          proposal.changedPositionWidgetIDs.empty() && proposal.fixedWidgetLocations.empty() &&
          proposal.widgetPlacementScope == encoders::RicherWidgetPlacementScope::none);
  // 2. Its kinds of change.
  require(reading::isSuperset(proposal.operations, requiredOperations()) &&
          reading::isSuperset(permittedOperations(), proposal.operations));
  // 3 and 4. Both states.
  const RawState b = readRawState(baseline.iconState);
  const RawState e = readRawState(proposal.expectedReturnedOrder);
  // Three pages mean four lists, the Dock being the extra one. This also keeps every folder's
  // pageIndex within baselinePageIDs in step 13.
  require(e.size() == b.size() && e.size() == proposal.baselinePageIDs.size() + 1);
  // 5. The Dock.
  require(sameCanonical(plist::Value(b[0]), plist::Value(e[0])));
  // 6. Every page bound.
  std::set<std::string> boundPages;
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) boundPages.insert(pageID);
  require(boundPages == std::set<std::string>(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end()));
  // 7. Nothing else changed but what the kinds allow, folders paired by their members.
  ModernStructuralApplyProjection::projectExpectedState(baseline.iconState, proposal.expectedReturnedOrder,
                                                        proposal.baselinePageIDs, proposal.draftPageIDs,
                                                        proposal.operations, false, {}, {}, false, true);

  // 8. Fewer folders in the expected state.
  const std::vector<RawFolder> o = rawFolders(b);
  const std::vector<RawFolder> d = rawFolders(e);
  require(o.size() > d.size());

  // 9. Folders kept exactly.
  std::vector<bool> matchedO(o.size(), false);
  std::vector<bool> matchedD(d.size(), false);
  // Pairs of baseline index and draft index. Together with the two flag lists they keep the
  // pairing one to one.
  std::vector<std::pair<size_t, size_t>> matches;
  std::vector<std::optional<std::vector<uint8_t>>> baselineForms;
  baselineForms.reserve(o.size());
  for (const RawFolder& folder : o) baselineForms.push_back(canonicalRecord(folder.record));
  for (size_t j = 0; j < d.size(); ++j) {
    const std::optional<std::vector<uint8_t>> form = canonicalRecord(d[j].record);
    std::vector<size_t> candidates;
    // The test on form is essential: two records that both fail to encode have equal empty
    // optionals and would otherwise pass as identical.
    for (size_t i = 0; i < o.size() && form; ++i) {
      if (!matchedO[i] && o[i].pageIndex == d[j].pageIndex && baselineForms[i] == form) candidates.push_back(i);
    }
    // Two identical baseline folders on one page leave no way to tell which was kept, so the
    // proposal is refused rather than guessed at.
    require(candidates.size() < 2);
    if (candidates.size() == 1) {
      matchedO[candidates[0]] = matchedD[j] = true;
      matches.emplace_back(candidates[0], j);
    }
  }
  // 10. Folders kept with other children.
  for (size_t j = 0; j < d.size(); ++j) {
    // This pass starts only after all exact matches are made, so a loose match cannot claim a
    // baseline folder that another draft folder equals exactly.
    if (matchedD[j]) continue;
    const std::vector<size_t> candidates = contentMatchCandidates(d[j], o, matchedO);
    require(candidates.size() < 2);
    if (candidates.size() == 1) {
      matchedO[candidates[0]] = matchedD[j] = true;
      matches.emplace_back(candidates[0], j);
    }
  }
  // 11. The removed folders: every draft folder kept one.
  std::vector<size_t> removed;
  for (size_t i = 0; i < o.size(); ++i) {
    if (!matchedO[i]) removed.push_back(i);
  }
  // With five baseline and three draft folders, full pairing leaves two removed and 5 - 2 = 3. If
  // one draft folder had no partner, three would be left over and 5 - 3 = 2 would fail, which is
  // how a newly made folder is refused.
  require(!removed.empty() && o.size() - removed.size() == d.size());
  // 12. Kept folders.
  for (const auto& [i, j] : matches) checkRetainedFolder(o[i], d[j]);

  // 13. What each removed folder was.
  Profile result;
  std::set<std::string> removedChildren;
  // The set answers membership questions, while this list keeps the children in folder order for
  // step 15.
  std::vector<std::string> childOrder;
  for (size_t i : removed) {
    const RawFolder& folder = o[i];
    require(!folder.record.empty());
    const std::string* name = textAt(folder.record, "displayName");
    require(name && !text::isBlank(*name));
    const std::vector<RawChild> children = rawChildren(folder.record);
    require(!children.empty() && insertAllNew(children, removedChildren));
    const std::vector<std::string> ids = childIDs(children);
    childOrder.insert(childOrder.end(), ids.begin(), ids.end());
    // Records the place the folder had in the baseline, with its page index turned into a page ID.
    result.removedFolders.push_back(
        {proposal.baselinePageIDs[static_cast<size_t>(folder.pageIndex)], folder.rawIndex, *name, ids});
  }

  // 14. Apps directly on pages, and the children of the draft's folders.
  const auto ab = directAppLocations(b);
  const auto ad = directAppLocations(e);
  std::vector<std::string> f;
  for (const RawFolder& folder : d) {
    // Repeats are kept, so that an app held by two draft folders is counted twice below.
    for (const RawChild& child : rawChildren(folder.record)) f.push_back(child.id);
  }
  for (const auto& [id, locations] : ab) require(!removedChildren.contains(id));

  // 15. Each child of a removed folder lands exactly once, on a page or in a kept folder.
  for (const std::string& child : childOrder) {
    require(folderMembershipCount(child, b) == 1);
    // Zero is allowed because the app may have landed directly on a page.
    require(folderMembershipCount(child, e) <= 1);
    require(dockAppCount(child, b) == 0 && dockAppCount(child, e) == 0);
    const auto direct = ad.find(child);
    // A lost app gives 0 and an app both on a page and in a folder gives 2; both are refused. Step
    // 11 showed that every draft folder is a kept one, so a landing in any of them is acceptable.
    const size_t landings =
        (direct == ad.end() ? 0 : direct->second.size()) + static_cast<size_t>(std::count(f.begin(), f.end(), child));
    require(landings == 1);
  }

  // 16. The pinned apps are the apps directly on the draft's pages.
  std::set<std::string> directApps;
  // This takes in every app directly on a draft page, not just those freed from folders, so apps
  // that never moved need a pin too.
  for (const auto& [id, locations] : ad) directApps.insert(id);
  require(proposal.fixedAppIDs == directApps &&
          std::all_of(proposal.changedPositionAppIDs.begin(), proposal.changedPositionAppIDs.end(),
                      [&](const std::string& id) { return directApps.contains(id); }));
  // 17 and 18. Their pins and the payload.
  checkFixedLocations(proposal.fixedLocations, directApps, proposal.baselinePageIDs);
  checkModernPayload(proposal, proposal.baselinePageIDs.size());

  // 19. In order.
  sortRemovedFolders(result.removedFolders);
  // Copied only after the pins have passed their checks, then sorted in the result, leaving the
  // proposal as it was.
  result.fixedAppLocations = proposal.fixedLocations;
  sortFixedAppLocations(result.fixedAppLocations);
  return result;
}

}  // namespace tessaloom::projections::FolderRemovalGeneralProjection
