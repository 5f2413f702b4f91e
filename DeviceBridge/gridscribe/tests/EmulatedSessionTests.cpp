// The guarded session through the installed device libraries against the device emulator:
// the exact conversation of a session, and what the phone's refusals become.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBridge/gridscribe/fresh_observations.h"
#include "DeviceBridge/gridscribe/guarded_session.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace tessaloom::gridscribe {
namespace {

using plist::Dictionary;
using plist::Value;
using testing::device_emulator::EmulatorProcess;
using testing::device_emulator::ScenarioBuilder;
using transport::NativeBridge;
using transport::detail::VoidCell;
using Strings = std::vector<std::string>;

const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";
const common::LibraryPaths LIBRARIES = {{"imobiledevice", LIBRARY_DIR + "libimobiledevice-1.0.so.6"},
                                        {"usbmuxd", LIBRARY_DIR + "libusbmuxd-2.0.so.6"},
                                        {"plist", LIBRARY_DIR + "libplist-2.0.so.3"}};

bool librariesInstalled() {
  for (const auto& [name, path] : LIBRARIES) {
    if (!std::filesystem::exists(path)) return false;
  }
  return true;
}

// An emulator playing `builder`'s phone, with libusbmuxd pointed at it for as long as it
// lives.
class EmulatedPhone {
 public:
  explicit EmulatedPhone(const ScenarioBuilder& builder)
      : scenario_(builder.build()), emulator_(EmulatorProcess::start(scenario_, dir_.path())) {}

  // The profile that names this phone as the scenario describes it.
  Dictionary profile() const {
    const Dictionary& identity = *scenario_.asDictionary()->find("identity")->asDictionary();
    return Dictionary{{"device", Value(Dictionary{{"identifier", *identity.find("UniqueDeviceID")},
                                                  {"model", *identity.find("ProductType")},
                                                  {"osVersion", *identity.find("ProductVersion")},
                                                  {"osBuild", *identity.find("BuildVersion")}})}};
  }

  // Every logged request as "service.request", with the key or service it named.
  Strings requests() const {
    Strings out;
    for (const auto& entry : emulator_.log()) {
      std::string request = entry.label();
      if (auto key = entry.text("key")) request += " " + *key;
      if (auto service = entry.text("serviceName"); service && !service->empty()) request += " " + *service;
      out.push_back(request);
    }
    return out;
  }

 private:
  testing::TempDir dir_;
  Value scenario_;
  EmulatorProcess emulator_;
  testing::device_emulator::UsbmuxdAddressOverride address_{emulator_.socketAddress()};
};

void readOnce(NativeBridge& native, VoidCell&, VoidCell&, VoidCell& springboard) {
  native.icon_state(springboard.value);
}

std::string openSession(const ScenarioBuilder& builder, const EmulatedPhone& phone) {
  const auto error = testing::thrownError<BridgeError>(
      [&] { detail::with_guarded_sb_session(builder.udid(), LIBRARIES, phone.profile(), readOnce); });
  return error ? error->what() : "(completed)";
}

TEST(EmulatedSession, OpensAndClosesWithTheExactConversation) {
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed";
  ScenarioBuilder builder;
  EmulatedPhone phone(builder);
  EXPECT_EQ(openSession(builder, phone), "(completed)");
  // The pair record's host identifier, no pairing; the record looked up again before the
  // library's handshake, which would pair a phone without one; that handshake, with
  // the iPhone check inside it; the trusted session started afresh; the identity on entry;
  // SpringBoard services; the block's read; the identity on leaving; the session ended
  // when lockdown is released. Each session runs over TLS, with the certificates the
  // library reads from the pair record when it starts.
  EXPECT_EQ(phone.requests(), (Strings{"usbmux.ReadPairRecord",
                                       "usbmux.ListDevices",
                                       "usbmux.ReadPairRecord",
                                       "usbmux.Connect",
                                       "lockdown.QueryType",
                                       "lockdown.GetValue ProductVersion",
                                       "usbmux.ReadPairRecord",
                                       "usbmux.ReadBUID",
                                       "lockdown.StartSession",
                                       "usbmux.ReadPairRecord",
                                       "tls.handshake",
                                       "lockdown.GetValue ProductType",
                                       "lockdown.StopSession",
                                       "usbmux.ReadBUID",
                                       "lockdown.StartSession",
                                       "usbmux.ReadPairRecord",
                                       "tls.handshake",
                                       "lockdown.GetValue UniqueDeviceID",
                                       "lockdown.GetValue ProductType",
                                       "lockdown.GetValue ProductVersion",
                                       "lockdown.GetValue BuildVersion",
                                       "lockdown.StartService com.apple.springboardservices",
                                       "usbmux.Connect com.apple.springboardservices",
                                       "springboard.getIconState",
                                       "lockdown.GetValue UniqueDeviceID",
                                       "lockdown.GetValue ProductType",
                                       "lockdown.GetValue ProductVersion",
                                       "lockdown.GetValue BuildVersion",
                                       "lockdown.StopSession"}));
}

TEST(EmulatedSession, PhoneRefusalsTable) {
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed";
  const Dictionary otherBuild{{"BuildVersion", Value("25A102")}};
  struct Case {
    const char* what;
    std::function<void(ScenarioBuilder&)> script;
    const char* message;
    const char* lastRequest;
    bool blockRan = false;
  };
  const Case cases[] = {
      {"no device", [](ScenarioBuilder& b) { b.deviceMissing(); }, SESSION_FAILED_MESSAGE, "usbmux.ListDevices"},
      // Without the phone's version the library validates its pairing before the session.
      {"passcode at the connection", [](ScenarioBuilder& b) { b.lockdownError("GetValue", -17); },
       SESSION_FAILED_MESSAGE, "lockdown.ValidatePair"},
      {"passcode at the iPhone check", [](ScenarioBuilder& b) { b.lockdownError("GetValue", -17, 2); },
       SESSION_FAILED_MESSAGE, "lockdown.StopSession"},
      {"trust pending", [](ScenarioBuilder& b) { b.lockdownError("StartSession", -19); }, SESSION_FAILED_MESSAGE,
       "lockdown.StartSession"},
      {"SpringBoard service dropped", [](ScenarioBuilder& b) { b.dropAt("lockdown.StartService"); },
       SESSION_FAILED_MESSAGE, "lockdown.StartService com.apple.springboardservices"},
      // Two reads of the connection, then four of the identity on entry.
      {"another build by the end of the block", [&](ScenarioBuilder& b) { b.identityChange(6, otherBuild); },
       IDENTITY_CHANGED_MESSAGE, "lockdown.StopSession", true},
      {"another build at entry", [&](ScenarioBuilder& b) { b.identityChange(5, otherBuild); }, IDENTITY_CHANGED_MESSAGE,
       "lockdown.StopSession", false},
  };
  for (const Case& c : cases) {
    ScenarioBuilder builder;
    c.script(builder);
    EmulatedPhone phone(builder);
    EXPECT_EQ(openSession(builder, phone), c.message) << c.what;
    const Strings requests = phone.requests();
    ASSERT_FALSE(requests.empty()) << c.what;
    EXPECT_EQ(requests.back(), c.lastRequest) << c.what;
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "springboard.getIconState"), c.blockRan ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace tessaloom::gridscribe
