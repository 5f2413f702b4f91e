// The general folder-removal proposal: the phone's own records re-emitted in draft order,
// every direct Home app pinned, also while the App Bank holds installed apps; and its
// refusals, including the page identities of a payload whose pages are not all bound.
#include "TessaloomLayout/apply/GeneralFolderRemovalPayload.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/FolderRemovalFixtures.h"
#include "test-support/ProjectionBenchFixtures.h"

namespace tessaloom::apply {
namespace {

using editor::RicherLayoutDraftEncoderError;
using encoders::RicherLayoutDraftProposal;
using model::Layout;
using plist::Value;
using reading::ReturnedOrderDraftEncoderError;
using reading::ReturnedOrderDraftOperation;
using ErrorCase = editor::RicherLayoutDraftEncoderErrorCase;
using ReturnedOrderErrorCase = reading::ReturnedOrderDraftEncoderErrorCase;
namespace Encoder = encoders::RicherLayoutDraftEncoder;

using Refusal = std::variant<ErrorCase, ReturnedOrderErrorCase>;

// The encoders' refusal of the call; none when it returned. Other errors fail the test.
std::optional<Refusal> refusalOf(const std::function<void()>& call) {
  // Each error type carries its own enumeration, and the variant remembers which one it holds. A
  // refusal from the wrong encoder therefore never compares equal, even where the underlying
  // numbers match.
  try {
    call();
  } catch (const RicherLayoutDraftEncoderError& error) {
    return error.errorCase();
  } catch (const ReturnedOrderDraftEncoderError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

// The builder's inputs; the base layout is the Read unless a case says otherwise.
struct Inputs {
  testing::CapturedHomeScreen home;
  Layout draft;
  // The defaults read home and draft, and members are initialized in declaration order, so these
  // two must stay below them. They are worked out once: a case that later edits the draft keeps
  // the bindings and pins of the original one.
  std::map<std::string, std::string> bindings = testing::trialPageBindings({&home.read, &draft});
  std::set<std::string> fixedApps = testing::directHomeAppIDs(draft);

  RicherLayoutDraftProposal build() const {
    return generalFolderRemovalProposal(home.state, home.read, draft, home.read, bindings, fixedApps);
  }
  // An unbound page makes at() throw, so this is for pages whose binding is still in place.
  std::string uuidOfPage(size_t i) const { return bindings.at(draft.pages[i].id); }
};

Inputs canonicalRemoval() {
  // The draft is derived from the Read before home is moved into the result; the other way round
  // it would be built from a moved-from layout.
  testing::CapturedHomeScreen home = testing::folderRemovalHome();
  Layout draft = testing::folderRemovalDraft(home.read);
  return {std::move(home), std::move(draft)};
}

// Pages of 4 x 6 whose App Bank holds the installed apps the Home Screen lacks, with the
// first folders of pages 2 and 3 removed.
const testing::ProjectionBenchScenario& bankScenario() {
  // Built on first use and shared by the tests, which is why it is handed out as const.
  static const testing::ProjectionBenchScenario scenario = testing::projectionBenchScenario(5, 30, 10, 68);
  return scenario;
}

// Copies the home and the draft, so a case can edit its inputs without changing the shared
// scenario.
Inputs removalWithBank() { return {bankScenario().home, bankScenario().generalRemoval.draft}; }

// Returns a reference into the given value, which must outlive it. The key has to exist and hold a
// dictionary, as neither lookup is checked.
const plist::Dictionary& entry(const Value& dictionary, std::string_view key) {
  return *dictionary.asDictionary()->find(key)->asDictionary();
}

// Builds the complete metadata of one page, grid size included, so that comparing with it also
// rules out additional keys.
Value pagePins(const std::map<std::string, int64_t>& pins) {
  plist::Dictionary fixed;
  for (const auto& [key, cell] : pins) fixed.set(key, Value::integer(cell));
  return Value(plist::Dictionary{{"fixedLocations", Value(std::move(fixed))},
                                 {"fixedLocationsGridRows", Value::integer(6)},
                                 {"fixedLocationsGridColumns", Value::integer(4)}});
}

TEST(GeneralFolderRemovalPayload, PinsEveryDirectHomeAppOverThePhonesOwnRecords) {
  const Inputs removal = canonicalRemoval();
  const RicherLayoutDraftProposal proposal = removal.build();

  // The plain returned-order encoder is run on the same inputs, giving an expected order that does
  // not come from the builder under test.
  const encoders::ReturnedOrderDraftProposal returned = encoders::ReturnedOrderDraftEncoder::encode(
      removal.home.state, removal.home.read, removal.draft, removal.home.read);
  EXPECT_EQ(proposal.expectedReturnedOrder, returned.iconState);
  EXPECT_EQ(proposal.operations,
            (reading::ReturnedOrderDraftOperationSet{ReturnedOrderDraftOperation::appPlacement,
                                                     ReturnedOrderDraftOperation::folderMembership,
                                                     ReturnedOrderDraftOperation::folderCreationOrRemoval}));
  // Three apps changed position, yet the next check wants every direct Home app pinned, whether it
  // moved or not.
  EXPECT_EQ(proposal.changedPositionAppIDs, (std::set<std::string>{"app.g1", "app.g2", "app.w2"}));
  EXPECT_EQ(proposal.fixedAppIDs, removal.fixedApps);
  EXPECT_EQ(proposal.sourceCaptureID, removal.home.read.acquisition->captureID);
  EXPECT_TRUE(proposal.fixedWidgetLocations.empty() && proposal.changedPositionWidgetIDs.empty());
  EXPECT_EQ(proposal.widgetPlacementScope, encoders::RicherWidgetPlacementScope::none);
  EXPECT_FALSE(proposal.nativeGeometryWitness || proposal.authoredTargetProposalProfile ||
               proposal.geometryReadbackAvailable || proposal.wholeGeometryExact || proposal.exactRecoveryAvailable);
  EXPECT_TRUE(proposal.needsDeviceValidation);
  // Without the App Bank in play it is what the richer encoding of the same draft writes.
  EXPECT_EQ(proposal, testing::encodeFolderRemoval(removal.home, removal.draft));

  const Value payload = plist::read(proposal.modernWirePayload);
  EXPECT_EQ(
      *payload.asDictionary()->find("listUniqueIdentifiers"),
      Value(plist::Array{Value(removal.uuidOfPage(0)), Value(removal.uuidOfPage(1)), Value(removal.uuidOfPage(2))}));
  const plist::Dictionary& metadata = entry(payload, "listMetadata");
  EXPECT_EQ(metadata.size(), removal.draft.pages.size());
  // The apps are pinned in consecutive cells: app.b1 keeps 0, and app.g1 and app.g2 follow at 1
  // and 2.
  EXPECT_EQ(*metadata.find(removal.uuidOfPage(1)), pagePins({{"app.b1", 0}, {"app.g1", 1}, {"app.g2", 2}}));
}

TEST(GeneralFolderRemovalPayload, TakesTheRemovalWhileTheAppBankHoldsInstalledApps) {
  const Inputs removal = removalWithBank();
  // Guards the fixture: with an empty App Bank the comparison below would hold without testing
  // anything.
  ASSERT_FALSE(removal.home.read.bank.empty());
  const RicherLayoutDraftProposal proposal = removal.build();

  // The same removal read without the installed apps gives the same payload and order.
  const RicherLayoutDraftProposal& withoutBank = bankScenario().generalRemoval.proposal;
  // The payloads are compared byte for byte, so installed apps in the App Bank may not leave a
  // trace in what is sent.
  EXPECT_EQ(proposal.modernWirePayload, withoutBank.modernWirePayload);
  EXPECT_EQ(proposal.expectedReturnedOrder, withoutBank.expectedReturnedOrder);
  EXPECT_TRUE(proposal.operations.contains(ReturnedOrderDraftOperation::folderCreationOrRemoval));
}

// Takes the first folder that the layout still has, so there must be at least one left after the
// removal.
model::Folder& someFolderOf(Layout& layout) { return layout.folders.edit()[0]; }

TEST(GeneralFolderRemovalPayload, RefusesWhatIsNotAPinnedGeneralRemoval) {
  using Edit = std::function<void(Inputs&)>;
  // The fixture is a function and not a value, so each row edits inputs of its own. The refusal
  // can come from either encoder's enumeration.
  struct Row {
    const char* name;
    Inputs (*fixture)();
    Edit edit;
    Refusal refusal;
  };
  const Row rows[] = {
      {"a page without a binding", canonicalRemoval, [](Inputs& in) { in.bindings.erase(in.draft.pages[2].id); },
       ErrorCase::pageUUIDBindingMismatch},
      {"a moved app left unpinned", canonicalRemoval, [](Inputs& in) { in.fixedApps.erase("app.g1"); },
       ErrorCase::unfixedAppPlacement},
      {"a pin for an app inside a folder", canonicalRemoval, [](Inputs& in) { in.fixedApps.insert("app.w1"); },
       ErrorCase::fixedAppUnavailable},
      {"only the moved apps pinned", canonicalRemoval,
       [](Inputs& in) {
         // The moved apps are pinned here, so this passes the demand that the earlier unpinned row
         // fails. It is refused with another error because the apps that stayed put have no pins.
         in.fixedApps = {"app.g1", "app.g2", "app.w2"};
       },
       ErrorCase::invalidArchive},
      {"a folder renamed besides", canonicalRemoval, [](Inputs& in) { someFolderOf(in.draft).displayName = "Kept"; },
       ErrorCase::invalidArchive},
      {"the Read without its capture", canonicalRemoval, [](Inputs& in) { in.home.read.acquisition.reset(); },
       ReturnedOrderErrorCase::staleSource},
      {"App Bank in use, a folder renamed besides", removalWithBank,
       [](Inputs& in) { someFolderOf(in.draft).displayName = "Renamed"; }, ReturnedOrderErrorCase::bankNotEmpty},
      {"App Bank in use, nothing removed", removalWithBank,
       [](Inputs& in) {
         // The draft goes back to the Read, so no folder is removed any more, and the rename is
         // the only change. The pins and bindings remain those of the removal draft.
         in.draft = in.home.read;
         someFolderOf(in.draft).displayName = "Renamed";
       },
       ReturnedOrderErrorCase::bankNotEmpty},
  };
  for (const Row& row : rows) {
    Inputs inputs = row.fixture();
    row.edit(inputs);
    EXPECT_EQ(refusalOf([&] { inputs.build(); }), row.refusal) << row.name;
  }
}

// The builder asks for a binding of every page of the Read and the draft before anything
// else, so what a page without one does is decided where the payload is assembled; run
// here on the pins the builder makes.
TEST(GeneralFolderRemovalPayload, PageIdentitiesStopAtTheFirstUnboundPageButNeverBeforeAPin) {
  const Inputs removal = canonicalRemoval();
  const encoders::ReturnedOrderDraftProposal returned = encoders::ReturnedOrderDraftEncoder::encode(
      removal.home.state, removal.home.read, removal.draft, removal.home.read);
  // Repeats the builder's last steps with bindings taken out of a copy. The pins are computed from
  // the same app set that is passed on, so the two cannot disagree.
  const auto assemble = [&](const std::vector<size_t>& unbound, const std::set<std::string>& fixedApps) {
    std::map<std::string, std::string> bindings = removal.bindings;
    for (size_t page : unbound) bindings.erase(removal.draft.pages[page].id);
    Encoder::Pins pins;
    pins.changedPositionAppIDs = Encoder::changedPositionAppIDs(removal.home.read, removal.draft);
    pins.appLocations = Encoder::fixedLocations(fixedApps, removal.draft);
    return Encoder::assembleProposal(returned, removal.home.read, removal.draft, removal.home.read, bindings, fixedApps,
                                     pins, false, std::nullopt);
  };
  // With app.c1 gone the last page has no pin left, which is what allows it to be unbound in the
  // second row.
  std::set<std::string> allButLastPage = removal.fixedApps;
  allButLastPage.erase("app.c1");

  // An empty refusal means that the proposal is accepted. The page count is read only in that
  // case, and is 0 as a filler in the refused rows.
  struct Row {
    const char* name;
    std::vector<size_t> unbound;
    std::set<std::string> fixedApps;
    std::optional<ErrorCase> refusal;
    size_t listedPages;  // when accepted
  };
  // The fourth row shows why a gap matters: the identifier list would end at page 1, which is
  // unbound, but app.c1 is pinned on page 2 behind it. Ending the list there would leave that pin
  // without an identified page, so the proposal is refused.
  const Row rows[] = {
      {"every page bound", {}, removal.fixedApps, std::nullopt, 3},
      {"the last page unbound and unpinned", {2}, allButLastPage, std::nullopt, 2},
      {"no binding and no pin", {0, 1, 2}, {}, std::nullopt, 0},
      {"an unbound page before a pinned one", {1}, {"app.a1", "app.c1"}, ErrorCase::pageUUIDBindingMismatch, 0},
      {"a pinned page unbound", {2}, {"app.c1"}, ErrorCase::pageUUIDBindingMismatch, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Stays empty when the call throws, because the assignment inside the lambda is then never
    // reached.
    std::optional<RicherLayoutDraftProposal> proposal;
    const std::optional<Refusal> refusal = refusalOf([&] { proposal = assemble(row.unbound, row.fixedApps); });
    if (row.refusal) {
      EXPECT_EQ(refusal, Refusal(*row.refusal));
      continue;
    }
    ASSERT_TRUE(proposal.has_value());
    const Value payload = plist::read(proposal->modernWirePayload);
    plist::Array listed;
    // The expected list is the unbroken run of pages from the first one. With the last of three
    // pages unbound it holds the identifiers of pages 0 and 1.
    for (size_t i = 0; i < row.listedPages; ++i) listed.emplace_back(removal.uuidOfPage(i));
    EXPECT_EQ(*payload.asDictionary()->find("listUniqueIdentifiers"), Value(listed));
    // The icon lists still cover every page of the draft, even if fewer pages, or none, are
    // identified.
    EXPECT_EQ(payload.asDictionary()->find("iconLists")->asArray()->size(), removal.draft.pages.size());
    std::set<std::string> described;
    // Metadata is expected for exactly the pages that carry a pin. Without pins both sets are
    // empty, but the dictionary itself must still be in the payload for this lookup.
    for (const auto& [uuid, metadata] : entry(payload, "listMetadata")) described.insert(uuid);
    std::set<std::string> pinnedPages;
    for (const encoders::RicherLayoutFixedLocation& pin : proposal->fixedLocations) {
      // Uses the full bindings and not the reduced copy, so that a pin on an unbound page would
      // show up as a difference between the sets.
      pinnedPages.insert(removal.bindings.at(pin.pageID));
    }
    EXPECT_EQ(described, pinnedPages);
  }
}

}  // namespace
}  // namespace tessaloom::apply
