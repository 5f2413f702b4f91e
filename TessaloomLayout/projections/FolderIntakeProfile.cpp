/*
 * Decides whether two raw states differ by exactly one app moving between the end of a page and
 * the end of a folder on that same page, and describes that move. The profile function checks the
 * proposal's fields, hands both encoded states to rawProfile, and builds its result from what
 * comes back. rawProfile finds the single changed page, infers direction and app from which page
 * lost its last entry, narrows the folders with folderCandidate and confirms the answer with the
 * check functions. A failed requirement on that path throws, so a returned profile means they have
 * all held. appRawRecord and folderDiffers work on layout models and stand apart from that path.
 */
#include <algorithm>
#include <vector>

#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderIntakeSupport.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection {

using detail::canonicallyEqual;
using detail::require;
using detail::stringAt;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

namespace {

// The parsed state when it is an array of arrays; the refusal otherwise.
plist::Array rawLists(std::span<const uint8_t> data) {
  // Unreadable bytes surface as the parser's own error, while a readable state of another shape
  // ends in the profile's refusal.
  plist::Value root = detail::parse(data);
  require(detail::isArrayOfArrays(root));
  return std::move(*root.asArray());
}

// Dereferences without a test, so lists must come from rawLists, which has established that every
// element is an array, and index must be below its size.
const plist::Array& listAt(const plist::Array& lists, size_t index) { return *lists[index].asArray(); }

// The folder record's only page, when "iconLists" is an array of arrays holding one page.
const plist::Array* onlyPage(const plist::Dictionary& record) {
  // The returned pointer refers into record and is valid only while that record lives.
  const plist::Value* iconLists = record.find("iconLists");
  if (!iconLists || !detail::isArrayOfArrays(*iconLists) || iconLists->asArray()->size() != 1) return nullptr;
  return (*iconLists->asArray())[0].asArray();
}

// Lets two folder records be compared on everything but their children, the one part that this
// profile expects to differ.
plist::Dictionary withoutIconLists(const plist::Dictionary& record) {
  plist::Dictionary copy;
  for (const auto& [key, value] : record) {
    if (key != "iconLists") copy.set(key, value);
  }
  return copy;
}

// True only when longer is shorter plus exactly one trailing element: [a, b, c] starts with [a, b]
// but not with [a]. The size test comes first because it proves longer is not empty, which keeps
// end() - 1 valid.
bool startsWith(const plist::Array& longer, const plist::Array& shorter) {
  if (longer.size() != shorter.size() + 1) return false;
  return canonicallyEqual(plist::Value(plist::Array(longer.begin(), longer.end() - 1)), plist::Value(shorter));
}

}  // namespace

// Keys are positions in the whole list, so skipped entries still count: [app, folder, app, folder]
// gives the keys 1 and 3. rawProfile relies on this to use a key directly as an index into the
// page.
std::map<int64_t, plist::Dictionary> folderRecordsByIndex(const plist::Array& list) {
  std::map<int64_t, plist::Dictionary> folders;
  for (size_t i = 0; i < list.size(); ++i) {
    const plist::Dictionary* d = list[i].asDictionary();
    if (!d) continue;
    const std::string* listType = stringAt(*d, "listType");
    if (listType && *listType == "folder") folders.emplace(static_cast<int64_t>(i), *d);
  }
  return folders;
}

// Tests whether the entry at index is the same folder on both sides, with the app as the one extra
// child at the end on one side. It answers nullopt instead of throwing because the page's other
// folders are expected to fail; rawProfile then requires that exactly one passes.
std::optional<FolderCandidate> folderCandidate(int64_t index, const std::map<int64_t, plist::Dictionary>& baseFolders,
                                               const std::map<int64_t, plist::Dictionary>& expectedFolders,
                                               Direction direction, const std::string& app) {
  const auto baseIt = baseFolders.find(index);
  const auto expIt = expectedFolders.find(index);
  if (baseIt == baseFolders.end() || expIt == expectedFolders.end()) return std::nullopt;
  const plist::Dictionary& base = baseIt->second;
  const plist::Dictionary& exp = expIt->second;
  if (!isPlainFolderRecord(base) || !isPlainFolderRecord(exp)) return std::nullopt;

  const std::string* baseName = stringAt(base, "displayName");
  const std::string* expName = stringAt(exp, "displayName");
  if (!baseName || !expName || *baseName != *expName || text::isBlank(*baseName)) return std::nullopt;

  const plist::Array* basePage = onlyPage(base);
  const plist::Array* expPage = onlyPage(exp);
  if (!basePage || !expPage) return std::nullopt;
  // Both records have been held to exactly three keys, so what is compared here is displayName and
  // listType.
  if (!canonicallyEqual(plist::Value(withoutIconLists(base)), plist::Value(withoutIconLists(exp)))) return std::nullopt;

  // all_of is true for an empty range, so an empty folder page has to be ruled out separately.
  if (basePage->empty() || !std::all_of(basePage->begin(), basePage->end(),
                                        [](const plist::Value& v) { return rawAppIdentifier(v).has_value(); })) {
    return std::nullopt;
  }
  // Passing false keeps trailing placeholders in the list, so a page that carries one yields
  // nullopt instead of being trimmed.
  const std::optional<plist::Array> expChildren = appChildren(*expPage, false);
  if (!expChildren) return std::nullopt;

  // Leaving the folder turns [a, b, X] into [a, b], and entering it does the reverse. In both
  // branches the longer list must end in the app and otherwise match the shorter one in order.
  // appChildren has already rejected an empty list, so at least one child stays behind when the
  // app leaves.
  if (direction == Direction::folderToHome) {
    if (basePage->size() != expChildren->size() + 1) return std::nullopt;
    if (rawAppIdentifier(basePage->back()) != app) return std::nullopt;
    if (!startsWith(*basePage, *expChildren)) return std::nullopt;
  } else {
    // At most 9 children after the intake, so at most 8 before it.
    if (basePage->size() < 1 || basePage->size() > 8) return std::nullopt;
    if (expChildren->size() != basePage->size() + 1) return std::nullopt;
    if (rawAppIdentifier(expChildren->back()) != app) return std::nullopt;
    if (!startsWith(*expChildren, *basePage)) return std::nullopt;
  }
  return FolderCandidate{index, *baseName, *basePage, *expChildren};
}

// Reduces both directions to one shape by calling the side without the app shorter. For
// homeToFolder with base [a, b] and expected [a, b, X], shorter is [a, b] and longer ends in X.
// Unlike folderCandidate, it throws on the first mismatch.
void checkFolderChildren(const plist::Array& baseChildren, const plist::Array& expectedChildren, const std::string& app,
                         Direction direction) {
  const bool toHome = direction == Direction::folderToHome;
  const plist::Array& shorter = toHome ? expectedChildren : baseChildren;
  const plist::Array& longer = toHome ? baseChildren : expectedChildren;
  require(longer.size() == shorter.size() + 1 && rawAppIdentifier(longer.back()) == app);
  // This limit also covers folderToHome, for which folderCandidate sets no upper bound: at most 9
  // children before the move and 8 after it.
  require(!shorter.empty() && shorter.size() <= 8);
  std::set<std::string> identifiers;
  for (const plist::Value& child : shorter) {
    const std::optional<std::string> identifier = rawAppIdentifier(child);
    // The insertion reports false for an identifier already seen, so a folder that lists one app
    // twice is refused, as is a child that is not an app record.
    require(identifier && identifiers.insert(*identifier).second);
  }
  // longer has one element more than shorter, so indexing it with i stays in range.
  for (size_t i = 0; i < shorter.size(); ++i) require(canonicallyEqual(shorter[i], longer[i]));
}

// The moved app sits at the end of the longer page, so every other entry keeps its index and the
// pages can be compared position by position. The folder's own entry is skipped because its
// children differ; folderCandidate has already compared the rest of it.
void checkPageSiblings(const plist::Array& basePage, const plist::Array& expectedPage, int64_t folderIndex,
                       Direction direction) {
  const size_t common = std::min(basePage.size(), expectedPage.size());
  for (size_t i = 0; i < common; ++i) {
    if (static_cast<int64_t>(i) == folderIndex) continue;
    require(canonicallyEqual(basePage[i], expectedPage[i]));
  }
  // The loop covers the shorter page, so the size rule leaves exactly one entry uncompared at the
  // end. With 6 entries before and 5 after, indices 0 to 4 are compared, except the folder's, and
  // index 5 is the app.
  if (direction == Direction::homeToFolder) {
    require(basePage.size() == expectedPage.size() + 1);
  } else {
    require(expectedPage.size() == basePage.size() + 1);
  }
}

// Requires that the folder's canonical encoding occurs once among all pages, at the given
// position. A second identical folder would make it impossible to tell by content which of the two
// took part in the move.
void checkFolderRecordUnique(const plist::Array& state, const plist::Value& record, int64_t pageIndex,
                             int64_t folderIndex) {
  const std::vector<uint8_t> form = model::encodeCanonicalPropertyList(record);
  std::vector<std::pair<int64_t, int64_t>> found;
  // The search starts at list 1 because list 0 comes before the pages. Page indices therefore run
  // one below list indices, and a match in list 3 is recorded as page 2.
  for (size_t list = 1; list < state.size(); ++list) {
    const plist::Array* entries = state[list].asArray();
    if (!entries) continue;
    for (size_t i = 0; i < entries->size(); ++i) {
      const plist::Dictionary* d = (*entries)[i].asDictionary();
      if (!d) continue;
      const std::string* listType = stringAt(*d, "listType");
      if (!listType || *listType != "folder") continue;
      if (model::encodeCanonicalPropertyList((*entries)[i]) == form) {
        found.emplace_back(static_cast<int64_t>(list) - 1, static_cast<int64_t>(i));
      }
    }
  }
  require(found.size() == 1 && found[0] == std::make_pair(pageIndex, folderIndex));
}

// Counts dictionaries at any depth whose displayIdentifier is the app, so folder children and list
// 0 are included. The test is looser than rawAppIdentifier: a record that is not a valid app
// record still counts. An explicit stack replaces recursion, so deep nesting does not use up the
// call stack. The order of visits does not affect the count.
int64_t countAppRecords(const std::string& app, const plist::Value& state) {
  int64_t count = 0;
  std::vector<const plist::Value*> stack{&state};
  while (!stack.empty()) {
    const plist::Value* value = stack.back();
    stack.pop_back();
    if (const plist::Array* array = value->asArray()) {
      for (const plist::Value& element : *array) stack.push_back(&element);
    } else if (const plist::Dictionary* d = value->asDictionary()) {
      const std::string* identifier = stringAt(*d, "displayIdentifier");
      if (identifier && *identifier == app) ++count;
      for (const auto& [key, element] : *d) stack.push_back(&element);
    }
  }
  return count;
}

// Reads direction, app and folder from the two states themselves, then demands that operations and
// changedAppIDs agree with what was found. Page identifiers must be the same on both sides,
// because they are matched to the raw lists by position.
RawProfile rawProfile(std::span<const uint8_t> baselineIconState, std::span<const uint8_t> expectedIconState,
                      const std::vector<std::string>& baselinePageIDs, const std::vector<std::string>& draftPageIDs,
                      const ReturnedOrderDraftOperationSet& operations, const std::set<std::string>& changedAppIDs) {
  using enum ReturnedOrderDraftOperation;
  const ReturnedOrderDraftOperationSet membershipOnly{folderMembership};
  const ReturnedOrderDraftOperationSet membershipAndPlacement{folderMembership, appPlacement};
  require(operations == membershipOnly || operations == membershipAndPlacement);
  require(baselinePageIDs == draftPageIDs && !baselinePageIDs.empty());

  const plist::Array base = rawLists(baselineIconState);
  const plist::Array expected = rawLists(expectedIconState);
  // Each state has one list ahead of its pages, so three page identifiers need four lists.
  require(base.size() == expected.size() && base.size() == baselinePageIDs.size() + 1);
  // The list ahead of the pages must be unchanged, which confines the move to the pages.
  require(canonicallyEqual(base[0], expected[0]));

  std::vector<size_t> changed;
  for (size_t p = 0; p < baselinePageIDs.size(); ++p) {
    if (!canonicallyEqual(base[p + 1], expected[p + 1])) changed.push_back(p);
  }
  // No changed page is refused as well as several, so a move between two pages never gets further
  // than this.
  require(changed.size() == 1);
  const size_t pageIndex = changed[0];
  const plist::Array& basePage = listAt(base, pageIndex + 1);
  const plist::Array& expPage = listAt(expected, pageIndex + 1);

  const std::map<int64_t, plist::Dictionary> baseFolders = folderRecordsByIndex(basePage);
  const std::map<int64_t, plist::Dictionary> expFolders = folderRecordsByIndex(expPage);

  Direction direction = Direction::homeToFolder;
  std::string app;
  int64_t tail = 0;
  // The page that became shorter gave up its last entry. With 6 entries before and 5 after, the
  // app moved into the folder and tail is 5; with 5 before and 6 after, it came out and tail is
  // again 5. The size test also proves that the longer page is not empty before back() is called.
  // Equal sizes, or a last entry that is not an app record, are refused.
  if (basePage.size() == expPage.size() + 1 && rawAppIdentifier(basePage.back())) {
    app = *rawAppIdentifier(basePage.back());
    tail = static_cast<int64_t>(basePage.size()) - 1;
  } else if (expPage.size() == basePage.size() + 1 && rawAppIdentifier(expPage.back())) {
    direction = Direction::folderToHome;
    app = *rawAppIdentifier(expPage.back());
    tail = static_cast<int64_t>(expPage.size()) - 1;
  } else {
    detail::refuse();
  }

  std::vector<FolderCandidate> candidates;
  for (const auto& [index, record] : baseFolders) {
    if (!expFolders.contains(index)) continue;
    if (std::optional<FolderCandidate> candidate = folderCandidate(index, baseFolders, expFolders, direction, app)) {
      candidates.push_back(std::move(*candidate));
    }
  }
  // No candidate means that no folder accounts for the app, and two would leave the choice open.
  require(candidates.size() == 1);
  const FolderCandidate& folder = candidates[0];
  require(folder.rawIndex < static_cast<int64_t>(basePage.size()) &&
          folder.rawIndex < static_cast<int64_t>(expPage.size()));

  // The app's whole record must be equal in both places, not just its identifier, so a
  // bundleVersion that changed along the way is refused.
  if (direction == Direction::homeToFolder) {
    require(!basePage.empty() && !folder.expectedChildren.empty());
    require(canonicallyEqual(basePage.back(), folder.expectedChildren.back()));
  } else {
    require(!expPage.empty() && !folder.baseChildren.empty());
    require(canonicallyEqual(expPage.back(), folder.baseChildren.back()));
  }
  // tail is the app's slot on the longer page. With the folder ahead of it, adding or removing the
  // app does not shift the folder's index.
  require(folder.rawIndex < tail);

  // A move into the folder must be reported as membership alone. A move out may also carry
  // appPlacement, but then changedAppIDs must name exactly this app.
  if (direction == Direction::homeToFolder) {
    require(operations == membershipOnly && changedAppIDs.empty());
  } else {
    require((operations == membershipOnly && changedAppIDs.empty()) ||
            (operations == membershipAndPlacement && changedAppIDs == std::set<std::string>{app}));
  }
  // The number of children without the app equals the app's zero-based slot with it: a folder
  // growing from 3 to 4 children gives slot 3.
  const int64_t childSlot = static_cast<int64_t>(direction == Direction::homeToFolder ? folder.baseChildren.size()
                                                                                      : folder.expectedChildren.size());

  checkFolderChildren(folder.baseChildren, folder.expectedChildren, app, direction);
  checkPageSiblings(basePage, expPage, folder.rawIndex, direction);
  const size_t folderIndex = static_cast<size_t>(folder.rawIndex);
  // The folder's record differs between the states, so each state is searched for its own form of
  // it.
  checkFolderRecordUnique(base, basePage[folderIndex], static_cast<int64_t>(pageIndex), folder.rawIndex);
  checkFolderRecordUnique(expected, expPage[folderIndex], static_cast<int64_t>(pageIndex), folder.rawIndex);
  // One record in each whole state shows that the app was moved and not copied or left behind
  // elsewhere.
  require(countAppRecords(app, plist::Value(base)) == 1 && countAppRecords(app, plist::Value(expected)) == 1);

  return RawProfile{direction,         static_cast<int64_t>(pageIndex), tail, app, folder.rawIndex, childSlot,
                    folder.displayName};
}

// Narrower than rawProfile: the combination with appPlacement is refused here at once, and so is a
// proposal with changed app or widget positions.
Profile profile(const model::DeviceLayoutState& phoneState, const encoders::RicherLayoutDraftProposal& proposal) {
  using enum ReturnedOrderDraftOperation;
  require(proposal.operations == ReturnedOrderDraftOperationSet{folderMembership});
  require(!proposal.nativeGeometryWitness);
  require(proposal.changedPositionAppIDs.empty() && proposal.changedPositionWidgetIDs.empty());
  require(proposal.widgetPlacementScope != encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets);
  // Compares two truth values: the scope is none exactly when there are no fixed widget locations,
  // so either one without the other is refused.
  require((proposal.widgetPlacementScope == encoders::RicherWidgetPlacementScope::none) ==
          proposal.fixedWidgetLocations.empty());
  require(proposal.baselinePageIDs == proposal.draftPageIDs);
  require(proposal.removedPageIDs.empty());
  std::set<std::string> bound;
  // Each baseline page needs a UUID binding, and a binding for any other page is refused too.
  for (const auto& [pageID, uuid] : proposal.trialPageUUIDBindings) bound.insert(pageID);
  require(bound == std::set<std::string>(proposal.baselinePageIDs.begin(), proposal.baselinePageIDs.end()));

  const RawProfile raw =
      rawProfile(phoneState.iconState.span(), proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                 proposal.draftPageIDs, proposal.operations, proposal.changedPositionAppIDs);
  // The index is in range because rawProfile took it from a loop over these same identifiers.
  const std::string& homePageID = proposal.baselinePageIDs[static_cast<size_t>(raw.pageIndex)];
  require(proposal.changedPageIDs == std::vector<std::string>{homePageID});

  // Nothing is kept from this call. It runs before the result is built, so an exception from it
  // leaves no profile behind.
  ModernStructuralApplyProjection::projectExpectedState(phoneState.iconState.span(), proposal.expectedReturnedOrder,
                                                        proposal.baselinePageIDs, proposal.draftPageIDs,
                                                        proposal.operations, false, {}, {}, false, false);

  // Adding 1 turns the page index into the raw list index, so page 0 becomes list 1.
  Profile result{raw.direction,      homePageID, raw.pageIndex + 1,  raw.sourceRawIndex,   raw.appIdentifier,
                 raw.folderRawIndex, 0,          raw.childSlotIndex, raw.folderDisplayName};
  verifyPinnedState(phoneState, proposal, raw, result);
  return result;
}

// Counts all matches instead of stopping at the first, so an identifier used by two apps is
// refused. Failures here throw the archive error, not the collateral-change error of the profile
// checks.
plist::Dictionary appRawRecord(const model::Layout& layout, const std::string& appID) {
  const model::App* found = nullptr;
  int64_t count = 0;
  for (const model::App& app : layout.apps.get()) {
    if (app.id == appID) {
      found = &app;
      ++count;
    }
  }
  // The count must be tested first, because found is null when nothing matched.
  detail::requireArchive(count == 1 && found->bundleIdentifier && *found->bundleIdentifier == appID);
  plist::Value record = detail::parse(found->opaqueState);
  // The stored bytes must describe the same app as the layout entry that carries them.
  detail::requireArchive(record.isDictionary() && rawAppIdentifier(record) == appID);
  return std::move(*record.asDictionary());
}

// A folder absent from both maps does not differ, and one present in a single map does. When both
// hold it, these four fields decide, so a change to any other part of a folder goes unnoticed
// here.
bool folderDiffers(const std::string& folderID, const std::map<std::string, model::Folder>& first,
                   const std::map<std::string, model::Folder>& second) {
  const auto a = first.find(folderID);
  const auto b = second.find(folderID);
  if (a == first.end() && b == second.end()) return false;
  if (a == first.end() || b == second.end()) return true;
  const model::Folder& x = a->second;
  const model::Folder& y = b->second;
  return !(x.id == y.id && x.displayName == y.displayName && x.pages == y.pages && x.opaqueState == y.opaqueState);
}

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection
