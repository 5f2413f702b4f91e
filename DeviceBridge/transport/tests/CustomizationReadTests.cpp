// The full device read on the simulated phone: the envelope, each stage's failure with its
// native code, the consistency checks, and the release of every handle in a fixed order.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/transport_error.h"
#include "TransportTestSupport.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport::tests {
namespace {

// The order is part of the contract: each handle goes before the one it was opened from,
// SpringBoard client first and device last, and then the memory of the session identifier.
const Strings ALL_RELEASES = {"free_sb", "free_service", "free_lockdown", "free_device", "free"};

// By default no icon is fetched and the inventory is read. The phone's own factory is passed in,
// so the read runs on the simulated backend and its calls can be inspected afterwards.
plist::Dictionary readPhone(SimulatedPhone& phone, int64_t iconLimit = 0, bool inventory = true) {
  return read_customization(phone.udid, LIBRARIES, iconLimit, inventory, phone.factory());
}

// The Home state, the metrics and the inventory travel inside the envelope as serialised property
// lists, so they are decoded before being compared. The key must exist and hold data, as neither
// is checked here.
plist::Value decoded(const plist::Dictionary& envelope, const char* key) {
  return detail::decode_bounded_plist(*envelope.find(key)->asData());
}

// The reference points into `envelope`, which therefore has to be a named variable that outlives
// its use.
const plist::Dictionary& metadataOf(const plist::Dictionary& envelope) {
  return *envelope.find("metadata")->asDictionary();
}

TEST(ReadCustomization, ReturnsTheEnvelopeOfASoundPhone) {
  SimulatedPhone phone;
  plist::Dictionary envelope = readPhone(phone);

  // Collecting the keys into a list makes their order count as well as their presence.
  Strings keys;
  for (const auto& [key, value] : envelope) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"schemaVersion", "iconState", "metrics", "metadata", "icons", "unavailableBundleIdentifiers",
                           "installedApps"}));
  EXPECT_EQ(*envelope.find("schemaVersion"), plist::Value::integer(1));
  EXPECT_EQ(decoded(envelope, "iconState"), phone.homeStates[0]);
  EXPECT_EQ(decoded(envelope, "metrics"), phone.metrics);
  EXPECT_EQ(decoded(envelope, "installedApps"), phone.inventories[0]);
  EXPECT_EQ(*envelope.find("icons"), plist::Value(plist::Dictionary{}));
  // An icon limit of 0 fetches nothing, yet the five eligible apps are still listed, in Home
  // order: an app counts as unavailable whenever the envelope has no icon for it, asked for or
  // not.
  EXPECT_EQ(*envelope.find("unavailableBundleIdentifiers"),
            plist::Value(plist::Array{"com.example.mail", "com.example.phone", "com.example.notes", "com.example.maps",
                                      "com.example.clock"}));
  EXPECT_EQ(metadataOf(envelope), (plist::Dictionary{{"UniqueDeviceID", plist::Value(phone.udid)},
                                                     {"ProductType", "iPhone15,2"},
                                                     {"ProductVersion", "27.0.1"},
                                                     {"BuildVersion", "24A100"},
                                                     {"iconSampleLimit", plist::Value::integer(0)},
                                                     {"eligibleIconCount", plist::Value::integer(5)},
                                                     {"selectedIconCount", plist::Value::integer(0)},
                                                     {"installedInventorySource", "installation-proxy-browse"},
                                                     {"installedInventoryRepeatEqual", true}}));

  // The inventory and the Home state are each read twice, so that a change during the read shows
  // up as a difference between the two results. The evidence `installedInventoryRepeatEqual` rests
  // on the second Browse.
  EXPECT_EQ(phone.callCounts["browse_installed_apps"], 2);
  EXPECT_EQ(phone.callCounts["icon_state"], 2);
  EXPECT_EQ(phone.callCounts["icon_png"], 0);
  EXPECT_EQ(phone.releaseCalls(), ALL_RELEASES);
  // The flush comes after the last release, so output the libraries buffer while releasing is
  // flushed too.
  EXPECT_EQ(phone.calls.back(), "flush");
  EXPECT_TRUE(phone.openHandles().empty());
  EXPECT_TRUE(phone.misuse.empty()) << phone.misuse.front();
  ASSERT_EQ(phone.createdWith.size(), 1u);
  EXPECT_EQ(phone.createdWith[0].plist, "/opt/device/libplist-2.0.so.3");
}

// With a limit of 3 the phone is asked for the icons of mail, phone and calc. The test shows that
// a missing icon uses up its place in the sample and is no failure.
TEST(ReadCustomization, SamplesIconsUpToTheLimitInHomeOrder) {
  SimulatedPhone phone;
  phone.icons.erase("com.example.phone");  // the phone has no icon for it
  // A folder's child counts where its folder stands, and an app already seen counts once.
  plist::Value folder(plist::Dictionary{
      {"listType", "folder"},
      {"displayName", "Tools"},
      {"iconLists",
       plist::Value(plist::Array{plist::Value(plist::Array{
           plist::Value(plist::Dictionary{{"displayIdentifier", "com.example.calc"}}),
           plist::Value(plist::Dictionary{{"displayIdentifier", "com.example.mail"}}),
           plist::Value(plist::Dictionary{{"displayIdentifier", "com.example.widget"}, {"iconType", "custom"}}),
           // identifiers the envelope's readers refuse are neither sampled nor listed
           plist::Value(plist::Dictionary{{"displayIdentifier", "webclip-3F2A"}}),
           plist::Value(plist::Dictionary{{"displayIdentifier", "com.example.under_score"}}),
           plist::Value(plist::Dictionary{{"displayIdentifier", "com..example"}})})})}});
  // The state is altered before the read begins, so both Home reads see the folder and the layout
  // check finds no change.
  phone.homeStates[0].asArray()->at(1).asArray()->insert(phone.homeStates[0].asArray()->at(1).asArray()->begin(),
                                                         folder);
  // These three bytes are no PNG and still arrive unchanged: the read passes on what the phone
  // gave.
  phone.icons["com.example.calc"] = {1, 2, 3};

  plist::Dictionary envelope = readPhone(phone, 3);
  EXPECT_EQ(*envelope.find("icons"),
            plist::Value(plist::Dictionary{{"com.example.mail", plist::Value(phone.icons["com.example.mail"])},
                                           {"com.example.calc", plist::Value(plist::Data{1, 2, 3})}}));
  EXPECT_EQ(
      *envelope.find("unavailableBundleIdentifiers"),
      plist::Value(plist::Array{"com.example.phone", "com.example.notes", "com.example.maps", "com.example.clock"}));
  // Six is the five apps of the sound phone plus calc. The second mail, the custom widget and the
  // three refused identifiers add nothing.
  EXPECT_EQ(*metadataOf(envelope).find("eligibleIconCount"), plist::Value::integer(6));
  // Three were selected although only two icons came back, since the count is of apps asked for.
  EXPECT_EQ(*metadataOf(envelope).find("selectedIconCount"), plist::Value::integer(3));
  EXPECT_EQ(*metadataOf(envelope).find("iconSampleLimit"), plist::Value::integer(3));
  EXPECT_EQ(phone.callCounts["icon_png"], 3);
}

TEST(ReadCustomization, WithoutInventoryNothingIsBrowsedAndTheEvidenceSaysSo) {
  SimulatedPhone phone;
  plist::Dictionary envelope = readPhone(phone, 0, false);
  EXPECT_EQ(phone.callCounts["browse_installed_apps"], 0);
  // The key stays, holding an empty array, so the envelope has the same shape with or without an
  // inventory.
  EXPECT_EQ(decoded(envelope, "installedApps"), plist::Value(plist::Array{}));
  EXPECT_EQ(*metadataOf(envelope).find("installedInventorySource"), plist::Value("not-read"));
  // Without two Browses there is nothing to compare, so equality is not claimed.
  EXPECT_EQ(*metadataOf(envelope).find("installedInventoryRepeatEqual"), plist::Value(false));
}

// Each row plants one fault and gives the stage, the native code and the releases expected after
// it. The further the read got, the longer the release list: a failed pairing lookup holds nothing
// yet, while a failed icon-state read has to give back all five.
TEST(ReadCustomization, EachStageFailsWithItsStageAndNativeCodeAndReleasesWhatWasHeld) {
  // A refused `start_session` leaves its cell empty, so there is no session identifier to free.
  const Strings afterLockdown = {"free_lockdown", "free_device"};
  const Strings afterSession = {"free_lockdown", "free_device", "free"};
  // What decides a release is whether the cell was filled, not whether the call succeeded:
  // `start_service` returning -35 with a descriptor filled in still needs `free_service`, and with
  // an empty cell does not.
  const Strings afterService = {"free_service", "free_lockdown", "free_device", "free"};
  // Success takes both an accepted result and a filled cell. A `false` from `new_device` is
  // refused although it resembles 0, and is reported as `false`; an empty handle after success
  // fails with no native code, there being no error code to report.
  const StageCase cases[] = {
      {"pairing lookup",
       [](SimulatedPhone& p) { p.on("existing_host_id").throwsTransport("existing pairing lookup", -8); },
       "existing pairing lookup",
       int64_t{-8},
       {}},
      {"device result not an integer",
       [](SimulatedPhone& p) { p.on("new_device").returns(false); },
       "USB device selection",
       false,
       {"free_device"}},
      {"trust pending", [](SimulatedPhone& p) { p.on("start_session").returns(int64_t{-19}).leavesEmpty(); },
       "existing trusted session", int64_t{-19}, afterLockdown},
      {"wrong host identifier", [](SimulatedPhone& p) { p.pairRecordHostId = "stale"; }, "existing trusted session",
       int64_t{-21}, afterLockdown},
      {"service refused", [](SimulatedPhone& p) { p.on("start_service").returns(int64_t{-35}).leavesEmpty(); },
       "SpringBoard service start", int64_t{-35}, afterSession},
      {"service filled then refused", [](SimulatedPhone& p) { p.on("start_service").returns(int64_t{-35}); },
       "SpringBoard service start", int64_t{-35}, afterService},
      {"service without descriptor", [](SimulatedPhone& p) { p.on("start_service").leavesEmpty(); },
       "SpringBoard service start", std::monostate{}, afterSession},
      {"springboard refused", [](SimulatedPhone& p) { p.on("new_sb").returns(int64_t{-1}).leavesEmpty(); },
       "SpringBoard connection", int64_t{-1}, afterService},
      {"springboard without handle", [](SimulatedPhone& p) { p.on("new_sb").leavesEmpty(); }, "SpringBoard connection",
       std::monostate{}, afterService},
      {"icon state", [](SimulatedPhone& p) { p.on("icon_state").throwsTransport("icon-state read", -2); },
       "icon-state read", int64_t{-2}, ALL_RELEASES},
      {"metrics", [](SimulatedPhone& p) { p.on("home_screen_metrics").throwsTransport("metrics request send", -4); },
       "metrics request send", int64_t{-4}, ALL_RELEASES},
      {"metrics not a dictionary", [](SimulatedPhone& p) { p.metrics = plist::Value(plist::Array{}); },
       "metrics response receive", std::monostate{}, ALL_RELEASES},
      {"icon", [](SimulatedPhone& p) { p.on("icon_png").throwsTransport("icon PNG read", -5); }, "icon PNG read",
       int64_t{-5}, ALL_RELEASES},
      {"browse", [](SimulatedPhone& p) { p.on("browse_installed_apps", 2).throwsTransport("inventory Browse", -6); },
       "inventory Browse", int64_t{-6}, ALL_RELEASES},
      {"inventory shape", [](SimulatedPhone& p) { p.inventories = {plist::Value(plist::Dictionary{})}; },
       "inventory validation", std::monostate{}, ALL_RELEASES},
      {"inventory changed", [](SimulatedPhone& p) { p.inventories.push_back(plist::Value(plist::Array{})); },
       "inventory consistency", std::monostate{}, ALL_RELEASES},
      {"layout changed",
       [](SimulatedPhone& p) { p.homeStates.push_back(plist::Value(plist::Array{plist::Value(plist::Array{})})); },
       "layout consistency", std::monostate{}, ALL_RELEASES},
      {"other phone from the start", [](SimulatedPhone& p) { p.identityChangeAfter = 0; }, "device identity",
       std::monostate{}, afterSession},
      {"other phone by the end", [](SimulatedPhone& p) { p.identityChangeAfter = 1; }, "device identity",
       std::monostate{}, ALL_RELEASES},
      {"software changed by the end",
       [](SimulatedPhone& p) {
         // The later identity answer is the changed one, so its identifier is set back to the
         // original. Otherwise the read would stop at "device identity" and never get to compare
         // the build version.
         p.identityChangeAfter = 1;
         p.changedUdid = p.udid;
         p.changedMetadata.asDictionary()->set("BuildVersion", "24A101");
       },
       "device metadata consistency", std::monostate{}, ALL_RELEASES},
      {"metadata not a dictionary", [](SimulatedPhone& p) { p.metadata = plist::Value("iPhone"); }, "device identity",
       std::monostate{}, afterSession},
      {"metadata missing", [](SimulatedPhone& p) { p.hasMetadata = false; }, "device identity", std::monostate{},
       afterSession},
  };
  // The limit of 1 matters: with the default of 0 `icon_png` is not called, and the "icon" row
  // could not fail.
  auto readOnce = [](SimulatedPhone& phone) { readPhone(phone, 1); };
  expectEachFailsAtItsStage(openingCases(), readOnce);
  expectEachFailsAtItsStage(cases, readOnce);
}

// The phone's refusal has to reach the caller with its code of -3 intact, at the stage where the
// device is selected.
TEST(ReadCustomization, ARequestForAnotherPhoneFindsNoDevice) {
  SimulatedPhone phone;
  auto error = thrownError<TransportError>(
      [&] { read_customization("00008110-000A1B2C3D4E5F99", LIBRARIES, 0, true, phone.factory()); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "USB device selection");
  EXPECT_EQ(error->native_code(), common::NativeCode(int64_t{-3}));
}

// Release failures rank below the read's own. They turn a good read into a "device release"
// failure, but they do not replace an earlier error or keep the remaining handles from being
// released.
TEST(ReadCustomization, AFailedReleaseFailsAGoodReadOnlyAndNeverStopsTheOthers) {
  for (const std::string& release : ALL_RELEASES) {
    SCOPED_TRACE(release);
    SimulatedPhone phone;
    // Only none or the integer 0 counts as a successful release, so 1 is a failure even though the
    // call returned normally.
    phone.on(release).returns(int64_t{1});
    auto error = thrownError<TransportError>([&] { readPhone(phone); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), "device release");
    EXPECT_EQ(phone.releaseCalls(), ALL_RELEASES);
    EXPECT_EQ(phone.calls.back(), "flush");
  }
  // A release that throws is treated like one that returns 1: the ordinary exception comes out as
  // a TransportError and the handles after it are still released.
  SimulatedPhone throwing;
  throwing.on("free_service").throwsError(std::runtime_error("release failed"));
  EXPECT_EQ(thrownError<TransportError>([&] { readPhone(throwing); })->stage(), "device release");
  EXPECT_EQ(throwing.releaseCalls(), ALL_RELEASES);

  // Here both the read and a release fail, and the earlier failure, the one that explains the
  // outcome, must win.
  SimulatedPhone failedRead;
  failedRead.on("free_sb").returns(int64_t{1});
  failedRead.on("icon_png").throwsTransport("icon PNG read", -5);
  auto error = thrownError<TransportError>([&] { readPhone(failedRead, 1); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "icon PNG read") << "the read's own failure is the one reported";

  // Every handle has been released by this point, yet the flush belongs to the release stage and
  // its failure is reported as well.
  SimulatedPhone flushFails;
  flushFails.on("flush").throwsError(std::runtime_error("flush failed"));
  EXPECT_EQ(thrownError<TransportError>([&] { readPhone(flushFails); })->stage(), "device release");
}

// Until the factory has delivered an object there is nothing to release, so these cases look at
// the recorded calls as well as the error.
TEST(ReadCustomization, FailuresBeforeTheNativeObjectReleaseNothing) {
  SimulatedPhone creation;
  creation.creationError = std::make_exception_ptr(TransportError("no library", "device libraries"));
  EXPECT_EQ(thrownError<TransportError>([&] { readPhone(creation); })->stage(), "device libraries");
  // The attempt to create the object is the sole call recorded, without a release or a flush after
  // it.
  EXPECT_EQ(creation.calls, Strings{"_Native"});

  SimulatedPhone badPaths;
  common::LibraryPaths libraries = LIBRARIES;
  // A path that is not absolute is refused before the factory runs. The change is made on a copy,
  // so the shared `LIBRARIES` keeps its value for the other tests.
  libraries[0].second = "libimobiledevice.so";
  EXPECT_TRUE(
      thrownError<TransportError>([&] { read_customization(badPaths.udid, libraries, 0, true, badPaths.factory()); }));
  EXPECT_TRUE(badPaths.calls.empty());

  SimulatedPhone negative;
  // A negative limit is refused as an argument, before the phone is touched.
  EXPECT_TRUE(thrownError<TransportError>([&] { readPhone(negative, -1); }));
  EXPECT_TRUE(negative.calls.empty());
}

// The failure of `require_iphone` is no TransportError stage and reaches the caller as an ordinary
// runtime error, with the cleanup done all the same.
TEST(ReadCustomization, AnOrdinaryFailureOfAnOperationPassesAndStillReleases) {
  SimulatedPhone phone;
  phone.isIphone = false;
  auto error = thrownError<std::runtime_error>([&] { readPhone(phone); });
  ASSERT_TRUE(error);
  // The iPhone check comes before the session starts, so only the lockdown client and the device
  // are held.
  EXPECT_EQ(phone.releaseCalls(), (Strings{"free_lockdown", "free_device"}));
}

}  // namespace
}  // namespace tessaloom::transport::tests
