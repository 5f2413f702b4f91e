// The full device read through the installed device libraries against the device
// emulator: the envelope, the lockdown conversation, and failures with their native codes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/transport/bounded_decode.h"
#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::transport {
namespace {

using testing::thrownError;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::ScenarioBuilder;
using Strings = std::vector<std::string>;

const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                        {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

// An emulator playing `builder`'s phone, with libusbmuxd pointed at it.
class EmulatedPhone {
 public:
  explicit EmulatedPhone(const ScenarioBuilder& builder)
      : emulator_(EmulatorProcess::start(builder.build(), dir_.path())) {
    if (const char* old = getenv("USBMUXD_SOCKET_ADDRESS")) old_ = old;
    setenv("USBMUXD_SOCKET_ADDRESS", emulator_.socketAddress().c_str(), 1);
  }
  ~EmulatedPhone() {
    if (old_) {
      setenv("USBMUXD_SOCKET_ADDRESS", old_->c_str(), 1);
    } else {
      unsetenv("USBMUXD_SOCKET_ADDRESS");
    }
  }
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
  testing::TempDir dir_;
  EmulatorProcess emulator_;
  std::optional<std::string> old_;
};

bool librariesInstalled() {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) return false;
  }
  return true;
}

#define REQUIRE_LIBRARIES() \
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed"

TEST(EmulatedPhoneRead, ReturnsTheEnvelopeAndClosesTheSession) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  EmulatedPhone phone(builder);
  plist::Dictionary envelope = read_customization(builder.udid(), LIBRARIES);

  Strings keys;
  for (const auto& [key, value] : envelope) keys.push_back(key);
  EXPECT_EQ(keys, (Strings{"schemaVersion", "iconState", "metrics", "metadata", "icons", "unavailableBundleIdentifiers",
                           "installedApps"}));
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("iconState")->asData()), ScenarioBuilder::defaultIconState());
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("metrics")->asData()), ScenarioBuilder::defaultMetrics());
  EXPECT_EQ(detail::decode_bounded_plist(*envelope.find("installedApps")->asData()),
            plist::Value(ScenarioBuilder::defaultInventory()));
  const plist::Dictionary& metadata = *envelope.find("metadata")->asDictionary();
  EXPECT_EQ(*metadata.find("UniqueDeviceID"), plist::Value(builder.udid()));
  EXPECT_EQ(*metadata.find("ProductVersion"), plist::Value("27.0.1"));
  EXPECT_EQ(*metadata.find("installedInventoryRepeatEqual"), plist::Value(true));
  EXPECT_EQ(*envelope.find("icons"), plist::Value(plist::Dictionary{}));

  // No pairing, one session with the pair record's host identifier, ended when lockdown is
  // released; each service started on its own.
  EXPECT_EQ(phone.lockdownRequests(),
            (Strings{"QueryType", "GetValue ProductVersion", "GetValue ProductType", "StartSession",
                     "GetValue UniqueDeviceID", "GetValue ProductType", "GetValue ProductVersion",
                     "GetValue BuildVersion", "StartService com.apple.springboardservices",
                     "StartService com.apple.springboardservices", "StartService com.apple.mobile.installation_proxy",
                     "StartService com.apple.mobile.installation_proxy", "GetValue UniqueDeviceID",
                     "GetValue ProductType", "GetValue ProductVersion", "GetValue BuildVersion", "StopSession"}));
}

TEST(EmulatedPhoneRead, SamplesIconsAndKeepsTheNegativeNumbersThePhoneSent) {
  REQUIRE_LIBRARIES();
  ScenarioBuilder builder;
  plist::Dictionary metrics = *ScenarioBuilder::defaultMetrics().asDictionary();
  metrics.set("homeScreenIconOffset", plist::Value::integer(-7));
  metrics.set("homeScreenIconLargest", plist::Value::integer(INT64_MAX));
  builder.metrics(plist::Value(metrics));
  builder.icon("com.example.notes", plist::Data{0x89, 'P', 'N', 'G'});
  EmulatedPhone phone(builder);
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

TEST(EmulatedPhoneRead, KnobsGiveTheirStagesAndNativeCodesUnchanged) {
  REQUIRE_LIBRARIES();
  struct Case {
    const char* name;
    std::function<void(ScenarioBuilder&)> script;
    std::string stage;
    common::NativeCode code;
  };
  const Case cases[] = {
      {"no device", [](ScenarioBuilder& b) { b.deviceMissing(); }, "USB device selection", int64_t{-3}},
      {"passcode", [](ScenarioBuilder& b) { b.lockdownError("GetValue", -17); }, "lockdown connection", int64_t{-17}},
      {"trust pending", [](ScenarioBuilder& b) { b.lockdownError("StartSession", -19); }, "existing trusted session",
       int64_t{-19}},
      {"inventory changed",
       [](ScenarioBuilder& b) {
         plist::Array later = ScenarioBuilder::defaultInventory();
         later.pop_back();
         b.laterInventory(later);
       },
       "inventory consistency", std::monostate{}},
      {"other phone by the end",
       [](ScenarioBuilder& b) {
         plist::Dictionary changed{{"UniqueDeviceID", "00008110-000A1B2C3D4E5F99"}};
         b.identityChange(6, changed);  // the seventh GetValue is the identifier at the end
       },
       "device identity", std::monostate{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder builder;
    c.script(builder);
    EmulatedPhone phone(builder);
    auto error = thrownError<TransportError>([&] { read_customization(builder.udid(), LIBRARIES); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), c.stage);
    EXPECT_EQ(error->native_code(), c.code);
  }
}

TEST(EmulatedPhoneRead, ADroppedConnectionFailsAtItsStageWithTheLibrarysCode) {
  REQUIRE_LIBRARIES();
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

}  // namespace
}  // namespace tessaloom::transport
