// The apply request the write sends: its ten entries, the one profile entry chosen by the
// approval's flags, the records inside the profiles, and the write's preconditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyProfileRows.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TransportTestSupport.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ApplyProposalFixtures.h"

namespace tessaloom::apply {
namespace {

using model::ApplyRecoveryError;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using reading::ReturnedOrderDraftOperation;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;
using testing::resultError;

// The function-local static builds the fixture once, on first use. The harness and the expected
// values therefore refer to the same proposal and home state.
const testing::ApplyProposal& appMove() {
  static const testing::ApplyProposal proposal = testing::applyProposal("app move");
  return proposal;
}

const std::vector<uint8_t> kInventory{'i', 'n', 'v'};

// The worker's answer for a write that reached the setter. Tests that queue it expect write() to
// succeed.
Dictionary dispatched() {
  return Dictionary{{"schemaVersion", Value::integer(1)},
                    {"action", Value("apply")},
                    {"status", Value("setter-dispatched")},
                    {"writeInvoked", Value(true)},
                    {"sendReturnCode", Value::integer(0)}};
}

// Drives one transport against a scripted runner, placing it directly in the state that a write
// requires: an approval, two baseline reads and an inventory. A test that wants a refusal changes
// one of these before writing.
struct WriteHarness : testing::FakeRunnerTransport {
  explicit WriteHarness(const Approval& approval) : FakeRunnerTransport(appMove().home.state.identity) {
    DedicatedModernApplyTransport::State& state = transport.stateForTesting();
    state.approval = approval;
    // Two is enough for a write to go ahead, whereas the "one confirming read" case below shows
    // that 1 is refused.
    state.baselineReadCount = 2;
    state.inventoryRaw = kInventory;
  }
  exec::Result<void> write(const model::DeviceLayoutIdentity& identity = appMove().home.state.identity) {
    // The payload comes from the stored approval, so it matches by construction. The approval is
    // dereferenced without a check, so this helper must not be called once a test has cleared it.
    return run(transport.write(transport.state().approval->proposal.modernWirePayload, identity));
  }
  // The one request the runner was given, read back.
  Dictionary request() const {
    EXPECT_EQ(script->requests.size(), 1u);
    // EXPECT_EQ records a failure but carries on, so this return keeps the code below from
    // indexing an empty list.
    if (script->requests.empty()) return {};
    EXPECT_EQ(plist::detectFormat(script->requests[0]), plist::Format::Binary);
    // The parsed value is a temporary, so the dictionary is handed back by value before that
    // temporary is destroyed.
    return *plist::read(script->requests[0]).asDictionary();
  }
};

// The original state is the app move fixture's home state whichever proposal is passed in. The
// profile flags and records keep their defaults until a test sets them.
Approval approvalOf(const encoders::RicherLayoutDraftProposal& proposal) {
  return Approval{.original = appMove().home.state, .proposal = proposal};
}

// Comparing whole key sets catches an unexpected extra entry as well as a missing one, which
// looking keys up one by one would not.
std::set<std::string> keysOf(const Dictionary& dictionary) {
  std::set<std::string> keys;
  for (const auto& [key, value] : dictionary) keys.insert(key);
  return keys;
}

// The entries sent with or without a profile. A write that chooses a profile adds exactly one key
// to these ten, making eleven.
const std::set<std::string> kTopLevelKeys = {
    "schemaVersion",     "action",  "confirmWrite",  "acceptRecoveryLimitations", "device",
    "baselineIconState", "metrics", "installedApps", "modernIconState",           "expectedReturnedOrder"};

// Wraps the bytes as property list data, so that an expected value differs from a string or an
// array of the same bytes.
Value data(const std::vector<uint8_t>& bytes) { return Value(plist::Data(bytes)); }

TEST(ApplyRequestFile, AppOnlyWriteSendsExactlyTheTenEntries) {
  WriteHarness h(approvalOf(appMove().proposal));
  // The answer is queued before the write starts, because the scripted runner replies from what it
  // has been given.
  h.script->answerDictionary(dispatched());
  ASSERT_TRUE(h.write().ok());
  const Dictionary request = h.request();
  EXPECT_EQ(keysOf(request), kTopLevelKeys);

  const model::DeviceLayoutState& original = appMove().home.state;
  const encoders::RicherLayoutDraftProposal& proposal = appMove().proposal;
  // Exact kinds: the flags are Booleans and the version an integer, never one for the other.
  EXPECT_EQ(*request.find("schemaVersion"), Value::integer(1));
  EXPECT_EQ(*request.find("action"), Value("apply"));
  EXPECT_EQ(*request.find("confirmWrite"), Value(true));
  EXPECT_EQ(*request.find("acceptRecoveryLimitations"), Value(true));
  EXPECT_EQ(*request.find("device"), Value(Dictionary{{"identifier", Value(original.identity.identifier)},
                                                      {"model", Value(original.identity.model)},
                                                      {"osVersion", Value(original.identity.osVersion)},
                                                      {"osBuild", Value(original.identity.osBuild)}}));
  EXPECT_EQ(*request.find("baselineIconState"), data(original.iconState.vector()));
  EXPECT_EQ(*request.find("metrics"), data(original.metrics.vector()));
  EXPECT_EQ(*request.find("installedApps"), data(kInventory));
  EXPECT_EQ(*request.find("modernIconState"), data(proposal.modernWirePayload));
  EXPECT_EQ(*request.find("expectedReturnedOrder"), data(proposal.expectedReturnedOrder));
  // The queued answer said writeInvoked was true, and the transport reports the same afterwards.
  EXPECT_EQ(h.transport.confirmedWriteInvocation(), std::optional<bool>(true));
}

// --- Which profile entry the flags choose ---

projections::FolderIntakeOnlyProjection::Profile intakeProfile() {
  return {.direction = projections::FolderIntakeOnlyProjection::Direction::folderToHome,
          .homePageID = "page-1",
          .homePageArrayIndex = 2,
          .sourceRawIndex = 3,
          .appBundleIdentifier = "app.g2",
          .folderRawIndex = 1,
          .folderChildPageIndex = 0,
          .folderChildSlotIndex = 1,
          .folderDisplayName = "Games"};
}

projections::FolderRemovalOnlyProjection::Profile singleRemoval() {
  // The two target cells differ, 9 and 10, so pins attached to the wrong child would show up in
  // the comparison.
  return {.homePageID = "page-1",
          .sourceFolderRawIndex = 2,
          .folderDisplayName = "Games",
          .childBundleIdentifiers = {"app.g1", "app.g2"},
          .childTargetPins = {{"app.g1", 9}, {"app.g2", 10}}};
}

projections::FolderRemovalGeneralProjection::Profile generalRemoval() {
  // The numbers agree with a grid four cells wide: row 2, column 1 gives 2 * 4 + 1 = 9.
  return {.removedFolders = {{"page-1", 2, "Games", {"app.g1", "app.g2"}}},
          .fixedAppLocations = {{.appID = "app.g1", .pageID = "page-1", .row = 2, .column = 1, .cellIndex = 9}}};
}

DockTransferProfile transferProfile() {
  // The two verified flags are deliberately unequal, true and false, so writing one under the
  // other's key fails the comparison.
  return {.direction = "homeToDock",
          .homePageID = "page-0",
          .homeCellIndex = 5,
          .dockIndex = 3,
          .sourceHomePins = {{"app.a1", {"page-0", 0}}, {"app.a3", {"page-0", 5}}},
          .stationaryWidgetPins = {{"widget.small", {"page-0", 6}}},
          .sourceHomePinsVerified = true,
          .stationaryWidgetPinsVerified = false};
}

// Builds on the app move proposal and adds the bindings that select the authored target. The
// parameter decides only whether a library source state is present.
encoders::RicherLayoutDraftProposal authoredProposal(bool withLibraryState) {
  encoders::RicherLayoutDraftProposal proposal = appMove().proposal;
  proposal.operations = {ReturnedOrderDraftOperation::folderName, ReturnedOrderDraftOperation::appPlacement};
  proposal.authoredTargetSourceFolderBindings =
      std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding>{{"folder-1", {1, 2}}};
  // The captured list has two folders and other bytes than the source list, so sending one list in
  // place of the other cannot go unnoticed.
  proposal.authoredTargetCapturedSourceFolderBindings =
      std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding>{{"folder-1", {3}}, {"folder-2", {4}}};
  // Row 1, column 2 in rows of four is 1 * 4 + 2 = 6, the cell index given here.
  proposal.fixedFolderLocations = {{.localFolderID = "folder-1",
                                    .uniqueIdentifier = "0F0F0F0F-0000-4000-8000-000000000001",
                                    .pageID = "page-1",
                                    .row = 1,
                                    .column = 2,
                                    .cellIndex = 6,
                                    .expectedRawRecord = {7, 8}}};
  if (withLibraryState) proposal.librarySourceIconState = std::vector<uint8_t>{9, 9};
  return proposal;
}

// Most cases set several competing flags, and the key named last is the one that must win. The
// exact key set also rules out a second profile entry travelling along with the winner.
TEST(ApplyRequestFile, FirstApplicableProfileIsSent) {
  struct Case {
    std::string name;
    std::function<void(Approval&)> arrange;
    std::string profileKey;
  };
  const std::vector<Case> cases = {
      {"folder name before Dock order", [](Approval& a) { a.ordinaryFolderNameApply = a.ordinaryDockOrder = true; },
       "folderNameApply"},
      {"folder intake before removal",
       [](Approval& a) {
         // Both records are supplied, so intake wins by its place in the order and not because the
         // removal had nothing to send.
         a.ordinaryFolderIntakeApply = a.ordinaryFolderRemovalApply = true;
         a.folderIntakeApplyProfile = intakeProfile();
         a.folderRemovalProfile = singleRemoval();
       },
       "folderIntakeApply"},
      {"general removal when both removals are present",
       [](Approval& a) {
         // One flag covers both kinds of removal. The record that is present decides between them,
         // and the general one takes precedence and goes out under the V2 key.
         a.ordinaryFolderRemovalApply = true;
         a.folderRemovalProfile = singleRemoval();
         a.folderRemovalGeneralProfile = generalRemoval();
       },
       "folderRemovalApplyV2"},
      {"single removal without the general one",
       [](Approval& a) {
         a.ordinaryFolderRemovalApply = true;
         a.folderRemovalProfile = singleRemoval();
       },
       "folderRemovalApply"},
      {"Dock exchange before transfer and order",
       [](Approval& a) {
         // The transfer record is filled in so that the transfer could be sent too. It loses to
         // the exchange by order alone.
         a.ordinaryDockExchange = a.ordinaryDockTransfer = a.ordinaryDockOrder = true;
         a.dockTransferProfile = transferProfile();
       },
       "dockExchangeApply"},
      {"Dock transfer before order",
       [](Approval& a) {
         a.ordinaryDockTransfer = a.ordinaryDockOrder = true;
         a.dockTransferProfile = transferProfile();
       },
       "dockTransferApply"},
      {"Dock order", [](Approval& a) { a.ordinaryDockOrder = true; }, "dockOrderApply"},
      {"Dock order before the authored target",
       [](Approval& a) {
         // This proposal already carries the bindings that would select the authored target, and
         // its flag is set as well, yet the Dock order flag still comes first.
         a.proposal = authoredProposal(true);
         a.ordinaryDockOrder = a.ordinaryAuthoredTargetApply = true;
       },
       "dockOrderApply"},
      {"authored target by its bindings, whatever its flag", [](Approval& a) { a.proposal = authoredProposal(false); },
       "authoredTargetApply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Approval approval = approvalOf(appMove().proposal);
    // This has to run before the harness is built, because the harness constructor copies the
    // approval into the transport's state and later changes here would not reach it.
    c.arrange(approval);
    WriteHarness h(approval);
    h.script->answerDictionary(dispatched());
    ASSERT_TRUE(h.write().ok());
    std::set<std::string> expected = kTopLevelKeys;
    expected.insert(c.profileKey);
    EXPECT_EQ(keysOf(h.request()), expected);
  }
}

// Nothing is sent, so the approval stays unspent: approving it again leads to the same
// refusal, never to a write.
// A row added by copying another must get a profile and a key of its own, and a key the
// worker also knows.
TEST(ApplyRequestFile, EachProfileRowHasItsOwnProfileAndAKeyTheWorkerKnows) {
  std::set<ApplyProfile> profiles;
  std::set<std::string_view> keys;
  for (const ApplyProfileRow& row : kApplyProfileRows) {
    // insert() returns false in second when the value is already there, so a repeated profile or
    // key fails at the row that repeats it.
    EXPECT_TRUE(profiles.insert(row.profile).second) << row.requestKey;
    EXPECT_TRUE(keys.insert(row.requestKey).second) << row.requestKey;
    EXPECT_NE(std::ranges::find(apply_protocol::kProfileKeys, row.requestKey), apply_protocol::kProfileKeys.end())
        << row.requestKey;
  }
  // The row keys are already shown to be distinct and known to the worker. Equal counts then mean,
  // as long as the worker's list has no repeats, that no worker key is left without a row.
  EXPECT_EQ(keys.size(), apply_protocol::kProfileKeys.size());
}

// A chosen profile whose record is absent makes the write fail. It neither falls through to a
// later profile nor goes out as a plain request of ten entries.
TEST(ApplyRequestFile, ProfileWithoutItsRecordIsRefusedWithoutSending) {
  struct Case {
    std::string name;
    std::function<void(Approval&)> arrange;
  };
  const std::vector<Case> cases = {
      {"intake flag without a profile", [](Approval& a) { a.ordinaryFolderIntakeApply = true; }},
      {"removal flag without a profile", [](Approval& a) { a.ordinaryFolderRemovalApply = true; }},
      {"transfer flag without a profile", [](Approval& a) { a.ordinaryDockTransfer = true; }},
      {"authored bindings without captured bindings",
       [](Approval& a) {
         a.proposal = authoredProposal(false);
         // The source bindings left in place still select the authored target, so removing the
         // captured ones leaves a selected profile that is incomplete.
         a.proposal.authoredTargetCapturedSourceFolderBindings.reset();
       }},
      {"structural change without a profile",
       [](Approval& a) { a.proposal.operations.insert(ReturnedOrderDraftOperation::folderName); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case sets no flag at all: starting from the plain app move, the added folderName
    // operation is enough to make a request without a profile unacceptable.
    Approval approval = approvalOf(appMove().proposal);
    c.arrange(approval);
    WriteHarness h(approval);
    const exec::Result<void> result = h.write();
    EXPECT_EQ(resultError<ApplyRecoveryError>(result), ApplyRecoveryError::unsupportedTransport());
    EXPECT_TRUE(h.script->requests.empty());
    EXPECT_FALSE(h.transport.state().writeAttempted);
    // The result is a definite false and not unset: the refusal came before anything was sent, so
    // it is certain that no write took place.
    EXPECT_EQ(h.transport.confirmedWriteInvocation(), std::optional<bool>(false));
  }
}

// The profile entry of the request a write of `approval` sends.
Dictionary profileSent(const Approval& approval, const std::string& key) {
  // Sends one write and returns the entry stored under the key. EXPECT is used throughout because
  // the ASSERT macros of GoogleTest cannot be used in a function that returns a value.
  WriteHarness h(approval);
  h.script->answerDictionary(dispatched());
  EXPECT_TRUE(h.write().ok());
  const Dictionary request = h.request();
  const Value* profile = request.find(key);
  EXPECT_NE(profile, nullptr);
  // The captured home state belongs inside the authored target profile, so it must not appear at
  // the top level for any profile sent through here.
  EXPECT_FALSE(request.contains("capturedHomeIconState"));
  // A missing entry or one of the wrong kind becomes an empty dictionary, so the caller's
  // comparison fails cleanly instead of dereferencing null.
  return profile != nullptr && profile->isDictionary() ? *profile->asDictionary() : Dictionary{};
}

// Arrays keep their order, so expectations built from this check the sequence of the values as
// well as their presence.
Value texts(std::initializer_list<const char*> values) {
  Array list;
  for (const char* value : values) list.emplace_back(value);
  return Value(std::move(list));
}

Value textsOf(const std::vector<std::string>& values) {
  Array list;
  for (const std::string& value : values) list.emplace_back(value);
  return Value(std::move(list));
}

// The nested form used by the Dock transfer, where a pin names its page as well as its cell.
Value pin(const char* page, int64_t cell) {
  return Value(Dictionary{{"pageID", Value(page)}, {"cellIndex", Value::integer(cell)}});
}

TEST(ApplyRequestFile, ProfileEntriesCarryTheirRecords) {
  Approval approval = approvalOf(appMove().proposal);
  // The operations are given here as folderName, then appPlacement, but the request is expected to
  // list appPlacement first, so the sent order does not depend on the order written here.
  approval.proposal.operations = {ReturnedOrderDraftOperation::folderName, ReturnedOrderDraftOperation::appPlacement};
  approval.proposal.trialPageUUIDBindings = {{"page-0", "UUID-0"}, {"page-1", "UUID-1"}};
  approval.proposal.baselinePageIDs = {"page-0", "page-1"};
  // The draft pages are the baseline pages reversed, which makes a mix-up of the two lists
  // visible.
  approval.proposal.draftPageIDs = {"page-1", "page-0"};
  const Dictionary base{
      {"operations", texts({"appPlacement", "folderName"})},
      {"baselinePageIDs", texts({"page-0", "page-1"})},
      {"draftPageIDs", texts({"page-1", "page-0"})},
      {"pageUUIDBindings", Value(Dictionary{{"page-0", Value("UUID-0")}, {"page-1", Value("UUID-1")}})}};
  // Copies the four shared entries on each call and adds the profile's own, so entries added for
  // one expectation do not leak into the next.
  auto plus = [&base](std::initializer_list<Dictionary::Entry> entries) {
    Dictionary expected = base;
    for (const auto& [key, value] : entries) expected.set(key, value);
    return expected;
  };

  {
    // Each block works on its own copy of the approval. If flags carried over, a profile earlier
    // in the order would win and the later ones would not be sent.
    Approval a = approval;
    a.ordinaryFolderNameApply = true;
    // The folder name profile adds nothing to the shared entries, so the comparison is with the
    // base itself.
    EXPECT_EQ(profileSent(a, "folderNameApply"), base);
  }
  {
    Approval a = approval;
    a.ordinaryFolderIntakeApply = true;
    a.folderIntakeApplyProfile = intakeProfile();
    // The record also has homePageArrayIndex set to 2, but it is absent here. Since whole
    // dictionaries are compared, sending it would fail the test.
    EXPECT_EQ(profileSent(a, "folderIntakeApply"), plus({{"direction", Value("folderToHome")},
                                                         {"appBundleIdentifier", Value("app.g2")},
                                                         {"homePageID", Value("page-1")},
                                                         {"sourceRawIndex", Value::integer(3)},
                                                         {"folderRawIndex", Value::integer(1)},
                                                         {"folderChildPageIndex", Value::integer(0)},
                                                         {"folderChildSlotIndex", Value::integer(1)},
                                                         {"folderDisplayName", Value("Games")}}));
  }
  {
    Approval a = approval;
    a.ordinaryFolderRemovalApply = true;
    a.folderRemovalGeneralProfile = generalRemoval();
    // The general removal sends its folders as a list. A fixed app goes out with its page and cell
    // index 9 only, while the row and column in the record stay behind.
    EXPECT_EQ(
        profileSent(a, "folderRemovalApplyV2"),
        plus({{"removedFolders",
               Value(Array{Value(Dictionary{{"homePageID", Value("page-1")},
                                            {"sourceFolderRawIndex", Value::integer(2)},
                                            {"folderDisplayName", Value("Games")},
                                            {"childBundleIdentifiers", texts({"app.g1", "app.g2"})}})})},
              {"fixedAppLocations",
               Value(Array{Value(Dictionary{
                   {"appID", Value("app.g1")}, {"pageID", Value("page-1")}, {"cellIndex", Value::integer(9)}})})}}));
  }
  {
    Approval a = approval;
    a.ordinaryFolderRemovalApply = true;
    a.folderRemovalProfile = singleRemoval();
    // In the single removal a target pin is just a cell number per app, since the page is given
    // once as homePageID.
    EXPECT_EQ(
        profileSent(a, "folderRemovalApply"),
        plus({{"homePageID", Value("page-1")},
              {"sourceFolderRawIndex", Value::integer(2)},
              {"folderDisplayName", Value("Games")},
              {"childBundleIdentifiers", texts({"app.g1", "app.g2"})},
              {"childTargetPins", Value(Dictionary{{"app.g1", Value::integer(9)}, {"app.g2", Value::integer(10)}})}}));
  }
  {
    Approval a = approval;
    a.ordinaryDockTransfer = true;
    a.dockTransferProfile = transferProfile();
    // Unlike the removal pins, these are dictionaries with page and cell, for the apps as well as
    // for the stationary widget.
    EXPECT_EQ(profileSent(a, "dockTransferApply"),
              plus({{"direction", Value("homeToDock")},
                    {"homePageID", Value("page-0")},
                    {"homeCellIndex", Value::integer(5)},
                    {"dockIndex", Value::integer(3)},
                    {"sourceHomePins", Value(Dictionary{{"app.a1", pin("page-0", 0)}, {"app.a3", pin("page-0", 5)}})},
                    {"stationaryWidgetPins", Value(Dictionary{{"widget.small", pin("page-0", 6)}})},
                    {"sourceHomePinsVerified", Value(true)},
                    {"stationaryWidgetPinsVerified", Value(false)}}));
  }
}

TEST(ApplyRequestFile, AuthoredTargetCarriesTheCapturedHomeStateInside) {
  // The raw record {1, 2} belongs to the source bindings, while {3} and {4} belong to the captured
  // ones, so the bytes reveal which list was sent where.
  const Dictionary binding1{{"localFolderID", Value("folder-1")}, {"rawRecord", data({1, 2})}};
  const Dictionary folderLocation{
      {"localFolderID", Value("folder-1")}, {"uniqueIdentifier", Value("0F0F0F0F-0000-4000-8000-000000000001")},
      {"pageID", Value("page-1")},          {"row", Value::integer(1)},
      {"column", Value::integer(2)},        {"cellIndex", Value::integer(6)},
      {"expectedRawRecord", data({7, 8})}};
  for (const bool withLibraryState : {false, true}) {
    SCOPED_TRACE(withLibraryState ? "with a library source state" : "without one");
    const encoders::RicherLayoutDraftProposal proposal = authoredProposal(withLibraryState);
    // This profile has no pageUUIDBindings entry, unlike the ones in the previous test. It carries
    // the folder bindings and fixed locations instead.
    Dictionary expected{
        {"operations", texts({"appPlacement", "folderName"})},
        {"baselinePageIDs", textsOf(proposal.baselinePageIDs)},
        {"draftPageIDs", textsOf(proposal.draftPageIDs)},
        {"sourceFolderRecordBindings", Value(Array{Value(binding1)})},
        {"capturedSourceFolderRecordBindings",
         Value(Array{Value(Dictionary{{"localFolderID", Value("folder-1")}, {"rawRecord", data({3})}}),
                     Value(Dictionary{{"localFolderID", Value("folder-2")}, {"rawRecord", data({4})}})})},
        {"fixedFolderLocations", Value(Array{Value(folderLocation)})}};
    // The proposal's librarySourceIconState travels under the name capturedHomeIconState. Without
    // it the key is left out altogether and not sent empty.
    if (withLibraryState) expected.set("capturedHomeIconState", data({9, 9}));
    // No flag is set on this approval, so the bindings in the proposal alone select the profile.
    EXPECT_EQ(profileSent(approvalOf(proposal), "authoredTargetApply"), expected);
  }
}

// --- Preconditions: refused before anything is spent or started ---

TEST(ApplyRequestFile, WriteRefusesWithoutAReadyApproval) {
  const model::DeviceLayoutIdentity phone = appMove().home.state.identity;
  // Copies the approved phone's identity and alters one field, so each refusal can be put down to
  // that field and no other.
  auto changed = [&phone](auto change) {
    model::DeviceLayoutIdentity identity = phone;
    change(identity);
    return identity;
  };
  struct Case {
    std::string name;
    std::function<void(DedicatedModernApplyTransport::State&)> arrange;
    model::DeviceLayoutIdentity identity;
    bool payloadDiffers = false;
  };
  const std::vector<Case> cases = {
      {"another phone", {}, changed([](auto& i) { i.identifier = "00008110-001A2B3C4D5E8000"; })},
      {"another model", {}, changed([](auto& i) { i.model = "iPhone15,2"; })},
      {"another system", {}, changed([](auto& i) { i.osVersion = "17.6"; })},
      {"another build", {}, changed([](auto& i) { i.osBuild = "21G80"; })},
      {"no approval", [](auto& s) { s.approval.reset(); }, phone},
      {"another payload", {}, phone, true},
      {"one confirming read", [](auto& s) { s.baselineReadCount = 1; }, phone},
      {"no inventory", [](auto& s) { s.inventoryRaw.reset(); }, phone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHarness h(approvalOf(appMove().proposal));
    // Cases that vary only the identity or payload leave arrange empty, and calling an empty
    // std::function would throw std::bad_function_call.
    if (c.arrange) c.arrange(h.transport.stateForTesting());
    std::vector<uint8_t> payload = appMove().proposal.modernWirePayload;
    // One extra zero byte is enough: the payload must equal the approved one, not merely begin
    // with it.
    if (c.payloadDiffers) payload.push_back(0);
    // The transport is called directly because the harness's own write() takes its payload from
    // the approval, which one case has removed and another must contradict.
    const exec::Result<void> result = h.run(h.transport.write(payload, c.identity));
    EXPECT_EQ(resultError<ApplyRecoveryError>(result), ApplyRecoveryError::unsupportedTransport());
    EXPECT_FALSE(h.transport.state().writeAttempted);
    EXPECT_EQ(h.transport.confirmedWriteInvocation(), std::optional<bool>(false));
    EXPECT_TRUE(h.script->requests.empty());
  }
}

TEST(ApplyRequestFile, OneWritePerApproval) {
  WriteHarness h(approvalOf(appMove().proposal));
  // A timeout leaves open whether the phone received the write, so the approval has to count as
  // spent even though the write failed.
  h.script->answerError(std::make_exception_ptr(DedicatedLayoutBridgeError(BridgeCase::timedOut)));
  EXPECT_EQ(resultError<DedicatedLayoutBridgeError>(h.write()), DedicatedLayoutBridgeError(BridgeCase::timedOut));
  // Unset stands for not known here. A false would claim that nothing was written, which a timeout
  // cannot show.
  EXPECT_EQ(h.transport.confirmedWriteInvocation(), std::nullopt);
  EXPECT_TRUE(h.transport.state().writeAttempted);
  const Approval& approval = *h.transport.state().approval;
  EXPECT_TRUE(h.transport.approvalAlreadySpent(approval.original, approval.proposal));

  // The refused second write does not give the approval back.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A good answer is waiting on both rounds, so the refusal can only come from the spent
    // approval. The request count staying at 1 confirms that the runner was not asked again.
    h.script->answerDictionary(dispatched());
    EXPECT_EQ(resultError<ApplyRecoveryError>(h.write()), ApplyRecoveryError::unsupportedTransport());
    EXPECT_EQ(h.script->requests.size(), 1u);
    // This describes the latest attempt, so it moves from unset to false, while writeAttempted
    // still remembers the first write.
    EXPECT_EQ(h.transport.confirmedWriteInvocation(), std::optional<bool>(false));
    EXPECT_TRUE(h.transport.state().writeAttempted);
  }
}

// The worker's own word that it stopped before the setter gives the approval back: the
// owner may choose Apply again, and the same approval writes then.
TEST(ApplyRequestFile, AWriteStoppedBeforeTheSetterLeavesTheApprovalUnspent) {
  WriteHarness h(approvalOf(appMove().proposal));
  const reading::DedicatedApplyPreflightDiagnostic locked{reading::DedicatedApplyPreflightCategory::deviceLocked,
                                                          reading::LiveCustomizationReadStage::lockdownConnection, -17};
  h.script->answerError(std::make_exception_ptr(reading::DedicatedApplyPreflightFailure(locked)));
  // Only the type of the error is checked: the preflight failure must reach the caller as itself
  // and not be turned into a general transport error.
  EXPECT_TRUE(resultError<reading::DedicatedApplyPreflightFailure>(h.write()).has_value());
  EXPECT_FALSE(h.transport.state().writeAttempted);
  // The reference is read again after the second write below, so the test relies on the approval
  // staying in place in the transport's state.
  const Approval& approval = *h.transport.state().approval;
  EXPECT_FALSE(h.transport.approvalAlreadySpent(approval.original, approval.proposal));

  h.script->answerDictionary(dispatched());
  EXPECT_TRUE(h.write().ok());
  // The stopped attempt did reach the runner, so it counts as the first request and the successful
  // one as the second.
  EXPECT_EQ(h.script->requests.size(), 2u);
  // Once the setter has been dispatched, the same approval that was still usable a moment ago
  // counts as spent.
  EXPECT_TRUE(h.transport.approvalAlreadySpent(approval.original, approval.proposal));
}

}  // namespace
}  // namespace tessaloom::apply
