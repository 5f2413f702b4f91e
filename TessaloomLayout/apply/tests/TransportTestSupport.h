// A transport over a fake runner, driven on a manual executor, for the tests of the
// transport's worker runs, request and write.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/Task.h"
#include "test-support/FakeBridgeRunner.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::testing {

// A configuration for `identity` whose files need not exist: nothing here starts a worker.
inline reading::LiveCustomizationReaderConfiguration configurationFor(const model::DeviceLayoutIdentity& identity) {
  return reading::LiveCustomizationReaderConfiguration::validating(
      {.readerRoot = "/nonexistent/reader",
       .deviceIdentifier = identity.identifier,
       .toolchainRecord = "/nonexistent/toolchain.txt",
       .toolchainRecordSHA256 = std::nullopt,
       .libraries = {{"imobiledevice", "/nonexistent/libimobiledevice-1.0.so.6"},
                     {"usbmuxd", "/nonexistent/libusbmuxd-2.0.so.6"},
                     {"plist", "/nonexistent/libplist-2.0.so.3"}},
       .python = std::nullopt,
       .helperDirectory = "/nonexistent/helpers",
       .expectedDeviceModel = identity.model,
       .expectedOSVersion = identity.osVersion,
       .expectedOSBuild = identity.osBuild,
       .isCustomerRuntime = false});
}

struct FakeRunnerTransport {
  explicit FakeRunnerTransport(const model::DeviceLayoutIdentity& identity, bool authoredTargetApplyProfile = false)
      : transport(std::make_unique<FakeBridgeRunner>(script), configurationFor(identity), authoredTargetApplyProfile) {}

  // Starts `task` with `stop` and runs the executor until nothing is left to do now.
  template <class T>
  void start(exec::Task<T> task, std::optional<exec::Result<T>>& result, std::stop_token stop = {}) {
    startTask(executor, std::move(task), result, std::move(stop));
  }

  // Runs `task` to its end (the fake runner's waits pass on the virtual clock).
  template <class T>
  exec::Result<T> run(exec::Task<T> task, std::stop_token stop = {}) {
    return runAdvancing(executor, std::move(task), std::move(stop));
  }

  std::shared_ptr<FakeBridgeRunnerScript> script = std::make_shared<FakeBridgeRunnerScript>();
  exec::ManualExecutor executor;
  apply::DedicatedModernApplyTransport transport;
};

// The error of type E a result ended with; none for a value or another error.
template <class E, class T>
std::optional<E> resultError(const exec::Result<T>& result) {
  if (result.ok()) return std::nullopt;
  try {
    std::rethrow_exception(result.error());
  } catch (const E& error) {
    return error;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tessaloom::testing
