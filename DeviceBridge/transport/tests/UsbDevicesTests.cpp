// The USB device listing and the inspection of one phone on the simulated phone: what
// usbmuxd's list becomes, the identity through lockdown, each failure with its stage and
// native code, and the release of every handle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/transport/transport_error.h"
#include "DeviceBridge/transport/usb_devices.h"
#include "TransportTestSupport.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport::tests {
namespace {

// Names are gathered in array order, so a reordering fails here as surely as a missing or extra
// library. Versions only have to be non-empty, so raising one leaves this test alone.
TEST(LibraryVersions, NameTheThreeLibrariesInOptionOrder) {
  Strings names;
  for (const auto& [name, version] : LIBRARY_VERSIONS) {
    names.emplace_back(name);
    EXPECT_FALSE(version.empty());
  }
  EXPECT_EQ(names, (Strings{"imobiledevice", "usbmuxd", "plist"}));
}

TEST(ListUsbDevices, KeepsWellFormedIdentifiersOnceInUsbmuxdOrder) {
  // The two accepted shapes: 8 hexadecimal digits, a hyphen and 16 more (25 characters), or 40
  // digits in mixed case. The malformed case stays one step away from them: a trailing newline,
  // the first character dropped, an underscore for the hyphen, a 41st digit.
  const std::string a = "00008110-000A1B2C3D4E5F60";
  const std::string b = "0123456789abcdef0123456789ABCDEF01234567";
  const struct {
    const char* name;
    Strings reported;
    Strings listed;
  } cases[] = {
      {"none", {}, {}},
      {"one", {a}, {a}},
      {"order kept", {b, a}, {b, a}},
      {"duplicates", {a, b, a, b}, {a, b}},
      {"malformed entries skipped",
       {"", "not-a-phone", a + "\n", a.substr(1), "00008110_000A1B2C3D4E5F60", b + "0", b},
       {b}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedPhone phone;
    phone.usbDevices = c.reported;
    EXPECT_EQ(list_usb_devices(LIBRARIES, phone.factory()), c.listed);
    // The exact call list shows that a listing makes one bridge and asks once, without opening a
    // device or lockdown handle, so there is no release to expect.
    EXPECT_EQ(phone.calls, (Strings{"_Native", "device_list"}));
  }
}

TEST(ListUsbDevices, AFailedListingIsADeviceSelectionFailureWithItsCode) {
  // Positive codes fail like negative ones, and so do false and an empty result. The code must
  // come through with its type: false stays a bool and does not become 0, and the empty result
  // leaves the default code.
  const struct {
    transport::NativeResult result;
    common::NativeCode code;
  } cases[] = {{int64_t{-3}, int64_t{-3}}, {int64_t{1}, int64_t{1}}, {false, false}, {std::monostate{}, {}}};
  for (const auto& c : cases) {
    SimulatedPhone phone;
    phone.on("device_list").returns(c.result);
    auto error = thrownError<TransportError>([&] { list_usb_devices(LIBRARIES, phone.factory()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), "USB device selection");
    EXPECT_EQ(error->native_code(), c.code);
  }
}

TEST(ListUsbDevices, RefusedLibraryPathsOpenNothing) {
  SimulatedPhone phone;
  common::LibraryPaths relative = LIBRARIES;
  // One relative path among absolute ones is enough to refuse the whole set. The empty call list
  // below shows that the check comes before the factory runs, since even "_Native" is not
  // recorded.
  relative[1].second = "lib/libusbmuxd-2.0.so.6";
  auto error = thrownError<TransportError>([&] { list_usb_devices(relative, phone.factory()); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "library paths");
  EXPECT_TRUE(phone.calls.empty());
}

// Takes the requested identifier apart from the phone, so a test can ask for one that the phone
// does not have.
plist::Dictionary inspect(SimulatedPhone& phone, const std::string& udid) {
  return inspect_usb_device(udid, LIBRARIES, phone.factory());
}

TEST(InspectUsbDevice, ReturnsTheFourIdentityFieldsAndReleasesEverything) {
  SimulatedPhone phone;
  EXPECT_EQ(inspect(phone, phone.udid), (plist::Dictionary{{"identifier", plist::Value(phone.udid)},
                                                           {"model", "iPhone15,2"},
                                                           {"osVersion", "27.0.1"},
                                                           {"osBuild", "24A100"}}));
  // The order is part of the contract: lockdown is released before the device it was opened on,
  // and the flush follows both releases.
  EXPECT_EQ(phone.calls, (Strings{"_Native", "new_device", "new_lockdown", "unique_device_id", "metadata",
                                  "free_lockdown", "free_device", "flush"}));
  EXPECT_TRUE(phone.openHandles().empty());
  EXPECT_TRUE(phone.misuse.empty()) << phone.misuse.front();
}

TEST(InspectUsbDevice, LockdownsIdentifierIsReturnedWhenItDiffersOnlyInCase) {
  SimulatedPhone phone;
  // With zero, the first identifier read already answers changedUdid. The result must carry
  // lockdown's spelling, not the one the caller passed in.
  phone.identityChangeAfter = 0;
  phone.changedUdid = "00008110-000a1b2c3d4e5f60";
  plist::Dictionary identity = inspect(phone, phone.udid);
  EXPECT_EQ(*identity.find("identifier"), plist::Value("00008110-000a1b2c3d4e5f60"));
}

TEST(InspectUsbDevice, EachFailureKeepsItsStageAndCodeAndReleasesWhatWasHeld) {
  // Listed in release order, because the releases are compared as a sequence.
  const Strings both = {"free_lockdown", "free_device"};
  // The returned script runs after this call has ended, so it holds its own copy of `change`.
  auto withMetadata = [](std::function<void(plist::Dictionary&)> change) {
    return [change](SimulatedPhone& p) { change(*p.metadata.asDictionary()); };
  };
  // The expected releases follow from how far the conversation got. A refused lockdown that still
  // filled its handle needs both releases, a throw from new_lockdown leaves only the device, and
  // faults after the connection need both again.
  const StageCase cases[] = {
      {"locked with a client left", [](SimulatedPhone& p) { p.on("new_lockdown").returns(int64_t{-17}); },
       "lockdown connection", int64_t{-17}, both},
      // The trust sentence is the pairing lookup's: the inspection keeps that stage.
      {"no pairing record",
       [](SimulatedPhone& p) { p.on("new_lockdown").throwsTransport("existing pairing lookup", -2); },
       "existing pairing lookup",
       int64_t{-2},
       {"free_device"}},
      {"identifier read fails",
       [](SimulatedPhone& p) { p.on("unique_device_id").throwsTransport("device identity", -4); }, "device identity",
       int64_t{-4}, both},
      {"another phone answers",
       [](SimulatedPhone& p) {
         // Only the last digit differs from the phone's own identifier, so the comparison has to
         // reach the end.
         p.identityChangeAfter = 0;
         p.changedUdid = "00008110-000A1B2C3D4E5F61";
       },
       "device identity", std::monostate{}, both},
      {"identifier with a suffix",
       [](SimulatedPhone& p) {
         // Every character of the requested identifier matches here and only the length differs; a
         // prefix comparison would accept this phone.
         p.identityChangeAfter = 0;
         p.changedUdid = p.udid + "0";
       },
       "device identity", std::monostate{}, both},
      {"no metadata", [](SimulatedPhone& p) { p.hasMetadata = false; }, "device identity", std::monostate{}, both},
      {"metadata not a dictionary", [](SimulatedPhone& p) { p.metadata = plist::Value("iPhone15,2"); },
       "device identity", std::monostate{}, both},
      {"model missing",
       [](SimulatedPhone& p) {
         // Only ProductType is left out, so the failure can come from the model alone.
         p.metadata = plist::Dictionary{{"ProductVersion", "27.0.1"}, {"BuildVersion", "24A100"}};
       },
       "device identity", std::monostate{}, both},
      {"version empty", withMetadata([](plist::Dictionary& m) { m.set("ProductVersion", ""); }), "device identity",
       std::monostate{}, both},
      {"build not text", withMetadata([](plist::Dictionary& m) { m.set("BuildVersion", plist::Value::integer(24)); }),
       "device identity", std::monostate{}, both},
  };
  // Asks for the phone's own identifier, so a mismatch arises only where a case scripts one.
  auto inspectPhone = [](SimulatedPhone& phone) { inspect(phone, phone.udid); };
  expectEachFailsAtItsStage(openingCases(), inspectPhone);
  expectEachFailsAtItsStage(cases, inspectPhone);
}

TEST(InspectUsbDevice, AFailedReleaseFailsAGoodInspectionAndStillReleasesTheOther) {
  SimulatedPhone phone;
  // The inspection itself succeeds and only this release reports a failure, so the identity is
  // given up for a "device release" error while free_device still runs.
  phone.on("free_lockdown").returns(int64_t{1});
  auto error = thrownError<TransportError>([&] { inspect(phone, phone.udid); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "device release");
  EXPECT_EQ(phone.releaseCalls(), (Strings{"free_lockdown", "free_device"}));
  EXPECT_TRUE(phone.openHandles().empty());
}

TEST(InspectUsbDevice, AnUnusableIdentifierOpensNothing) {
  // The explicit length of 26 keeps the embedded NUL in the string; without it the text would end
  // at "00008110". Both identifiers are refused under the device selection stage although no
  // library was opened.
  for (const std::string& udid : {std::string(), std::string("00008110\0-000A1B2C3D4E5F60", 26)}) {
    SimulatedPhone phone;
    auto error = thrownError<TransportError>([&] { inspect(phone, udid); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), "USB device selection");
    EXPECT_TRUE(phone.calls.empty());
  }
}

}  // namespace
}  // namespace tessaloom::transport::tests
