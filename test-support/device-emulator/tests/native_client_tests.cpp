// The emulator driven by the real device libraries, called as the transport module calls
// them: what each protocol answers, the request log, and the code each fault knob gives.
#include <libimobiledevice/installation_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/property_list_service.h>
#include <libimobiledevice/sbservices.h>
#include <plist/plist.h>
#include <usbmuxd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::plist {
// Failed comparisons show the values as XML.
inline void PrintTo(const Value& value, std::ostream* out) {
  // GoogleTest finds this overload by argument-dependent lookup, which is why it has to stand in
  // the namespace of Value and not in that of the tests.
  std::vector<uint8_t> xml = writeXml(value);
  *out << std::string(xml.begin(), xml.end());
}
}  // namespace tessaloom::plist

namespace tessaloom::testing::device_emulator {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A libplist value as a platform value (through its XML form: fine for the fixtures here,
// which hold no fractional dates).
plist::Value toValue(plist_t node) {
  // The node stays the caller's: it is only read here, so whoever got it from a library still has
  // to free it.
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  // The text is copied by its length before the library's buffer is freed on the next line, so the
  // parsed value never refers to freed memory.
  std::string text(xml, length);
  free(xml);
  return plist::read(plist::bytesOf(text));
}

// The reverse of toValue. The caller owns the returned node and must release it with plist_free,
// also after handing it to a send or set call.
plist_t toNative(const plist::Value& value) {
  std::vector<uint8_t> xml = plist::writeXml(value);
  plist_t node = nullptr;
  // The node starts as null because the function's result is not checked here; the parser fills it
  // in when it accepts the XML.
  plist_from_xml(reinterpret_cast<const char*>(xml.data()), static_cast<uint32_t>(xml.size()), &node);
  return node;
}

// One deleter for every handle kind: the overload is picked by the pointer's type, so a new kind
// of handle needs only one more line here. unique_ptr does not call it for a null pointer, so a
// holder made after a failed open simply stays empty.
struct NativeDeleter {
  void operator()(idevice_private* d) const { idevice_free(d); }
  void operator()(lockdownd_client_private* c) const { lockdownd_client_free(c); }
  void operator()(lockdownd_service_descriptor* s) const { lockdownd_service_descriptor_free(s); }
  void operator()(sbservices_client_private* c) const { sbservices_client_free(c); }
  void operator()(instproxy_client_private* c) const { instproxy_client_free(c); }
  void operator()(property_list_service_client_private* c) const { property_list_service_client_free(c); }
};
// T is the library's private struct and not its handle type, because the handle types are already
// pointers: idevice_t is idevice_private*, so the holder is Native<idevice_private>.
template <typename T>
using Native = std::unique_ptr<T, NativeDeleter>;

// One emulated phone and the libraries pointed at it.
class EmulatedPhone : public ::testing::Test {
 public:
  // Every knob on builder_ must be set before this call, since the scenario is built here once and
  // later changes to the builder do not reach the running emulator.
  void start() {
    // The socket address is known only after the process has started, so the variable is set
    // second. It holds for the whole test process, which means the libraries talk to one emulator
    // at a time, the last one started.
    emulator_.emplace(EmulatorProcess::start(builder_.build(), dir_.path()));
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator_->socketAddress().c_str(), 1);
  }
  // This also clears the variable for tests that never call start() but set it themselves for
  // emulators of their own.
  void TearDown() override { ::unsetenv("USBMUXD_SOCKET_ADDRESS"); }

  // The lookup uses builder_'s identifier even when a test runs an emulator from another
  // ScenarioBuilder, so those tests rely on a new builder having the same identifier. The checks
  // here are EXPECT and not ASSERT because ASSERT can only be used in functions that return void.
  Native<idevice_private> device() {
    idevice_t d = nullptr;
    EXPECT_EQ(idevice_new_with_options(&d, builder_.udid().c_str(), IDEVICE_LOOKUP_USBMUX), IDEVICE_E_SUCCESS);
    return Native<idevice_private>(d);
  }
  // The device and a lockdown client with a session.
  std::pair<Native<idevice_private>, Native<lockdownd_client_private>> session() {
    // The pair holds the device first and the client second. Members are destroyed in reverse
    // order, so the client, whose release still sends StopSession, goes before the device it was
    // opened on.
    auto d = device();
    lockdownd_client_t client = nullptr;
    EXPECT_EQ(lockdownd_client_new_with_handshake(d.get(), &client, "emulator-test"), LOCKDOWN_E_SUCCESS);
    return {std::move(d), Native<lockdownd_client_private>(client)};
  }
  // Needs a client with a running session, as session() gives. The service descriptor is used only
  // to connect, so it is released on return while the SpringBoard client lives on.
  Native<sbservices_client_private> springboard(idevice_t d, lockdownd_client_t client) {
    lockdownd_service_descriptor_t raw = nullptr;
    EXPECT_EQ(lockdownd_start_service(client, SBSERVICES_SERVICE_NAME, &raw), LOCKDOWN_E_SUCCESS);
    Native<lockdownd_service_descriptor> service(raw);
    sbservices_client_t sb = nullptr;
    EXPECT_EQ(sbservices_client_new(d, service.get(), &sb), SBSERVICES_E_SUCCESS);
    return Native<sbservices_client_private>(sb);
  }
  // Reads on the caller's connection, so several calls in a row count as several reads for the
  // knobs that change the state after a number of them.
  plist::Value readIconState(sbservices_client_t sb) {
    plist_t state = nullptr;
    EXPECT_EQ(sbservices_get_icon_state(sb, &state, "2"), SBSERVICES_E_SUCCESS);
    // A failed read leaves the node null and gives a default Value, so the caller's comparison
    // fails with a readable message instead of the conversion meeting a null node.
    plist::Value value = state ? toValue(state) : plist::Value();
    if (state) plist_free(state);
    return value;
  }
  // Ends the emulator before reading its log, so nothing can be asked of the phone afterwards.
  // Clients whose StopSession should be in the log must be released before this call, which is why
  // several tests keep them in an inner block.
  std::vector<LogEntry> stoppedLog() {
    emulator_->stop();
    return emulator_->log();
  }

  // Members are destroyed from the last to the first, so the emulator goes before the directory it
  // was started in. Moving dir_ below emulator_ would turn that round.
  TempDir dir_;
  ScenarioBuilder builder_;
  std::optional<EmulatorProcess> emulator_;
};

// Covers both sides of selection: the scenario's identifier is in the list, and an identifier that
// is not in it cannot be opened.
TEST_F(EmulatedPhone, ListsTheScenarioDeviceByItsIdentifier) {
  start();
  usbmuxd_device_info_t* list = nullptr;
  // The call returns the number of devices. ASSERT is needed here, because the next line reads the
  // first entry.
  ASSERT_EQ(usbmuxd_get_device_list(&list), 1);
  EXPECT_EQ(std::string(list[0].udid), builder_.udid());
  usbmuxd_device_list_free(&list);
  idevice_t d = nullptr;
  EXPECT_EQ(idevice_new_with_options(&d, "00000000-NOT-THIS-PHONE", IDEVICE_LOOKUP_USBMUX), IDEVICE_E_NO_DEVICE);
}

TEST_F(EmulatedPhone, FurtherListedPhonesFollowItButRefuseConnections) {
  // The order given here is the order expected below, after the scenario's own phone.
  builder_.alsoListed({"00008150-000A1B2C3D4E0002", "00008150-000A1B2C3D4E0003"});
  start();
  usbmuxd_device_info_t* list = nullptr;
  ASSERT_EQ(usbmuxd_get_device_list(&list), 3);
  std::vector<std::string> listed;
  // The identifiers are copied into strings because the list that holds them is freed on the next
  // line.
  for (int i = 0; i < 3; ++i) listed.emplace_back(list[i].udid);
  usbmuxd_device_list_free(&list);
  EXPECT_THAT(listed, ElementsAre(builder_.udid(), "00008150-000A1B2C3D4E0002", "00008150-000A1B2C3D4E0003"));

  idevice_t raw = nullptr;
  // Selecting the second phone succeeds because it only needs the phone to be listed. The refusal
  // comes with the first real connection, which the handshake below makes.
  ASSERT_EQ(idevice_new_with_options(&raw, "00008150-000A1B2C3D4E0002", IDEVICE_LOOKUP_USBMUX), IDEVICE_E_SUCCESS);
  Native<idevice_private> other(raw);
  lockdownd_client_t client = nullptr;
  // Checks only that the handshake fails, not with which code.
  EXPECT_NE(lockdownd_client_new_with_handshake(other.get(), &client, "emulator-test"), LOCKDOWN_E_SUCCESS);
  if (client) lockdownd_client_free(client);
}

TEST_F(EmulatedPhone, LockdownAnswersIdentityAndOpensAndClosesASessionInTheLoggedOrder) {
  start();
  {
    // The block releases the client before the log is taken; that release is what sends the
    // StopSession at the end of the expected sequence.
    auto [d, client] = session();
    plist_t version = nullptr;
    ASSERT_EQ(lockdownd_get_value(client.get(), nullptr, "ProductVersion", &version), LOCKDOWN_E_SUCCESS);
    EXPECT_EQ(toValue(version), plist::Value("27.0.1"));
    plist_free(version);
    plist_t all = nullptr;
    // With neither a domain nor a key the phone answers a dictionary of all its values, of which
    // two are checked below.
    ASSERT_EQ(lockdownd_get_value(client.get(), nullptr, nullptr, &all), LOCKDOWN_E_SUCCESS);
    plist::Value whole = toValue(all);
    plist_free(all);
    EXPECT_EQ(*whole.asDictionary()->find("UniqueDeviceID"), plist::Value(builder_.udid()));
    EXPECT_EQ(*whole.asDictionary()->find("DeviceClass"), plist::Value("iPhone"));
    plist_t missing = nullptr;
    // A missing value leaves nothing to free, so there is no plist_free for this node.
    EXPECT_EQ(lockdownd_get_value(client.get(), nullptr, "NoSuchValue", &missing), LOCKDOWN_E_MISSING_VALUE);
  }
  // The session's TLS needs the pair record's certificates, so the library reads it again.
  auto log = stoppedLog();
  // ListDevices comes from device(). Connect up to the TLS handshake comes from
  // lockdownd_client_new_with_handshake, including a version read made in plain before the
  // session. The three GetValue requests after it are the test's own, and StopSession comes from
  // releasing the client.
  EXPECT_THAT(requestSequence(log),
              ElementsAre("usbmux.ListDevices", "usbmux.Connect", "lockdown.QueryType", "lockdown.GetValue",
                          "usbmux.ReadPairRecord", "usbmux.ReadBUID", "lockdown.StartSession", "usbmux.ReadPairRecord",
                          "tls.handshake", "lockdown.GetValue", "lockdown.GetValue", "lockdown.GetValue",
                          "lockdown.StopSession"));
  // The indexes count through the sequence above from zero: 3 is the handshake's own version read,
  // and 9, 10 and 11 are the test's three reads.
  EXPECT_EQ(log[3].text("key"), "ProductVersion");
  EXPECT_EQ(log[9].text("key"), "ProductVersion");
  // A request for all values carries no key, so the field is absent and not an empty text.
  EXPECT_EQ(log[10].text("key"), std::nullopt);
  EXPECT_EQ(log[11].outcome, "error");
  EXPECT_EQ(log[11].text("error"), "MissingValue");
}

// Each lockdown request with how it travelled, and the TLS lines with their outcome.
std::vector<std::string> lockdownChannels(const std::vector<LogEntry>& log) {
  // Lines of other services, such as usbmux, are left out, so a test can compare the whole result
  // without listing how the connection was made.
  std::vector<std::string> lines;
  for (const LogEntry& e : log) {
    // Gives for example "lockdown.GetValue tls". A line without a channel shows "?", which matches
    // no expected text and so makes the comparison fail visibly.
    if (e.service == "lockdown") lines.push_back(e.label() + " " + e.text("channel").value_or("?"));
    if (e.service == "tls") lines.push_back(e.label() + " " + e.outcome);
  }
  return lines;
}

// As on a phone, a session runs over TLS with the pair record's certificates from the
// answer to StartSession to the answer to StopSession; the connection is plain again
// after it and can start another. The library itself reports the session encrypted, and
// reads its answers through TLS. The pairing is the builder's, or one the emulator makes
// when the scenario has none. A plain client never learns the phone's version, so the
// library caps it at TLS 1.0, which this phone is told to accept.
TEST_F(EmulatedPhone, ASessionRunsOverTlsFromStartSessionToStopSession) {
  // Set on builder_ before the loop, so it is part of both scenarios built below.
  builder_.minimumTlsVersion("1.0");
  for (bool scenarioPairing : {true, false}) {
    SCOPED_TRACE(scenarioPairing ? "the builder's pairing" : "a pairing the emulator makes");
    // Kept in a named value because the loop below walks the dictionary inside it; a temporary
    // could be gone before the first entry is read.
    const plist::Value built = builder_.build();
    plist::Dictionary scenario;
    // The first pass copies every entry. The second leaves out "pairing" alone, so the two
    // scenarios differ in nothing else.
    for (const auto& [key, value] : *built.asDictionary())
      if (scenarioPairing || key != "pairing") scenario.set(key, value);
    TempDir dir;
    auto emulator = EmulatorProcess::start(plist::Value(std::move(scenario)), dir.path());
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
    {
      // This block ends before emulator.stop(), so the client and device are released while the
      // emulator still runs.
      auto d = device();
      lockdownd_client_t raw = nullptr;
      // This opens a client without the library's handshake. No QueryType, GetValue or
      // StartSession is sent on its behalf, so the lockdown lines in the log are just those of the
      // calls below.
      ASSERT_EQ(lockdownd_client_new(d.get(), &raw, "emulator-test"), LOCKDOWN_E_SUCCESS);
      Native<lockdownd_client_private> client(raw);
      // Both rounds use the same client, which shows that the connection is fit for a new session
      // once the first has stopped.
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        char* sessionId = nullptr;
        int encrypted = 0;
        // The builder's host identifier must be accepted in both passes, also in the second, whose
        // scenario no longer holds the builder's pairing.
        ASSERT_EQ(lockdownd_start_session(client.get(), builder_.hostId().c_str(), &sessionId, &encrypted),
                  LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(encrypted, 1);
        plist_t version = nullptr;
        ASSERT_EQ(lockdownd_get_value(client.get(), nullptr, "ProductVersion", &version), LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(toValue(version), plist::Value("27.0.1"));
        plist_free(version);
        // The session is stopped by hand, so the release of the client has no session left to stop
        // and adds no further StopSession to the log.
        EXPECT_EQ(lockdownd_stop_session(client.get(), sessionId), LOCKDOWN_E_SUCCESS);
        free(sessionId);
        // Asked after the session has ended: the log must show this request as plain, while the
        // StopSession just before it still went through TLS.
        char* type = nullptr;
        ASSERT_EQ(lockdownd_query_type(client.get(), &type), LOCKDOWN_E_SUCCESS);
        EXPECT_EQ(std::string(type), "com.apple.mobile.lockdown");
        free(type);
      }
    }
    emulator.stop();
    auto log = emulator.log();
    const std::vector<std::string> oneSession = {"lockdown.StartSession plain", "tls.handshake ok",
                                                 "lockdown.GetValue tls", "lockdown.StopSession tls",
                                                 "lockdown.QueryType plain"};
    // One copy of the five lines for each round, so ten lines in all, with nothing allowed between
    // or after them.
    std::vector<std::string> expected = oneSession;
    expected.insert(expected.end(), oneSession.begin(), oneSession.end());
    EXPECT_EQ(lockdownChannels(log), expected);
    for (const LogEntry& e : log) {
      if (e.label() == "tls.handshake") {
        // A prefix match, so "TLSv1" and "TLSv1.2" both pass: the test fixes that TLS was used,
        // not the exact version.
        EXPECT_THAT(e.text("protocol").value_or(""), ::testing::StartsWith("TLSv1"));
      }
    }
  }
}

// The library's own handshake learns the phone's version and negotiates TLS 1.2 or later;
// a client that skipped it offers only TLS 1.0, which a phone at its default refuses.
TEST_F(EmulatedPhone, TheLibrarysHandshakeNegotiatesTlsTheDefaultPhoneAccepts) {
  start();
  {
    // The client is released at the end of this block, so its handshake is the first in the log
    // and the plain client's is the second.
    auto [d, client] = session();
    ASSERT_TRUE(client);
  }
  {
    auto d = device();
    lockdownd_client_t raw = nullptr;
    ASSERT_EQ(lockdownd_client_new(d.get(), &raw, "emulator-test"), LOCKDOWN_E_SUCCESS);
    Native<lockdownd_client_private> client(raw);
    // The two output pointers are null because neither the session identifier nor the encrypted
    // flag is looked at. The failure is pinned down through the log below, not through a
    // particular code.
    EXPECT_NE(lockdownd_start_session(client.get(), builder_.hostId().c_str(), nullptr, nullptr), LOCKDOWN_E_SUCCESS);
  }
  const std::vector<std::string> handshakes = tlsHandshakes(stoppedLog());
  // The size is asserted first since both entries are read by index. An entry is the negotiated
  // version, or "failed" for a refused handshake.
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_THAT(handshakes[0], ::testing::AnyOf("TLSv1.2", "TLSv1.3"));
  EXPECT_EQ(handshakes[1], "failed");
}

// A plain client, so the phone accepts the TLS 1.0 it offers.
TEST_F(EmulatedPhone, StartSessionRequiresThePairRecordsHostIdentifier) {
  builder_.minimumTlsVersion("1.0");
  start();
  auto d = device();
  lockdownd_client_t raw = nullptr;
  ASSERT_EQ(lockdownd_client_new(d.get(), &raw, "emulator-test"), LOCKDOWN_E_SUCCESS);
  Native<lockdownd_client_private> client(raw);
  // The refusal must leave the connection open, since the next StartSession goes over the same
  // client and has to succeed.
  EXPECT_EQ(lockdownd_start_session(client.get(), "11111111-2222-3333-4444-555555555555", nullptr, nullptr),
            LOCKDOWN_E_INVALID_HOST_ID);
  EXPECT_EQ(lockdownd_start_session(client.get(), builder_.hostId().c_str(), nullptr, nullptr), LOCKDOWN_E_SUCCESS);
  EXPECT_EQ(lockdownd_goodbye(client.get()), LOCKDOWN_E_SUCCESS);
  auto log = stoppedLog();
  // Only lockdown requests are compared, so usbmux and TLS lines do not appear. No StopSession
  // follows, because the client is still held when the emulator is stopped.
  EXPECT_THAT(requestSequence(log, {"lockdown"}),
              ElementsAre("lockdown.StartSession", "lockdown.StartSession", "lockdown.Goodbye"));
  // Two lines carry this label; the search stops at the first, which is the refused one.
  auto firstSession =
      std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.label() == "lockdown.StartSession"; });
  // Without this check a log lacking the line would have the next one read through the end
  // iterator.
  ASSERT_NE(firstSession, log.end());
  EXPECT_EQ(firstSession->text("error"), "InvalidHostID");
}

// An array value; spelled out because a braced array holding one array copies it.
plist::Value list(std::initializer_list<plist::Value> entries) { return plist::Value(plist::Array(entries)); }

// A layout in the dictionary form, where apps are named by their bundle identifiers alone. The
// emulator answers it in the list form with full app records, and the test below spells out that
// answer.
plist::Value modernHomeState() {
  // The Dock keeps its app; the page gains a folder holding one app and a widget record.
  return plist::Dictionary{
      {"buttonBar", list({"com.example.phone"})},
      {"iconLists",
       list({list(
           {plist::Dictionary{
                {"listType", "folder"}, {"displayName", "Tools"}, {"iconLists", list({list({"com.example.maps"})})}},
            "com.example.notes",
            plist::Dictionary{{"iconType", "custom"}, {"containerBundleIdentifier", "com.example.notes"}}})})},
      {"listUniqueIdentifiers", list({"7D1E0C4B-1111-4222-8333-944455556666"})},
      {"listMetadata", plist::Dictionary{}}};
}

// Three reads with two writes between them on one SpringBoard connection: the default state, then
// a state written in list form, then one written in dictionary form.
TEST_F(EmulatedPhone, IconStateReadsWritesAndReadsBackWhatWasWritten) {
  // In the list form the first inner list is the Dock and each further one is a page. Here Maps is
  // in the Dock, and Phone and Notes share the only page.
  plist::Value listForm = list({list({ScenarioBuilder::appRecord("com.example.maps", "Maps")}),
                                list({ScenarioBuilder::appRecord("com.example.phone", "Phone"),
                                      ScenarioBuilder::appRecord("com.example.notes", "Notes")})});
  start();
  {
    auto [d, client] = session();
    auto sb = springboard(d.get(), client.get());
    EXPECT_EQ(readIconState(sb.get()), ScenarioBuilder::defaultIconState());

    plist_t written = toNative(listForm);
    ASSERT_EQ(sbservices_set_icon_state(sb.get(), written), SBSERVICES_E_SUCCESS);
    // Setting the state does not take the node over, so it is freed here whatever the phone made
    // of it.
    plist_free(written);
    EXPECT_EQ(readIconState(sb.get()), listForm);

    plist_t modern = toNative(modernHomeState());
    ASSERT_EQ(sbservices_set_icon_state(sb.get(), modern), SBSERVICES_E_SUCCESS);
    plist_free(modern);
    // What becomes of modernHomeState(): the button bar turns into the first list and the page
    // follows it. Identifiers become app records, also inside the folder. The folder's own fields
    // and the widget record come back as written, while the list identifiers and metadata do not
    // come back at all.
    plist::Value expected = list(
        {list({ScenarioBuilder::appRecord("com.example.phone", "Phone")}),
         list({plist::Dictionary{{"listType", "folder"},
                                 {"displayName", "Tools"},
                                 {"iconLists", list({list({ScenarioBuilder::appRecord("com.example.maps", "Maps")})})}},
               ScenarioBuilder::appRecord("com.example.notes", "Notes"),
               plist::Dictionary{{"iconType", "custom"}, {"containerBundleIdentifier", "com.example.notes"}}})});
    EXPECT_EQ(readIconState(sb.get()), expected);
  }
  auto log = stoppedLog();
  EXPECT_THAT(requestSequence(log, {"springboard"}),
              ElementsAre("springboard.getIconState", "springboard.setIconState", "springboard.getIconState",
                          "springboard.setIconState", "springboard.getIconState"));
  auto writes = writesOf(log);
  // Asserted because both writes are read by index below.
  ASSERT_EQ(writes.size(), 2u);
  // Copied into a local, as two checks look into the same dictionary. The payload is the whole
  // request, with the command next to the state.
  plist::Value firstWrite = *writes[0].payload();
  EXPECT_EQ(*firstWrite.asDictionary()->find("command"), plist::Value("setIconState"));
  EXPECT_EQ(*firstWrite.asDictionary()->find("iconState"), listForm);
  // The log keeps the state in the form it was sent, so this is the dictionary form although the
  // read above answered the list form.
  EXPECT_EQ(*writes[1].payload()->asDictionary()->find("iconState"), modernHomeState());
}

TEST_F(EmulatedPhone, TheStateAfterAWriteCanBeKeptOrScripted) {
  // Differs from the default state and from the state the loop writes, so a read that returns it
  // can only come from the script.
  plist::Value scripted = list({list({}), list({false})});
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> configure;
    plist::Value afterFirstWrite;
    // What a read answers after the same state has been written a second time.
    plist::Value afterSecondWrite;
  };
  // With "keep" both reads give the default state. With "scripted" the one scripted state serves
  // the first write, and the second write is read back as the empty list the loop sent.
  std::vector<Case> cases{
      {"keep", [](ScenarioBuilder& b) { b.keepStateOnWrite(); }, ScenarioBuilder::defaultIconState(),
       ScenarioBuilder::defaultIconState()},
      // Once the scripted states are used up, a write is read back as written.
      {"scripted", [&](ScenarioBuilder& b) { b.scriptedStateAfterWrite(scripted); }, scripted, list({list({})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A new builder for each case, so a knob set by one case cannot reach the next.
    ScenarioBuilder builder;
    c.configure(builder);
    auto emulator = EmulatorProcess::start(builder.build(), dir.path());
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
    // Declared after the emulator and so released before it: the client can still close its
    // session with a running phone.
    auto [d, client] = session();
    auto sb = springboard(d.get(), client.get());
    for (const plist::Value* expected : {&c.afterFirstWrite, &c.afterSecondWrite}) {
      // Both rounds write the same state, so any difference between the two reads comes from the
      // emulator's script.
      plist_t written = toNative(list({list({})}));
      ASSERT_EQ(sbservices_set_icon_state(sb.get(), written), SBSERVICES_E_SUCCESS);
      plist_free(written);
      EXPECT_EQ(readIconState(sb.get()), *expected);
    }
  }
}

// A phone slow to show a write: reads keep answering the state from before it for the
// scripted number of reads.
TEST_F(EmulatedPhone, AWriteShowsOnlyAfterTheScriptedNumberOfReads) {
  // The four states all differ from each other, so a wrong answer shows which state the emulator
  // gave in place of the expected one.
  const plist::Value old = ScenarioBuilder::defaultIconState();
  const plist::Value first = list({list({}), list({ScenarioBuilder::appRecord("com.example.maps", "Maps")})});
  const plist::Value second = list({list({}), list({false})});
  const plist::Value scripted = list({list({false}), list({})});
  // A write (`write` set) or a read that must answer `state`.
  struct Step {
    std::optional<plist::Value> write;
    plist::Value state;
  };
  // These two keep the step lists below readable. A write step leaves `state` unset, and the loop
  // does not look at it.
  auto write = [](const plist::Value& v) { return Step{v, {}}; };
  auto read = [](const plist::Value& v) { return Step{std::nullopt, v}; };
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> configure;
    std::vector<Step> steps;
  };
  // In the first case the two reads after the write give the old state and the third gives the new
  // one. In the third case one of the two old reads has been used when the second write comes; the
  // count starts again, so two more reads are old, and the first written state is never seen.
  std::vector<Case> cases{
      {"as written from the third read on",
       [](ScenarioBuilder& b) { b.writeVisibleAfterReads(2); },
       {write(first), read(old), read(old), read(first), read(first)}},
      {"a scripted state as well",
       [&](ScenarioBuilder& b) { b.writeVisibleAfterReads(1).scriptedStateAfterWrite(scripted); },
       {write(first), read(old), read(scripted), read(scripted)}},
      {"a second write before the first shows counts afresh",
       [](ScenarioBuilder& b) { b.writeVisibleAfterReads(2); },
       {write(first), read(old), write(second), read(old), read(old), read(second)}},
      {"with keep nothing ever shows",
       [](ScenarioBuilder& b) { b.writeVisibleAfterReads(1).keepStateOnWrite(); },
       {write(first), read(old), read(old), read(old)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScenarioBuilder builder;
    c.configure(builder);
    auto emulator = EmulatorProcess::start(builder.build(), dir.path());
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
    auto [d, client] = session();
    auto sb = springboard(d.get(), client.get());
    // All steps of a case run on one SpringBoard connection, in order, since the count of reads
    // depends on the steps before.
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      // The optional decides the kind of step: a value means write it, none means read and
      // compare.
      if (c.steps[i].write) {
        plist_t written = toNative(*c.steps[i].write);
        ASSERT_EQ(sbservices_set_icon_state(sb.get(), written), SBSERVICES_E_SUCCESS);
        plist_free(written);
      } else {
        EXPECT_EQ(readIconState(sb.get()), c.steps[i].state);
      }
    }
  }
}

TEST_F(EmulatedPhone, MetricsAnswerAPropertyListServiceClientAndIconsTheirPng) {
  // The data holds a zero byte followed by more bytes, so the comparison below also shows that the
  // icon travels by its size and is not cut like a C string.
  plist::Data png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2};
  builder_.icon("com.example.notes", png);
  start();
  auto [d, client] = session();
  lockdownd_service_descriptor_t raw = nullptr;
  ASSERT_EQ(lockdownd_start_service(client.get(), SBSERVICES_SERVICE_NAME, &raw), LOCKDOWN_E_SUCCESS);
  Native<lockdownd_service_descriptor> service(raw);
  // The metrics request is sent by hand through the property list service, the layer beneath the
  // SpringBoard client, over a connection opened for the same service.
  property_list_service_client_t plc = nullptr;
  ASSERT_EQ(property_list_service_client_new(d.get(), service.get(), &plc), PROPERTY_LIST_SERVICE_E_SUCCESS);
  // Takes ownership only so that the client is released at the end; the calls below go on using
  // the raw handle.
  Native<property_list_service_client_private> metricsClient(plc);
  plist_t request = toNative(plist::Dictionary{{"command", "getHomeScreenIconMetrics"}});
  ASSERT_EQ(property_list_service_send_binary_plist(plc, request), PROPERTY_LIST_SERVICE_E_SUCCESS);
  plist_free(request);
  plist_t metrics = nullptr;
  ASSERT_EQ(property_list_service_receive_plist(plc, &metrics), PROPERTY_LIST_SERVICE_E_SUCCESS);
  EXPECT_EQ(toValue(metrics), ScenarioBuilder::defaultMetrics());
  plist_free(metrics);

  // A second SpringBoard connection in the same lockdown session, opened while the metrics
  // connection is still held.
  auto sb = springboard(d.get(), client.get());
  char* data = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(sbservices_get_icon_pngdata(sb.get(), "com.example.notes", &data, &size), SBSERVICES_E_SUCCESS);
  EXPECT_EQ(plist::Data(data, data + size), png);
  free(data);
}

// The identifiers are the prefix with a running number: a count of 5 with "com.example.first"
// gives com.example.first0 to com.example.first4. The two inventories of a test use different
// prefixes, so their records cannot be mistaken for each other.
plist::Array inventoryOf(int count, const std::string& prefix) {
  plist::Array records;
  for (int i = 0; i < count; ++i)
    records.push_back(plist::Dictionary{{"CFBundleIdentifier", prefix + std::to_string(i)},
                                        {"CFBundleDisplayName", "App " + std::to_string(i)},
                                        {"ApplicationType", "User"}});
  return records;
}

// Each call starts the service anew and browses once on its own connection, so one call is one
// browse for the inventory knobs.
plist::Value browse(idevice_t d, lockdownd_client_t client) {
  lockdownd_service_descriptor_t raw = nullptr;
  EXPECT_EQ(lockdownd_start_service(client, INSTPROXY_SERVICE_NAME, &raw), LOCKDOWN_E_SUCCESS);
  Native<lockdownd_service_descriptor> service(raw);
  instproxy_client_t ip = nullptr;
  EXPECT_EQ(instproxy_client_new(d, service.get(), &ip), INSTPROXY_E_SUCCESS);
  Native<instproxy_client_private> proxy(ip);
  plist_t options = instproxy_client_options_new();
  // The option list is variadic and has to end with a null pointer; without it the call would read
  // on past its arguments.
  instproxy_client_options_add(options, "ApplicationType", "User", nullptr);
  plist_t result = nullptr;
  // The library gathers the partial answers into one array, so the caller cannot see how the
  // records were divided.
  EXPECT_EQ(instproxy_browse(ip, options, &result), INSTPROXY_E_SUCCESS);
  instproxy_client_options_free(options);
  plist::Value records = result ? toValue(result) : plist::Value();
  if (result) plist_free(result);
  return records;
}

TEST_F(EmulatedPhone, BrowseReturnsTheInventoryInChunksAndALaterBrowseCanDiffer) {
  builder_.inventory(inventoryOf(5, "com.example.first")).laterInventory(inventoryOf(4, "com.example.later"));
  // Five records do not divide evenly by two, so the first browse also covers a last chunk that is
  // not full.
  builder_.browseChunk(2);
  start();
  auto [d, client] = session();
  // Whole arrays are compared, so the order of the records counts as well as their content. The
  // later inventory takes over after one browse and then stays, as the third call shows.
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(5, "com.example.first")));
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(4, "com.example.later")));
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(4, "com.example.later")));
}

TEST_F(EmulatedPhone, LaterInventoryCanWaitForMoreBrowses) {
  // The second argument is the number of browses that still get the first inventory: two here, so
  // the third is the first to differ. Without it, as in the test above, the number is one.
  builder_.inventory(inventoryOf(5, "com.example.first")).laterInventory(inventoryOf(4, "com.example.later"), 2);
  start();
  auto [d, client] = session();
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(5, "com.example.first")));
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(5, "com.example.first")));
  EXPECT_EQ(browse(d.get(), client.get()), plist::Value(inventoryOf(4, "com.example.later")));
}

TEST_F(EmulatedPhone, IdentityChangesAfterTheScriptedNumberOfReads) {
  // The handshake's own ProductVersion read is the first.
  builder_.identityChange(2, plist::Dictionary{{"ProductVersion", "27.1"}});
  start();
  auto [d, client] = session();
  std::vector<plist::Value> versions;
  // With the limit at two, the handshake's read and the first of this loop give 27.0.1, and the
  // loop's second read, the third overall, gives 27.1. The change shows within one connection,
  // unlike a software update, which waits for the next one.
  for (int i = 0; i < 2; ++i) {
    plist_t version = nullptr;
    ASSERT_EQ(lockdownd_get_value(client.get(), nullptr, "ProductVersion", &version), LOCKDOWN_E_SUCCESS);
    versions.push_back(toValue(version));
    plist_free(version);
  }
  EXPECT_THAT(versions, ElementsAre(plist::Value("27.0.1"), plist::Value("27.1")));
}

// A software update between two inspections: each lockdown connection answers one
// software version throughout, the second the updated one.
TEST_F(EmulatedPhone, ASoftwareUpdateShowsFromTheNextLockdownConnectionOn) {
  // The 1 is the number of lockdown connections that still answer the old version, not a number of
  // reads.
  builder_.softwareUpdate(1, "27.1", "25B55");
  start();
  auto identityOf = [this] {
    // The session lasts for one call of this lambda, so each call is one new lockdown connection.
    auto [d, client] = session();
    std::vector<plist::Value> values;
    // The version is asked twice with the build in between, to show that it holds still within a
    // connection. The last two keys must be the same before and after the update.
    for (const char* key : {"ProductVersion", "BuildVersion", "ProductVersion", "UniqueDeviceID", "ProductType"}) {
      plist_t value = nullptr;
      EXPECT_EQ(lockdownd_get_value(client.get(), nullptr, key, &value), LOCKDOWN_E_SUCCESS);
      values.push_back(value ? toValue(value) : plist::Value());
      if (value) plist_free(value);
    }
    return values;
  };
  // The order of these two calls is the test: the first uses up the connection with the old
  // version, the second gets the new one.
  const std::vector<plist::Value> before = identityOf();
  const std::vector<plist::Value> after = identityOf();
  EXPECT_THAT(before, ElementsAre(plist::Value("27.0.1"), plist::Value("25A101"), plist::Value("27.0.1"),
                                  plist::Value(builder_.udid()), plist::Value("iPhone18,1")));
  EXPECT_THAT(after, ElementsAre(plist::Value("27.1"), plist::Value("25B55"), plist::Value("27.1"),
                                 plist::Value(builder_.udid()), plist::Value("iPhone18,1")));
}

// usbmux lists the phone under one spelling of its identifier and keys the pair record
// by it; lockdown answers another.
TEST_F(EmulatedPhone, LockdownCanSpellTheIdentifierOtherwiseThanUsbmux) {
  std::string lower = builder_.udid();
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // If the identifier had no upper-case letters the two spellings would be equal and the test
  // would prove nothing.
  ASSERT_NE(lower, builder_.udid());
  builder_.lockdownUniqueDeviceID(lower);
  start();
  usbmuxd_device_info_t* list = nullptr;
  ASSERT_EQ(usbmuxd_get_device_list(&list), 1);
  EXPECT_EQ(std::string(list[0].udid), builder_.udid());
  usbmuxd_device_list_free(&list);
  // That the handshake succeeds is part of the test: the pair record has to be found although
  // lockdown spells the identifier differently.
  auto [d, client] = session();
  char* udid = nullptr;
  ASSERT_EQ(lockdownd_get_device_udid(client.get(), &udid), LOCKDOWN_E_SUCCESS);
  EXPECT_EQ(std::string(udid), lower);
  free(udid);
}

TEST_F(EmulatedPhone, TheHomeStateChangesAfterTheScriptedNumberOfReads) {
  plist::Value changed = list({list({}), list({ScenarioBuilder::appRecord("com.example.maps", "Maps")})});
  // One read answers the default state and every read after it the changed one. No write is
  // involved, as if the layout had been altered on the phone itself.
  builder_.iconStateChange(1, changed);
  start();
  auto [d, client] = session();
  auto sb = springboard(d.get(), client.get());
  EXPECT_EQ(readIconState(sb.get()), ScenarioBuilder::defaultIconState());
  EXPECT_EQ(readIconState(sb.get()), changed);
  EXPECT_EQ(readIconState(sb.get()), changed);
}

// Each lockdown word answers StartSession; the handshake reports the code libimobiledevice
// gives that word.
TEST_F(EmulatedPhone, LockdownErrorKnobsGiveTheLibrarysCodes) {
  // Each code makes a round trip: the knob turns it into the word the phone answers, the library
  // turns the word back into a code, and both ends are compared with the number listed here.
  for (int code : {-17, -35, -18, -19, -20, -21, -29, -31}) {
    SCOPED_TRACE(code);
    TempDir dir;
    auto emulator = EmulatorProcess::start(ScenarioBuilder().lockdownError("StartSession", code).build(), dir.path());
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
    auto d = device();
    lockdownd_client_t client = nullptr;
    EXPECT_EQ(lockdownd_client_new_with_handshake(d.get(), &client, "emulator-test"), code);
    if (client) lockdownd_client_free(client);
    emulator.stop();
    auto log = emulator.log();
    // Nothing may follow the refused StartSession: the library sends no further lockdown request,
    // and no StopSession, as no session came about.
    EXPECT_EQ(requestSequence(log, {"lockdown"}).back(), "lockdown.StartSession");
    // Looks at the last line of the whole log and not only at lockdown's, so the refusal must be
    // the very last thing the emulator recorded.
    EXPECT_EQ(log.back().text("error"), lockdownErrorWord(code));
  }
}

TEST_F(EmulatedPhone, AMissingDeviceFailsSelectionWithNoDevice) {
  builder_.deviceMissing();
  start();
  idevice_t d = nullptr;
  EXPECT_EQ(idevice_new_with_options(&d, builder_.udid().c_str(), IDEVICE_LOOKUP_USBMUX), IDEVICE_E_NO_DEVICE);
  // The library decides from the device list alone; no connection is tried for a phone that is not
  // in it.
  EXPECT_THAT(requestSequence(stoppedLog()), ElementsAre("usbmux.ListDevices"));
}

// Faults past the session: each call fails with the library's code and the log shows
// where the emulator cut in.
TEST_F(EmulatedPhone, ServiceFaultKnobsFailTheCallTheyTarget) {
  struct Case {
    Fault fault;
    // A plain int, because the calls below return the error codes of four different libraries'
    // enums.
    int expected;
    // The fixture is passed in so that a call can use its springboard() helper; calls that need
    // only the device or the client ignore the rest.
    std::function<int(EmulatedPhone&, idevice_t, lockdownd_client_t)> call;
  };
  auto startSpringBoard = [](EmulatedPhone&, idevice_t, lockdownd_client_t client) {
    lockdownd_service_descriptor_t raw = nullptr;
    // The code is returned and not checked here, since StartService is the very request the fault
    // strikes.
    int code = lockdownd_start_service(client, SBSERVICES_SERVICE_NAME, &raw);
    lockdownd_service_descriptor_free(raw);
    return code;
  };
  auto connectSpringBoard = [](EmulatedPhone&, idevice_t d, lockdownd_client_t client) {
    sbservices_client_t sb = nullptr;
    // This opens the service from the device alone, through a lockdown client of the library's
    // own, so the session that the loop opened is not used.
    int code = sbservices_client_start_service(d, &sb, "emulator-test");
    (void)client;
    if (sb) sbservices_client_free(sb);
    return code;
  };
  auto readState = [](EmulatedPhone& self, idevice_t d, lockdownd_client_t client) {
    // The helper expects the service to start and connect, so this call suits only faults that
    // strike at the read or later.
    auto sb = self.springboard(d, client);
    plist_t state = nullptr;
    int code = sbservices_get_icon_state(sb.get(), &state, "2");
    if (state) plist_free(state);
    return code;
  };
  // A read that is answered, then a write on the same connection.
  auto writeAfterRead = [](EmulatedPhone& self, idevice_t d, lockdownd_client_t client) {
    auto sb = self.springboard(d, client);
    plist_t state = nullptr;
    EXPECT_EQ(sbservices_get_icon_state(sb.get(), &state, "2"), SBSERVICES_E_SUCCESS);
    // Sends back the state that was just read. With the "hangup" fault the read is still answered
    // and the connection is gone afterwards, so this write is the first call to notice.
    int code = sbservices_set_icon_state(sb.get(), state);
    if (state) plist_free(state);
    return code;
  };
  auto browseCode = [](EmulatedPhone&, idevice_t d, lockdownd_client_t) {
    instproxy_client_t ip = nullptr;
    int code = instproxy_client_start_service(d, &ip, "emulator-test");
    // When the service could not be started there is no client to free, and the caller gets that
    // code in place of a browse result.
    if (code != INSTPROXY_E_SUCCESS) return code;
    plist_t result = nullptr;
    code = instproxy_browse(ip, nullptr, &result);
    if (result) plist_free(result);
    instproxy_client_free(ip);
    return code;
  };
  // A SpringBoard request whose answer is awaited for 300 ms.
  auto within300ms = [](const char* command) {
    // The command is captured as a pointer, so it must outlive the returned function; the string
    // literals passed below do.
    return [command](EmulatedPhone&, idevice_t d, lockdownd_client_t client) {
      lockdownd_service_descriptor_t raw = nullptr;
      EXPECT_EQ(lockdownd_start_service(client, SBSERVICES_SERVICE_NAME, &raw), LOCKDOWN_E_SUCCESS);
      Native<lockdownd_service_descriptor> service(raw);
      property_list_service_client_t plc = nullptr;
      EXPECT_EQ(property_list_service_client_new(d, service.get(), &plc), PROPERTY_LIST_SERVICE_E_SUCCESS);
      Native<property_list_service_client_private> springBoardClient(plc);
      plist_t request = toNative(plist::Dictionary{{"command", command}, {"formatVersion", "2"}});
      EXPECT_EQ(property_list_service_send_binary_plist(plc, request), PROPERTY_LIST_SERVICE_E_SUCCESS);
      plist_free(request);
      plist_t answer = nullptr;
      // Under the "stall" fault no answer comes, and a receive without a time limit would hold the
      // test up. The limit turns the silence into a code that differs from the one for a dropped
      // connection.
      int code = property_list_service_receive_plist_with_timeout(plc, &answer, 300);
      if (answer) plist_free(answer);
      return code;
    };
  };
  auto metricsWithin300ms = within300ms("getHomeScreenIconMetrics");
  // The same action gives another code in each layer: a drop is an SSL error for lockdown but an
  // unknown error for the other services. The "refuse" case names its service because lockdown's
  // connection also goes through usbmux.Connect and must still succeed.
  std::vector<Case> cases{
      {{.at = "springboard.getHomeScreenIconMetrics", .action = "stall"},
       PROPERTY_LIST_SERVICE_E_RECEIVE_TIMEOUT,
       metricsWithin300ms},
      {{.at = "springboard.getHomeScreenIconMetrics", .action = "drop"},
       PROPERTY_LIST_SERVICE_E_UNKNOWN_ERROR,
       metricsWithin300ms},
      {{.at = "springboard.getIconState", .action = "stall"},
       PROPERTY_LIST_SERVICE_E_RECEIVE_TIMEOUT,
       within300ms("getIconState")},
      // The session runs over TLS, so the library meets the cut as a TLS read failing.
      {{.at = "lockdown.StartService", .action = "drop"}, LOCKDOWN_E_SSL_ERROR, startSpringBoard},
      {{.at = "lockdown.StartService", .action = "error", .error = "InvalidService"},
       LOCKDOWN_E_INVALID_SERVICE,
       startSpringBoard},
      {{.at = "usbmux.Connect", .action = "refuse", .service = SPRINGBOARD_SERVICE_NAME},
       SBSERVICES_E_CONN_FAILED,
       connectSpringBoard},
      {{.at = "springboard.getIconState", .action = "drop"}, SBSERVICES_E_UNKNOWN_ERROR, readState},
      {{.at = "springboard.getIconState", .action = "garbage"}, SBSERVICES_E_PLIST_ERROR, readState},
      {{.at = "springboard.getIconState", .action = "hangup"}, SBSERVICES_E_CONN_FAILED, writeAfterRead},
      {{.at = "installation_proxy.Browse", .action = "drop"}, INSTPROXY_E_UNKNOWN_ERROR, browseCode},
      {{.at = "installation_proxy.Browse", .action = "error", .error = "APIInternalError"},
       INSTPROXY_E_API_INTERNAL_ERROR,
       browseCode},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.fault.at + " " + c.fault.action);
    TempDir dir;
    auto emulator = EmulatorProcess::start(ScenarioBuilder().fault(c.fault).build(), dir.path());
    ::setenv("USBMUXD_SOCKET_ADDRESS", emulator.socketAddress().c_str(), 1);
    // The session has to come about before the fault strikes, so a fault that broke the handshake
    // would fail here and not in the call under test.
    auto [d, client] = session();
    EXPECT_EQ(c.call(*this, d.get(), client.get()), c.expected);
    emulator.stop();
    bool logged = false;
    // Label and outcome must match on the same line, as other lines can carry the same label with
    // a normal outcome. One such line is enough.
    for (const LogEntry& e : emulator.log()) logged |= e.label() == c.fault.at && e.outcome == c.fault.action;
    EXPECT_TRUE(logged);
  }
}

// What a usbmuxd event subscriber heard, as "add <udid>" and "remove <udid>".
class HeardEvents {
 public:
  // Static because the C library takes a plain function pointer; the object comes back through the
  // pointer given when subscribing. It is called on the library's own thread, which is why the
  // list is locked.
  static void record(const usbmuxd_event_t* event, void* self) {
    auto* heard = static_cast<HeardEvents*>(self);
    std::lock_guard lock(heard->mutex_);
    // Everything that is not an add is recorded as a removal.
    heard->events_.push_back(std::string(event->event == UE_DEVICE_ADD ? "add " : "remove ") + event->device.udid);
    heard->changed_.notify_all();
  }
  // False when fewer than `count` events came within a minute.
  bool waitFor(size_t count) {
    // Counts all events since the start, not those after the call, so events that came earlier are
    // included and the wait may return at once. The condition is tested under the lock, so an
    // event arriving in between is not missed.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return events_.size() >= count; });
  }
  std::vector<std::string> events() {
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Guards events_; the condition variable is notified after every addition to it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A subscriber hears every listed phone at once on its one Listen connection, and the
// phone's going when it is unplugged mid-session: the open session is cut, and the phone
// is listed and found no more.
TEST_F(EmulatedPhone, ListenersHearTheAttachedPhonesAndAnUnpluggedOneGo) {
  const std::string other = "00008150-000A1B2C3D4E0002";
  builder_.alsoListed({other});
  // The first QueryType is the handshake's in session(), the second the one sent by hand below,
  // and that second request is what unplugs the phone.
  builder_.detachAt("lockdown.QueryType", 2);  // the second lockdown client's first request
  start();
  HeardEvents heard;
  usbmuxd_subscription_context_t subscription = nullptr;
  ASSERT_EQ(usbmuxd_events_subscribe(&subscription, &HeardEvents::record, &heard), 0);
  // Both phones must have been reported before one is unplugged, or the order compared below would
  // depend on timing.
  EXPECT_TRUE(heard.waitFor(2));
  {
    auto [d, client] = session();
    lockdownd_client_t raw = nullptr;
    ASSERT_EQ(lockdownd_client_new(d.get(), &raw, "emulator-test"), LOCKDOWN_E_SUCCESS);
    Native<lockdownd_client_private> second(raw);
    char* type = nullptr;
    EXPECT_NE(lockdownd_query_type(second.get(), &type), LOCKDOWN_E_SUCCESS);
    free(type);
    plist_t version = nullptr;
    // This client's session was working before the other client's request unplugged the phone, so
    // its failure shows that connections already open are cut too.
    EXPECT_NE(lockdownd_get_value(client.get(), nullptr, "ProductVersion", &version), LOCKDOWN_E_SUCCESS);
    if (version) plist_free(version);
  }
  // Three in all: the two adds from before and the removal. The wait is needed because the removal
  // arrives on the library's thread, apart from the failed calls above.
  EXPECT_TRUE(heard.waitFor(3));
  // Leaving, the library reports every phone it still knew as removed.
  const std::vector<std::string> events = heard.events();
  usbmuxd_events_unsubscribe(subscription);
  EXPECT_THAT(events, ElementsAre("add " + builder_.udid(), "add " + other, "remove " + builder_.udid()));

  usbmuxd_device_info_t* list = nullptr;
  // Only the further listed phone is left, and looking the unplugged one up gives the same code as
  // a phone that was never there.
  ASSERT_EQ(usbmuxd_get_device_list(&list), 1);
  EXPECT_EQ(std::string(list[0].udid), other);
  usbmuxd_device_list_free(&list);
  idevice_t gone = nullptr;
  EXPECT_EQ(idevice_new_with_options(&gone, builder_.udid().c_str(), IDEVICE_LOOKUP_USBMUX), IDEVICE_E_NO_DEVICE);
  auto log = stoppedLog();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogEntry& e) { return e.label() == "usbmux.Listen"; }), 1)
      << "a subscriber that was answered listens on";
  // The request that triggered the unplugging is logged itself, with "detach" as its outcome.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogEntry& e) {
    return e.label() == "lockdown.QueryType" && e.outcome == "detach";
  }));
}

// Without a pair record the library would pair; the phone holds no public key to pair
// with, so the handshake stops before any pairing request.
TEST_F(EmulatedPhone, AMissingPairRecordFailsTheHandshakeWithoutPairing) {
  builder_.fault({.at = "usbmux.ReadPairRecord", .action = "missing"});
  start();
  auto d = device();
  lockdownd_client_t client = nullptr;
  // The code is that of the public key the phone does not have, not one that speaks of pairing.
  EXPECT_EQ(lockdownd_client_new_with_handshake(d.get(), &client, "emulator-test"), LOCKDOWN_E_MISSING_VALUE);
  if (client) lockdownd_client_free(client);
  // The first GetValue is the version read that also appears in a successful handshake; the second
  // is the failed request for the public key. Neither a pairing request nor StartSession may
  // follow.
  EXPECT_THAT(requestSequence(stoppedLog(), {"lockdown"}),
              ElementsAre("lockdown.QueryType", "lockdown.GetValue", "lockdown.GetValue"));
}

}  // namespace
}  // namespace tessaloom::testing::device_emulator
