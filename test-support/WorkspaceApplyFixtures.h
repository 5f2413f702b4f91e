// What the workspace model's Apply needs in tests: a model with an Apply coordinator over
// the scripted transport and store and a Read of a small phone loaded, an unconfirmed
// write of that phone to put into the coordinator, write operations that end as the test
// says, and a live reader that can also read installed apps.
#pragma once

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/reading/LiveCustomizationReading.h"
#include "platform/exec/Task.h"
#include "test-support/ScriptedRecoveryStore.h"
#include "test-support/ScriptedWriteTransport.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {

// A phone of one Home page (app.a1, app.a2, app.a3) beside a Dock of one app, and what a
// write exchanging the first two apps leaves on it.
struct ApplyPhone {
  ApplyPhone();
  // The same phone running iOS `osVersion`: its state, its Read and the Read's capture
  // metadata all say so.
  explicit ApplyPhone(const std::string& osVersion);
  model::DeviceLayoutState before;  // the phone as its Read found it
  model::Layout read;               // that Read
  model::Bytes landedIconState;     // the icon state the write lands as

  // Reads of the phone at `observedAt`: showing the write, as before it, or neither.
  model::DeviceLayoutState landed(double observedAt) const;
  model::DeviceLayoutState unchanged(double observedAt) const;
  model::DeviceLayoutState elsewhere(double observedAt) const;
};

// A harness model with an Apply coordinator over a scripted transport and store, the
// phone's Read loaded with an editor on it and kept as the coordinator's initial Read.
class WorkspaceApplySetup {
 public:
  struct Options {
    std::optional<std::string> osVersion;  // none: the phone's own
    // Changes the model's dependencies before the model is made.
    std::function<void(workspace::WorkspaceModelDependencies&)> adjust;
  };
  explicit WorkspaceApplySetup(WorkspaceHarness& harness, Options options = {});

  WorkspaceHarness& harness;
  ApplyPhone phone;
  ScriptedWriteTransport* transport = nullptr;
  ScriptedRecoveryStore* store = nullptr;
  std::shared_ptr<workspace::WorkspaceModel> model;

  apply::ApplyRecoveryCoordinator& coordinator() const { return *model->applyCoordinator(); }
  // Puts into the coordinator a write of the phone it could not confirm, with its
  // before-Apply snapshot saved and its receipt open.
  void holdUnconfirmedWrite() const;
};

// How a scripted write operation ends: with an outcome, or by throwing.
using ScriptedWriteEnd = std::variant<apply::ApplyRecoveryOutcome, std::exception_ptr>;

// A write operation for startWriteTask: it waits one second on the executor's clock (a
// stop ends it there with Cancelled), runs `before`, then ends as `end` says. `calls`
// counts how often it was started.
std::function<exec::Task<apply::ApplyRecoveryOutcome>()> scriptedWrite(ScriptedWriteEnd end,
                                                                       std::function<void()> before = {},
                                                                       std::shared_ptr<int> calls = nullptr);

// A live reader that also reads installed apps. A capture read answers `capture`; each
// inventory read takes the next queued answer after one second on the executor's clock,
// running its `before` first.
class ScriptedInventoryReader final : public reading::LiveCustomizationReading,
                                      public reading::LiveCustomizationInventoryReading {
 public:
  struct Answer {
    std::optional<model::ImportedCustomization> evidence;
    std::exception_ptr error;
    std::function<void()> before;
  };
  model::ImportedCustomization capture;
  std::deque<Answer> answers;
  int inventoryReads = 0;

  exec::Task<model::ImportedCustomization> read() override;
  exec::Task<model::ImportedCustomization> readInstalledAppInventory() override;
};

}  // namespace tessaloom::testing
