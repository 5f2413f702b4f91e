/*
 * Checks how a draft layout is turned into what the user sees and sends when applying it:
 * identities, prompt flags and texts, recovery readiness, write status and change counts. A
 * fixture builds the Read, small helpers return edited copies as drafts, and both go to the code
 * under test. The identity tests depend on call order, since one bindings object carries its cache
 * from one makeOptions call to the next. Most other tests run a table of named cases, where a
 * trace tells which row failed.
 */
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"

namespace tessaloom::workspace {
namespace {

using model::Item;
using model::Layout;
using Operation = reading::ReturnedOrderDraftOperation;
using OperationSet = reading::ReturnedOrderDraftOperationSet;
using Readiness = WorkspaceApplyRecoveryReadiness;
using testing::at;
using testing::LayoutBuilder;

// Two pages, two folders, an app in the Dock and one in the App Bank.
Layout readLayout() {
  // The result carries an acquisition, whose capture ID the identity tests read and replace.
  // makeOptions refuses a source without one, so a fixture for those tests has to keep it.
  return LayoutBuilder()
      .apps({"a", "b", "c", "d", "e", "f", "g"})
      .folder("F1", "Tools", {{"c", "d"}})
      .folder("F2", "Games", {{"e"}})
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::folder("F1"), 1, 0)})
      .page("p2", {at(Item::app("b"), 0, 0), at(Item::folder("F2"), 1, 0)})
      .dock({Item::app("f")})
      .bank({Item::app("g")})
      .captured();
}

// The layout comes in by value, so a test can keep its Read and pass the edited result beside it
// as the draft. The index must not exceed the current page count, because it becomes an insert
// position: with two pages, 0, 1 and 2 are valid.
Layout withPage(Layout layout, const std::string& id, size_t index) {
  auto& pages = layout.pages.edit();
  pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(index),
               model::Page(id, model::PageVisibility::visible, {at(Item::app("g"), 0, 0)}, {}));
  // The new page holds "g", which readLayout() keeps in the Bank. Emptying the Bank stops the app
  // from being in two places at once.
  layout.bank = std::vector<Item>{};
  return layout;
}

// Touches the page list alone. A folder that was placed on the page stays in the folder list, and
// an id that matches no page leaves the layout as it was.
Layout withoutPage(Layout layout, const std::string& id) {
  std::erase_if(layout.pages.edit(), [&](const model::Page& page) { return page.id == id; });
  return layout;
}

Layout withoutFolder(Layout layout, const std::string& id) {
  auto folders = layout.folders.edit();
  for (auto it = folders.begin(); it != folders.end(); ++it) {
    if (it->id == id) {
      folders.erase(it);
      break;
    }
  }
  return layout;
}

// Extends the folder list without placing the folder on a page, and "g" also stays in the Bank.
// That is enough for the identity tests, which look at folder ids, but a test that counts moves or
// Bank entries needs a more complete draft.
Layout withFolder(Layout layout, const std::string& id) {
  layout.folders.edit().push_back(model::Folder{id, "New", {{"g"}}, {}});
  return layout;
}

// The layout must already hold an acquisition, as those from readLayout() do, because it is
// dereferenced without a check.
Layout withCaptureID(Layout layout, const std::string& captureID) {
  layout.acquisition->captureID = captureID;
  return layout;
}

std::set<std::string> keys(const std::map<std::string, std::string>& map) {
  std::set<std::string> result;
  for (const auto& [key, value] : map) result.insert(key);
  return result;
}

// Equal values collapse into one entry, so the result suits membership checks but cannot show that
// two keys share a value.
std::set<std::string> values(const std::map<std::string, std::string>& map) {
  std::set<std::string> result;
  for (const auto& [key, value] : map) result.insert(value);
  return result;
}

// --- Identity bindings ---

TEST(WorkspaceRicherApplyBindings, RepeatedReviewsGiveTheSameUppercaseIdentities) {
  const Layout read = readLayout();
  WorkspaceRicherApplyBindings bindings;
  const WorkspaceRicherApplyOptions first = bindings.makeOptions(read, read);
  const WorkspaceRicherApplyOptions second = bindings.makeOptions(read, read);

  EXPECT_EQ(first, second);
  EXPECT_EQ(first.captureID, read.acquisition->captureID);
  EXPECT_EQ(keys(first.trialPageUUIDBindings), (std::set<std::string>{"p1", "p2"}));
  EXPECT_EQ(keys(first.folderUniqueIdentifierBindings), (std::set<std::string>{"F1", "F2"}));
  // A vector keeps repeated values, which the closing comparison needs: its size is set against
  // that of a set built from the same strings.
  std::vector<std::string> all;
  for (const auto& map : {first.trialPageUUIDBindings, first.folderUniqueIdentifierBindings}) {
    for (const auto& [id, uuid] : map) {
      const auto parsed = crypto::Uuid::parse(uuid);
      ASSERT_TRUE(parsed) << uuid;
      // Parsing alone could accept other spellings. Printing the parsed value and comparing it
      // with the original text pins the one canonical form.
      EXPECT_EQ(parsed->text(), uuid);  // upper case, 8-4-4-4-12
      all.push_back(uuid);
    }
  }
  // Pages and folders are pooled, so a page sharing its identity with a folder fails too. With p1,
  // p2, F1 and F2 there are four strings, and the set must also hold four.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

TEST(WorkspaceRicherApplyBindings, PagesAndFoldersKeepTheirIdentitiesAcrossDrafts) {
  const Layout read = readLayout();
  WorkspaceRicherApplyBindings bindings;
  const auto initial = bindings.makeOptions(read, read);

  // A page inserted later gets an identity at its first review and keeps it.
  const Layout inserted = withPage(read, "p3", 1);
  // The source is still the same Read and only the draft differs, so the cached identities stay
  // valid and "p3" is added to them.
  const auto withInserted = bindings.makeOptions(read, inserted);
  ASSERT_TRUE(withInserted.trialPageUUIDBindings.contains("p3"));
  const std::string p3 = withInserted.trialPageUUIDBindings.at("p3");
  EXPECT_EQ(withInserted.trialPageUUIDBindings.at("p1"), initial.trialPageUUIDBindings.at("p1"));
  EXPECT_EQ(withInserted.trialPageUUIDBindings.at("p2"), initial.trialPageUUIDBindings.at("p2"));
  // A second call with the same draft must find "p3" in the cache instead of generating a new
  // value.
  EXPECT_EQ(bindings.makeOptions(read, inserted).trialPageUUIDBindings.at("p3"), p3);

  // Deleted again, it leaves the options but stays in the cache; inserted once more, it
  // has its first identity back.
  const auto deletedAgain = bindings.makeOptions(read, read);
  EXPECT_EQ(deletedAgain, initial);
  // The cache holds more than the options hand out. Dropping entries that the current draft lacks
  // would give a page a new identity after a delete and an undo.
  EXPECT_EQ(bindings.cached->bindings.at("p3"), p3);
  // The page now goes in at index 2 instead of 1. The identity follows the page id, so the
  // position makes no difference.
  EXPECT_EQ(bindings.makeOptions(read, withPage(read, "p3", 2)).trialPageUUIDBindings.at("p3"), p3);

  // A page of the Read the draft deletes keeps its identity; a folder the draft removes
  // has none, a folder it creates gets one.
  const Layout pruned = withFolder(withoutFolder(withoutPage(read, "p2"), "F2"), "F3");
  const auto prunedOptions = bindings.makeOptions(read, pruned);
  // The equality works in both directions: "p2" is still bound although the draft lacks it, and
  // "p3", which is in the cache by now, must not slip into the options because neither the Read
  // nor this draft has it.
  EXPECT_EQ(prunedOptions.trialPageUUIDBindings, initial.trialPageUUIDBindings);
  EXPECT_EQ(keys(prunedOptions.folderUniqueIdentifierBindings), (std::set<std::string>{"F1", "F3"}));
  EXPECT_EQ(prunedOptions.folderUniqueIdentifierBindings.at("F1"), initial.folderUniqueIdentifierBindings.at("F1"));
  EXPECT_EQ(bindings.cached->folderBindings.at("F2"), initial.folderUniqueIdentifierBindings.at("F2"));
}

// Identities belong to one baseline, which is taken from the source and not from the draft. Here
// the bindings are first filled from one Read and then asked again with another source while the
// draft stays the same.
TEST(WorkspaceRicherApplyBindings, ANewBaselineRenewsEveryIdentity) {
  const Layout read = readLayout();
  Layout reordered = read;
  // The capture ID and the set of pages are unchanged here and the order is the sole difference,
  // so this row passes only if page order is part of what the cache compares.
  std::swap(reordered.pages.edit()[0], reordered.pages.edit()[1]);
  const struct Case {
    const char* name;
    Layout source;
  } cases[] = {
      {"another capture", withCaptureID(read, "another-capture")},
      {"the Read's pages in another order", reordered},
      {"another folder list", withoutFolder(read, "F2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each row, so that its cache is filled from the plain Read and not from
    // the source of the row before.
    WorkspaceRicherApplyBindings bindings;
    const auto before = bindings.makeOptions(read, read);
    const auto after = bindings.makeOptions(c.source, read);
    // Gathers the offending strings instead of a flag. Each new identity is looked up in both
    // earlier maps, so a former page identity that comes back on a folder is caught as well.
    std::set<std::string> reused;
    for (const auto& map : {after.trialPageUUIDBindings, after.folderUniqueIdentifierBindings}) {
      for (const std::string& uuid : values(map)) {
        if (values(before.trialPageUUIDBindings).contains(uuid) ||
            values(before.folderUniqueIdentifierBindings).contains(uuid)) {
          reused.insert(uuid);
        }
      }
    }
    EXPECT_TRUE(reused.empty());
    EXPECT_EQ(keys(after.trialPageUUIDBindings), (std::set<std::string>{"p1", "p2"}));
    // The cache must have moved on to the new source. If it kept the old capture ID, the next call
    // with that source would find a mismatch again and renew everything once more.
    EXPECT_EQ(bindings.cached->captureID, c.source.acquisition->captureID);
  }
}

using EncoderRefusalCase =
    std::variant<reading::ReturnedOrderDraftEncoderError::Case, editor::RicherLayoutDraftEncoderError::Case>;

// The case of the encoder refusal `call` threw; none when it returned.
std::optional<EncoderRefusalCase> refusalCase(const std::function<void()>& call) {
  // The two encoder error types are caught by name. Another exception passes through and fails the
  // test, so it can't be mistaken for a refusal or for success.
  try {
    call();
  } catch (const reading::ReturnedOrderDraftEncoderError& error) {
    // The two error types have separate case enums, and the variant records which one it holds. A
    // comparison with the expected value therefore checks the error type along with its case.
    return error.errorCase();
  } catch (const editor::RicherLayoutDraftEncoderError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

// A refusal has to come before the cache is changed. Each bad source differs from the baseline
// already cached, so code that dropped the old entries first and validated afterwards would lose
// identities the user's draft still needs.
TEST(WorkspaceRicherApplyBindings, RefusalsLeaveTheCacheAsItWas) {
  using RicherCase = editor::RicherLayoutDraftEncoderError::Case;
  Layout duplicatePages = readLayout();
  // Gives both pages the id "p1". Bindings are keyed by id, so two pages with one id could not get
  // an identity each.
  duplicatePages.pages.edit()[1].id = "p1";
  Layout duplicateFolders = readLayout();
  duplicateFolders.folders.edit()[1].id = "F1";
  // This source has two faults, the repeated page and the missing acquisition. Expecting
  // staleSource fixes the order of the checks, as the page check alone would give
  // pageTopologyChanged.
  Layout uncaptured = duplicatePages;  // the missing capture is found first
  uncaptured.acquisition.reset();

  const struct Case {
    const char* name;
    Layout source;
    EncoderRefusalCase expected;
  } cases[] = {
      {"no acquisition", uncaptured, reading::ReturnedOrderDraftEncoderError::Case::staleSource},
      {"a repeated page", duplicatePages, RicherCase::pageTopologyChanged},
      {"a repeated folder", duplicateFolders, RicherCase::invalidFolderIdentityBinding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceRicherApplyBindings bindings;
    // Fills the cache before the refused call. With an empty cache, the comparison below could not
    // show that existing identities survive.
    bindings.makeOptions(readLayout(), readLayout());
    const WorkspaceRicherApplyBindings before = bindings;
    // The draft is a valid layout in every row, so the refusal can be put down to the source.
    EXPECT_EQ(refusalCase([&] { bindings.makeOptions(c.source, readLayout()); }), c.expected);
    EXPECT_EQ(bindings, before);
  }
}

TEST(WorkspaceRicherApplyBindings, FixedAppsAreTheAppsPlacedOnHomePages) {
  const Layout read = readLayout();
  WorkspaceRicherApplyBindings bindings;
  // "a" and "b" sit on pages; "c", "d", "e" in folders; "f" in the Dock; "g" in the Bank.
  EXPECT_EQ(bindings.makeOptions(read, read).fixedAppIDs, (std::set<std::string>{"a", "b"}));
  // The set is computed from the draft: in the Read "g" is still in the Bank, and it counts as
  // fixed here because the inserted page places it.
  EXPECT_EQ(bindings.makeOptions(read, withPage(read, "p3", 0)).fixedAppIDs, (std::set<std::string>{"a", "b", "g"}));
}

// --- Proposal flags and the prompt ---

std::vector<uint8_t> payload(const plist::Value& value) { return plist::writeBinary(value); }

// An empty wire payload stands for having none, which is why most callers leave the argument out.
// One changed page is listed, against three in returnedOrder(), so that the two kinds can be told
// apart by their counts.
WorkspaceApplyProposal richer(OperationSet operations, std::vector<uint8_t> wirePayload = {}) {
  encoders::RicherLayoutDraftProposal proposal;
  proposal.operations = std::move(operations);
  proposal.modernWirePayload = std::move(wirePayload);
  proposal.changedPageIDs = {"p1"};
  return WorkspaceApplyProposal::richer(std::move(proposal), {});
}

WorkspaceApplyProposal returnedOrder() {
  encoders::ReturnedOrderDraftProposal proposal;
  // The number of ids matters here, not the ids themselves: the prompt test expects a changed page
  // count of 3 from this list, even though its Read has two pages.
  proposal.changedPageIDs = {"p1", "p2", "p3"};
  return WorkspaceApplyProposal::returnedOrder(std::move(proposal));
}

// There are two ways to a true result. App Library membership among the operations is enough
// without a payload; otherwise the payload must be a dictionary with the key "ignored", whose list
// may be empty. An array that merely contains that word does not count, and a payload that can't
// be parsed gives false instead of throwing.
TEST(WorkspaceApplyProposal, IgnoredEntriesComeFromTheLibraryKindOrThePayload) {
  const plist::Value withIgnored(plist::Dictionary{{"iconLists", plist::Array{}}, {"ignored", plist::Array{}}});
  const plist::Value withoutIgnored(plist::Dictionary{{"iconLists", plist::Array{}}});
  const std::string garbage = "not a property list";
  const struct Case {
    const char* name;
    WorkspaceApplyProposal proposal;
    bool expected;
  } cases[] = {
      {"returned order", returnedOrder(), false},
      {"App Library membership, no payload", richer({Operation::appLibraryMembership}), true},
      {"an empty ignored list", richer({Operation::appPlacement}, payload(withIgnored)), true},
      {"a dictionary without it", richer({Operation::appPlacement}, payload(withoutIgnored)), false},
      {"an array payload", richer({Operation::appPlacement}, payload(plist::Value(plist::Array{"ignored"}))), false},
      {"an unreadable payload", richer({Operation::appPlacement}, std::vector<uint8_t>(garbage.begin(), garbage.end())),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.proposal.hasIgnoredEntries(), c.expected);
  }
}

// Each special flag needs the whole operation set to match. Folder membership alone is an intake,
// but together with placement and folder creation or removal it is a removal. Dock order and
// folder name are not authored when they stand alone, yet the two combined match no special flag
// and are authored, as is a richer proposal with no operations.
TEST(WorkspaceWritePrompt, ProposalFlagsFollowTheExactSetsOfChangeKinds) {
  const struct Case {
    const char* name;
    WorkspaceApplyProposal proposal;
    bool authored;
    std::vector<bool> exact;  // Dock order, Dock exchange, folder name, folder removal, folder intake
  } cases[] = {
      {"returned order", returnedOrder(), false, {false, false, false, false, false}},
      {"Dock order", richer({Operation::dockOrder}), false, {true, false, false, false, false}},
      {"Dock exchange",
       richer({Operation::appPlacement, Operation::dockMembership}),
       true,
       {false, true, false, false, false}},
      {"folder name", richer({Operation::folderName}), false, {false, false, true, false, false}},
      {"folder removal",
       richer({Operation::appPlacement, Operation::folderCreationOrRemoval, Operation::folderMembership}),
       true,
       {false, false, false, true, false}},
      {"folder intake", richer({Operation::folderMembership}), true, {false, false, false, false, true}},
      {"Dock order and folder name",
       richer({Operation::dockOrder, Operation::folderName}),
       true,
       {false, false, false, false, false}},
      {"no kinds at all", richer({}), true, {false, false, false, false, false}},
  };
  const Layout read = readLayout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read and draft are the same layout, so the flags can come from nowhere but the proposal's
    // operations.
    const WorkspaceApplyPreview preview{{}, read, read, c.proposal};
    const auto prompt = WorkspaceWritePrompt::make(preview, "Ada's iPhone", std::nullopt, Readiness::unavailable);
    EXPECT_EQ(prompt.appliesAuthoredPositions, c.authored);
    EXPECT_EQ(c.proposal.hasRicherChangeKinds(), c.authored);
    // Comparing the five flags as one vector also proves that the others stay false, so a prompt
    // can't claim two special forms at once.
    EXPECT_EQ((std::vector<bool>{prompt.isDockOrderOnly, prompt.isDockExchangeOnly, prompt.isFolderNameOnly,
                                 prompt.isFolderRemovalOnly, prompt.isFolderIntakeOnly}),
              c.exact);
    EXPECT_EQ(c.proposal.isFolderNameOnly(), prompt.isFolderNameOnly);
  }
}

TEST(WorkspaceWritePrompt, MakeFillsCountsSummaryAndWarningFromThePreview) {
  const Layout read = readLayout();
  Layout draft = read;
  // Swaps the cells of an app and a folder on the same page. That makes two moved items of
  // different kinds, so the app count below must be 1 and not 2.
  std::swap(testing::placementIn(draft, Item::app("a")).cells, testing::placementIn(draft, Item::folder("F1")).cells);
  WorkspaceApplyPreview preview{{}, read, draft, returnedOrder()};

  const auto prompt = WorkspaceWritePrompt::make(preview, "Ada's iPhone", "Saved.", Readiness::unavailable);
  EXPECT_EQ(prompt.deviceName, "Ada's iPhone");
  // Comes from the proposal's three changed page ids. The layouts have two pages, so counting
  // those would give another number.
  EXPECT_EQ(prompt.changedPageCount, 3);
  EXPECT_EQ(prompt.recoveryExplanation, "Saved.");
  EXPECT_EQ(prompt.applyRecoveryReadiness, Readiness::unavailable);
  EXPECT_EQ(prompt.changeSummary, WorkspaceApplyChangeSummary(read, draft));
  EXPECT_EQ(prompt.changeSummary->movedApps, 1);
  EXPECT_EQ(prompt.dockEntryCount, static_cast<int64_t>(draft.dock->size()));
  EXPECT_FALSE(prompt.preservesLibraryApps);
  EXPECT_EQ(prompt.dialogWidth, 540);
  EXPECT_EQ(prompt.dialogHeight, 290);

  const struct {
    std::string osVersion;
    bool warns;
  } versions[] = {{std::string(model::PlatformSupport::kReferenceIOSVersion), false}, {"99.0", true}};
  for (const auto& version : versions) {
    SCOPED_TRACE(version.osVersion);
    // The warning depends on the iOS version recorded in the Read. Changing it in the preview does
    // not alter a prompt already made, so the loop calls make again for each version.
    preview.original.identity.osVersion = version.osVersion;
    const auto warning =
        WorkspaceWritePrompt::make(preview, "", std::nullopt, Readiness::unavailable).untestedIOSWarning;
    // The text is compared with the shared message function, so rewording the message needs no
    // change here. The next check keeps this from passing when both sides are wrongly empty.
    EXPECT_EQ(warning, model::PlatformSupport::untestedIOSMessage(version.osVersion));
    EXPECT_EQ(warning.has_value(), version.warns);
  }
}

// --- Recovery readiness ---

TEST(WorkspaceApplyRecoveryReadiness, TheRuleTakesTheFirstMissingPiece) {
  stores::LayoutRecoverySnapshot withInventory;
  // The inventory is present but holds no bytes. The rule asks whether it was saved at all, so
  // this counts as in place, while the snapshot below leaves it unset.
  withInventory.installedAppInventory = model::Bytes();
  const stores::LayoutRecoverySnapshot withoutInventory;
  // The first row has everything in place, and the failing rows with a returned-order proposal
  // each take one piece away. The last two rows show that the proposal can decide as well: with a
  // complete snapshot, creating or removing a folder still makes recovery unavailable, even when
  // combined with plain app placement, and so does App Library membership.
  const struct Case {
    const char* name;
    std::optional<stores::LayoutRecoverySnapshot> snapshot;
    bool storeUnavailable;
    bool targetMissing;
    WorkspaceApplyProposal proposal;
    Readiness expected;
  } cases[] = {
      {"returned order, everything in place", withInventory, false, false, returnedOrder(),
       Readiness::initialReadSavedUnverified},
      {"richer, moves apps", withInventory, false, false, richer({Operation::appPlacement}),
       Readiness::initialReadSavedUnverified},
      {"no snapshot", std::nullopt, false, false, returnedOrder(), Readiness::unavailable},
      {"snapshot without inventory", withoutInventory, false, false, returnedOrder(), Readiness::unavailable},
      {"store unavailable", withInventory, true, false, returnedOrder(), Readiness::unavailable},
      {"initial Read target missing", withInventory, false, true, returnedOrder(), Readiness::unavailable},
      {"richer, creates or removes a folder", withInventory, false, false,
       richer({Operation::appPlacement, Operation::folderCreationOrRemoval}), Readiness::unavailable},
      {"richer, App Library membership", withInventory, false, false, richer({Operation::appLibraryMembership}),
       Readiness::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applyRecoveryReadiness(c.snapshot, c.storeUnavailable, c.targetMissing, c.proposal), c.expected);
  }
  // The strings are spelt out so that renaming an enumerator can't change them unnoticed.
  // EXPECT_STREQ compares the characters, where EXPECT_EQ on C strings would compare pointers.
  EXPECT_STREQ(rawValue(Readiness::unverified), "unverified");
  EXPECT_STREQ(rawValue(Readiness::initialReadSavedUnverified), "initialReadSavedUnverified");
  EXPECT_STREQ(rawValue(Readiness::unavailable), "unavailable");
}

// --- Write presentation ---

TEST(WorkspaceWritePresentation, EqualityComparesPhaseAndResult) {
  using Result = WorkspaceWritePresentation::Result;
  using Phase = apply::LayoutWritePhase;
  // Phase and result both count. A write that has ended in the verifying phase must differ from
  // one still running in it, or a view that redraws on inequality would miss the end. Two results
  // of the same kind differ when their sentences do.
  const struct Case {
    const char* name;
    WorkspaceWritePresentation a;
    WorkspaceWritePresentation b;
    bool equal;
  } cases[] = {
      {"both running", {Phase::applying, std::nullopt}, {Phase::applying, std::nullopt}, true},
      {"other phase", {Phase::applying, std::nullopt}, {Phase::verifying, std::nullopt}, false},
      {"running and ended", {Phase::verifying, std::nullopt}, {Phase::verifying, Result::verified()}, false},
      {"same sentence",
       {Phase::checkingPhone, Result::noWrite("x")},
       {Phase::checkingPhone, Result::noWrite("x")},
       true},
      {"other sentence",
       {Phase::checkingPhone, Result::noWrite("x")},
       {Phase::checkingPhone, Result::noWrite("y")},
       false},
      {"verified and unverified",
       {Phase::verifying, Result::verified()},
       {Phase::verifying, Result::unverified()},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
}

// --- Change summary ---

struct Counts {
  // The defaults are the counts for summaryRead() compared with itself: two pages on each side,
  // "g" left in the Bank and no changes. A case therefore names just the fields its edit affects.
  int64_t readPages = 2, proposedPages = 2, apps = 0, folders = 0, widgets = 0, created = 0, removed = 0, renamed = 0,
          bankAdded = 0, bankRemoved = 0, bankRemaining = 1;
};

// The order of the eleven fields must match the overload for Counts below, because the two vectors
// are compared position by position. A field added to one has to go to the same place in the
// other.
std::vector<int64_t> countsOf(const WorkspaceApplyChangeSummary& s) {
  return {s.readPageCount,  s.proposedPageCount, s.movedApps, s.movedFolders, s.movedWidgets, s.createdFolders,
          s.removedFolders, s.renamedFolders,    s.bankAdded, s.bankRemoved,  s.bankRemaining};
}

std::vector<int64_t> countsOf(const Counts& c) {
  return {c.readPages, c.proposedPages, c.apps,      c.folders,     c.widgets,      c.created,
          c.removed,   c.renamed,       c.bankAdded, c.bankRemoved, c.bankRemaining};
}

// A 4 × 6 Read with a widget; `draft` edits a copy of it.
Layout summaryRead() {
  // The empty third slot of "F1" is deliberate: it puts "e" at slot 3 with a gap before it, which
  // the slot case and the location test both rely on. There is no acquisition, as counting changes
  // does not need one.
  return LayoutBuilder()
      .apps({"a", "b", "c", "d", "e", "f", "g"})
      .widget("w")
      .folder("F1", "Tools", {{"c", "d", std::nullopt, "e"}})
      .folder("F2", "", {{"h"}})
      .page("p1", {at(Item::app("a"), 0, 0), at(Item::app("b"), 1, 0), at(Item::folder("F1"), 2, 0)})
      .page("p2", {at(Item::widget("w"), 0, 0, 2, 2), at(Item::folder("F2"), 2, 0)})
      .dock({Item::app("f")})
      .bank({Item::app("g")});
}

Layout edited(const std::function<void(Layout&)>& edit) {
  // Starts from a new Read on each call, so one case's edit can't leak into the next.
  Layout layout = summaryRead();
  edit(layout);
  return layout;
}

TEST(WorkspaceApplyChangeSummary, CountsTheDraftAgainstItsRead) {
  const struct Case {
    const char* name;
    Layout draft;
    Counts expected;
  } cases[] = {
      {"unchanged", summaryRead(), {}},
      {"two apps swapped on a page",
       edited([](Layout& l) {
         // Both apps get a new cell, so one swap counts as two moves.
         std::swap(testing::placementIn(l, Item::app("a")).cells, testing::placementIn(l, Item::app("b")).cells);
       }),
       {.apps = 2}},
      {"an empty page before the first",
       edited([](Layout& l) {
         auto& pages = l.pages.edit();
         // A home location includes the page index, so everything on the old pages moves from 0 to
         // 1 or from 1 to 2: apps "a" and "b", folders "F1" and "F2" and the widget. Apps inside
         // folders are located by folder id and slot, so they don't count.
         pages.insert(pages.begin(), model::Page("p0", model::PageVisibility::visible, {}, {}));
       }),
       {.proposedPages = 3, .apps = 2, .folders = 2, .widgets = 1}},
      {"an app from folder slot 3 to slot 2",
       edited([](Layout& l) {
         auto& slots = l.folders.edit()[0].pages[0];
         // Slots 2 and 3 hold nothing and "e". After the swap "e" is at slot 2, which is one move;
         // the empty slot is not an item and adds none.
         std::swap(slots[2], slots[3]);
       }),
       {.apps = 1}},
      {"a widget that keeps its cell but grows",
       edited([](Layout& l) { testing::placementIn(l, Item::widget("w")).cells.height = 4; }),
       {.widgets = 1}},
      {"a folder renamed to its own name", edited([](Layout& l) { l.folders.edit()[0].displayName = "Tools"; }), {}},
      {"a folder's empty name dropped",
       edited([](Layout& l) { l.folders.edit()[1].displayName = std::nullopt; }),
       {.renamed = 1}},
      {"a created and named folder",
       edited([](Layout& l) {
         l.folders.edit().push_back(model::Folder{"F3", "New", {{"g"}}, {}});
         // "g" leaves the Bank for the new folder, which gives one moved app and one Bank removal
         // with nothing remaining. The new folder counts as created, but not as renamed, and not
         // as moved since no page places it.
         l.bank = std::vector<Item>{};
       }),
       {.apps = 1, .created = 1, .bankRemoved = 1, .bankRemaining = 0}},
      {"a folder removed", edited([](Layout& l) { l.folders.edit().pop_back(); }), {.removed = 1}},
      {"an app from a page into the Bank twice",
       edited([](Layout& l) {
         std::erase_if(l.pages.edit()[0].placements.edit(),
                       [](const model::Placement& p) { return p.item == Item::app("a"); });
         // "a" is listed twice on purpose. It counts once as moved and once as added to the Bank,
         // while the remaining count is the plain length of the list: "g", "a" and "a" make 3.
         l.bank = std::vector<Item>{Item::app("g"), Item::app("a"), Item::app("a")};
       }),
       {.apps = 1, .bankAdded = 1, .bankRemaining = 3}},
      {"the Dock app to another Dock slot",
       edited([](Layout& l) {
         // Putting "g" first pushes "f" from Dock slot 0 to slot 1. Both count as moved, because a
         // Dock location includes its slot, and "g" is also the one Bank removal.
         l.dock = std::vector<Item>{Item::app("g"), Item::app("f")};
         l.bank = std::vector<Item>{};
       }),
       {.apps = 2, .bankRemoved = 1, .bankRemaining = 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(countsOf(WorkspaceApplyChangeSummary(summaryRead(), c.draft)), countsOf(c.expected));
  }
}

TEST(WorkspaceApplyChangeSummary, NamingANamelessFolderCountsOneRename) {
  Layout read = summaryRead();
  // Starts from a folder without a name. Leaving it nameless gives 0, and setting either of the
  // two names in the table gives 1.
  read.folders.edit()[1].displayName = std::nullopt;
  const struct {
    std::optional<std::string> name;
    int64_t renamed;
  } cases[] = {{std::nullopt, 0}, {"", 1}, {"Games", 1}};
  for (const auto& c : cases) {
    Layout draft = read;
    draft.folders.edit()[1].displayName = c.name;
    EXPECT_EQ(WorkspaceApplyChangeSummary(read, draft).renamedFolders, c.renamed);
  }
}

TEST(WorkspaceApplyChangeSummary, LocationsTakeTheLastPlaceOfAnItem) {
  using Location = WorkspaceApplyChangeSummary::Location;
  Layout layout = summaryRead();
  layout.dock = std::vector<Item>{Item::app("f"), Item::app("a")};  // "a" is on page 0 too
  // One location is kept per item. "a" is on the first page and at Dock slot 1, and the Dock entry
  // has to win.
  const auto locations = WorkspaceApplyChangeSummary::locations(layout);
  const struct {
    Item item;
    Location expected;
  } cases[] = {
      {Item::app("a"), Location::dock(1)},
      {Item::app("b"), Location::home(0, 1, 0, 1, 1)},
      {Item::widget("w"), Location::home(1, 0, 0, 2, 2)},
      {Item::folder("F2"), Location::home(1, 2, 0, 1, 1)},
      {Item::app("f"), Location::dock(0)},
      {Item::app("g"), Location::bank()},
      {Item::app("e"), Location::folder("F1", 0, 3)},
      {Item::app("h"), Location::folder("F2", 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    ASSERT_TRUE(locations.contains(c.item));
    // The expected values spell out the whole location. For the widget that is page index 1, cell
    // 0, 0 and a 2 by 2 span; for "e" it is folder "F1", folder page 0 and slot 3, so the empty
    // slot before it keeps its number.
    EXPECT_EQ(locations.at(c.item), c.expected);
  }
  // An item found nowhere has no entry at all, so callers must look it up with contains or find
  // before calling at.
  EXPECT_FALSE(locations.contains(Item::app("missing")));
}

// --- Explanation ---

const std::string kSaved = " A private copy of the current returned layout will be saved before writing.";
// Begins with a space because it continues the opening paragraph after the saved-copy sentence.
// The closing texts below have no leading space or break, so the expected strings add the blank
// line themselves.
const std::string kLibraryNote =
    " Apps kept in App Bank stay off Home Screens when you Apply; they remain installed. Existing Library apps are "
    "preserved. Undo can return captured Home apps to their authored cells.";
const std::string kKept = "\n\nYour local draft and Undo history will be kept.";
const std::string kFolderNameOpening =
    "Your reviewed draft changes only the name of one existing nonempty Home Screen folder. Its children, Home and "
    "Dock app records, and inventory-only App Bank entries are kept.";
const std::string kFolderNameClosing =
    "Only one existing folder name changes; its child records and Home and Dock app records are kept. Returned content "
    "verifies the new name, not original physical positions.";
const std::string kReturnedOrderClosing =
    "This changes returned app order only (it cannot place empty cells) and may move widgets. The saved previous "
    "layout does not cover original gaps, hidden pages or complete widget settings. Returning added apps to the App "
    "Library is not guaranteed.";
// Replaces the authored-positions closing when Library apps are preserved as well. The two begin
// with the same sentences, so a comparison has to reach the later ones to tell them apart.
const std::string kLibraryClosing =
    "The starting layout is normalized from returned order. The saved previous layout does not cover original "
    "positions, hidden pages or complete widget settings. App Bank removal supports captured Home apps with normal "
    "inventory records. Unknown, alternate and offloaded app records remain unsupported. Placement positions cannot "
    "be verified by returned order alone.";
const std::string kAuthoredClosing =
    "The starting layout is normalized from returned order. The saved previous layout does not cover original "
    "positions, hidden pages or complete widget settings. Returning added apps to the App Library is not guaranteed. "
    "Placement positions cannot be verified by the returned order alone.";

WorkspaceWritePrompt prompt(const std::function<void(WorkspaceWritePrompt&)>& set) {
  // Starts from a default prompt with no special flag set, so a case states just what makes it
  // differ. The count of 3 shows up in the general opening; the special forms have openings of
  // their own without it.
  WorkspaceWritePrompt p;
  p.changedPageCount = 3;
  set(p);
  return p;
}

// The order is fixed: an opening, the saved-copy sentence and the optional Library note run
// together as one paragraph, then come the optional recovery explanation, the closing for the kind
// of change and the note on what is kept. Whole strings are compared, so a lost space or blank
// line fails too.
TEST(WorkspaceWritePrompt, ExplanationParagraphs) {
  const struct Case {
    const char* name;
    WorkspaceWritePrompt prompt;
    std::string expected;
  } cases[] = {
      {"returned order, 3 pages", prompt([](auto&) {}),
       "Your reviewed draft changes 3 Home Screen page(s)." + kSaved + "\n\n" + kReturnedOrderClosing + kKept},
      {"with a recovery explanation", prompt([](auto& p) { p.recoveryExplanation = "Recovery is limited."; }),
       "Your reviewed draft changes 3 Home Screen page(s)." + kSaved + "\n\nRecovery is limited.\n\n" +
           kReturnedOrderClosing + kKept},
      {"folder name with library apps", prompt([](auto& p) {
         // Both flags are set to show how they combine: the folder-name opening and closing stay
         // in use, and the Library note is still inserted after the saved-copy sentence.
         p.isFolderNameOnly = true;
         p.preservesLibraryApps = true;
       }),
       kFolderNameOpening + kSaved + kLibraryNote + "\n\n" + kFolderNameClosing + kKept},
      {"library apps on authored positions", prompt([](auto& p) {
         p.appliesAuthoredPositions = true;
         p.preservesLibraryApps = true;
         // Overrides the default of 3 to show that the number is filled in while the "page(s)"
         // wording stays the same for a single page.
         p.changedPageCount = 1;
       }),
       "Your reviewed draft changes 1 Home Screen page(s)." + kSaved + kLibraryNote + "\n\n" + kLibraryClosing + kKept},
      {"authored positions", prompt([](auto& p) { p.appliesAuthoredPositions = true; }),
       "Your reviewed draft changes 3 Home Screen page(s)." + kSaved + "\n\n" + kAuthoredClosing + kKept},
      {"Dock order", prompt([](auto& p) {
         p.isDockOrderOnly = true;
         // The Dock opening spells the number as a word, so 4 must come out as "four", unlike the
         // digits used for the page count.
         p.dockEntryCount = 4;
       }),
       "Your reviewed draft changes only the order of four apps in the Dock. Home Screen contents and inventory-only "
       "App Bank entries are kept." +
           kSaved +
           "\n\nThe starting Home Screen draft is normalized from returned order; original gaps and placements on "
           "unseen pages are not verified. The saved previous layout cannot restore exact physical positions." +
           kKept},
      // The Dock's own count, spelt as the other openings spell theirs.
      {"Dock order of two apps", prompt([](auto& p) {
         p.isDockOrderOnly = true;
         p.dockEntryCount = 2;
       }),
       "Your reviewed draft changes only the order of two apps in the Dock. Home Screen contents and inventory-only "
       "App Bank entries are kept." +
           kSaved +
           "\n\nThe starting Home Screen draft is normalized from returned order; original gaps and placements on "
           "unseen pages are not verified. The saved previous layout cannot restore exact physical positions." +
           kKept},
      {"Dock exchange", prompt([](auto& p) { p.isDockExchangeOnly = true; }),
       "Your reviewed draft exchanges one app between the Dock and Home Screen. The incoming Dock app takes the "
       "displaced Home app's normalized source cell, and inventory-only App Bank entries are kept." +
           kSaved +
           "\n\nThe starting Home Screen draft is normalized from returned order; original gaps and placements on "
           "unseen pages are not verified. The incoming Dock app uses the displaced Home app's normalized source cell. "
           "Placement positions cannot be verified by returned order alone. The saved previous layout cannot restore "
           "exact physical positions." +
           kKept},
      {"folder removal", prompt([](auto& p) { p.isFolderRemovalOnly = true; }),
       "Your reviewed draft removes one Home Screen folder and places its two apps on the same page. Other Home and "
       "Dock items and inventory-only App Bank entries are kept." +
           kSaved +
           "\n\nThe two apps use your chosen cells on this page. Returned content verifies their records, but cannot "
           "verify physical positions alone. To bring the folder back, use Undo or Restore\u2026, then Apply." +
           kKept},
      {"folder intake", prompt([](auto& p) { p.isFolderIntakeOnly = true; }),
       "Your reviewed draft transfers one app between its Home Screen cell and an existing folder. Other Home and "
       "Dock records and inventory-only App Bank entries are kept." +
           kSaved +
           "\n\nThis adds one app to the next compact slot in an existing folder, or applies Undo to return that app "
           "to its captured Home Screen cell. Returned content verifies membership and child order; it cannot verify "
           "physical positions alone." +
           kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the text function on the prompt alone, with no preview or layout, so the wording must
    // follow entirely from the prompt's own fields.
    EXPECT_EQ(c.prompt.profileExplanation(), c.expected);
  }
}

}  // namespace
}  // namespace tessaloom::workspace
