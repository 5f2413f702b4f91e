// The general folder removal profile on raw icon states: the richer encoder's proposal for
// a removal of two folders is accepted with exactly its removed folders and pins, and each
// change outside the profile is refused.
#include <gtest/gtest.h>

#include <functional>

#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderRemovalFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/ThrownError.h"

namespace tessaloom::projections {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedLayoutBridgeErrorCase;
namespace {

using encoders::RicherLayoutDraftProposal;
using encoders::RicherLayoutFixedLocation;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::ReturnedOrderDraftOperation;
using ErrorCase = DedicatedLayoutBridgeErrorCase;
namespace Removal = FolderRemovalGeneralProjection;
namespace sb = testing::springboard;

// An empty result means that no bridge error was caught, so a comparison with collateralChange
// also fails when the profile accepts the input.
std::optional<ErrorCase> refusal(const std::function<void()>& call) {
  return testing::thrownErrorCase<DedicatedLayoutBridgeError>(call);
}

Value app(const std::string& id) { return Value(testing::versionedApp(id)); }

// Changes a copy of the entry's value and stores it under the key again.
void editEntry(Dictionary& dictionary, const std::string& key, const std::function<void(Value&)>& edit) {
  // The key must already be present, because the result of find is dereferenced directly. The
  // edited copy has to be set again at the end, since a change to the copy alone would not reach
  // the dictionary.
  Value value = *dictionary.find(key);
  edit(value);
  dictionary.set(key, value);
}

// Each Array is one page of the folder, so {work} is a folder with a single page, and an empty
// slot is written as Value(false) inside that page.
Value folder(const std::string& name, const std::vector<Array>& pages) { return Value(sb::folder(pages, name)); }

// The members must keep this order: draft is built from home, and proposal from both, and C++
// initialises them as declared. GoogleTest builds a new fixture for each test, so a change made in
// one test does not reach the next.
class FolderRemovalProfile : public ::testing::Test {
 public:
  testing::CapturedHomeScreen home = testing::folderRemovalHome();
  model::Layout draft = testing::folderRemovalDraft(home.read);
  RicherLayoutDraftProposal proposal = testing::encodeFolderRemoval(home, draft);

  // The index follows the order in which the pages were read, which need not be the text order of
  // their ids.
  const std::string& pageID(size_t i) const { return home.read.pages[i].id; }

  // The proposal with its payload's dictionary changed.
  RicherLayoutDraftProposal withPayload(const std::function<void(Dictionary&)>& edit) const {
    // Only modernWirePayload differs in the result. It starts from the fixture's own proposal, not
    // from a proposal the caller has already changed, so a caller that also edits other fields
    // must do so after this call.
    Value payload = plist::read(proposal.modernWirePayload);
    edit(*payload.asDictionary());
    RicherLayoutDraftProposal changed = proposal;
    changed.modernWirePayload = plist::writeBinary(payload);
    return changed;
  }
};

TEST_F(FolderRemovalProfile, TheEncodersRemovalOfTwoFoldersGivesItsFoldersAndEveryDirectAppsPin) {
  // app.w1 is absent here although its folder goes away, because it is still a folder child in the
  // draft. For the same reason it has no pin in the locations below, while app.w2 has one.
  EXPECT_EQ(proposal.changedPositionAppIDs, (std::set<std::string>{"app.g1", "app.g2", "app.w2"}));
  const Removal::Profile profile = Removal::profile(home.state, proposal);

  // A removed folder is given as page id, raw index on the page, name and child ids. Both children
  // are listed, app.w1 included, wherever they end up in the draft.
  const Removal::RemovedFolder work{pageID(0), 1, "Work", {"app.w1", "app.w2"}};
  const Removal::RemovedFolder games{pageID(1), 1, "Games", {"app.g1", "app.g2"}};
  // The profile orders the folders by the text of their page ids. The ids come from the fixture,
  // so the expected order is worked out here instead of being fixed as Work before Games.
  const std::vector<Removal::RemovedFolder> removed =
      pageID(0) < pageID(1) ? std::vector{work, games} : std::vector{games, work};
  EXPECT_EQ(profile.removedFolders, removed);
  // Pins come sorted by app id, not by page. The three numbers are row, column and cell index,
  // where the cell is row * 4 + column: app.a2 in row 0, column 2 has cell 0 * 4 + 2 = 2.
  EXPECT_EQ(profile.fixedAppLocations, (std::vector<RicherLayoutFixedLocation>{
                                           {"app.a1", pageID(0), 0, 0, 0},
                                           {"app.a2", pageID(0), 0, 2, 2},
                                           {"app.b1", pageID(1), 0, 0, 0},
                                           {"app.c1", pageID(2), 0, 0, 0},
                                           {"app.g1", pageID(1), 0, 1, 1},
                                           {"app.g2", pageID(1), 0, 2, 2},
                                           {"app.w2", pageID(0), 0, 1, 1},
                                       }));
}

TEST_F(FolderRemovalProfile, TheSameInputsGiveTheSameProfileAndUnrelatedFieldsChangeNothing) {
  // This profile is the reference for every comparison below. Each variant starts from the
  // fixture's proposal or state again, so the changes do not add up.
  const Removal::Profile profile = Removal::profile(home.state, proposal);
  EXPECT_EQ(Removal::profile(home.state, proposal), profile);

  RicherLayoutDraftProposal reversed = proposal;
  // The proposal may list its pins in any order, because the profile sorts its own. Without that
  // sort, two equal proposals could give unequal profiles.
  std::reverse(reversed.fixedLocations.begin(), reversed.fixedLocations.end());
  EXPECT_EQ(Removal::profile(home.state, reversed), profile);

  // These fields take no part in the profile. A check that began to read one of them would make
  // this comparison fail or throw.
  RicherLayoutDraftProposal unrelated = proposal;
  unrelated.sourceCaptureID = "another capture";
  unrelated.changedPageIDs = {pageID(2)};
  unrelated.needsDeviceValidation = !unrelated.needsDeviceValidation;
  EXPECT_EQ(Removal::profile(home.state, unrelated), profile);
  model::DeviceLayoutState later = home.state;
  // The time of observation is not compared, so the same icon state read a minute later still
  // gives the same profile.
  later.observedAt += 60;
  EXPECT_EQ(Removal::profile(later, proposal), profile);
}

TEST_F(FolderRemovalProfile, AProposalOutsideTheProfileIsRefused) {
  using enum ReturnedOrderDraftOperation;
  const std::string uuid0 = proposal.trialPageUUIDBindings.at(pageID(0));
  // Each edit gets a fresh copy of the accepted proposal, so a refusal can only come from that one
  // edit.
  struct Case {
    const char* name;
    std::function<void(RicherLayoutDraftProposal&)> edit;
  };
  // The cases run from the proposal's own fields, through its kinds of operation and its pins, to
  // the payload. An edit that touches the payload replaces the whole proposal by the result of
  // withPayload.
  const std::vector<Case> cases = {
      {"a witness", [](auto& p) { p.nativeGeometryWitness = RicherNativeGeometryWitness{}; }},
      {"other draft pages", [&](auto& p) { std::swap(p.draftPageIDs[0], p.draftPageIDs[1]); }},
      {"a removed page", [&](auto& p) { p.removedPageIDs = {pageID(2)}; }},
      {"a widget that moves", [](auto& p) { p.changedPositionWidgetIDs = {"widget"}; }},
      {"a widget scope",
       [](auto& p) { p.widgetPlacementScope = encoders::RicherWidgetPlacementScope::observedSmallSamePage; }},
      {"no folder membership kind", [](auto& p) { p.operations.erase(folderMembership); }},
      {"a folder name kind too", [](auto& p) { p.operations.insert(folderName); }},
      {"a page without a trial UUID", [&](auto& p) { p.trialPageUUIDBindings.erase(pageID(2)); }},
      {"a direct app not fixed", [](auto& p) { p.fixedAppIDs.erase("app.c1"); }},
      {"a folder child fixed", [](auto& p) { p.fixedAppIDs.insert("app.w1"); }},
      {"a folder child said to change position", [](auto& p) { p.changedPositionAppIDs.insert("app.w1"); }},
      {"a pin in row 6",
       [](auto& p) {
         // Cell 24 is 6 * 4 + 0, so the index agrees with the row and column. What remains to
         // refuse is the row itself, as the rows run from 0 to 5.
         p.fixedLocations[0] = {"app.a1", p.baselinePageIDs[0], 6, 0, 24};
       }},
      {"a pin in column 4",
       [](auto& p) {
         // The index again follows the formula, 0 * 4 + 4 = 4, but that cell belongs to row 1,
         // column 0. A check of the formula alone would let this pin through, so the column needs
         // its own bound.
         p.fixedLocations[0] = {"app.a1", p.baselinePageIDs[0], 0, 4, 4};
       }},
      {"a cell index off its cell", [](auto& p) { p.fixedLocations[0].cellIndex = 5; }},
      {"a pin on no page", [](auto& p) { p.fixedLocations[0].pageID = "elsewhere"; }},
      {"two pins on one cell",
       [](auto& p) {
         p.fixedLocations[0] = {"app.a1", p.baselinePageIDs[0], 0, 2, 2};
       }},  // app.a2's cell
      {"a direct app without a pin", [](auto& p) { p.fixedLocations.pop_back(); }},
      {"a pin twice", [](auto& p) { p.fixedLocations.push_back(p.fixedLocations[0]); }},
      {"a pin for a folder child",
       [](auto& p) {
         // Row 1, column 0 is cell 4, which is a valid position on a page where the only other pin
         // is app.c1 in cell 0. The pin is refused for its app, which is not directly on a page.
         p.fixedLocations.push_back({"app.w1", p.baselinePageIDs[2], 1, 0, 4});
       }},
      {"a payload with a fifth key",
       [&](auto& p) { p = withPayload([](Dictionary& d) { d.set("extra", Value(true)); }); }},
      {"a payload page missing",
       [&](auto& p) {
         // The identifier list keeps its length, so the payload now has one page list fewer than
         // identifiers.
         p = withPayload([](Dictionary& d) { editEntry(d, "iconLists", [](Value& v) { v.asArray()->pop_back(); }); });
       }},
      {"a payload page bound to another UUID",
       [&](auto& p) {
         p = withPayload([](Dictionary& d) {
           // The new text is a well-formed UUID and the proposal's binding is left alone. The
           // refusal therefore shows that the payload's identifiers are compared with the bindings
           // and not just checked for their form.
           editEntry(d, "listUniqueIdentifiers",
                     [](Value& v) { (*v.asArray())[0] = Value("00000000-0000-4000-8000-0000000000FF"); });
         });
       }},
      {"metadata for an unlisted UUID",
       [&](auto& p) {
         p = withPayload([](Dictionary& d) {
           editEntry(d, "listMetadata", [](Value& v) {
             // The added entry is an empty dictionary, so nothing inside it can be wrong. Its key
             // is the reason for the refusal.
             v.asDictionary()->set("00000000-0000-4000-8000-0000000000FF", Value(Dictionary{}));
           });
         });
       }},
      {"metadata that is not a dictionary",
       [&](auto& p) {
         p = withPayload([&](Dictionary& d) {
           // The key is the UUID of a listed page, so here it is the kind of the value that is
           // refused.
           editEntry(d, "listMetadata", [&](Value& v) { v.asDictionary()->set(uuid0, Value(true)); });
         });
       }},
      {"two pages bound to one UUID, whatever its case",
       [&](auto& p) {
         // The payload and the binding of the second page both get this text and so agree with
         // each other. The clash with the first page shows only when the UUIDs are compared
         // without their case.
         std::string upper = uuid0;
         std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
         p = withPayload([&](Dictionary& d) {
           editEntry(d, "listUniqueIdentifiers", [&](Value& v) { (*v.asArray())[1] = Value(upper); });
         });
         // This must follow the assignment above, which replaces p as a whole and would discard a
         // binding set earlier.
         p.trialPageUUIDBindings[pageID(1)] = upper;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RicherLayoutDraftProposal changed = proposal;
    c.edit(changed);
    // Every case expects the same error, so the trace name is what tells in a failure which case
    // was let through.
    EXPECT_EQ(refusal([&] { Removal::profile(home.state, changed); }), ErrorCase::collateralChange);
  }
}

TEST_F(FolderRemovalProfile, PageUUIDsAreComparedWithoutRegardToCase) {
  // The payload gets upper case here and the bindings get lower case below, so the two sides
  // differ in every letter and a plain text comparison would refuse them.
  RicherLayoutDraftProposal upper = withPayload([](Dictionary& d) {
    editEntry(d, "listUniqueIdentifiers", [](Value& v) {
      for (Value& uuid : *v.asArray()) {
        std::string text = *uuid.asString();
        std::transform(text.begin(), text.end(), text.begin(), ::toupper);
        uuid = Value(text);
      }
    });
  });
  for (auto& [page, uuid] : upper.trialPageUUIDBindings) {
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), ::tolower);
  }
  // Equal profiles also show that the letter case of a UUID does not find its way into the result.
  EXPECT_EQ(Removal::profile(home.state, upper), Removal::profile(home.state, proposal));
}

TEST_F(FolderRemovalProfile, UnreadableStatesPassTheReadersErrorAndOtherShapesAreRefused) {
  RicherLayoutDraftProposal garbled = proposal;
  // These bytes are no property list. The reader's PlistError must reach the caller as it is and
  // not be turned into a bridge error.
  garbled.expectedReturnedOrder = {'n', 'o', 't'};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { Removal::profile(home.state, garbled); }));
  model::DeviceLayoutState dictionary = home.state;
  // This is a readable property list whose root is a dictionary instead of the list an icon state
  // has, so the profile itself refuses it and no PlistError is involved.
  dictionary.iconState = plist::writeBinary(Value(Dictionary{{"iconLists", Value(Array{})}}));
  EXPECT_EQ(refusal([&] { Removal::profile(dictionary, proposal); }), ErrorCase::collateralChange);
  RicherLayoutDraftProposal payload = proposal;
  // The payload is read by the same rule as the icon states: bytes that cannot be decoded give a
  // PlistError, not collateralChange.
  payload.modernWirePayload = {'n', 'o', 't'};
  EXPECT_TRUE(testing::thrownError<plist::PlistError>([&] { Removal::profile(home.state, payload); }));
}

// --- Hand-built raw states ---

const std::vector<std::string> kPages{"page-b", "page-a"};

// A proposal over the two states that the profile's proposal checks accept: every app
// directly on an expected page pinned at the cell of its raw index, a trial UUID per page.
RicherLayoutDraftProposal handProposal(const std::vector<Array>& expectedPages, const Array& dock) {
  using enum ReturnedOrderDraftOperation;
  // The payload, the expected state and the pins all come from the same arguments, so the proposal
  // agrees with itself. A refusal in the raw cases then comes from the folders, the apps or the
  // Dock they describe.
  RicherLayoutDraftProposal p;
  p.expectedReturnedOrder = plist::writeBinary(sb::iconState(dock, expectedPages));
  // Both page lists are the same, since the profile refuses a proposal whose draft pages differ
  // from its baseline pages. kPages puts page-b first on purpose of order: its layout order is not
  // its text order.
  p.baselinePageIDs = p.draftPageIDs = kPages;
  p.operations = {folderCreationOrRemoval, folderMembership, appPlacement, crossPageAppMove, withinPageAppOrder};
  Array lists;
  Array uuids;
  for (size_t i = 0; i < kPages.size(); ++i) {
    // The last digit is i + 1, so the two pages get UUIDs that end in 1 and 2. The text keeps the
    // length of a UUID only for up to nine pages.
    const std::string uuid = "00000000-0000-4000-8000-00000000000" + std::to_string(i + 1);
    p.trialPageUUIDBindings[kPages[i]] = uuid;
    // Identifiers and page lists are appended in the same pass, because entry i of one belongs to
    // entry i of the other.
    uuids.emplace_back(uuid);
    lists.emplace_back(expectedPages[i]);
    for (size_t r = 0; r < expectedPages[i].size(); ++r) {
      // Folders and empty slots get no pin but still use up their raw index. In {a1, w2, Keep} the
      // apps take cells 0 and 1, and cell 2 stays without a pin.
      if (const auto id = Removal::appIdentifier(expectedPages[i][r])) {
        const auto cell = static_cast<int64_t>(r);
        p.fixedAppIDs.insert(*id);
        // Integer division gives the row and the remainder gives the column: raw index 5 would
        // become row 5 / 4 = 1, column 5 % 4 = 1, cell 5.
        p.fixedLocations.push_back({*id, kPages[i], cell / 4, cell % 4, cell});
      }
    }
  }
  // The profile wants exactly these four keys. It accepts an empty listMetadata even though the
  // proposal has pins, and app records in their raw form.
  p.modernWirePayload = plist::writeBinary(Value(Dictionary{{"iconLists", Value(lists)},
                                                            {"buttonBar", Value(dock)},
                                                            {"listUniqueIdentifiers", Value(uuids)},
                                                            {"listMetadata", Value(Dictionary{})}}));
  return p;
}

// Only the icon state is filled in. The accepted cases pass with the remaining fields at their
// defaults, so the profile does not depend on them.
model::DeviceLayoutState stateOf(const std::vector<Array>& pages, const Array& dock) {
  model::DeviceLayoutState state;
  state.iconState = plist::writeBinary(sb::iconState(dock, pages));
  return state;
}

// The Dock fields come last and have equal defaults, so a case that is not about the Dock can
// leave both out. One that names a single Dock list changes only the baseline's.
struct RawCase {
  const char* name;
  std::vector<Array> baseline;
  std::vector<Array> expected;
  Array dock = {app("app.dock")};
  Array expectedDock = {app("app.dock")};
};

// The baseline Dock goes into the state and the expected Dock into the proposal, where the
// expected order and the payload share it. A changed Dock therefore differs from the baseline
// alone.
Removal::Profile rawProfile(const RawCase& c) {
  return Removal::profile(stateOf(c.baseline, c.dock), handProposal(c.expected, c.expectedDock));
}

// The record is taken by value, so the dictionary a caller passes in stays as it was.
Dictionary withKey(Dictionary record, const std::string& key, const Value& value) {
  record.set(key, value);
  return record;
}

TEST(FolderRemovalRawStates, KeptFoldersMayMoveOnTheirPageAndTakeInChildren) {
  const Array work{app("w1"), app("w2")};
  // In each case Work stands at raw index 1 of page-b, so one expectation serves all three. In the
  // last one w1 joins Keep behind k1, which stays in slot 0, while w2 lands on the page in cell 1.
  const std::vector<RawCase> accepted = {
      {"a child lands on a page",
       {{app("a1"), folder("Work", {work})}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a kept folder moves on its page",
       {{app("a1"), folder("Work", {work}), folder("Keep", {{app("k1")}})}, {app("b1")}},
       {{folder("Keep", {{app("k1")}}), app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a kept folder takes in a child",
       {{app("a1"), folder("Work", {work}), folder("Keep", {{app("k1")}})}, {app("b1")}},
       {{app("a1"), app("w2"), folder("Keep", {{app("k1"), app("w1")}})}, {app("b1")}}},
  };
  for (const RawCase& c : accepted) {
    SCOPED_TRACE(c.name);
    const Removal::Profile profile = rawProfile(c);
    // This has to be an ASSERT, because the next line reads element 0.
    ASSERT_EQ(profile.removedFolders.size(), 1u);
    EXPECT_EQ(profile.removedFolders[0], (Removal::RemovedFolder{"page-b", 1, "Work", {"w1", "w2"}}));
  }
}

TEST(FolderRemovalRawStates, RemovedFoldersAreOrderedByPageIdTextThenRawIndexWithTheirStoredName) {
  // page-b is first in the layout, yet page-a's folder comes first in the result. On page-b the
  // folders keep raw indexes 0 and 2, because the app between them counts too. The stored name
  // keeps its space and line break, and the empty slot between t1 and t2 leaves no child id.
  const RawCase c{"three removed",
                  {{folder("One", {{app("o1")}}), app("a1"), folder(" Two\n", {{app("t1"), Value(false), app("t2")}})},
                   {folder("Three", {{app("h1")}})}},
                  {{app("o1"), app("a1"), app("t1"), app("t2")}, {app("h1")}}};
  EXPECT_EQ(rawProfile(c).removedFolders, (std::vector<Removal::RemovedFolder>{
                                              {"page-a", 0, "Three", {"h1"}},
                                              {"page-b", 0, "One", {"o1"}},
                                              {"page-b", 2, " Two\n", {"t1", "t2"}},
                                          }));
}

TEST(FolderRemovalRawStates, ChangesOutsideTheProfileAreRefused) {
  const Array work{app("w1"), app("w2")};
  // Two apps and eight empty slots make ten entries. The folder is refused for the length of its
  // page, since its two apps alone would be accepted.
  Array tenEntries{app("w1"), app("w2")};
  for (int i = 0; i < 8; ++i) tenEntries.emplace_back(false);
  const Value keep = folder("Keep", {{app("k1"), app("k2")}});
  // A kept folder must stay on its page under its name, with its former children in their slots:
  // putting w1 in front moves k1 from slot 0 to slot 1. A removed folder needs a name with more
  // than white space and at least one child. Each of its children must turn up exactly once in the
  // draft and must not also stand in the Dock or on a baseline page. A trailing empty slot is
  // already a change of the Dock.
  const std::vector<RawCase> refused = {
      {"nothing removed",
       {{app("a1"), folder("Work", {work})}, {app("b1")}},
       {{app("a1"), folder("Work", {work})}, {app("b1")}}},
      {"one removed and one created",
       {{app("a1"), app("a2"), folder("Work", {work})}, {app("b1")}},
       {{folder("New", {{app("a1"), app("a2")}}), app("w1"), app("w2")}, {app("b1")}}},
      {"two identical folders of which one is kept",
       {{app("a1"), folder("Work", {{Value(false)}}), folder("Work", {{Value(false)}})}, {app("b1")}},
       {{app("a1"), folder("Work", {{Value(false)}})}, {app("b1")}}},
      {"a kept folder moves to another page",
       {{app("a1"), folder("Work", {work}), keep}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1"), keep}}},
      {"a kept folder renamed",
       {{app("a1"), folder("Work", {work}), keep}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2"), folder("Kept", {{app("k1"), app("k2")}})}, {app("b1")}}},
      {"a kept child moves to another slot",
       {{app("a1"), folder("Work", {work}), keep}, {app("b1")}},
       {{app("a1"), app("w2"), folder("Keep", {{app("w1"), app("k1"), app("k2")}})}, {app("b1")}}},
      {"a removed folder without a name",
       {{app("a1"), Value(sb::folder({work}))}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a removed folder whose name is no text",
       {{app("a1"), Value(withKey(sb::folder({work}), "displayName", Value::integer(1)))}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a removed folder named with white space only",
       {{app("a1"), folder(" \n", {work})}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a removed folder of empty slots only",
       {{app("a1"), folder("Work", {{Value(false), Value(false)}})}, {app("b1")}},
       {{app("a1")}, {app("b1")}}},
      {"a removed folder page of ten entries",
       {{app("a1"), folder("Work", {tenEntries})}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a child that is also a Dock app",
       {{app("a1"), folder("Work", {work})}, {app("b1")}},
       {{app("a1"), app("w1")}, {app("b1")}},
       {app("w2")},
       {app("w2")}},
      {"a child that also stands on a baseline page",
       {{app("a1"), folder("Work", {work}), app("w1")}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}}},
      {"a child missing from the draft",
       {{app("a1"), folder("Work", {work})}, {app("b1")}},
       {{app("a1"), app("w1")}, {app("b1")}}},
      {"a child twice in the draft",
       {{app("a1"), folder("Work", {work}), keep}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2"), folder("Keep", {{app("k1"), app("k2"), app("w1")}})}, {app("b1")}}},
      {"the Dock changed",
       {{app("a1"), folder("Work", {work})}, {app("b1")}},
       {{app("a1"), app("w1"), app("w2")}, {app("b1")}},
       {app("app.dock")},
       {app("app.dock"), Value(false)}},
  };
  for (const RawCase& c : refused) {
    SCOPED_TRACE(c.name);
    // The whole error is kept instead of its case, because two cases are allowed below.
    const auto error = testing::thrownError<DedicatedLayoutBridgeError>([&] { rawProfile(c); });
    // The ASSERT stops the test before an empty result is dereferenced.
    ASSERT_TRUE(error);
    // The structural check may name an ambiguous pairing before the profile's own refusal.
    EXPECT_TRUE(error->errorCase() == ErrorCase::collateralChange ||
                error->errorCase() == ErrorCase::folderIdentityUnresolved);
  }
}

TEST(FolderRemovalRawReaders, AnAppIsADictionaryWithAMatchingIdentifierAndNoListType) {
  // An empty id means that the entry does not count as an app.
  const struct {
    const char* name;
    Dictionary entry;
    std::optional<std::string> id;
  } cases[] = {
      {"an app", sb::app("a"), "a"},
      {"iconType app", withKey(sb::app("a"), "iconType", Value("app")), "a"},
      {"iconType custom", withKey(sb::app("a"), "iconType", Value("custom")), std::nullopt},
      {"iconType not text", withKey(sb::app("a"), "iconType", Value(true)), std::nullopt},
      {"a list type", withKey(sb::app("a"), "listType", Value("folder")), std::nullopt},
      {"an empty identifier", withKey(sb::app("a"), "displayIdentifier", Value("")), std::nullopt},
      {"another bundle identifier", withKey(sb::app("a"), "bundleIdentifier", Value("b")), std::nullopt},
      {"a bundle identifier that is no text", withKey(sb::app("a"), "bundleIdentifier", Value::integer(1)), "a"},
  };
  // A bundle identifier is compared only when it is text, so the number 1 is passed over and the
  // id stays "a". An iconType that is not text is not passed over in this way: it rules the entry
  // out.
  for (const auto& c : cases) EXPECT_EQ(Removal::appIdentifier(Value(c.entry)), c.id) << c.name;
  EXPECT_EQ(Removal::appIdentifier(Value(false)), std::nullopt);
}

TEST(FolderRemovalRawReaders, FolderChildrenSkipEmptySlotsAndRefuseAnythingButApps) {
  // A location is the folder page and the slot on it. The empty slot still counts there, so b is
  // at {0, 2} and not {0, 1}, and c begins a new page at {1, 0}. The plain id list runs through
  // the pages in order and drops the gap.
  const Dictionary folderRecord = sb::folder({{app("a"), Value(false), app("b")}, {app("c")}}, "F");
  EXPECT_EQ(Removal::childIDs(Removal::rawChildren(folderRecord)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Removal::childLocations(folderRecord),
            (Removal::ChildLocations{{"a", {0, 0}}, {"b", {0, 2}}, {"c", {1, 0}}}));
  // Only false stands for an empty slot, so true is refused. A child that occurs again on a later
  // page is refused too, which is what lets the locations be keyed by id.
  const Dictionary refused[] = {
      Dictionary{},
      sb::folder({}, "F"),
      sb::folder({{app("a"), Value(true)}}, "F"),
      sb::folder({{app("a"), Value(sb::widget("small"))}}, "F"),
      sb::folder({{app("a")}, {app("a")}}, "F"),
      withKey(sb::folder({{app("a")}}, "F"), "listType", Value("list")),
  };
  // Both readers are tested on each record, so neither can accept a folder that the other refuses.
  for (const Dictionary& record : refused) {
    EXPECT_EQ(refusal([&] { Removal::rawChildren(record); }), ErrorCase::collateralChange);
    EXPECT_EQ(refusal([&] { Removal::childLocations(record); }), ErrorCase::collateralChange);
  }
}

TEST(FolderRemovalRawReaders, AnUnreadableBaselineFolderIsNoContentCandidate) {
  // The first two fields are the page index and the raw index. The draft folder has k1 in slot 0
  // and has taken in w1, so a baseline match must have k1 in that same slot.
  const Removal::RawFolder draft{0, 2, sb::folder({{app("k1"), app("w1")}}, "Keep")};
  const std::vector<Removal::RawFolder> baseline{
      {0, 0, sb::folder({{app("k1"), Value(sb::widget("small"))}}, "Keep")},  // unreadable
      {0, 1, sb::folder({{app("k1")}}, "Keep")},
      {1, 0, sb::folder({{app("k1")}}, "Keep")},                                 // another page
      {0, 3, sb::folder({{app("k1")}}, "Work")},                                 // another name
      {0, 4, sb::folder({{Value(false), app("k1")}}, "Keep")},                   // the shared child elsewhere
      {0, 5, withKey(sb::folder({{app("k1")}}, "Keep"), "extra", Value(true))},  // another body
  };
  // The result holds positions in the baseline vector, not raw indexes. The unreadable folder at
  // position 0 is passed over without an exception, so one odd folder does not stop the search.
  EXPECT_EQ(Removal::contentMatchCandidates(draft, baseline, std::vector<bool>(baseline.size(), false)),
            (std::vector<size_t>{1}));
  std::vector<bool> matched(baseline.size(), false);
  // The flags run parallel to the baseline vector. Marking position 1 takes away the only
  // candidate, so one baseline folder cannot be paired twice.
  matched[1] = true;
  EXPECT_TRUE(Removal::contentMatchCandidates(draft, baseline, matched).empty());
}

}  // namespace
}  // namespace tessaloom::projections
