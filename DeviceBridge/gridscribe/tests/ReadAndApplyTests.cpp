// The read action and the pinned apply action: what each answers, which step refuses a
// bad request, phone or setter, and what the invocation record says afterwards.
#include "DeviceBridge/gridscribe/read_and_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceBridge/common/errors.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "DeviceBridge/gridscribe/home_state_basics.h"
#include "DeviceBridge/transport/transport_error.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::gridscribe {
namespace {

using plist::Array;
using plist::Dictionary;
using plist::Value;
using testing::SimulatedPhone;

// ScriptedReader compares what it receives with these paths, which shows that the actions hand
// them on unaltered.
const common::LibraryPaths LIBRARIES = {
    {"imobiledevice", "/usr/lib/x86_64-linux-gnu/libimobiledevice-1.0.so.6"},
    {"usbmuxd", "/usr/lib/x86_64-linux-gnu/libusbmuxd-2.0.so.6"},
    {"plist", "/usr/lib/x86_64-linux-gnu/libplist-2.0.so.3"},
};

Value app(const char* identifier) { return Value(Dictionary{{"displayIdentifier", Value(identifier)}}); }
// A state is a list of pages: the first holds the dock app, the second is the page under test.
Value homeState(Array page) { return Value(Array{Value(Array{app("com.example.dock")}), Value(std::move(page))}); }
Value encoded(const Value& value) { return Value(plist::writeBinary(value)); }

// The page ends in a false entry beside an app. A page made of nothing but false is what the
// blank-page case below uses.
const Value BASELINE = homeState({app("com.example.a"), Value(false)});
// The proposal holds a real number, so that an integer in its place is a typed difference.
const Value PROPOSAL =
    homeState({app("com.example.a"),
               Value(Dictionary{{"displayIdentifier", Value("com.example.b")}, {"iconScale", Value::real(1.0)}})});
// The two apps in swapped order, so this state differs from both the baseline and the proposal.
const Value HYDRATED = homeState({app("com.example.b"), app("com.example.a")});
const Value METRICS = Value(Dictionary{{"homeScreenIconRows", Value::integer(6)}});
const Value INVENTORY = Value(Array{Value(Dictionary{{"CFBundleIdentifier", Value("com.example.a")}})});

// The profile of the simulated phone's identity with the states above.
Dictionary profileFor(const SimulatedPhone& phone, const Value& proposal = PROPOSAL) {
  // Taken from the phone itself, so profile and phone agree on identity unless a test changes one
  // of them. The three keys are dereferenced unchecked, so the phone's metadata must contain them.
  const Dictionary& reported = *phone.metadata.asDictionary();
  return Dictionary{
      {"device", Value(Dictionary{{"identifier", Value(phone.udid)},
                                  {"model", *reported.find("ProductType")},
                                  {"osVersion", *reported.find("ProductVersion")},
                                  {"osBuild", *reported.find("BuildVersion")}})},
      {"_decoded", Value(Dictionary{{"baselineIconState", BASELINE},
                                    {"proposedIconState", proposal},
                                    {"hydratedIconState", HYDRATED},
                                    {"metrics", METRICS},
                                    {"installedApps", INVENTORY}})},
  };
}

// One bounded full-state read of the phone showing `home`.
Value observation(const SimulatedPhone& phone, const Value& home = BASELINE) {
  // Works on a copy, so the additions below do not reach the phone's own metadata.
  Dictionary metadata = *phone.metadata.asDictionary();
  metadata.set("UniqueDeviceID", Value(phone.udid));
  // Matches the icon limit of 0 that ScriptedReader expects to be asked for.
  metadata.set("iconSampleLimit", Value::integer(0));
  metadata.set("installedInventorySource", Value("installation-proxy-browse"));
  metadata.set("installedInventoryRepeatEqual", Value(true));
  // The states travel as binary property lists here, while the profile holds them decoded, so the
  // actions have to decode before they can compare.
  return Value(Dictionary{{"schemaVersion", Value::integer(1)},
                          {"metadata", Value(std::move(metadata))},
                          {"icons", Value(Dictionary{})},
                          {"iconState", encoded(home)},
                          {"metrics", encoded(METRICS)},
                          {"installedApps", encoded(INVENTORY)}});
}

// A full-state reader that answers from a script, one entry per call (the last one
// repeats), and counts its calls.
struct ScriptedReader {
  // Functions instead of plain values, so that an entry can throw. At least one entry is needed:
  // with none, at() throws.
  std::vector<std::function<Value()>> answers;
  int calls = 0;

  DeviceReadFunction function() {
    // Captures this, so the reader must stay in place for as long as the returned function is
    // used.
    return [this](const std::string&, const common::LibraryPaths& libraries, int64_t icon_limit,
                  bool include_installed_apps) {
      EXPECT_EQ(libraries, LIBRARIES);
      EXPECT_EQ(icon_limit, 0);
      EXPECT_TRUE(include_installed_apps);
      // The call is counted before the answer runs, so a read that throws is counted too. With two
      // answers, calls one, two and three use the indexes 0, 1 and 1.
      const size_t index = std::min<size_t>(static_cast<size_t>(calls++), answers.size() - 1);
      return answers.at(index)();
    };
  }
};

std::function<Value()> shows(const Value& read) {
  // Captures a copy, so callers may pass a temporary.
  return [read] { return read; };
}
std::function<Value()> fails() {
  // The return type is spelled out because the body only throws and would otherwise be deduced as
  // void.
  return []() -> Value { throw transport::TransportError("no phone", "USB device selection", common::NativeCode{}); };
}

Dictionary applyRequest(const Value& iconState = encoded(PROPOSAL)) {
  return Dictionary{{"action", Value("apply")}, {"iconState", iconState}};
}

int countOf(const std::vector<std::string>& calls, const std::string& name) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Gives a word of its own for a normal return, so success cannot be mistaken for an error without
// text. The interruption tests rely on other exceptions passing through here.
std::string refusal(const std::function<void()>& call) {
  const auto error = testing::thrownError<BridgeError>(call);
  return error ? error->what() : "(accepted)";
}

TEST(ReadAction, ReturnsTheReadAsItCameWithTheIdentityAndTheTime) {
  SimulatedPhone phone;
  // The phone already shows the proposal. The read action accepts that, whereas the same state
  // makes an apply refuse.
  ScriptedReader reader{{shows(observation(phone, PROPOSAL))}};
  const Dictionary response = read_action(profileFor(phone), phone.udid, LIBRARIES, reader.function());

  // Collects the keys in iteration order, so the comparison fixes their order as well as their
  // names. The "icons" entry of the read is absent from the answer.
  std::vector<std::string> keys;
  for (const auto& entry : response) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "action", "metadata", "iconState", "metrics",
                                            "installedApps", "observedAtUTC"}));
  EXPECT_TRUE(common::typed_equal(*response.find("schemaVersion"), Value::integer(1)));
  EXPECT_EQ(*response.find("action"), Value("read"));
  const Value read = observation(phone, PROPOSAL);
  for (const char* key : {"iconState", "metrics", "installedApps"})
    EXPECT_EQ(*response.find(key), *read.asDictionary()->find(key));
  // The metadata is cut down to the four identity keys; the sample limit and the inventory notes
  // of the read are left out.
  EXPECT_EQ(*response.find("metadata"), Value(Dictionary{{"UniqueDeviceID", Value(phone.udid)},
                                                         {"ProductType", Value("iPhone15,2")},
                                                         {"ProductVersion", Value("27.0.1")},
                                                         {"BuildVersion", Value("24A100")}}));
  const std::string* observed = response.find("observedAtUTC")->asString();
  // Stops the test before the pointer is dereferenced below if the value is not a string.
  ASSERT_NE(observed, nullptr);
  // Accepts a time with or without six digits of fraction, but the offset has to be written as
  // +00:00.
  EXPECT_TRUE(std::regex_match(*observed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << *observed;
  EXPECT_EQ(reader.calls, 1);
  // The read action works through the reader alone and opens no session on the phone.
  EXPECT_TRUE(phone.calls.empty());
}

TEST(ReadAction, RefusalTable) {
  SimulatedPhone phone;
  // Dictionaries nest by value, so the inner metadata is copied out, changed and set back;
  // changing the copy alone would leave the model as it was.
  Dictionary wrongModel = *observation(phone).asDictionary();
  Dictionary metadata = *wrongModel.find("metadata")->asDictionary();
  metadata.set("ProductType", Value("iPhone9,9"));
  wrongModel.set("metadata", Value(metadata));

  struct Case {
    const char* name;
    std::string udid;
    std::function<Value()> answer;
    const char* message;
    // Tells an early refusal from a late one: 0 means the identifier was refused before any read,
    // 1 means that the read took place and its failure or its content was refused.
    int reads;
  };
  // A transport error and an unrelated runtime_error must end in the same sentence. The state with
  // com.example.z matches none of the profile's three states.
  const Case cases[] = {
      {"identifier of another phone", "00008110-000A1B2C3D4E5F61", shows(observation(phone)), UDID_MISMATCH_MESSAGE, 0},
      {"the read fails", phone.udid, fails(), READ_FAILED_MESSAGE, 1},
      {"the read fails with an error of its own", phone.udid, []() -> Value { throw std::runtime_error("broken"); },
       READ_FAILED_MESSAGE, 1},
      {"another model answers", phone.udid, shows(Value(wrongModel)), IDENTITY_CHANGED_MESSAGE, 1},
      {"a state outside the profile", phone.udid, shows(observation(phone, homeState({app("com.example.z")}))),
       "Fresh Home Screen state is outside the pinned profile.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReader reader{{c.answer}};
    EXPECT_EQ(refusal([&] { read_action(profileFor(phone), c.udid, LIBRARIES, reader.function()); }), c.message);
    EXPECT_EQ(reader.calls, c.reads);
  }
}

TEST(ReadAction, WithoutAReaderTheTransportModuleReads) {
  // The transport module's own read cannot open libraries that are not there.
  SimulatedPhone phone;
  const common::LibraryPaths missing = {{"imobiledevice", "/nonexistent/libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", "/nonexistent/libusbmuxd-2.0.so.6"},
                                        {"plist", "/nonexistent/libplist-2.0.so.3"}};
  // Leaves out the reader argument, so the default one runs and its failure to load comes back as
  // the usual read failure.
  EXPECT_EQ(refusal([&] { read_action(profileFor(phone), phone.udid, missing); }), READ_FAILED_MESSAGE);
}

TEST(ReadAction, AnInterruptedReadPassesUnchanged) {
  SimulatedPhone phone;
  // An interruption must not be turned into the read-failed sentence, unlike the other exceptions
  // in the table above.
  ScriptedReader reader{{[]() -> Value { throw common::Interruption(130); }}};
  EXPECT_THROW(read_action(profileFor(phone), phone.udid, LIBRARIES, reader.function()), common::Interruption);
}

// One apply against the simulated phone: the fresh reads from `reader`, the session on
// the phone.
struct ApplyRun {
  SimulatedPhone phone;
  ScriptedReader reader;
  // Filled in by apply_action through a reference, so it can still be examined after a refusal has
  // been thrown.
  Invocation invocation;
  // Assigned after apply_action returns, so it stays empty when the call throws.
  std::optional<Dictionary> response;

  // Sets up the accepted path: fresh and immediate reads both show the baseline. One entry in each
  // list is enough, because the last one serves the later reads too.
  ApplyRun() {
    phone.homeStates = {BASELINE};
    reader.answers = {shows(observation(phone))};
  }

  // A request, profile or identifier that is left out is replaced by one that fits the phone, so
  // each case changes just what it is about.
  std::string apply(const Dictionary& request = applyRequest(), std::optional<Dictionary> profile = std::nullopt,
                    std::optional<std::string> udid = std::nullopt) {
    ApplyActionOptions options;
    options.read_fn = reader.function();
    // Runs the real guarded session with the phone's factory beneath it, so its identity checks
    // and releases are part of what these tests cover.
    options.session_factory = [this](const std::string& id, const common::LibraryPaths& libraries,
                                     const Dictionary& expected, const SessionBlock& block) {
      detail::with_guarded_sb_session(id, libraries, expected, block, phone.factory());
    };
    const Dictionary used = profile ? *profile : profileFor(phone);
    return refusal(
        [&] { response = apply_action(used, request, udid ? *udid : phone.udid, LIBRARIES, invocation, options); });
  }
};

TEST(ApplyAction, WritesTheProfilesProposalOnceAfterTwoFreshAndTwoImmediateReads) {
  ApplyRun run;
  ASSERT_EQ(run.apply(), "(accepted)");
  // The record says that the setter was called and that it returned 0.
  EXPECT_EQ(run.invocation, (Invocation{true, 0}));
  ASSERT_TRUE(run.response);
  EXPECT_TRUE(common::typed_equal(Value(*run.response), Value(Dictionary{{"schemaVersion", Value::integer(1)},
                                                                         {"action", Value("apply")},
                                                                         {"writeInvoked", Value(true)},
                                                                         {"sendReturnCode", Value::integer(0)}})));
  // The two fresh reads go through the reader, while the two immediate ones below are made on the
  // phone inside the session.
  EXPECT_EQ(run.reader.calls, 2);
  EXPECT_EQ(countOf(run.phone.calls, "icon_state"), 2);
  ASSERT_EQ(run.phone.writtenStates.size(), 1u);
  // The typed comparison also tells the real 1.0 from an integer 1.
  EXPECT_TRUE(common::typed_equal(run.phone.writtenStates[0], PROPOSAL));
  // Identity at the session's opening, before the write and at its closing.
  EXPECT_EQ(countOf(run.phone.calls, "unique_device_id"), 3);
  EXPECT_EQ(countOf(run.phone.calls, "plist_free"), 1);
  EXPECT_TRUE(run.phone.openHandles().empty());
  EXPECT_TRUE(run.phone.misuse.empty());
}

TEST(ApplyAction, TheProfilesOwnProposalIsWrittenNotTheRequestsBytes) {
  // The same state in XML, with its keys in another order, still asks for the proposal.
  ApplyRun run;
  Dictionary reordered;
  const Array& pages = *PROPOSAL.asArray();
  Array page;
  for (const Value& entry : *pages[1].asArray()) {
    const Dictionary* record = entry.asDictionary();
    Dictionary reversed;
    if (record != nullptr)
      for (auto it = record->end(); it != record->begin();) {
        --it;
        reversed.set(it->first, it->second);
      }
    page.push_back(record ? Value(reversed) : entry);
  }
  const Value sameState(Array{pages[0], Value(page)});
  // Sent as XML although the other requests are binary, so acceptance has to rest on the decoded
  // state and not on matching bytes.
  ASSERT_EQ(run.apply(applyRequest(Value(plist::writeXml(sameState)))), "(accepted)");
  ASSERT_EQ(run.phone.writtenStates.size(), 1u);
  EXPECT_TRUE(common::typed_equal(run.phone.writtenStates[0], PROPOSAL));
}

TEST(ApplyAction, RefusalTable) {
  // Equal to the proposal as a number, 1 against 1.0, but of another type, which is enough for a
  // refusal.
  const Value integerInPlaceOfReal =
      homeState({app("com.example.a"),
                 Value(Dictionary{{"displayIdentifier", Value("com.example.b")}, {"iconScale", Value::integer(1)}})});
  // The last page has a single false entry and no app, which makes it blank.
  const Value blankProposal(
      Array{Value(Array{app("com.example.dock")}), Value(Array{app("com.example.a")}), Value(Array{Value(false)})});

  struct Case {
    const char* name;
    // Runs after the constructor of ApplyRun, so it overrides the accepted path in one respect.
    std::function<void(ApplyRun&)> script;
    std::function<std::string(ApplyRun&)> apply;
    std::string message;
    // Three outcomes have to be kept apart: the default record when the setter was not reached,
    // true without a code when it was called but its result is unknown, and true with 0 when it
    // returned and a later step failed.
    Invocation invocation;
    int freshReads;
    int setterCalls;
    // Set where plist_free itself fails, since the handle then cannot be given back.
    bool plistLeftOpen = false;
  };
  const auto standard = [](ApplyRun& run) { return run.apply(); };
  const auto none = [](ApplyRun&) {};
  const std::string SESSION_FAILED = SESSION_FAILED_MESSAGE;
  const std::string OUTSIDE = "Fresh Home Screen state is outside the pinned profile.";
  // The cases follow the order of the steps, and the counts show how far each got. Bad requests
  // stop at 0 fresh reads, bad fresh states at 1 or 2, and trouble inside the session comes after
  // 2. An identity change after the first check is noticed before the write; after the second, it
  // is noticed at the closing, when the record already reads true and 0. A setter that returns
  // false is not taken as code 0: its result counts as unknown.
  const Case cases[] = {
      {"identifier of another phone", none,
       [](ApplyRun& run) { return run.apply(applyRequest(), std::nullopt, "00008110-000A1B2C3D4E5F61"); },
       UDID_MISMATCH_MESSAGE, Invocation{}, 0, 0},
      {"requested state as text", none, [](ApplyRun& run) { return run.apply(applyRequest(Value("<plist/>"))); },
       APPLY_REQUEST_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"a read request", none,
       [](ApplyRun& run) {
         // The state is the right one, so the action name alone causes the refusal.
         return run.apply(Dictionary{{"action", Value("read")}, {"iconState", encoded(PROPOSAL)}});
       },
       APPLY_REQUEST_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"no requested state", none,
       [](ApplyRun& run) {
         return run.apply(Dictionary{{"action", Value("apply")}});
       },
       APPLY_REQUEST_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"an integer where the proposal has a real", none,
       [&](ApplyRun& run) { return run.apply(applyRequest(encoded(integerInPlaceOfReal))); },
       REQUESTED_STATE_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"requested bytes that are no property list", none,
       [](ApplyRun& run) {
         // These bytes have the right type, so the request passes its shape check and fails at
         // decoding, with a different sentence from the text case above.
         return run.apply(applyRequest(Value(plist::Data{'n', 'o'})));
       },
       REQUESTED_STATE_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"the baseline requested", none, [](ApplyRun& run) { return run.apply(applyRequest(encoded(BASELINE))); },
       REQUESTED_STATE_INVALID_MESSAGE, Invocation{}, 0, 0},
      {"a proposal with a blank page", none,
       [&](ApplyRun& run) {
         // Profile and request both carry the blank page, so they match each other and the refusal
         // must come from the blank-page check, still before any read.
         return run.apply(applyRequest(encoded(blankProposal)), profileFor(run.phone, blankProposal));
       },
       BLANK_HOME_PAGE_MESSAGE, Invocation{}, 0, 0},
      {"the phone already shows the proposal",
       [](ApplyRun& run) { run.reader.answers = {shows(observation(run.phone, PROPOSAL))}; }, standard, OUTSIDE,
       Invocation{}, 1, 0},
      {"the first fresh read fails", [](ApplyRun& run) { run.reader.answers = {fails()}; }, standard,
       FRESH_READ_FAILED_MESSAGE, Invocation{}, 1, 0},
      {"the second fresh read fails",
       [](ApplyRun& run) {
         // The first read is good and the second fails, which shows that one good fresh read is
         // not enough.
         run.reader.answers = {shows(observation(run.phone)), fails()};
       },
       standard, FRESH_READ_FAILED_MESSAGE, Invocation{}, 2, 0},
      {"the second fresh read shows the proposal",
       [](ApplyRun& run) {
         run.reader.answers = {shows(observation(run.phone)), shows(observation(run.phone, PROPOSAL))};
       },
       standard, OUTSIDE, Invocation{}, 2, 0},
      {"the second immediate read fails",
       [](ApplyRun& run) { run.phone.on("icon_state", 2).throwsTransport("icon-state read", -256); }, standard,
       IMMEDIATE_READS_FAILED_MESSAGE, Invocation{}, 2, 0},
      {"the second immediate read is no state",
       [](ApplyRun& run) {
         // The two entries answer the two immediate reads in turn: the first is the baseline, the
         // second has no pages.
         run.phone.homeStates = {BASELINE, Value(Array{})};
       },
       standard, IMMEDIATE_STATE_CHANGED_MESSAGE, Invocation{}, 2, 0},
      {"the first immediate read shows the proposal",
       [](ApplyRun& run) {
         // The second read is back at the baseline, yet the apply is refused: both immediate reads
         // have to show it.
         run.phone.homeStates = {PROPOSAL, BASELINE};
       },
       standard, IMMEDIATE_STATE_CHANGED_MESSAGE, Invocation{}, 2, 0},
      {"the phone changes identity before the write", [](ApplyRun& run) { run.phone.identityChangeAfter = 1; },
       standard, IDENTITY_CHANGED_MESSAGE, Invocation{}, 2, 0},
      {"the setter cannot be bound",
       [](ApplyRun& run) { run.phone.on("_bind", 2).throwsError(std::runtime_error("x")); }, standard,
       PROPOSAL_PREPARE_FAILED_MESSAGE, Invocation{}, 2, 0},
      {"the parser reports failure", [](ApplyRun& run) { run.phone.on("plist_from_bin").returns(int64_t{-1}); },
       standard, SESSION_FAILED, Invocation{}, 2, 0},
      {"the parser makes no plist", [](ApplyRun& run) { run.phone.on("plist_from_bin").leavesEmpty(); }, standard,
       PROPOSAL_NO_PLIST_MESSAGE, Invocation{}, 2, 0},
      {"the setter raises",
       [](ApplyRun& run) { run.phone.on("sbservices_set_icon_state").throwsError(std::runtime_error("x")); }, standard,
       SETTER_OUTCOME_UNKNOWN_MESSAGE, Invocation{true, std::nullopt}, 2, 1},
      {"the setter is interrupted",
       [](ApplyRun& run) { run.phone.on("sbservices_set_icon_state").throwsError(common::Interruption(130)); },
       standard, SETTER_OUTCOME_UNKNOWN_MESSAGE, Invocation{true, std::nullopt}, 2, 1},
      {"the setter returns a boolean", [](ApplyRun& run) { run.phone.on("sbservices_set_icon_state").returns(false); },
       standard, SETTER_RESULT_UNKNOWN_MESSAGE, Invocation{true, std::nullopt}, 2, 1},
      {"the plist cannot be freed after a failed parse",
       [](ApplyRun& run) {
         // Two failures at once: the cleanup sentence replaces the general session failure that a
         // failed parse gives by itself. The setter was not reached, so the record stays at its
         // default.
         run.phone.on("plist_from_bin").returns(int64_t{-1});
         run.phone.on("plist_free").throwsError(std::runtime_error("x"));
       },
       standard, PROPOSAL_CLEANUP_FAILED_MESSAGE, Invocation{}, 2, 0, true},
      {"the plist cannot be freed after the setter raised",
       [](ApplyRun& run) {
         // The cleanup failure changes the sentence but must not erase the record that the setter
         // was called.
         run.phone.on("sbservices_set_icon_state").throwsError(std::runtime_error("x"));
         run.phone.on("plist_free").throwsError(std::runtime_error("x"));
       },
       standard, SETTER_CLEANUP_UNCERTAIN_MESSAGE, Invocation{true, std::nullopt}, 2, 1, true},
      {"a release fails after the write", [](ApplyRun& run) { run.phone.on("free_sb").returns(int64_t{1}); }, standard,
       SESSION_CLEANUP_FAILED_MESSAGE, Invocation{true, 0}, 2, 1},
      {"the phone changes identity during the write", [](ApplyRun& run) { run.phone.identityChangeAfter = 2; },
       standard, IDENTITY_CHANGED_MESSAGE, Invocation{true, 0}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new phone, reader and record for each case, so scripted faults and call counts do not
    // carry over.
    ApplyRun run;
    c.script(run);
    EXPECT_EQ(c.apply(run), c.message);
    EXPECT_EQ(run.invocation, c.invocation);
    EXPECT_EQ(run.reader.calls, c.freshReads);
    // Counted on the phone's side, independently of the invocation record, so the two can be
    // checked against each other.
    EXPECT_EQ(countOf(run.phone.calls, "sbservices_set_icon_state"), c.setterCalls);
    // The session releases its handles whatever happened; only a plist whose free
    // failed stays behind.
    EXPECT_EQ(run.phone.openHandles(),
              c.plistLeftOpen ? std::vector<std::string>{"plist"} : std::vector<std::string>{});
  }
}

TEST(ApplyAction, ANonZeroSetterResultIsReturnedNotJudged) {
  ApplyRun run;
  // A code other than 0 is not an error for apply_action: it returns normally and reports the 5
  // both in the record and in the response.
  run.phone.on("sbservices_set_icon_state").returns(int64_t{5});
  ASSERT_EQ(run.apply(), "(accepted)");
  EXPECT_EQ(run.invocation, (Invocation{true, 5}));
  EXPECT_TRUE(common::typed_equal(*run.response->find("sendReturnCode"), Value::integer(5)));
}

TEST(ApplyAction, AnInterruptedFreshReadPassesUnchanged) {
  ApplyRun run;
  // Before the setter, an interruption passes through as itself. Once the setter has been called,
  // the table above expects the unknown-outcome sentence instead, because the write may have
  // happened.
  run.reader.answers = {[]() -> Value { throw common::Interruption(130); }};
  EXPECT_THROW(run.apply(), common::Interruption);
  // The default record confirms that no write was attempted.
  EXPECT_EQ(run.invocation, Invocation{});
}

}  // namespace
}  // namespace tessaloom::gridscribe
