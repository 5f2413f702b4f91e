/*
 * Sets up a small phone, a workspace model whose Apply coordinator runs on scripted parts, and
 * write and inventory operations with chosen endings. The phone's states all derive from one
 * captured Home Screen, so a later read differs from the first in icon order and observation time
 * alone. Scripted operations wait on the executor's clock, so a test has to advance it before they
 * end.
 */
#include "test-support/WorkspaceApplyFixtures.h"

#include <stdexcept>
#include <utility>

#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/EncoderFixtures.h"
#include "test-support/RecoveryStoreFixtures.h"
#include "test-support/SpringBoardFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::testing {

namespace {

namespace sb = springboard;

plist::Value homeOf(const char* first, const char* second, const char* third) {
  return sb::iconState(
      plist::Array{plist::Value(sb::app("app.dock.a"))},
      {plist::Array{plist::Value(sb::app(first)), plist::Value(sb::app(second)), plist::Value(sb::app(third))}});
}

model::DeviceLayoutState observed(model::DeviceLayoutState state, double observedAt) {
  state.observedAt = observedAt;
  return state;
}

}  // namespace

// The landed icon state uses the same order as landed(), a2, a1, a3; the two must stay equal for a
// read to show the write as landed.
ApplyPhone::ApplyPhone() {
  const CapturedHomeScreen home = captureHomeScreen(homeOf("app.a1", "app.a2", "app.a3"));
  before = home.state;
  read = home.read;
  landedIconState = model::Bytes(plist::writeBinary(homeOf("app.a2", "app.a1", "app.a3")));
}

ApplyPhone::ApplyPhone(const std::string& osVersion) : ApplyPhone() {
  before.identity.osVersion = osVersion;
  read.acquisition->osVersion = osVersion;
  // Decodes the captured metadata, replaces the one key and encodes it again, so the other keys
  // survive.
  plist::Value metadata = plist::read(read.acquisition->captureMetadata.span());
  metadata.asDictionary()->set("ProductVersion", plist::Value(osVersion));
  read.acquisition->captureMetadata = model::Bytes(plist::writeBinary(metadata));
}

model::DeviceLayoutState ApplyPhone::landed(double observedAt) const {
  return observed(withIconState(before, homeOf("app.a2", "app.a1", "app.a3")), observedAt);
}

model::DeviceLayoutState ApplyPhone::unchanged(double observedAt) const { return observed(before, observedAt); }

// Puts a3 first, an order that matches neither the phone before the write nor the landed one.
model::DeviceLayoutState ApplyPhone::elsewhere(double observedAt) const {
  return observed(withIconState(before, homeOf("app.a3", "app.a1", "app.a2")), observedAt);
}

WorkspaceApplySetup::WorkspaceApplySetup(WorkspaceHarness& harness, Options options)
    : harness(harness), phone(options.osVersion ? ApplyPhone(*options.osVersion) : ApplyPhone()) {
  auto scriptedTransport = std::make_unique<ScriptedWriteTransport>();
  auto scriptedStore = std::make_unique<ScriptedRecoveryStore>();
  // The raw pointers are taken before ownership moves into the coordinator; they let the test
  // script both parts but do not own them.
  transport = scriptedTransport.get();
  store = scriptedStore.get();
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.applyCoordinator =
      std::make_unique<apply::ApplyRecoveryCoordinator>(std::move(scriptedTransport), std::move(scriptedStore));
  // Runs after the scripted coordinator is in place, so the adjustment sees the dependencies as
  // the model would get them.
  if (options.adjust) options.adjust(dependencies);
  model = harness.make(std::move(dependencies));
  coordinator().recordInitialRead(phone.before, phone.read);
  loadRead(*model, phone.read);
  harness.executor.runUntilIdle();
}

void WorkspaceApplySetup::holdUnconfirmedWrite() const {
  const stores::LayoutRecoverySnapshot snapshot = recoverySnapshot(phone.before);
  store->inner().save(snapshot);
  store->inner().recordWriteReceipt(snapshot);
  // Built from the same snapshot that was just saved and given a receipt, so the coordinator's
  // memory and the store agree about the open write.
  coordinator().stateForTesting().unverifiedApply =
      apply::UnverifiedApply{snapshot, phone.before, {phone.landedIconState}, std::nullopt, {}};
}

std::function<exec::Task<apply::ApplyRecoveryOutcome>()> scriptedWrite(ScriptedWriteEnd end,
                                                                       std::function<void()> before,
                                                                       std::shared_ptr<int> calls) {
  // The coroutine reads its captures through the closure, so the returned function must outlive
  // each task it makes. Nothing is moved out of `end`, so repeated calls end alike.
  return [end = std::move(end), before = std::move(before), calls]() -> exec::Task<apply::ApplyRecoveryOutcome> {
    // Counted before the wait, so a write stopped during its second still counts.
    if (calls) ++*calls;
    co_await exec::sleepFor(std::chrono::seconds(1));
    if (before) before();
    if (const auto* error = std::get_if<std::exception_ptr>(&end)) std::rethrow_exception(*error);
    co_return std::get<apply::ApplyRecoveryOutcome>(end);
  };
}

exec::Task<model::ImportedCustomization> ScriptedInventoryReader::read() { co_return capture; }

exec::Task<model::ImportedCustomization> ScriptedInventoryReader::readInstalledAppInventory() {
  // Counted first, so a read that finds no queued answer is included.
  ++inventoryReads;
  if (answers.empty()) throw std::logic_error("no inventory read answer queued");
  // The answer leaves the queue before the wait, so a second read started meanwhile takes the next
  // one.
  Answer answer = std::move(answers.front());
  answers.pop_front();
  co_await exec::sleepFor(std::chrono::seconds(1));
  if (answer.before) answer.before();
  // An error wins over evidence; without an error, evidence must be set.
  if (answer.error) std::rethrow_exception(answer.error);
  co_return *answer.evidence;
}

}  // namespace tessaloom::testing
