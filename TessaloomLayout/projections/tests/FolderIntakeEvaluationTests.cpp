// The folder intake path of an Apply: the richer proposal rebuilt on the phone's raw
// state, its profile, and the verification against the Read, baseline and draft.
#include <gtest/gtest.h>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderIntakeFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {
namespace {

namespace Intake = FolderIntakeOnlyProjection;
namespace Encoder = encoders::RicherLayoutDraftEncoder;
using editor::RicherLayoutDraftEncoderError;
using encoders::RicherLayoutDraftProposal;
using Intake::Direction;
using model::Layout;
using plist::Array;
using plist::Value;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;

// The richer proposal of the draft: in the folder intake mode, or in the ordinary mode
// for a move out of a folder, which the narrow mode leaves to the intake path since the
// app also gains a Home cell.
RicherLayoutDraftProposal encode(const testing::CapturedHomeScreen& home, const Layout& draft,
                                 bool folderIntakeMode = true) {
  // The capture's own Read fills both layout arguments around the draft, and its state is passed
  // twice, so the draft is the only source of a difference.
  return Encoder::encode(home.state, home.read, draft, home.read, {}, std::nullopt, home.state,
                         testing::trialPageBindings({&home.read, &draft}), testing::homeAppIDs(draft),
                         {.folderIntakeMode = folderIntakeMode});
}

template <class F>
std::optional<ErrorCase> refusal(F&& call) {
  return testing::thrownErrorCase<RicherLayoutDraftEncoderError>(std::forward<F>(call));
}

// One run of the intake path.
struct IntakeRun {
  // The tests fill these five members by position, so their order is part of every initialiser
  // below. Source, baseline and draft share one type, and a swap would still compile.
  model::DeviceLayoutState device;
  RicherLayoutDraftProposal richer;
  Layout source;
  Layout baseline;
  Layout draft;

  // Every layout changed alike, as a Read's facts are shared by the baseline and draft.
  IntakeRun& everywhere(const std::function<void(Layout&)>& change) {
    // The device and the richer proposal stay as they were encoded, so a refusal after this call
    // comes from the changed layouts. The reference returned may belong to a temporary; the case
    // table copies the run before that temporary ends.
    change(source);
    change(baseline);
    change(draft);
    return *this;
  }

  std::pair<RicherLayoutDraftProposal, Intake::Profile> evaluate() const {
    // The order is fixed by the data: the profile is read from the projected proposal, and the
    // verification needs both. Any of the three steps may throw, so a test that expects a refusal
    // does not learn from this method which one refused.
    const RicherLayoutDraftProposal projected = Intake::projectProposal(device, richer, source, baseline, draft);
    const Intake::Profile profile = Intake::profile(device, projected);
    Intake::verifyProjection(device, source, baseline, draft, projected, profile);
    return {projected, profile};
  }
};

// The state with the app and the entry before it on page 1 swapped: the app no longer
// ends the page.
Value edited(Value state) {
  // List 0 of a raw state is the Dock, so list 2 is page 1.
  Array& page = *(*state.asArray())[2].asArray();
  std::swap(page[page.size() - 1], page[page.size() - 2]);
  return state;
}

class FolderIntakeEvaluation : public ::testing::Test {
 public:
  // The folder holds eight children before the move and nine after it. The home capture is the
  // state before, the filed capture the state after.
  testing::FolderIntakeScene scene = testing::folderIntakeScene(8);

  // The app moved from the end of page 1 into the folder of 8.
  IntakeRun intoFolder() const {
    // Nothing has been written yet, so the Read serves as source and as baseline.
    return {scene.home.state, encode(scene.home, scene.intoFolder), scene.home.read, scene.home.read, scene.intoFolder};
  }
  // After that move was written: the app taken out of the folder of 9 back to its cell.
  IntakeRun outOfFolder() const {
    // Here the baseline is the layout already written, with the app in the folder, while the
    // source and the draft are both the first Read. The move therefore ends where the Read had the
    // app.
    return {scene.filed.state, encode(scene.filed, scene.outOfFolder, false), scene.home.read, scene.intoFolder,
            scene.home.read};
  }
};

TEST_F(FolderIntakeEvaluation, AnAppMovedIntoAFolderOfEightIsRebuiltOnThePhonesState) {
  const auto [projected, profile] = intoFolder().evaluate();
  // The app leaves raw slot 3, the last on its page, and lands in child slot 8, directly behind
  // the children 0 to 7. The folder stands in slot 1 of the same page.
  EXPECT_EQ(profile,
            (Intake::Profile{Direction::homeToFolder, scene.home.read.pages[1].id, 2, 3, "app.x", 1, 0, 8, "Tools"}));
  // The phone's Dock and pages with the one record moved: exactly the state after the move.
  EXPECT_EQ(model::encodeCanonicalPropertyList(plist::read(projected.expectedReturnedOrder)),
            model::encodeCanonicalPropertyList(testing::folderIntakeIconState(8, true)));
  // The app left a Home cell as well, but the move is declared as one folder change and no app is
  // listed as having changed position.
  EXPECT_EQ(projected.operations,
            reading::ReturnedOrderDraftOperationSet{reading::ReturnedOrderDraftOperation::folderMembership});
  EXPECT_TRUE(projected.changedPositionAppIDs.empty());
  EXPECT_TRUE(projected.needsDeviceValidation);
  EXPECT_FALSE(projected.geometryReadbackAvailable || projected.wholeGeometryExact || projected.exactRecoveryAvailable);
  // The pins of the apps that stay are taken over from the richer proposal unaltered.
  EXPECT_EQ(projected.fixedLocations, intoFolder().richer.fixedLocations);
  // A second run from fresh inputs must give an equal proposal, so the projection may not depend
  // on anything that varies between runs.
  EXPECT_EQ(intoFolder().evaluate().first, projected);
}

TEST_F(FolderIntakeEvaluation, AnAppTakenOutOfAFolderOfNineReturnsToItsReadPosition) {
  const auto [projected, profile] = outOfFolder().evaluate();
  // Apart from the direction, the profile equals that of the way in: slot 3 is now where the app
  // arrives, and child slot 8 is the one it leaves, the last of nine.
  EXPECT_EQ(profile,
            (Intake::Profile{Direction::folderToHome, scene.home.read.pages[1].id, 2, 3, "app.x", 1, 0, 8, "Tools"}));
  EXPECT_EQ(model::encodeCanonicalPropertyList(plist::read(projected.expectedReturnedOrder)),
            model::encodeCanonicalPropertyList(testing::folderIntakeIconState(8, false)));
}

// The scene has a folder of two and an item of a kind the projection does not know. Such an item
// has no short wire form, so its whole record has to come through the payload unchanged.
TEST_F(FolderIntakeEvaluation, AnUnrecognisedItemKeepsItsCapturedRecordOnTheWire) {
  const testing::FolderIntakeScene stacked = testing::folderIntakeScene(2, true);
  const IntakeRun run{stacked.home.state, encode(stacked.home, stacked.intoFolder), stacked.home.read,
                      stacked.home.read, stacked.intoFolder};
  const auto [projected, profile] = run.evaluate();
  EXPECT_EQ(profile.folderChildSlotIndex, 2);
  const Value payload = plist::read(projected.modernWirePayload);
  // The payload keeps the Dock apart under buttonBar, so index 2 is the third page here, whereas
  // in a raw state it is the second.
  const Array& pages = *payload.asDictionary()->find("iconLists")->asArray();
  EXPECT_EQ((*pages[2].asArray()).back(), Value(testing::unrecognisedItem()));
}

TEST_F(FolderIntakeEvaluation, AFolderOfNineTakesNoTenthApp) {
  const testing::FolderIntakeScene full = testing::folderIntakeScene(9);
  // The proposal comes from the scene of eight, since encoding runs outside the refusal check and
  // has to succeed. The state, the Read and the draft are those of the full folder, so the refusal
  // arises in evaluate().
  IntakeRun run{full.home.state, encode(scene.home, scene.intoFolder), full.home.read, full.home.read, full.intoFolder};
  EXPECT_EQ(refusal([&] { run.evaluate(); }), ErrorCase::invalidArchive);
}

// Each case starts from a run that the tests above accept and alters one thing, so that one thing
// is what gets refused.
TEST_F(FolderIntakeEvaluation, AnythingBeyondTheOneMoveIsRefused) {
  struct Case {
    const char* name;
    IntakeRun run;
  };
  IntakeRun otherCell = outOfFolder();
  for (model::Placement& p : otherCell.draft.pages.edit()[1].placements.edit()) {
    // The app still leaves the folder for its old page, but to column 0, row 1 instead of its Read
    // cell.
    if (p.item == model::Item::app("app.x")) p.cells = {0, 1, 1, 1};
  }
  IntakeRun anotherMove = intoFolder();
  // Column 3, row 5 is an otherwise unrelated move on page 0, made in the draft alone.
  for (model::Placement& p : anotherMove.draft.pages.edit()[0].placements.edit()) {
    if (p.item == model::Item::app("app.a2")) p.cells = {3, 5, 1, 1};
  }
  IntakeRun renamed = intoFolder();
  testing::intakeFolder(renamed.draft).displayName = "Utilities";
  IntakeRun twoFolders = intoFolder();
  for (model::Folder& folder : twoFolders.draft.folders.edit()) {
    // The folder keeps the same set of children; only the first two change places, so a comparison
    // of sets would not notice it.
    if (folder.displayName == "Games") std::swap(folder.pages[0][0], folder.pages[0][1]);
  }
  // Takes a list of pairs and not a map, so that one identifier can be given twice. The result is
  // a binary property list holding one record per pair.
  const auto inventoryOf = [](std::vector<std::pair<std::string, std::string>> apps) {
    Array records;
    for (const auto& [id, version] : apps) {
      records.emplace_back(plist::Dictionary{{"CFBundleIdentifier", Value(id)}, {"CFBundleVersion", Value(version)}});
    }
    return model::Bytes(plist::writeBinary(Value(records)));
  };
  const std::vector<Case> cases = {
      {"the app put back on another cell", otherCell},
      {"another app moved too", anotherMove},
      {"the folder renamed too", renamed},
      {"another folder's children reordered too", twoFolders},
      {"a grid of 4 by 5", intoFolder().everywhere([](Layout& l) { l.grid.rows = 5; })},
      {"the app added by the inventory",
       intoFolder().everywhere([](Layout& l) { l.acquisition->inventoryAppIDs.edit().push_back("app.x"); })},
      {"the app in the App Bank",
       intoFolder().everywhere([](Layout& l) { l.bank.edit().push_back(model::Item::app("app.x")); })},
      {"no installed-app inventory",
       intoFolder().everywhere([](Layout& l) { l.acquisition->installedAppInventory.reset(); })},
      {"the app missing from the inventory", intoFolder().everywhere([&](Layout& l) {
         l.acquisition->installedAppInventory = inventoryOf({{"app.a1", "1.0"}});
       })},
      {"another version installed", intoFolder().everywhere([&](Layout& l) {
         l.acquisition->installedAppInventory = inventoryOf({{"app.x", "1.1"}});
       })},
      {"the app twice in the inventory", intoFolder().everywhere([&](Layout& l) {
         l.acquisition->installedAppInventory = inventoryOf({{"app.x", "1.0"}, {"app.x", "1.0"}});
       })},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal([&] { c.run.evaluate(); }), ErrorCase::invalidArchive) << c.name;
}

// The proposal and the layouts stay valid in all three runs; only the phone's state is replaced
// after the encoding, as if it had changed since the Read.
TEST_F(FolderIntakeEvaluation, APhoneThatNoLongerHoldsTheReadsRecordsIsRefused) {
  IntakeRun changedApp = intoFolder();
  // The folder now has seven children where the Read saw eight.
  changedApp.device.iconState = model::Bytes(plist::writeBinary(testing::folderIntakeIconState(7, false)));
  EXPECT_EQ(refusal([&] { changedApp.evaluate(); }), ErrorCase::invalidArchive);
  IntakeRun notLast = intoFolder();
  // The same records are all present, but the app is no longer the last entry of its page.
  notLast.device.iconState = model::Bytes(plist::writeBinary(edited(testing::folderIntakeIconState(8, false))));
  EXPECT_EQ(refusal([&] { notLast.evaluate(); }), ErrorCase::invalidArchive);
  IntakeRun unreadable = intoFolder();
  unreadable.device.iconState = model::Bytes::fromString("not a property list");
  // A state that cannot be parsed keeps the reader's own error type and is not turned into
  // invalidArchive.
  EXPECT_THROW(unreadable.evaluate(), plist::PlistError);
}

TEST(FolderIntakeFolderChildren, FolderPagesGiveTheirChildrenInOrder) {
  // Empty slots behind the last child are allowed and dropped from the result.
  model::Folder folder{"f", "F", {{"a", "b", std::nullopt, std::nullopt}}, {}};
  EXPECT_EQ(Intake::singlePageChildIDs(folder), (std::vector<std::string>{"a", "b"}));
  // A gap between two children, a second page and a page without a child each give nullopt instead
  // of a shortened list.
  folder.pages = {{"a", std::nullopt, "b"}};
  EXPECT_EQ(Intake::singlePageChildIDs(folder), std::nullopt);
  folder.pages = {{"a"}, {"b"}};
  EXPECT_EQ(Intake::singlePageChildIDs(folder), std::nullopt);
  folder.pages = {{std::nullopt}};
  EXPECT_EQ(Intake::singlePageChildIDs(folder), std::nullopt);

  namespace sb = testing::springboard;
  const Value a(testing::intakeApp("app.a"));
  const Value b(testing::intakeApp("app.b"));
  EXPECT_EQ(Intake::rawFolderChildIDs(Value(sb::folder({Array{a, b}}, "F"))),
            (std::vector<std::string>{"app.a", "app.b"}));
  EXPECT_EQ(Intake::rawFolderChildren(Value(sb::folder({Array{a, b}}, "F"))), (Array{a, b}));
  // In order: the same app twice, an empty page, two pages, padding behind a child, and a record
  // that is no folder. The raw form is stricter than the layout form above, which accepts empty
  // slots at the end.
  for (const Value& refused : {Value(sb::folder({Array{a, a}}, "F")), Value(sb::folder({Array{}}, "F")),
                               Value(sb::folder({Array{a}, Array{b}}, "F")),
                               Value(sb::folder({Array{a, Value(false)}}, "F")), Value(testing::intakeApp("app.a"))}) {
    EXPECT_EQ(refusal([&] { Intake::rawFolderChildren(refused); }), ErrorCase::invalidArchive);
  }
  // The index passed in comes back when the two records have the same canonical content; a folder
  // with another child gives nullopt.
  EXPECT_EQ(Intake::canonicalMatchIndex(4, Value(sb::folder({Array{a}}, "F")), sb::folder({Array{a}}, "F")), 4);
  EXPECT_EQ(Intake::canonicalMatchIndex(4, Value(sb::folder({Array{a}}, "F")), sb::folder({Array{b}}, "F")),
            std::nullopt);
}

}  // namespace
}  // namespace tessaloom::projections
