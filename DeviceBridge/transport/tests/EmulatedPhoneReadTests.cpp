// The full device read, the USB device listing and the inspection through the installed
// device libraries against the device emulator: the envelope, the lockdown conversation,
// and failures with their native codes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/checked.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/library_path_validation.h"
#include "DeviceBridge/transport/transport_error.h"
#include "DeviceBridge/transport/usb_devices.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace tessaloom::transport {
namespace {

using testing::thrownError;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::ScenarioBuilder;
using Strings = std::vector<std::string>;

// These tests run the real device libraries against an emulated phone instead of a simulated
// bridge. A scenario builder scripts the phone, an emulator process plays it on a socket, and the
// code under test reaches it through libusbmuxd. The tests then compare two views: what the call
// returned or threw, and what the emulator logged of the conversation. The scenario must be
// complete before the emulator starts, because it is built once at that point. The tests skip when
// the libraries are not installed.
const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                        {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

// An emulator playing `builder`'s phone, with libusbmuxd pointed at it.
class EmulatedPhone {
 public:
  // The scenario is built here, once, so changes made to `builder` afterwards do not reach the
  // running emulator. Tests must script every knob first and construct the phone last.
  explicit EmulatedPhone(const ScenarioBuilder& builder)
      : emulator_(EmulatorProcess::start(builder.build(), dir_.path())) {}
  // Keeps the payloads of the write entries in log order. The payload is dereferenced without a
  // check, so this relies on every entry that writesOf returns carrying one.
  std::vector<plist::Value> writes() {
    std::vector<plist::Value> written;
    for (const auto& entry : testing::device_emulator::writesOf(emulator_.log())) written.push_back(*entry.payload());
    return written;
  }
  // Flattens the lockdown part of the log into one string per request, so that a whole
  // conversation can be compared as a list. A request with a key becomes "GetValue ProductType",
  // one with a service name "StartService com.apple.springboardservices", and one with neither
  // stays bare, as "QueryType" does. Entries of other services are left out, which means the list
  // says nothing about how they interleave with lockdown.
  Strings lockdownRequests() {
    Strings requests;
    for (const auto& entry : emulator_.log()) {
      if (entry.service != "lockdown") continue;
      std::string request = entry.request;
      if (auto key = entry.text("key")) request += " " + *key;
      if (auto service = entry.text("serviceName")) request += " " + *service;
      requests.push_back(request);
    }
    return requests;
  }

 private:
  // The order of these three members matters. The emulator is started in the directory's path and
  // the address override asks the emulator for its socket, so each needs the one before it.
  // Destruction runs the other way: the override goes first, then the emulator, then the directory
  // they used.
  testing::TempDir dir_;
  EmulatorProcess emulator_;
  testing::device_emulator::UsbmuxdAddressOverride address_{emulator_.socketAddress()};
};

// One missing file is enough to return false, since the three libraries are loaded as a set.
bool librariesInstalled() {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) return false;
  }
  return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. Put it first in a test body, before an
// emulator is started.
#define REQUIRE_LIBRARIES() \
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed"

TEST(EmulatedPhoneRead, ReturnsTheEnvelopeAndClosesTheSession) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  EmulatedPhone phone(builder);
  // No icon limit is passed here, and the `icons` dictionary is expected to come back empty. The
  // next test passes a limit.
  plist::Dictionary envelope = read_customization(builder.udid(), LIBRARIES);

  // The keys are collected into a vector, so the comparison covers their order as well as their
  // presence. Adding, dropping or moving an envelope key fails here.
  Strings keys;
  for (const auto& [key, value] : envelope) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"schemaVersion", "iconState", "metrics", "metadata", "icons", "unavailableBundleIdentifiers",
                           "installedApps"}));
  // The icon state, the metrics and the installed apps travel as data that itself holds an encoded
  // plist, so each is decoded before it is compared. The metadata and the icons are plain nested
  // dictionaries and are compared directly.
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("iconState")->asData()), ScenarioBuilder::defaultIconState());
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("metrics")->asData()), ScenarioBuilder::defaultMetrics());
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("installedApps")->asData()),
            plist::Value(ScenarioBuilder::defaultInventory()));
  const plist::Dictionary& metadata = *envelope.find("metadata")->asDictionary();
  EXPECT_EQ(*metadata.find("UniqueDeviceID"), plist::Value(builder.udid()));
  EXPECT_EQ(*metadata.find("ProductVersion"), plist::Value("27.0.1"));
  // The inventory is fetched twice and the two answers are compared, which is why the installation
  // proxy is started twice in the conversation below. This flag records that they agreed; a
  // disagreement makes the whole read fail, as the "inventory changed" case shows.
  EXPECT_EQ(*metadata.find("installedInventoryRepeatEqual"), plist::Value(true));
  EXPECT_EQ(*envelope.find("icons"), plist::Value(plist::Dictionary{}));

  // No pairing, one session with the pair record's host identifier, ended when lockdown is
  // released; each service started on its own.
  // No pairing; the connection's handshake starts a session with the pair record's host
  // identifier, the trusted session replaces it, and releasing lockdown ends it. Each
  // service is started on its own.
  EXPECT_EQ(phone.lockdownRequests(),
            (Strings{"QueryType", "GetValue ProductVersion", "StartSession", "GetValue ProductType", "StopSession",
                     "StartSession", "GetValue UniqueDeviceID", "GetValue ProductType", "GetValue ProductVersion",
                     "GetValue BuildVersion", "StartService com.apple.springboardservices",
                     "StartService com.apple.springboardservices", "StartService com.apple.mobile.installation_proxy",
                     "StartService com.apple.mobile.installation_proxy", "GetValue UniqueDeviceID",
                     "GetValue ProductType", "GetValue ProductVersion", "GetValue BuildVersion", "StopSession"}));
}

TEST(EmulatedPhoneRead, SamplesIconsAndKeepsTheNegativeNumbersThePhoneSent) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  // Starting from the default metrics and setting two keys keeps the rest of the answer as the
  // phone normally gives it.
  plist::Dictionary metrics = *ScenarioBuilder::defaultMetrics().asDictionary();
  // A negative number and the largest signed 64-bit number test both ends of the integer handling.
  // Read as unsigned, -7 would turn into 18446744073709551609, and the comparison with the same
  // dictionary below would fail.
  metrics.set("homeScreenIconOffset", plist::Value::integer(-7));
  metrics.set("homeScreenIconLargest", plist::Value::integer(INT64_MAX));
  builder.metrics(plist::Value(metrics));
  // Four bytes are enough, because the icon is expected back byte for byte and is not decoded as
  // an image. Only this app gets an icon; the other two are expected among the unavailable
  // identifiers.
  builder.icon("com.example.notes", plist::Data{0x89, 'P', 'N', 'G'});
  EmulatedPhone phone(builder);
  // The third argument limits the icon sampling. With a limit of 2, the metadata is expected to
  // count 3 eligible icons and 2 selected ones.
  plist::Dictionary envelope = read_customization(builder.udid(), LIBRARIES, 2);

  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("metrics")->asData()), plist::Value(metrics));
  EXPECT_EQ(*envelope.find("icons"),
            plist::Value(plist::Dictionary{{"com.example.notes", plist::Value(plist::Data{0x89, 'P', 'N', 'G'})}}));
  EXPECT_EQ(*envelope.find("unavailableBundleIdentifiers"),
            plist::Value(plist::Array{"com.example.phone", "com.example.maps"}));
  const plist::Dictionary& metadata = *envelope.find("metadata")->asDictionary();
  EXPECT_EQ(*metadata.find("eligibleIconCount"), plist::Value::integer(3));
  EXPECT_EQ(*metadata.find("selectedIconCount"), plist::Value::integer(2));
}

// The operations a guarded write uses, in its order, through the installed libraries.
TEST(EmulatedPhoneRead, TheBoundParserAndSetterWriteOnceAndEveryHandleIsReleased) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  // This is the state the emulator is told to report once a write has happened. It is scripted,
  // not worked out from the write, and deliberately has another shape than the proposal sent
  // below: nested arrays with a full app record, where the proposal is a dictionary of bare
  // identifiers.
  plist::Value next(
      plist::Array{plist::Value(plist::Array{}),
                   plist::Value(plist::Array{plist::Value(ScenarioBuilder::appRecord("com.example.maps", "Maps"))})});
  builder.scriptedStateAfterWrite(next);
  EmulatedPhone phone(builder);
  // Validation turns the named list into the fixed set of three paths that make_native takes, so
  // it has to come first.
  detail::NativePaths paths = detail::validate_paths(LIBRARIES);
  std::unique_ptr<NativeBridge> native = detail::make_native(paths);

  // Each cell receives one handle through an out parameter of the calls below. The test owns what
  // they hold and releases every one explicitly at the end.
  detail::VoidCell device, lockdown, service, springboard, session;
  detail::IntCell ssl;
  // The host identifier comes from the pair record that already exists. It is looked up before any
  // lockdown connection, and the trusted session below cannot be started without it.
  std::string hostId = native->existing_host_id(builder.udid());
  EXPECT_EQ(hostId, builder.hostId());
  detail::checked(native->new_device(device, builder.udid(), IDEVICE_LOOKUP_USBMUX), "USB device selection");
  detail::checked(native->new_lockdown(device.value, lockdown, "TessaloomLayoutWrite"), "lockdown connection");
  // The model check runs on the connection's own session, before the trusted one is started. In
  // the full read's log it is the "GetValue ProductType" between the first StartSession and
  // StopSession.
  native->require_iphone(lockdown.value);
  detail::checked(native->start_session(lockdown.value, hostId, session, ssl), "existing trusted session");
  EXPECT_TRUE(session.held());
  EXPECT_EQ(native->unique_device_id(lockdown.value), builder.udid());
  // Starting the service fills `service` through lockdown, and the SpringBoard client is then made
  // from the device and that service. Neither step can move ahead of the one whose cell it reads.
  detail::checked(native->start_service(lockdown.value, SPRINGBOARD_SERVICE, service), "SpringBoard service start");
  detail::checked(native->new_sb(device.value, service.value, springboard), "SpringBoard connection");
  EXPECT_EQ(detail::decode_bounded_plist(native->icon_state(springboard.value)), ScenarioBuilder::defaultIconState());

  // Binding names the argument and result types explicitly, as the function is looked up by name
  // at run time and the C++ compiler cannot check the call. The arguments are the text, its length
  // and the cell for the parsed plist.
  detail::BoundFunction parse = native->bind(native->plist_library(), "plist_from_xml",
                                             {detail::CHAR, detail::U32, detail::OUT}, detail::NativeType::INT);
  detail::BoundFunction setter =
      native->bind(native->device_library(), "sbservices_set_icon_state",
                   {detail::NativeType::VOID, detail::NativeType::VOID}, detail::NativeType::INT);
  plist::Value modern(
      plist::Dictionary{{"buttonBar", plist::Value(plist::Array{})},
                        {"iconLists", plist::Value(plist::Array{plist::Value(plist::Array{"com.example.maps"})})}});
  // The bytes are copied into a string because the parser's first argument is bound as characters.
  // The length is passed separately, and `xml` must stay alive for the call.
  std::vector<uint8_t> xmlBytes = plist::writeXml(modern);
  std::string xml(xmlBytes.begin(), xmlBytes.end());
  detail::VoidCell parsed;
  // A result of 0 does not prove that the parse worked, so the cell is checked as well. Without
  // that check an empty handle could be passed to the setter.
  detail::checked(parse({xml, static_cast<uint32_t>(xml.size()), &parsed}), "proposal plist parsing");
  ASSERT_TRUE(parsed.held());
  EXPECT_EQ(setter({springboard.value, parsed.value}), NativeResult(int64_t{0}));
  // The parsed plist still belongs to the test after the setter returns, so it is freed here and
  // is not part of the release loop below.
  native->plist_free(parsed);
  // Reading again on the same SpringBoard connection returns the scripted state, which shows that
  // the emulator registered the write and that the connection survived it.
  EXPECT_EQ(detail::decode_bounded_plist(native->icon_state(springboard.value)), next);

  // Handles are released from the most dependent to the least: the SpringBoard client before the
  // service it was made from, then lockdown, then the device. The session cell goes last through
  // the plain `free`. Pairing each cell with its member function lets one loop check all five
  // results.
  for (auto [cell, release] :
       std::initializer_list<std::pair<detail::VoidCell*, NativeResult (NativeBridge::*)(detail::VoidCell&)>>{
           {&springboard, &NativeBridge::free_sb},
           {&service, &NativeBridge::free_service},
           {&lockdown, &NativeBridge::free_lockdown},
           {&device, &NativeBridge::free_device},
           {&session, &NativeBridge::free}}) {
    // Both a 0 and no value at all count as a successful release, so one check fits all the
    // release functions.
    EXPECT_TRUE(release_succeeded(((*native).*release)(*cell)));
  }
  native->flush();
  // StopSession as the last lockdown request shows that releasing the lockdown handle ended the
  // session; the test never asks for that itself.
  EXPECT_EQ(phone.lockdownRequests().back(), "StopSession");
  std::vector<plist::Value> writes = phone.writes();
  ASSERT_EQ(writes.size(), 1u);
  // A payload that is no dictionary and one without `iconState` both give null here, and the
  // assertion below stops the test before the pointer is used.
  const plist::Value* written = writes[0].asDictionary() ? writes[0].asDictionary()->find("iconState") : nullptr;
  ASSERT_TRUE(written);
  // The write must carry the proposal itself, not the state scripted for the read-back. The
  // comparison is typed, so a value that only looks alike under another type would not pass.
  EXPECT_TRUE(common::typed_equal(*written, modern));
}

TEST(EmulatedPhoneRead, KnobsGiveTheirStagesAndNativeCodesUnchanged) {
  REQUIRE_LIBRARIES();
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> script;
    std::string stage;
    // A number is the code the native library gave. The empty alternative marks failures that the
    // reader finds by itself when it compares answers, where no native call failed.
    common::NativeCode code;
  };
  // The occurrence decides the stage. The read sends StartSession twice, first in the connection's
  // handshake and then for the trusted session. Failing it from the first request, as with -17,
  // stops at "lockdown connection". Failing the second, as with -19 and occurrence 2, lets the
  // handshake through and stops at "existing trusted session".
  const Case cases[] = {
      {"no device", [](ScenarioBuilder& b) { b.deviceMissing(); }, "USB device selection", int64_t{-3}},
      {"passcode", [](ScenarioBuilder& b) { b.lockdownError("StartSession", -17); }, "lockdown connection",
       int64_t{-17}},
      {"trust pending", [](ScenarioBuilder& b) { b.lockdownError("StartSession", -19, 2); }, "existing trusted session",
       int64_t{-19}},
      {"inventory changed",
       [](ScenarioBuilder& b) {
         // The later inventory lacks its last app, so the second fetch of the read differs from
         // the first although both calls succeed.
         plist::Array later = ScenarioBuilder::defaultInventory();
         later.pop_back();
         b.laterInventory(later);
       },
       "inventory consistency", std::monostate{}},
      {"other phone by the end",
       [](ScenarioBuilder& b) {
         // Six GetValue requests come before the change: the version in the handshake, the model
         // in the iPhone check, then identifier, model, version and build. The next one asks for
         // the identifier again and gets this other one. If the read gains or loses a GetValue,
         // the count has to follow.
         plist::Dictionary changed{{"UniqueDeviceID", "00008110-000A1B2C3D4E5F99"}};
         b.identityChange(6, changed);  // the seventh GetValue is the identifier at the end
       },
       "device identity", std::monostate{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder builder;
    c.script(builder);
    // Each case gets its own emulator, started only after its script has run, so no fault or log
    // entry leaks into the next case.
    EmulatedPhone phone(builder);
    auto error = thrownError<TransportError>([&] { read_customization(builder.udid(), LIBRARIES); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), c.stage);
    EXPECT_EQ(error->native_code(), c.code);
  }
}

TEST(EmulatedPhoneRead, WithoutAPairingRecordNothingIsPaired) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  testing::device_emulator::Fault missing;
  missing.at = "usbmux.ReadPairRecord";
  missing.action = "missing";
  missing.occurrence = 0;
  builder.fault(missing);
  EmulatedPhone phone(builder);
  auto error = thrownError<TransportError>([&] { read_customization(builder.udid(), LIBRARIES); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "existing pairing lookup");
  ASSERT_TRUE(std::holds_alternative<int64_t>(error->native_code()));
  // Only the sign is checked, which is enough to show that a native failure code came through and
  // not a 0.
  EXPECT_LT(std::get<int64_t>(error->native_code()), 0);
  // The empty list also fixes the order of steps: the pair record is looked up before lockdown is
  // contacted at all.
  EXPECT_EQ(phone.lockdownRequests(), Strings{}) << "no lockdown conversation, and no pairing request";
}

TEST(EmulatedPhoneRead, ADroppedConnectionFailsAtItsStageWithTheLibrarysCode) {
  REQUIRE_LIBRARIES();
  // Each pair names the request at which the emulator drops the connection and the stage the error
  // must carry. The three points lie in different parts of the read, so a stage label attached to
  // the wrong call shows up.
  const std::pair<const char*, const char*> cases[] = {
      {"springboard.getIconState", "icon-state read"},
      {"springboard.getHomeScreenIconMetrics", "metrics response receive"},
      {"installation_proxy.Browse", "inventory Browse"},
  };
  for (const auto& [at, stage] : cases) {
    SCOPED_TRACE(at);
    ScenarioBuilder builder;
    builder.dropAt(at);
    EmulatedPhone phone(builder);
    auto error = thrownError<TransportError>([&] { read_customization(builder.udid(), LIBRARIES); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), stage);
    ASSERT_TRUE(std::holds_alternative<int64_t>(error->native_code()));
    EXPECT_LT(std::get<int64_t>(error->native_code()), 0);
  }
}

TEST(EmulatedPhoneUsbDevices, ListsAndInspectsTheConnectedPhone) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  EmulatedPhone phone(builder);
  // The listing needs no lockdown conversation. The log checked below covers this call and the
  // inspection together, yet it holds a single handshake.
  EXPECT_EQ(list_usb_devices(LIBRARIES), Strings{builder.udid()});
  EXPECT_EQ(
      inspect_usb_device(builder.udid(), LIBRARIES),
      (plist::Dictionary{
          {"identifier", builder.udid()}, {"model", "iPhone18,1"}, {"osVersion", "27.0.1"}, {"osBuild", "25A101"}}));
  // The connection's handshake alone, no pairing; releasing lockdown ends its session.
  EXPECT_EQ(phone.lockdownRequests(),
            (Strings{"QueryType", "GetValue ProductVersion", "StartSession", "GetValue UniqueDeviceID",
                     "GetValue ProductType", "GetValue ProductVersion", "GetValue BuildVersion", "StopSession"}));
}

TEST(EmulatedPhoneUsbDevices, FailuresKeepTheLibrarysStageAndCode) {
  REQUIRE_LIBRARIES();
  {
    ScenarioBuilder builder;
    builder.deviceMissing();
    EmulatedPhone phone(builder);
    // An empty list is a normal answer when usbmuxd runs but has no device. The block below is the
    // contrast: with no usbmuxd to ask, the same call throws.
    EXPECT_EQ(list_usb_devices(LIBRARIES), Strings{});
  }
  {
    // No usbmuxd to ask. (A usbmuxd that drops the listing request is not tried here: the
    // installed libusbmuxd then reports success with no list, and libimobiledevice reads
    // through it. The provisioning worker meets that as its child's crash.)
    testing::TempDir dir;
    // The directory is real but the socket in it is never created, so connecting fails whatever
    // runs on the host machine.
    testing::device_emulator::UsbmuxdAddressOverride nowhere("UNIX:" + (dir.path() / "absent.sock").string());
    auto error = thrownError<TransportError>([&] { list_usb_devices(LIBRARIES); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), "USB device selection");
    EXPECT_EQ(error->native_code(), common::NativeCode(int64_t{-3}));
  }
  // These cases go through the inspection, not the full read. The last one has no native code
  // because every call succeeds: the phone answers with an empty model, and the inspection itself
  // refuses that as an identity.
  const struct {
    const char* name;
    std::function<void(ScenarioBuilder&)> script;
    std::string stage;
    common::NativeCode code;
  } cases[] = {
      {"no device", [](ScenarioBuilder& b) { b.deviceMissing(); }, "USB device selection", int64_t{-3}},
      {"locked", [](ScenarioBuilder& b) { b.lockdownError("StartSession", -17); }, "lockdown connection", int64_t{-17}},
      // usbmuxd's own code for a record it does not hold.
      {"no pairing record", [](ScenarioBuilder& b) { b.noPairRecord(); }, "existing pairing lookup", int64_t{-2}},
      {"no model", [](ScenarioBuilder& b) { b.identityValue("ProductType", ""); }, "device identity", std::monostate{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder builder;
    c.script(builder);
    EmulatedPhone phone(builder);
    auto error = thrownError<TransportError>([&] { inspect_usb_device(builder.udid(), LIBRARIES); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), c.stage);
    EXPECT_EQ(error->native_code(), c.code);
  }
}

}  // namespace
}  // namespace tessaloom::transport
