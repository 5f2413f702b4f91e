// What the tests of the device conversations on the simulated phone share: the library
// paths they hand over, the failures of opening the device and lockdown, and the check
// that a failure keeps its stage and code and releases what was held.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/SimulatedPhone.h"
#include "test-support/ThrownError.h"

namespace tessaloom::transport::tests {

using testing::SimulatedPhone;
using testing::thrownError;
using Strings = std::vector<std::string>;

inline const common::LibraryPaths LIBRARIES = {{"imobiledevice", "/opt/device/libimobiledevice-1.0.so.6"},
                                               {"usbmuxd", "/opt/device/libusbmuxd-2.0.so.6"},
                                               {"plist", "/opt/device/libplist-2.0.so.3"}};

// A fault, the stage and native code it must fail with, and the releases it leaves to do,
// in order.
struct StageCase {
  const char* name;
  std::function<void(SimulatedPhone&)> script;
  std::string stage;
  common::NativeCode code;
  Strings releases;
};

// The device selection and the lockdown connection failing, with or without a handle left.
inline std::vector<StageCase> openingCases() {
  return {
      {"no device",
       [](SimulatedPhone& p) { p.on("new_device").returns(int64_t{-3}).leavesEmpty(); },
       "USB device selection",
       int64_t{-3},
       {}},
      {"device filled then refused",
       [](SimulatedPhone& p) { p.on("new_device").returns(int64_t{-3}); },
       "USB device selection",
       int64_t{-3},
       {"free_device"}},
      {"device success without handle",
       [](SimulatedPhone& p) { p.on("new_device").leavesEmpty(); },
       "USB device selection",
       std::monostate{},
       {}},
      {"locked",
       [](SimulatedPhone& p) { p.on("new_lockdown").returns(int64_t{-17}).leavesEmpty(); },
       "lockdown connection",
       int64_t{-17},
       {"free_device"}},
      {"lockdown success without handle",
       [](SimulatedPhone& p) { p.on("new_lockdown").leavesEmpty(); },
       "lockdown connection",
       std::monostate{},
       {"free_device"}},
  };
}

// Runs `conversation` on a phone scripted with each case's fault: it must fail at the
// case's stage with its code, release exactly the case's handles, flush last, and leave
// nothing open or misused.
inline void expectEachFailsAtItsStage(std::span<const StageCase> cases,
                                      const std::function<void(SimulatedPhone&)>& conversation) {
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedPhone phone;
    c.script(phone);
    auto error = thrownError<TransportError>([&] { conversation(phone); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->stage(), c.stage);
    EXPECT_EQ(error->native_code(), c.code);
    EXPECT_EQ(phone.releaseCalls(), c.releases);
    EXPECT_EQ(phone.calls.back(), "flush");
    EXPECT_TRUE(phone.openHandles().empty());
    EXPECT_TRUE(phone.misuse.empty()) << phone.misuse.front();
  }
}

}  // namespace tessaloom::transport::tests
