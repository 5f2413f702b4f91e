/*
 * Moves one app record between a Home page and a folder inside a device's raw icon state, and
 * checks that a finished proposal shows that move and no other change. projectProposal parses the
 * device state and the proposal's payload, lets applyIntakeToIconState move the record, then
 * encodes the changed state twice: whole as the expected returned order, and through
 * projectRawPages as the payload's icon lists. verifyProjection takes nothing on trust from that
 * path; it decodes the result and derives the folder, the children and the app again from the
 * three layouts and a profile. Both paths turn a mismatch into the same refusal, so the steps
 * after a check rely on it having held.
 */
#include <algorithm>
#include <exception>

#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderIntakeSupport.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::projections::FolderIntakeOnlyProjection {

using detail::canonicallyEqual;
using detail::refuseArchive;
using detail::stringAt;
using encoders::RicherLayoutDraftProposal;
using model::Folder;
using model::Item;
using model::Layout;
using model::Placement;

namespace {

constexpr int64_t kColumns = 4;
constexpr int64_t kRows = 6;

// Every check of the evaluation refuses with invalidArchive.
void require(bool holds) { detail::requireArchive(holds); }

// applyIntakeToIconState applies this to the source layout alone, while verifyProjection demands
// it of source, baseline and draft.
bool isStandardGrid(const Layout& layout) { return layout.grid.columns == kColumns && layout.grid.rows == kRows; }

std::map<std::string, Folder> foldersByID(const Layout& layout) {
  std::map<std::string, Folder> folders;
  // emplace reports false for an id already present, so a layout with two folders of one id is
  // refused instead of losing the second one silently.
  for (const Folder& folder : layout.folders) require(folders.emplace(folder.id, folder).second);
  return folders;
}

// Collects apps placed directly on pages; folder children are not included. Repeated placements
// collapse into one entry, so the set says whether an app is on Home, not how often.
std::set<std::string> homeAppIDs(const Layout& layout) {
  const std::vector<std::string> ids = placedAppIDs(allPlacements(layout.pages.get()));
  return {ids.begin(), ids.end()};
}

// set_difference needs sorted input, which std::set iteration provides. {a, b, c} minus {b} gives
// {a, c}.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
  return rest;
}

// True when the first list is the second plus exactly one element at the end: [a, b, x] against
// [a, b] holds, [a, x, b] does not. The size test comes first so that std::equal cannot read past
// the end of the first list.
bool startsWith(const std::vector<std::string>& longer, const std::vector<std::string>& shorter) {
  return longer.size() == shorter.size() + 1 && std::equal(shorter.begin(), shorter.end(), longer.begin());
}

// The one folder whose value differs between the two indexes; the refusal otherwise.
std::string onlyChangedFolder(const std::map<std::string, Folder>& first, const std::map<std::string, Folder>& second) {
  std::vector<std::string> changed;
  // Walks the ids of the first index only, so a folder found just in the second would go
  // unnoticed. The caller must have shown that both id sets are equal.
  for (const auto& [id, folder] : first) {
    if (folderDiffers(id, first, second)) changed.push_back(id);
  }
  require(changed.size() == 1);
  return changed[0];
}

// Besides unpacking the root, this establishes that each element is an array, which is why later
// code dereferences asArray() on single lists without a null test.
plist::Array listsOf(plist::Value root) {
  require(detail::isArrayOfArrays(root));
  return std::move(*root.asArray());
}

// The captured records of the apps, in order.
plist::Value appRecords(const Layout& source, const std::vector<std::string>& ids) {
  plist::Array records;
  for (const std::string& id : ids) records.emplace_back(appRawRecord(source, id));
  return plist::Value(std::move(records));
}

// Two absent placements do not count as equal: an item that is missing or ambiguous on either side
// fails the comparison. The page id is compared along with the placement.
bool samePlacement(const std::optional<std::pair<std::string, Placement>>& a,
                   const std::optional<std::pair<std::string, Placement>>& b) {
  return a && b && a->first == b->first && a->second == b->second;
}

}  // namespace

// --- Small operations ---

std::optional<std::vector<std::string>> rawFolderChildIDs(const plist::Value& record) {
  // One unreadable entry voids the whole result instead of being skipped, so a returned list
  // always lines up index by index with the raw folder page. A missing, empty or multi-page
  // iconLists also gives nothing.
  const plist::Dictionary* d = record.asDictionary();
  if (!d) return std::nullopt;
  const plist::Value* iconLists = d->find("iconLists");
  if (!iconLists || !iconLists->asArray() || iconLists->asArray()->size() != 1) return std::nullopt;
  const plist::Array* page = (*iconLists->asArray())[0].asArray();
  if (!page || page->empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const plist::Value& entry : *page) {
    std::optional<std::string> id = rawAppIdentifier(entry);
    if (!id) return std::nullopt;
    ids.push_back(std::move(*id));
  }
  return ids;
}

// The strict counterpart of rawFolderChildIDs: it refuses where that one returns nothing, and
// hands back the raw records rather than their ids.
plist::Array rawFolderChildren(const plist::Value& record) {
  const plist::Dictionary* d = record.asDictionary();
  require(d != nullptr);
  const std::string* listType = stringAt(*d, "listType");
  require(listType && *listType == "folder");
  const std::optional<std::vector<std::string>> ids = rawFolderChildIDs(record);
  require(ids.has_value());
  // A set smaller than the list reveals a repeated child: [a, b, a] yields two ids against three
  // entries.
  require(std::set<std::string>(ids->begin(), ids->end()).size() == ids->size());
  // The chained dereferences hold because rawFolderChildIDs succeeded, which needs iconLists to
  // contain exactly one array.
  return *(*d->find("iconLists")->asArray())[0].asArray();
}

// Leaves the folder record without its children, so two states of one folder can be compared on
// everything else while their contents differ.
plist::Dictionary removingIconLists(const plist::Value& record) {
  const plist::Dictionary* d = record.asDictionary();
  require(d != nullptr);
  plist::Dictionary copy;
  for (const auto& [key, value] : *d) {
    if (key != "iconLists") copy.set(key, value);
  }
  return copy;
}

// Hands the given index back on a match, so a caller can collect positions in a loop. A value that
// cannot be encoded counts as no match and does not cause a refusal.
std::optional<int64_t> canonicalMatchIndex(int64_t index, const plist::Value& record,
                                           const plist::Dictionary& dictionary) {
  const std::optional<std::vector<uint8_t>> a = model::tryEncodeCanonicalPropertyList(record);
  const std::optional<std::vector<uint8_t>> b = model::tryEncodeCanonicalPropertyList(plist::Value(dictionary));
  if (!a || !b || *a != *b) return std::nullopt;
  return index;
}

std::optional<std::vector<std::string>> singlePageChildIDs(const Folder& folder) {
  if (folder.pages.size() != 1) return std::nullopt;
  // Works on a copy so that trimming leaves the folder untouched. Empty slots at the end are
  // dropped, but a gap between children is rejected: [a, b, -, -] gives [a, b], while [a, -, b]
  // gives nothing.
  std::vector<std::optional<std::string>> page = folder.pages[0];
  while (!page.empty() && !page.back()) page.pop_back();
  if (page.empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const std::optional<std::string>& slot : page) {
    if (!slot) return std::nullopt;
    ids.push_back(*slot);
  }
  return ids;
}

// An empty result means "not exactly one", so zero and two placements look the same here.
// applyIntakeToIconState can still tell them apart, since it has already compared the sets from
// homeAppIDs.
std::optional<std::pair<std::string, Placement>> uniquePlacement(const std::string& itemID, Item::Kind kind,
                                                                 const Layout& layout) {
  std::optional<std::pair<std::string, Placement>> found;
  int64_t count = 0;
  for (const model::Page& page : layout.pages.get()) {
    for (const Placement& placement : page.placements.get()) {
      if (placement.item.kind == kind && placement.item.id == itemID) {
        found.emplace(page.id, placement);
        ++count;
      }
    }
  }
  if (count != 1) return std::nullopt;
  return found;
}

std::vector<std::string> pageIDs(const std::vector<model::Page>& pages) {
  std::vector<std::string> ids;
  for (const model::Page& page : pages) ids.push_back(page.id);
  return ids;
}

std::vector<std::string> folderIDs(const model::SharedList<Folder>& folders) {
  std::vector<std::string> ids;
  for (const Folder& folder : folders) ids.push_back(folder.id);
  return ids;
}

std::vector<std::string> placedAppIDs(const std::vector<Placement>& placements) {
  std::vector<std::string> ids;
  for (const Placement& placement : placements) {
    if (placement.item.kind == Item::Kind::app) ids.push_back(placement.item.id);
  }
  return ids;
}

// The pointer refers into the passed vector and is valid only while that vector lives and is not
// modified.
const model::App* firstApp(const std::vector<model::App>& apps, const std::string& id) {
  for (const model::App& app : apps) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

// With repeated ids the first folder wins, so a caller that needs uniqueness has to count the
// copies itself. The result is null when no id matches.
const Folder* firstFolder(const model::SharedList<Folder>& folders, const std::string& id) {
  for (const Folder& folder : folders) {
    if (folder.id == id) return &folder;
  }
  return nullptr;
}

// Returns all matches so that the caller can require a size of one and thereby refuse both a
// missing and a duplicated app.
std::vector<model::App> appsWithID(const std::vector<model::App>& apps, const std::string& id) {
  std::vector<model::App> found;
  for (const model::App& app : apps) {
    if (app.id == id) found.push_back(app);
  }
  return found;
}

std::vector<Placement> allPlacements(const std::vector<model::Page>& pages) {
  std::vector<Placement> placements;
  for (const model::Page& page : pages) {
    placements.insert(placements.end(), page.placements.get().begin(), page.placements.get().end());
  }
  return placements;
}

// The list must not be empty, since back() on an empty list is undefined. The record is moved out
// before the pop, and both callers check the size first.
plist::Value removeLastRecord(plist::Array& list) {
  plist::Value last = std::move(list.back());
  list.pop_back();
  return last;
}

// --- The projection ---

RicherLayoutDraftProposal projectedProposal(std::vector<uint8_t> payload, std::vector<uint8_t> expectedReturnedOrder,
                                            const RicherLayoutDraftProposal& proposal) {
  // Starts from a full copy, so fields not assigned below carry over, among them the baseline and
  // draft page ids that rawProfile is given afterwards. A field added to the type is inherited too
  // unless it is reset here.
  RicherLayoutDraftProposal projected = proposal;
  projected.modernWirePayload = std::move(payload);
  projected.expectedReturnedOrder = std::move(expectedReturnedOrder);
  // These values came with the incoming proposal, whose payload and expected order have just been
  // replaced, so they are emptied rather than carried over.
  projected.changedPositionAppIDs.clear();
  projected.authoredTargetProposalProfile.reset();
  projected.librarySourceIconState.reset();
  projected.nativeGeometryWitness.reset();
  projected.operations = {reading::ReturnedOrderDraftOperation::folderMembership};
  // The projected proposal claims no readback, no exact geometry and no exact recovery, and asks
  // for validation on a device, whatever the incoming one said.
  projected.geometryReadbackAvailable = false;
  projected.wholeGeometryExact = false;
  projected.exactRecoveryAvailable = false;
  projected.needsDeviceValidation = true;
  return projected;
}

// Changes rawState in place, but only in the final assignment. The checks and the move work on
// copies of the page and the folder, so a refusal leaves the caller's state as it was.
void applyIntakeToIconState(plist::Array& rawState, const Layout& source, const Layout& baseline, const Layout& draft,
                            const std::vector<std::string>& baselinePageIDs) {
  const Layout& s = source;
  const Layout& b = baseline;
  const Layout& c = draft;
  // 1. and 2.
  require(isStandardGrid(s));
  const std::vector<std::string> sourcePages = pageIDs(s.pages.get());
  require(pageIDs(b.pages.get()) == sourcePages && pageIDs(c.pages.get()) == sourcePages);
  // The raw state holds one list more than the layout has pages: list 0 has no page, and page k is
  // list k + 1. With three pages there must be four lists, and page 1 is found in list 2.
  require(sourcePages == baselinePageIDs && rawState.size() == sourcePages.size() + 1);

  // 3. and 4. The one folder that changed.
  const std::map<std::string, Folder> baseFolders = foldersByID(b);
  const std::map<std::string, Folder> draftFolders = foldersByID(c);
  std::set<std::string> baseIDs;
  std::set<std::string> draftIDs;
  for (const auto& [id, folder] : baseFolders) baseIDs.insert(id);
  for (const auto& [id, folder] : draftFolders) draftIDs.insert(id);
  // onlyChangedFolder walks the baseline ids alone, so the id sets have to be equal before it is
  // called.
  require(baseIDs == draftIDs);
  const std::string folderID = onlyChangedFolder(baseFolders, draftFolders);
  // The source folders are not indexed by foldersByID, so their uniqueness is counted here. It
  // also makes the dereference of firstFolder below valid.
  int64_t sourceCopies = 0;
  for (const Folder& folder : s.folders) sourceCopies += folder.id == folderID ? 1 : 0;
  require(sourceCopies == 1);
  const Folder& sourceFolder = *firstFolder(s.folders, folderID);
  const Folder& baseFolder = baseFolders.at(folderID);
  const Folder& draftFolder = draftFolders.at(folderID);
  // The source must have a name, because it is dereferenced later for the comparison with the name
  // in the device record.
  require(sourceFolder.displayName && baseFolder.displayName == sourceFolder.displayName &&
          draftFolder.displayName == sourceFolder.displayName);

  // 5. to 7. Which way the one app moved.
  const std::optional<std::vector<std::string>> bc = singlePageChildIDs(baseFolder);
  const std::optional<std::vector<std::string>> cc = singlePageChildIDs(draftFolder);
  require(bc && cc);
  const std::set<std::string> bp = homeAppIDs(b);
  const std::set<std::string> cp = homeAppIDs(c);
  // Apps that Home loses between baseline and draft are in left, those it gains are in arrived. A
  // single move fills exactly one of them with one id.
  const std::set<std::string> left = minus(bp, cp);
  const std::set<std::string> arrived = minus(cp, bp);
  Direction direction = Direction::homeToFolder;
  std::string app;
  // With baseline children [a, b], draft children [a, b, x] and x gone from Home, left is {x} and
  // the folder list grew by one at its end, so x moved into the folder.
  if (left.size() == 1 && arrived.empty() && startsWith(*cc, *bc)) {
    app = cc->back();
    require(app == *left.begin());
  } else if (arrived.size() == 1 && left.empty() && startsWith(*bc, *cc)) {
    // The mirrored case: the baseline folder ends with the app, the draft folder lacks it, and
    // Home gains it.
    direction = Direction::folderToHome;
    app = bc->back();
    require(app == *arrived.begin());
  } else {
    // Reached when more than one app moved, when Home lost one app and gained another, or when the
    // folder changed anywhere but at its end.
    refuseArchive();
  }
  // The draft folder may hold at most nine children, so an intake can go from eight to nine but
  // not from nine to ten.
  require(!bc->empty() && !cc->empty() && cc->size() <= 9);

  // 8. and 9. The folder stays where it was; the app leaves or joins its page.
  const auto baseFolderPlacement = uniquePlacement(folderID, Item::Kind::folder, b);
  const auto draftFolderPlacement = uniquePlacement(folderID, Item::Kind::folder, c);
  // The folder must keep its page and position, which is why one page id and one raw index serve
  // both sides from here on.
  require(samePlacement(baseFolderPlacement, draftFolderPlacement));
  const std::string& homePageID = baseFolderPlacement->first;
  const auto pageAt = std::find(sourcePages.begin(), sourcePages.end(), homePageID);
  require(pageAt != sourcePages.end());
  const size_t k = static_cast<size_t>(pageAt - sourcePages.begin());
  const auto baseApp = uniquePlacement(app, Item::Kind::app, b);
  const auto draftApp = uniquePlacement(app, Item::Kind::app, c);
  if (direction == Direction::homeToFolder) {
    // The app has to come from the page that holds the folder; an intake from another page is
    // refused.
    require(baseApp && baseApp->first == homePageID && !draftApp);
  } else {
    require(!baseApp && draftApp && draftApp->first == homePageID);
    // The app must return exactly to its place in the source layout. The captured source page can
    // then tell which raw index its record belongs at.
    require(samePlacement(uniquePlacement(app, Item::Kind::app, s), draftApp));
  }

  // 10. and 11. The captured page list, folder record and app record.
  const plist::Value capturedPageValue = detail::parse(s.pages.get()[k].opaqueState);
  require(capturedPageValue.isArray());
  const plist::Array& capturedPage = *capturedPageValue.asArray();
  const plist::Value capturedFolderValue = detail::parse(sourceFolder.opaqueState);
  require(capturedFolderValue.isDictionary());
  const plist::Dictionary& capturedFolder = *capturedFolderValue.asDictionary();
  const std::vector<model::App> sourceApps = appsWithID(s.apps.get(), app);
  // The raw records are matched by identifier, so the model id and the bundle identifier have to
  // be the same string.
  require(sourceApps.size() == 1 && sourceApps[0].bundleIdentifier == app);
  const plist::Value appRecord = detail::parse(sourceApps[0].opaqueState);
  require(appRecord.isDictionary());

  // 12. to 17. The folder on the phone is the captured one.
  require(k + 1 < rawState.size());
  // Copies the list so that edits stay local until the end. There is no null test, so the caller
  // must pass a state in which each list is an array, as listsOf ensures.
  plist::Array devicePage = *rawState[k + 1].asArray();
  std::vector<int64_t> matches;
  for (size_t i = 0; i < capturedPage.size(); ++i) {
    // The folder is located by content on the captured page, and its index there is then used on
    // the device page. Exactly one match is needed, since two equal records would leave the index
    // ambiguous.
    if (auto index = canonicalMatchIndex(static_cast<int64_t>(i), capturedPage[i], capturedFolder)) {
      matches.push_back(*index);
    }
  }
  require(matches.size() == 1 && isPlainFolderRecord(capturedFolder));
  const size_t f = static_cast<size_t>(matches[0]);
  require(f < devicePage.size() && devicePage[f].isDictionary());
  plist::Dictionary deviceFolder = *devicePage[f].asDictionary();
  require(isPlainFolderRecord(deviceFolder));
  // The device folder may differ from the captured one in its children only. Those are compared
  // with the baseline further down, not with the source.
  require(canonicallyEqual(plist::Value(removingIconLists(devicePage[f])),
                           plist::Value(removingIconLists(capturedFolderValue))));
  const std::string* deviceName = stringAt(deviceFolder, "displayName");
  require(deviceName && *deviceName == *sourceFolder.displayName);
  const plist::Array* deviceLists = deviceFolder.find("iconLists")->asArray();
  require(deviceLists && deviceLists->size() == 1 && (*deviceLists)[0].isArray());
  plist::Array folderPage = *(*deviceLists)[0].asArray();
  // appChildren has to accept the page before the loop below dereferences the identifier of each
  // child.
  const std::optional<plist::Array> children = appChildren(folderPage, false);
  require(children.has_value());
  std::vector<std::string> childIDs;
  for (const plist::Value& child : folderPage) childIDs.push_back(*rawAppIdentifier(child));
  // Ids and order must equal the baseline's, so the last raw child is the same app that the
  // direction test took from the end of the baseline list.
  require(childIDs == *bc);

  // 18. to 20. Move the record.
  if (direction == Direction::homeToFolder) {
    require(devicePage.size() >= 2);
    const plist::Value& last = devicePage.back();
    // Only the last record of the page can be moved, and it must equal the captured record of the
    // app, not merely carry its identifier.
    require(last.isDictionary() && rawAppIdentifier(last) == app && canonicallyEqual(last, appRecord));
    // The folder stands before the app, so removing the last record does not shift it. For the
    // page [a, F, x] with f = 1, popping x leaves [a, F], and F is still at index 1.
    require(f < devicePage.size() - 1);
    folderPage.push_back(removeLastRecord(devicePage));
  } else {
    require(!folderPage.empty());
    const plist::Value& last = folderPage.back();
    const std::string* identifier = last.isDictionary() ? stringAt(*last.asDictionary(), "displayIdentifier") : nullptr;
    require(identifier && *identifier == app && canonicallyEqual(last, appRecord));
    const plist::Value readPage = detail::parse(s.pages.get()[k].opaqueState);
    std::vector<size_t> positions;
    for (size_t i = 0; i < readPage.asArray()->size(); ++i) {
      if (rawAppIdentifier((*readPage.asArray())[i]) == app) positions.push_back(i);
    }
    // Appending is right only if the app's captured index equals the current length of the device
    // page. With captured [a, F, x] and device [a, F], both are 2, so x lands where it was
    // captured.
    require(positions.size() == 1 && f < positions[0] && positions[0] == devicePage.size());
    devicePage.push_back(removeLastRecord(folderPage));
  }
  // The copies are put back from the inside out: children into the folder, folder into the page,
  // page into the state. Each is moved from, so none may be used after its step.
  deviceFolder.set("iconLists", plist::Value(plist::Array{plist::Value(std::move(folderPage))}));
  devicePage[f] = plist::Value(std::move(deviceFolder));
  rawState[k + 1] = plist::Value(std::move(devicePage));
}

RicherLayoutDraftProposal projectProposal(const model::DeviceLayoutState& deviceState,
                                          const RicherLayoutDraftProposal& proposal, const Layout& source,
                                          const Layout& baseline, const Layout& draft) {
  plist::Array rawState = listsOf(detail::parse(deviceState.iconState));
  plist::Value payloadValue = detail::parse(proposal.modernWirePayload);
  // Points into payloadValue, so the new icon lists set through it are part of what writeBinary
  // encodes below.
  plist::Dictionary* payload = payloadValue.asDictionary();
  require(payload && !payload->empty());
  const plist::Value* oldLists = payload->find("iconLists");
  // Only the shape of the old lists is checked; their content is replaced by the projected pages.
  require(oldLists && detail::isArrayOfArrays(*oldLists));

  // Must run before the pages are projected and the state is encoded, because both outputs are
  // built from the moved state.
  applyIntakeToIconState(rawState, source, baseline, draft, proposal.baselinePageIDs);

  std::set<std::string> appIDs;
  for (const model::App& app : source.apps.get()) appIDs.insert(app.id);
  CanonicalRecordSet preserved;
  // The preserved records come from the source's unknown items in canonical form, and together
  // with the app ids they are what projectRawPages gets to judge raw entries by.
  for (std::vector<uint8_t>& record : canonicalRecords(source.unknownItems.get())) preserved.insert(std::move(record));
  plist::Array iconLists;
  for (plist::Array& page : projectRawPages(rawState, 1, appIDs, preserved)) iconLists.emplace_back(std::move(page));
  payload->set("iconLists", plist::Value(std::move(iconLists)));

  std::vector<uint8_t> payloadData;
  std::vector<uint8_t> expectedData;
  try {
    payloadData = plist::writeBinary(payloadValue);
    // The state is moved into the encoder last, after projectRawPages has used it. A failure of
    // either encoding becomes the common refusal.
    expectedData = plist::writeBinary(plist::Value(std::move(rawState)));
  } catch (const std::exception&) {
    refuseArchive();
  }
  RicherLayoutDraftProposal projected = projectedProposal(std::move(payloadData), std::move(expectedData), proposal);
  try {
    // The returned value is dropped; the call serves as a check that a profile can be formed from
    // the device state and the projected order. An exception from it refuses the proposal.
    rawProfile(deviceState.iconState.span(), projected.expectedReturnedOrder, projected.baselinePageIDs,
               projected.draftPageIDs, projected.operations, projected.changedPositionAppIDs);
  } catch (const std::exception&) {
    refuseArchive();
  }
  return projected;
}

// --- Verification ---

void requireOnlyIntakeChanges(const Layout& baseline, const Layout& draft, const std::string& homePageID,
                              const std::string& appID, Direction direction) {
  const std::vector<model::Page>& basePages = baseline.pages.get();
  const std::vector<model::Page>& draftPages = draft.pages.get();
  // Equal counts allow the loop to pair the pages by index; the id comparison inside then fixes
  // their order.
  require(basePages.size() == draftPages.size());
  for (size_t i = 0; i < basePages.size(); ++i) {
    const model::Page& b = basePages[i];
    const model::Page& c = draftPages[i];
    require(b.id == c.id && b.visibility == c.visibility && b.customName == c.customName &&
            b.unresolvedItems == c.unresolvedItems && b.opaqueState == c.opaqueState);
    // Keyed by kind and id together, so an app and a folder with the same id stay apart. A
    // repeated key is refused, and the order of placements within a page does not matter.
    std::map<std::pair<int, std::string>, Placement> baseIndex;
    std::map<std::pair<int, std::string>, Placement> draftIndex;
    for (const Placement& p : b.placements.get()) {
      require(baseIndex.emplace(std::pair{static_cast<int>(p.item.kind), p.item.id}, p).second);
    }
    for (const Placement& p : c.placements.get()) {
      require(draftIndex.emplace(std::pair{static_cast<int>(p.item.kind), p.item.id}, p).second);
    }
    if (b.id == homePageID) {
      const std::pair<int, std::string> key{static_cast<int>(Item::Kind::app), appID};
      auto& holder = direction == Direction::homeToFolder ? baseIndex : draftIndex;
      auto& other = direction == Direction::homeToFolder ? draftIndex : baseIndex;
      require(holder.contains(key) && !other.contains(key));
      // The app is taken out of the side that holds it, and the two indexes must then be equal.
      // With {F, a, x} in the baseline and {F, a} in the draft, removing x leaves the same items,
      // whose placements must match too. Other pages are compared without any removal.
      holder.erase(key);
    }
    require(baseIndex == draftIndex);
  }
  std::map<std::string, Folder> baseFolders = foldersByID(baseline);
  std::map<std::string, Folder> draftFolders = foldersByID(draft);
  // The union of both id sets also covers a folder that exists on one side only.
  std::set<std::string> ids;
  for (const auto& [id, folder] : baseFolders) ids.insert(id);
  for (const auto& [id, folder] : draftFolders) ids.insert(id);
  std::vector<std::string> changed;
  for (const std::string& id : ids) {
    if (folderDiffers(id, baseFolders, draftFolders)) changed.push_back(id);
  }
  require(changed.size() == 1);
  baseFolders.erase(changed[0]);
  draftFolders.erase(changed[0]);
  // The remaining folders are compared by their own equality, in addition to what folderDiffers
  // looked at.
  require(baseFolders == draftFolders);
}

void verifyProjection(const model::DeviceLayoutState& deviceState, const Layout& source, const Layout& baseline,
                      const Layout& draft, const RicherLayoutDraftProposal& projected, const Profile& profile) {
  const Layout& s = source;
  const Layout& b = baseline;
  const Layout& c = draft;
  // 1. to 4. The layouts differ in nothing the intake does not touch.
  require(isStandardGrid(s) && isStandardGrid(b) && isStandardGrid(c));
  const std::vector<std::string> ids = pageIDs(s.pages.get());
  require(pageIDs(b.pages.get()) == ids && pageIDs(c.pages.get()) == ids && ids == projected.baselinePageIDs);
  // Baseline and draft may depart from the source only in pages and folders; the other parts of
  // the layout listed here have to be equal to it.
  for (const Layout* other : {&b, &c}) {
    require(other->dock == s.dock && other->dockCapacity == s.dockCapacity && other->apps == s.apps &&
            other->widgets == s.widgets && other->unknownItems == s.unknownItems && other->bank == s.bank &&
            other->bankedWidgetPlacements == s.bankedWidgetPlacements && other->acquisition == s.acquisition &&
            other->opaqueState == s.opaqueState);
  }
  const std::vector<std::string> baseFolderIDs = folderIDs(b.folders);
  const std::vector<std::string> draftFolderIDs = folderIDs(c.folders);
  // Compared as sets, so the order of the folders may differ between baseline and draft.
  require(std::set<std::string>(baseFolderIDs.begin(), baseFolderIDs.end()) ==
          std::set<std::string>(draftFolderIDs.begin(), draftFolderIDs.end()));
  require(s.folders.size() == b.folders.size() && s.folders.size() == c.folders.size());

  // 5. and 6. The two raw states and the profile's indexes.
  const plist::Array device = listsOf(detail::parse(deviceState.iconState));
  const plist::Array expected = listsOf(detail::parse(projected.expectedReturnedOrder));
  const int64_t o = profile.homePageArrayIndex;
  const int64_t l = profile.folderRawIndex;
  const std::string& x = profile.appBundleIdentifier;
  const std::string& h = profile.homePageID;
  // List 0 belongs to no page, so the index starts at 1. An index of 2 means the third raw list
  // and the layout page at position 1.
  require(o >= 1 && o < static_cast<int64_t>(device.size()) && o < static_cast<int64_t>(expected.size()));
  const plist::Array& devicePage = *device[static_cast<size_t>(o)].asArray();
  const plist::Array& expectedPage = *expected[static_cast<size_t>(o)].asArray();
  // One folder index is used in both raw pages, so it must be in range before and after the move.
  require(l >= 0 && l < static_cast<int64_t>(devicePage.size()) && l < static_cast<int64_t>(expectedPage.size()));
  require(o <= static_cast<int64_t>(s.pages.size()));

  // 7. to 12. The intake folder in the Read, the baseline and the draft.
  const plist::Value capturedPage = detail::parse(s.pages.get()[static_cast<size_t>(o - 1)].opaqueState);
  require(capturedPage.isArray() && l < static_cast<int64_t>(capturedPage.asArray()->size()));
  const plist::Value& capturedFolder = (*capturedPage.asArray())[static_cast<size_t>(l)];
  const Folder* fs = nullptr;
  int64_t matching = 0;
  for (const Folder& folder : s.folders) {
    // The source folder is identified by its captured record, not by an id from the profile.
    // Exactly one may match; fs then points into the source layout and supplies the id for the
    // other two.
    if (folderMatchesRecord(folder, capturedFolder)) {
      fs = &folder;
      ++matching;
    }
  }
  require(matching == 1);
  const Folder* fb = firstFolder(b.folders, fs->id);
  const Folder* fc = firstFolder(c.folders, fs->id);
  require(fb && fc);
  for (const Folder* folder : {fb, fs, fc}) {
    require(folder->displayName && *folder->displayName == profile.folderDisplayName);
  }
  const plist::Value sourceShell(removingIconLists(detail::parse(fs->opaqueState)));
  // Without their child lists, the folder records of baseline and draft must equal the captured
  // one, so only the contents may have changed.
  require(canonicallyEqual(plist::Value(removingIconLists(detail::parse(fb->opaqueState))), sourceShell));
  require(canonicallyEqual(plist::Value(removingIconLists(detail::parse(fc->opaqueState))), sourceShell));
  const auto inBaseline = uniquePlacement(fs->id, Item::Kind::folder, b);
  const auto inDraft = uniquePlacement(fs->id, Item::Kind::folder, c);
  require(inBaseline && inBaseline->first == h && samePlacement(inBaseline, inDraft));
  require(fs->pages.size() == 1);
  const std::optional<std::vector<std::string>> cs = singlePageChildIDs(*fs);
  const std::optional<std::vector<std::string>> cb = singlePageChildIDs(*fb);
  const std::optional<std::vector<std::string>> cc = singlePageChildIDs(*fc);
  require(cs && cb && cc);

  // 13. to 15. The raw folder pages hold exactly the captured records of those children.
  const plist::Value& deviceFolder = devicePage[static_cast<size_t>(l)];
  const plist::Value& expectedFolder = expectedPage[static_cast<size_t>(l)];
  // Both cb and cc hold a value by now, so an unreadable raw page, which yields nothing, fails the
  // comparison as well.
  require(rawFolderChildIDs(deviceFolder) == cb && rawFolderChildIDs(expectedFolder) == cc);
  const plist::Array capturedChildren = rawFolderChildren(capturedFolder);
  const plist::Array deviceChildren = rawFolderChildren(deviceFolder);
  const plist::Array expectedChildren = rawFolderChildren(expectedFolder);
  // The captured children must open both lists: apps may follow them, but none may be missing or
  // reordered. Captured [a, b] allows [a, b, x] and refuses [b, a, x].
  const auto startsWithSource = [&](const std::vector<std::string>& list) {
    return list.size() >= cs->size() && std::equal(cs->begin(), cs->end(), list.begin());
  };
  require(startsWithSource(*cb) && startsWithSource(*cc));
  // Matching ids are not enough; each raw child must also equal the captured record of that app,
  // in the same order.
  require(canonicallyEqual(plist::Value(capturedChildren), appRecords(s, *cs)));
  require(canonicallyEqual(plist::Value(deviceChildren), appRecords(s, *cb)));
  require(canonicallyEqual(plist::Value(expectedChildren), appRecords(s, *cc)));

  // 16. to 18. The moved app.
  const std::vector<model::App> sourceApps = appsWithID(s.apps.get(), x);
  require(sourceApps.size() == 1 && sourceApps[0].bundleIdentifier == x);
  const auto appInBaseline = uniquePlacement(x, Item::Kind::app, b);
  const auto appInDraft = uniquePlacement(x, Item::Kind::app, c);
  if (profile.direction == Direction::folderToHome) {
    require(!appInBaseline && appInDraft && appInDraft->first == h);
    require(samePlacement(uniquePlacement(x, Item::Kind::app, s), appInDraft));
    require(cc->size() >= cs->size() && cc->size() <= 8);
    std::vector<std::string> longer = *cc;
    longer.push_back(x);
    // Rebuilds the baseline from the draft: draft [a, b] and app x require the baseline [a, b, x].
    // The limit of eight above keeps the longer list within nine.
    require(*cb == longer);
  } else {
    require(appInBaseline && appInBaseline->first == h && !appInDraft);
    require(cb->size() >= cs->size() && cb->size() <= 8);
    std::vector<std::string> longer = *cb;
    longer.push_back(x);
    // The same test in the other direction: the draft must be the baseline with the app appended,
    // so here the draft can reach nine children.
    require(*cc == longer);
  }
  if (s.acquisition) {
    const std::vector<std::string>& added = s.acquisition->inventoryAppIDs;
    // An app listed in inventoryAppIDs cannot be the moved one. The test is conditional, but a
    // source without acquisition data is refused by the inventory step further down.
    require(std::find(added.begin(), added.end(), x) == added.end());
  }
  require(std::find(s.bank->begin(), s.bank->end(), Item::app(x)) == s.bank->end());

  // 19.
  requireOnlyIntakeChanges(b, c, h, x, profile.direction);

  // 20. The installed-app inventory knows the app in the version of its record.
  require(s.acquisition && s.acquisition->installedAppInventory);
  const plist::Value inventory = detail::parse(*s.acquisition->installedAppInventory);
  require(inventory.isArray());
  const plist::Dictionary* entry = nullptr;
  int64_t entries = 0;
  for (const plist::Value& value : *inventory.asArray()) {
    // One entry that is not a dictionary refuses the whole inventory, whereas a dictionary without
    // a bundle identifier is passed over.
    require(value.isDictionary());
    const std::string* bundle = stringAt(*value.asDictionary(), "CFBundleIdentifier");
    if (bundle && *bundle == x) {
      entry = value.asDictionary();
      ++entries;
    }
  }
  // Exactly one entry must name the app. The entry pointer refers into inventory, which therefore
  // has to outlive the version check below.
  require(entries == 1);
  const plist::Dictionary appRecord = appRawRecord(s, x);
  const std::string* version = stringAt(appRecord, "bundleVersion");
  require(version && !version->empty());
  const std::string* installed = stringAt(*entry, "CFBundleVersion");
  // Versions are compared as text, so "1.0" and "1.0.0" count as different.
  require(installed && *installed == *version);

  // 21. The app's record stands at its Home position on the side that holds it there.
  const plist::Array& checked = profile.direction == Direction::folderToHome ? expected : device;
  require(o < static_cast<int64_t>(checked.size()));
  const plist::Array& page = *checked[static_cast<size_t>(o)].asArray();
  const int64_t sIndex = profile.sourceRawIndex;
  // The index is valid only on the side where the app is on Home. For a device page [a, F, x] and
  // an intake it is 2, which would lie outside the expected page [a, F].
  require(sIndex >= 0 && sIndex < static_cast<int64_t>(page.size()));
  require(canonicallyEqual(page[static_cast<size_t>(sIndex)], plist::Value(appRecord)));
}

}  // namespace tessaloom::projections::FolderIntakeOnlyProjection
