// The general folder removal profile on the layouts: which drafts are of this kind, and
// the evaluation that proves each removed folder on the raw state and the inventory
// before anything is written.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderRemovalFixtures.h"
#include "test-support/InventoryFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

using editor::RicherLayoutDraftEncoderError;
using editor::RicherLayoutDraftEncoderErrorCase;
using encoders::RicherLayoutDraftProposal;
using model::Item;
using model::Layout;
using model::Placement;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
namespace Removal = FolderRemovalGeneralProjection;

// This looks only for the encoder's error type. Cases that expect a bridge error or a property
// list error call the thrown-error helpers directly.
std::optional<RicherLayoutDraftEncoderErrorCase> refusal(const std::function<void()>& call) {
  return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(call);
}

// The result points into the layout's own list, so callers can edit the folder in place, but it
// must not be used after the list has changed. A folder without a display name matches nothing.
// Nullptr means no match, and most callers dereference without checking, so the name must exist in
// their layout.
model::Folder* folderNamed(Layout& layout, const std::string& name) {
  for (model::Folder& folder : layout.folders.edit()) {
    if (folder.displayName == name) return &folder;
  }
  return nullptr;
}

// The evaluation's five arguments, changed together where a case needs it.
struct Inputs {
  model::DeviceLayoutState state;
  Layout baseline;
  // The evaluation refuses when the two baselines differ. An edit to one alone therefore tests
  // only that rule; other edits go through editBaseline.
  Layout baselineAgain;
  Layout draft;
  RicherLayoutDraftProposal proposal;

  Removal::Profile evaluate() const { return Removal::evaluate(state, baseline, baselineAgain, draft, proposal); }
  // The same change to both baselines.
  void editBaseline(const std::function<void(Layout&)>& edit) {
    // The proposal is not encoded again after an edit, so it still describes the original draft.
    edit(baseline);
    edit(baselineAgain);
  }
  // The same change to both baselines and the draft.
  void editAll(const std::function<void(Layout&)>& edit) {
    editBaseline(edit);
    edit(draft);
  }
};

// The one removed folder of the profile on that page.
Removal::RemovedFolder removedOn(const Removal::Profile& profile, const std::string& pageID) {
  std::vector<Removal::RemovedFolder> found;
  for (const Removal::RemovedFolder& folder : profile.removedFolders) {
    if (folder.homePageID == pageID) found.push_back(folder);
  }
  // A function that returns a value cannot use ASSERT, so the count is only expected here. The
  // empty record returned below avoids reading past an empty list and lets the caller's comparison
  // fail as well.
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? Removal::RemovedFolder{} : found[0];
}

// Both baselines come from the same read, and the proposal is encoded from the same home and
// draft, so the inputs agree with each other until a test changes them.
Inputs inputsOf(const testing::CapturedHomeScreen& home, const Layout& draft) {
  return {home.state, home.read, home.read, draft, testing::encodeFolderRemoval(home, draft)};
}

class FolderRemovalEvaluation : public ::testing::Test {
 public:
  // The order of these members matters: the draft is built from the home, and the inputs from
  // both. GoogleTest makes a new fixture for each test, so edits do not carry over.
  testing::CapturedHomeScreen home = testing::folderRemovalHome();
  Layout draft = testing::folderRemovalDraft(home.read);
  Inputs inputs = inputsOf(home, draft);

  const std::string& pageID(size_t i) const { return home.read.pages[i].id; }
  // An unknown name gives an empty string instead of a null dereference.
  std::string folderID(const std::string& name) {
    return folderNamed(home.read, name) ? folderNamed(home.read, name)->id : std::string();
  }
};

// Classification sees only the two layouts and is looser than the evaluation, which also has the
// raw state and the proposal. A draft can be of this kind and still be refused.
TEST_F(FolderRemovalEvaluation, ClassifiesDraftsThatRemoveAFolderWithinTheProfilesKinds) {
  EXPECT_TRUE(Removal::classify(home.read, draft));
  EXPECT_FALSE(Removal::classify(home.read, home.read));

  // Moving an app without removing a folder is not enough to make a draft of this kind.
  Layout movesOnly = home.read;
  for (Placement& p : movesOnly.pages.edit()[2].placements.edit()) {
    if (p.item == Item::app("app.c1")) p = {p.item, {3, 5, 1, 1}, model::PlacementOrigin::manualDraft};
  }
  EXPECT_FALSE(Removal::classify(home.read, movesOnly));

  Layout renamedToo = draft;
  // A removal does not excuse other edits: renaming a folder that stays takes the draft out of
  // this kind.
  folderNamed(renamedToo, "Keep")->displayName = "Kept";
  EXPECT_FALSE(Removal::classify(home.read, renamedToo));

  // Removing one folder and creating another is of this kind; the evaluation refuses it.
  Layout created = draft;
  // The folder is copied before the push below, which could invalidate a pointer into the list.
  model::Folder fresh = *folderNamed(created, "Keep");
  fresh.id = "fresh-folder";
  fresh.displayName = "Fresh";
  fresh.pages = {{"app.c1"}};
  created.folders.edit().push_back(fresh);
  auto& page2 = created.pages.edit()[2].placements.edit();
  // The new folder takes over the cells of the page's first placement, so no further cells are
  // used.
  page2[0] = {Item::folder("fresh-folder"), page2[0].cells, model::PlacementOrigin::manualDraft};
  EXPECT_TRUE(Removal::classify(home.read, created));
  // Only the draft is replaced. The proposal still belongs to the draft without the new folder.
  Inputs withCreated = inputs;
  withCreated.draft = created;
  EXPECT_EQ(refusal([&] { withCreated.evaluate(); }), RicherLayoutDraftEncoderErrorCase::invalidArchive);
}

TEST_F(FolderRemovalEvaluation, ProvesTheEncodersRemovalWithTheRawStateProfile) {
  const Removal::Profile profile = inputs.evaluate();
  // The profile can be reached by two routes: the evaluation with all its inputs, and the raw
  // state with the proposal alone. For a valid removal both must give the same result, and
  // evaluating again must not change it.
  EXPECT_EQ(profile, Removal::profile(home.state, inputs.proposal));
  EXPECT_EQ(inputs.evaluate(), profile);
  // This must be an ASSERT, because the lines below index both entries.
  ASSERT_EQ(profile.removedFolders.size(), 2u);
  // The 1 agrees with the record's place in the raw page, where Work is the second entry. The
  // order of the removed folders is left open, so either position is accepted.
  const Removal::RemovedFolder work{pageID(0), 1, "Work", {"app.w1", "app.w2"}};
  EXPECT_TRUE(profile.removedFolders[0] == work || profile.removedFolders[1] == work);
  // The child that joined "Keep" did not change position; those that landed on pages did.
  EXPECT_EQ(inputs.proposal.changedPositionAppIDs, (std::set<std::string>{"app.g1", "app.g2", "app.w2"}));

  // The capture's identifier and the time of observation take no part in the proof: changing both
  // leaves the profile equal.
  Inputs unrelated = inputs;
  unrelated.proposal.sourceCaptureID = "another capture";
  unrelated.state.observedAt += 60;
  EXPECT_EQ(unrelated.evaluate(), profile);
}

TEST_F(FolderRemovalEvaluation, TheRemovedFolderReportsTheRawNameWhenTheLayoutHasNone) {
  // Only the layouts lose the name. The stored record and the raw state still carry it, which is
  // where the reported "Work" comes from. The draft needs no edit, since Work is already gone from
  // it.
  inputs.editBaseline([](Layout& l) { folderNamed(l, "Work")->displayName.reset(); });
  EXPECT_EQ(removedOn(inputs.evaluate(), pageID(0)).folderDisplayName, "Work");

  // A Work record without a name: the raw-state profile refuses it, the evaluation
  // reports an empty name.
  const testing::CapturedHomeScreen nameless =
      testing::captureWithInventory(testing::folderRemovalIconState([](plist::Dictionary& work) {
        plist::Dictionary copy;
        for (const auto& [key, value] : work) {
          if (key != "displayName") copy.set(key, value);
        }
        work = copy;
      }));
  // The fixture's draft finds Work by its name: name it in a copy of the Read; the removed
  // folder does not reach the draft.
  Layout named = nameless.read;
  // Without a name, Work has to be found by its placement: a folder in column 1 of the first page.
  // The row is not compared, so a second folder in that column would be named as well.
  for (Placement& p : named.pages.edit()[0].placements.edit()) {
    if (p.item.kind != Item::Kind::folder || p.cells.column != 1) continue;
    for (model::Folder& f : named.folders.edit()) {
      if (f.id == p.item.id) f.displayName = "Work";
    }
  }
  const Layout namelessDraft = testing::folderRemovalDraft(named);
  // The inputs are built from the nameless capture, not from the named copy. The baselines
  // therefore still lack the name, and the copy served only to build the draft.
  Inputs namelessInputs = inputsOf(nameless, namelessDraft);
  EXPECT_EQ(removedOn(namelessInputs.evaluate(), nameless.read.pages[0].id),
            (Removal::RemovedFolder{nameless.read.pages[0].id, 1, "", {"app.w1", "app.w2"}}));
  // The two routes part here: the evaluation accepts the nameless record, while the raw-state
  // profile throws, and with the bridge's error rather than the encoder's.
  EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>(
                [&] { Removal::profile(nameless.state, namelessInputs.proposal); }),
            DedicatedLayoutBridgeErrorCase::collateralChange);
}

TEST_F(FolderRemovalEvaluation, DraftsOutsideTheProfileAreRefused) {
  const std::string work = folderID("Work");
  // This builds an edit that swaps one app's record in the installed app inventory and leaves the
  // others as they were. The inner lambda captures by value because it runs after this call has
  // returned, when references to the arguments could be dangling.
  auto inventoryWith = [](const std::string& id, const plist::Dictionary& record) {
    return [=](Layout& l) {
      // The decoded value needs a name of its own, since the loop walks an array that belongs to
      // it.
      const Value root = plist::read(*l.acquisition->installedAppInventory);
      std::vector<Value> records;
      for (const Value& r : *root.asArray()) {
        // Each record must hold a string under this key; a missing one would be dereferenced as
        // null.
        const bool replaced = *r.asDictionary()->find("CFBundleIdentifier")->asString() == id;
        records.push_back(replaced ? Value(record) : r);
      }
      l.acquisition->installedAppInventory = model::Bytes(testing::makeInventory(records));
    };
  };
  auto versioned = [](const std::string& id, const char* version) {
    return testing::withKey(testing::makeInventoryRecord(id), "CFBundleVersion", Value(version));
  };
  struct Case {
    const char* name;
    std::function<void(Inputs&)> edit;
  };
  // Each row disturbs inputs that would otherwise pass. Edits to the layouts often go to both
  // baselines, or to the draft as well, so that the plain comparison between them is not what
  // causes the refusal. Edits to the proposal leave the layouts alone and break the agreement
  // between the two.
  const std::vector<Case> cases = {
      {"another second baseline", [](Inputs& i) { i.baselineAgain.dockCapacity += 1; }},
      {"a grid of 5 columns", [](Inputs& i) { i.editBaseline([](Layout& l) {
                                                l.grid = {5, 6};
                                              }); }},
      {"another Dock", [](Inputs& i) { std::swap(i.draft.dock.edit()[0], i.draft.dock.edit()[1]); }},
      {"another App Bank", [](Inputs& i) { i.draft.bank.edit().push_back(Item::app("app.c1")); }},
      {"a page renamed", [](Inputs& i) { i.draft.pages.edit()[1].customName = "Named"; }},
      {"a folder name kind", [](Inputs& i) { i.proposal.operations.insert(ReturnedOrderDraftOperation::folderName); }},
      {"a widget scope",
       [](Inputs& i) { i.proposal.widgetPlacementScope = encoders::RicherWidgetPlacementScope::hostOnlySmallWidgets; }},
      {"a kept folder renamed", [](Inputs& i) { folderNamed(i.draft, "Keep")->displayName = "Kept"; }},
      {"a kept folder's record bytes changed",
       [](Inputs& i) { folderNamed(i.draft, "Keep")->opaqueState = model::Bytes::fromString("other"); }},
      {"a kept child moved to another slot",
       [](Inputs& i) {
         // Putting app.w1 in front leaves app.k1 in slot 1 and app.k2 in slot 2. The folder may
         // take in a new child, but not at the cost of the slots of those it already had.
         folderNamed(i.draft, "Keep")->pages[0] = {"app.w1", "app.k1", "app.k2"};
       }},
      {"a removed folder in the App Bank",
       [&](Inputs& i) { i.editAll([&](Layout& l) { l.bank.edit().push_back(Item::folder(work)); }); }},
      {"a removed folder in the Dock",
       [&](Inputs& i) { i.editAll([&](Layout& l) { l.dock.edit().push_back(Item::folder(work)); }); }},
      {"a removed folder on no Home page",
       [&](Inputs& i) {
         i.editBaseline([&](Layout& l) {
           // Only the placement goes. The folder stays in the layout's list, so it counts as
           // existing but has no place on a Home page.
           std::erase_if(l.pages.edit()[0].placements.edit(),
                         [&](const Placement& p) { return p.item == Item::folder(work); });
         });
       }},
      {"a removed folder placed twice on its page",
       [&](Inputs& i) {
         i.editBaseline([&](Layout& l) {
           // The first placement stays, so the same folder identifier now occurs twice and its
           // place is ambiguous.
           l.pages.edit()[0].placements.edit().push_back({Item::folder(work), {0, 3, 1, 1}});
         });
       }},
      {"a removed folder whose stored record matches no raw record",
       [](Inputs& i) {
         i.editBaseline([](Layout& l) {
           // The rebuilt record holds only app.w1 but keeps the name "Work". A shared name is thus
           // not enough to link a folder to a raw record; the stored bytes have to match.
           folderNamed(l, "Work")->opaqueState = plist::writeBinary(
               Value(testing::springboard::folder({plist::Array{Value(testing::versionedApp("app.w1"))}}, "Work")));
         });
       }},
      {"a removed folder whose children differ from the raw record's",
       [](Inputs& i) { i.editBaseline([](Layout& l) {
                         // The stored bytes still match the raw record here, and the set of
                         // children is the same. The order alone differs from app.w1, app.w2, and
                         // that is enough for a refusal.
                         folderNamed(l, "Work")->pages[0] = {"app.w2", "app.w1"};
                       }); }},
      {"a raw state with one page too many",
       [](Inputs& i) {
         // The raw array is decoded, extended and written back. The extra page is empty, so no app
         // or folder changes; only the page count stops agreeing with the layouts.
         plist::Value root = plist::read(i.state.iconState);
         root.asArray()->push_back(Value(plist::Array{}));
         i.state.iconState = plist::writeBinary(root);
       }},
      {"a child the inventory does not name",
       [&](Inputs& i) { i.editAll(inventoryWith("app.w1", versioned("com.example.other", "1.0"))); }},
      {"a child the inventory names at another version",
       [&](Inputs& i) { i.editAll(inventoryWith("app.w1", versioned("app.w1", "2.0"))); }},
      {"a child the inventory names without a version",
       [&](Inputs& i) { i.editAll(inventoryWith("app.g2", testing::makeInventoryRecord("app.g2"))); }},
      {"no inventory", [](Inputs& i) { i.editAll([](Layout& l) { l.acquisition->installedAppInventory.reset(); }); }},
      {"a landed child not said to change position",
       [](Inputs& i) { i.proposal.changedPositionAppIDs.erase("app.w2"); }},
      {"an app said to change position that did not",
       [](Inputs& i) { i.proposal.changedPositionAppIDs.insert("app.a1"); }},
      {"a folder child fixed", [](Inputs& i) { i.proposal.fixedAppIDs.insert("app.w1"); }},
      {"changed positions without the app placement kind",
       [](Inputs& i) { i.proposal.operations.erase(ReturnedOrderDraftOperation::appPlacement); }},
      {"a pin on another cell",
       [](Inputs& i) {
         // The pin names a page that does not exist. Replacing the first entry relies on the
         // encoder having fixed at least one app.
         i.proposal.fixedLocations[0] = {"app.a1", "nowhere", 0, 0, 0};
       }},
      {"a pin in row 6", [](Inputs& i) { i.proposal.fixedLocations[0].row = 6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row works on its own copy of the fixture's inputs, so no row is refused because of an
    // earlier one.
    Inputs changed = inputs;
    c.edit(changed);
    EXPECT_EQ(refusal([&] { changed.evaluate(); }), RicherLayoutDraftEncoderErrorCase::invalidArchive);
  }
}

TEST_F(FolderRemovalEvaluation, KeptFoldersKeepTheirOrder) {
  // Home pages start at index 1 of the raw array, so index 3 is the third page. The second folder
  // is added before the capture, which puts it in the read, the draft and the proposal alike.
  plist::Value state = testing::folderRemovalIconState();
  (*state.asArray())[3].asArray()->push_back(
      Value(testing::springboard::folder({plist::Array{Value(testing::versionedApp("app.o1"))}}, "Other")));
  const testing::CapturedHomeScreen twoKept = testing::captureWithInventory(state);
  const Layout keptDraft = testing::folderRemovalDraft(twoKept.read);
  Inputs kept = inputsOf(twoKept, keptDraft);
  // Two kept folders are accepted in their original order, so the refusal below can only come from
  // the swap.
  EXPECT_EQ(kept.evaluate().removedFolders.size(), 2u);

  std::vector<model::Folder> reversed(kept.draft.folders.begin(), kept.draft.folders.end());
  // The swap needs both entries, hence an ASSERT before indexing.
  ASSERT_EQ(reversed.size(), 2u);
  std::swap(reversed[0], reversed[1]);
  kept.draft.folders = model::SharedList<model::Folder>(reversed);
  EXPECT_EQ(refusal([&] { kept.evaluate(); }), RicherLayoutDraftEncoderErrorCase::invalidArchive);
}

// In the table cases the raw record is edited before the capture, so the layouts, stored bytes and
// proposal all derive from it and agree. What is refused is the record's content, not a mismatch
// between the inputs.
TEST_F(FolderRemovalEvaluation, RawRecordsMarkedOrRepeatedOrWithoutVersionsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(plist::Dictionary&)> editWork;
  };
  // The identity mark is refused even with the value false, so its presence is what counts. In the
  // other row app.w2 still has its version: one child without a version is enough to refuse the
  // folder.
  const std::vector<Case> cases = {
      {"an unproven identity", [](plist::Dictionary& work) { work.set("unprovenIdentity", Value(false)); }},
      {"a child without a bundle version",
       [](plist::Dictionary& work) {
         plist::Dictionary w1 = testing::springboard::app("app.w1");
         work.set("iconLists",
                  Value(plist::Array{Value(plist::Array{Value(w1), Value(testing::versionedApp("app.w2"))})}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::CapturedHomeScreen marked =
        testing::captureWithInventory(testing::folderRemovalIconState(c.editWork));
    const Inputs markedInputs = inputsOf(marked, testing::folderRemovalDraft(marked.read));
    EXPECT_EQ(refusal([&] { markedInputs.evaluate(); }), RicherLayoutDraftEncoderErrorCase::invalidArchive);
  }

  // Two raw records on the page that both match the folder's stored bytes.
  Inputs twice = inputs;
  plist::Value root = plist::read(twice.state.iconState);
  // This is a reference into the decoded root, so the push below changes what is written back.
  // Index 1 of the root is the first Home page, and index 1 of that page is the Work record.
  plist::Array& page0 = *(*root.asArray())[1].asArray();
  page0.push_back(page0[1]);
  twice.state.iconState = plist::writeBinary(root);
  EXPECT_EQ(refusal([&] { twice.evaluate(); }), RicherLayoutDraftEncoderErrorCase::invalidArchive);
}

// Failures of the raw state itself do not come out as the encoder's error. Bytes that cannot be
// parsed surface as the property list error, and a readable list whose top level is a dictionary
// instead of an array gives the bridge's collateral change. Code that calls the evaluation has to
// expect all three error types.
TEST_F(FolderRemovalEvaluation, AnUnreadableRawStatePassesTheReadersErrorAndAnotherShapeIsACollateralChange) {
  Inputs garbled = inputs;
  garbled.state.iconState = model::Bytes::fromString("not a property list");
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { garbled.evaluate(); }));
  Inputs dictionary = inputs;
  dictionary.state.iconState = plist::writeBinary(Value(plist::Dictionary{}));
  EXPECT_EQ(testing::thrownErrorCase<DedicatedLayoutBridgeError>([&] { dictionary.evaluate(); }),
            DedicatedLayoutBridgeErrorCase::collateralChange);
}

}  // namespace
}  // namespace tessaloom::projections
