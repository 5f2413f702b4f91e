// What a workspace model's Read needs in tests: a USB device provider answering from a
// script, a live reader whose reads end when the test says, and the provisioning service
// over that provider with a small packaged runtime, wired into a WorkspaceHarness model.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/CustomerUSBDeviceProviding.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/reading/LiveCustomizationReading.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Task.h"
#include "test-support/RuntimeFolderFixtures.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

// A phone's identity as its provider reports it: model iPhone15,2, iOS 17.5.1, build 21F90
// unless given.
model::DeviceLayoutIdentity phoneIdentity(const std::string& identifier, const std::string& osVersion = "17.5.1",
                                          const std::string& osBuild = "21F90");

// Answers discover() with the connected phones and inspect() with their identities. Calls
// come from pool threads; every member is guarded. hold() makes the next discoveries or
// inspections wait until release(); isHolding() tells when one is waiting.
class ScriptedUSBDeviceProvider final : public reading::CustomerUSBDeviceProviding {
 public:
  ~ScriptedUSBDeviceProvider() override { release(); }

  // Connects a phone reporting `identity`.
  void connect(const model::DeviceLayoutIdentity& identity);
  void disconnectAll();
  // The next discoveries throw `error` (none: they answer again).
  void failDiscovery(std::exception_ptr error);
  enum class Hold { discover, inspect };
  void hold(Hold calls);
  bool isHolding() const;
  void release();
  // Called on the provider's thread once a held call waits (a test waiting for it on its
  // executor posts there to be woken).
  std::function<void()> onHold;

  int discoverCalls() const;
  // The identifiers inspected, in call order.
  std::vector<std::string> inspected() const;

  std::vector<reading::CustomerUSBDevice> discover() override;
  model::DeviceLayoutIdentity inspect(const std::string& identifier) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<reading::CustomerUSBDevice> connected_;
  std::map<std::string, model::DeviceLayoutIdentity> identities_;
  std::exception_ptr discoverError_;
  // Waits on the lock until the hold of `calls` is released.
  void waitWhileHeld(std::unique_lock<std::mutex>& guard, Hold calls);

  std::optional<Hold> hold_;
  bool started_ = false;
  int discoverCalls_ = 0;
  std::vector<std::string> inspected_;
};

// A live reader whose reads wait for the test: finish() ends the oldest read still
// running with a capture or an error. A stop of the read's task ends it with Cancelled.
// Used on the main executor only.
class ScriptedLiveReader final : public reading::LiveCustomizationReading {
 public:
  explicit ScriptedLiveReader(exec::MainExecutor& executor) : executor_(executor) {}

  exec::Task<model::ImportedCustomization> read() override;

  // Reads started so far, and those still running.
  int readsStarted() const { return readsStarted_; }
  int readsRunning() const;
  // Ends the oldest running read; false when none runs.
  bool finish(model::ImportedCustomization capture);
  bool fail(std::exception_ptr error);
  // Ends every running read as cancelled.
  void endAll();

 private:
  using Outcome = std::variant<model::ImportedCustomization, std::exception_ptr>;
  struct Pending {
    std::optional<Outcome> outcome;
    std::coroutine_handle<> waiting;
  };
  bool end(Outcome outcome);
  static void settle(exec::MainExecutor& executor, const std::shared_ptr<Pending>& pending, Outcome outcome);

  exec::MainExecutor& executor_;
  int readsStarted_ = 0;
  std::vector<std::shared_ptr<Pending>> pending_;
};

// A harness model set up for provisioned Reads: a packaged runtime (compiled modules), the
// provisioning service over a scripted provider in the harness folder (its storage is the
// harness's data root), and a scripted reader for every coordinator the model builds.
class WorkspaceReadSetup {
 public:
  explicit WorkspaceReadSetup(WorkspaceHarness& harness);
  // Ends the reads still running (as cancelled) and runs the executor, so that no read is
  // left suspended.
  ~WorkspaceReadSetup();

  WorkspaceHarness& harness;
  RuntimeFolder runtimeFolder;
  std::shared_ptr<ScriptedUSBDeviceProvider> provider = std::make_shared<ScriptedUSBDeviceProvider>();
  std::shared_ptr<reading::CustomerReaderProvisioning> provisioning;
  std::shared_ptr<const reading::CustomerReaderRuntime> runtime;
  // One reader per coordinator the model built, oldest first, with the configuration it
  // was built for.
  std::vector<std::shared_ptr<ScriptedLiveReader>> readers;
  std::vector<reading::LiveCustomizationReaderConfiguration> configurations;

  // The harness's dependencies with the provisioning service and the runtime.
  workspace::WorkspaceModelDependencies dependencies();
  // A model over dependencies() whose provisioned Reads use scripted readers.
  std::shared_ptr<workspace::WorkspaceModel> make();
  std::shared_ptr<workspace::WorkspaceModel> make(workspace::WorkspaceModelDependencies dependencies);

  // Remembers `identity` as the selected phone, as an earlier Read would have.
  void remember(const model::DeviceLayoutIdentity& identity) const;
  // The newest reader; fails the test when none was built.
  ScriptedLiveReader& reader();
};

}  // namespace tessaloom::testing
