/*
 * Scripts both sides of a live read: a USB provider that can hold or fail its calls, and readers
 * whose reads stay pending until the test or a cancellation ends them. The provider blocks the
 * calling thread on a condition variable, while a reader suspends a coroutine and resumes it
 * through the executor. `WorkspaceReadSetup` joins them to a model by supplying the provisioning
 * and replacing the reader factory, and keeps each reader it builds for the test to steer.
 */
#include "test-support/WorkspaceReadFixtures.h"

#include <stdexcept>
#include <stop_token>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::testing {

model::DeviceLayoutIdentity phoneIdentity(const std::string& identifier, const std::string& osVersion,
                                          const std::string& osBuild) {
  return {.identifier = identifier, .model = "iPhone15,2", .osVersion = osVersion, .osBuild = osBuild};
}

// ---- ScriptedUSBDeviceProvider ------------------------------------------------------------

void ScriptedUSBDeviceProvider::connect(const model::DeviceLayoutIdentity& identity) {
  const std::lock_guard<std::mutex> guard(mutex_);
  connected_.push_back({identity.identifier});
  identities_[identity.identifier] = identity;
}

void ScriptedUSBDeviceProvider::disconnectAll() {
  const std::lock_guard<std::mutex> guard(mutex_);
  // The identities stay, so `inspect` still answers for a phone that `discover` no longer lists.
  connected_.clear();
}

void ScriptedUSBDeviceProvider::failDiscovery(std::exception_ptr error) {
  const std::lock_guard<std::mutex> guard(mutex_);
  // Stays in force for later calls too; a null pointer clears it.
  discoverError_ = std::move(error);
}

void ScriptedUSBDeviceProvider::hold(Hold calls) {
  const std::lock_guard<std::mutex> guard(mutex_);
  hold_ = calls;
  // Reset so that `isHolding` turns true only once a call has reached this new hold.
  started_ = false;
}

bool ScriptedUSBDeviceProvider::isHolding() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return hold_ && started_;
}

void ScriptedUSBDeviceProvider::release() {
  const std::lock_guard<std::mutex> guard(mutex_);
  hold_.reset();
  changed_.notify_all();
}

// Called with the mutex locked; the wait releases it so that the test can change the script or
// call `release`. Only the chosen kind of call stops: with `Hold::inspect` set, `discover` passes
// straight through.
void ScriptedUSBDeviceProvider::waitWhileHeld(std::unique_lock<std::mutex>& guard, Hold calls) {
  if (hold_ != calls) return;
  started_ = true;
  // Runs with the mutex still locked, so the callback must not call back into the provider's
  // locking methods, or it would deadlock.
  if (onHold) onHold();
  changed_.wait(guard, [this, calls] { return hold_ != calls; });
}

int ScriptedUSBDeviceProvider::discoverCalls() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return discoverCalls_;
}

std::vector<std::string> ScriptedUSBDeviceProvider::inspected() const {
  const std::lock_guard<std::mutex> guard(mutex_);
  return inspected_;
}

std::vector<reading::CustomerUSBDevice> ScriptedUSBDeviceProvider::discover() {
  std::unique_lock<std::mutex> guard(mutex_);
  ++discoverCalls_;
  waitWhileHeld(guard, Hold::discover);
  // Checked after the hold, so an error set while the call was waiting still takes effect; the
  // same goes for the list of phones.
  if (discoverError_) std::rethrow_exception(discoverError_);
  return connected_;
}

model::DeviceLayoutIdentity ScriptedUSBDeviceProvider::inspect(const std::string& identifier) {
  std::unique_lock<std::mutex> guard(mutex_);
  inspected_.push_back(identifier);
  waitWhileHeld(guard, Hold::inspect);
  const auto found = identities_.find(identifier);
  if (found == identities_.end()) throw std::runtime_error("no such phone: " + identifier);
  return found->second;
}

// ---- ScriptedLiveReader --------------------------------------------------------------------

namespace {

// Resumes the read once the test has ended it. It refers to the pending read, since GCC 12
// copies an awaiter that is awaited by name.
template <typename Pending>
struct PendingWait {
  std::shared_ptr<Pending> pending;
  // An outcome that arrives before the read suspends finds no handle to resume, so the read has to
  // go straight on here or it would wait forever.
  bool await_ready() const noexcept { return pending->outcome.has_value(); }
  void await_suspend(std::coroutine_handle<> waiting) noexcept { pending->waiting = waiting; }
  void await_resume() const noexcept {}
};

}  // namespace

exec::Task<model::ImportedCustomization> ScriptedLiveReader::read() {
  ++readsStarted_;
  auto pending = std::make_shared<Pending>();
  // Listed before the first suspension, so the test can end the read from then on. Entries stay
  // after their read has ended; an empty outcome is what marks one as running.
  pending_.push_back(pending);
  const std::stop_token stop = co_await exec::currentStopToken();
  exec::MainExecutor& executor = executor_;
  // A stop callback runs on the thread that requests the stop, so it only posts, and the pending
  // read is settled on the executor. It captures the executor and the shared entry, not the
  // reader.
  const std::stop_callback onStop(stop, [&executor, pending] {
    executor.post([&executor, pending] { settle(executor, pending, std::make_exception_ptr(exec::Cancelled())); });
  });
  PendingWait<Pending> ended{pending};
  co_await ended;
  // Moving the value out leaves the optional engaged, so the read still counts as ended.
  Outcome outcome = std::move(*pending->outcome);
  if (auto* error = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*error);
  co_return std::get<model::ImportedCustomization>(std::move(outcome));
}

int ScriptedLiveReader::readsRunning() const {
  int running = 0;
  for (const auto& pending : pending_) running += pending->outcome ? 0 : 1;
  return running;
}

bool ScriptedLiveReader::finish(model::ImportedCustomization capture) { return end(std::move(capture)); }
bool ScriptedLiveReader::fail(std::exception_ptr error) { return end(std::move(error)); }

void ScriptedLiveReader::endAll() {
  while (end(std::make_exception_ptr(exec::Cancelled()))) {
  }
}

// Ends the oldest running read: with A and B pending, the first call ends A, the second B, and a
// third returns false.
bool ScriptedLiveReader::end(Outcome outcome) {
  for (const auto& pending : pending_) {
    if (!pending->outcome) {
      settle(executor_, pending, std::move(outcome));
      return true;
    }
  }
  return false;
}

void ScriptedLiveReader::settle(exec::MainExecutor& executor, const std::shared_ptr<Pending>& pending,
                                Outcome outcome) {
  // The first outcome wins, so a cancellation posted before a `finish` but run after it changes
  // nothing.
  if (pending->outcome) return;
  pending->outcome = std::move(outcome);
  // Posted rather than resumed in place, so `finish` returns before the read goes on; the executor
  // has to run before the result shows.
  if (pending->waiting) executor.post([waiting = pending->waiting] { waiting.resume(); });
}

// ---- WorkspaceReadSetup ----------------------------------------------------------------------

WorkspaceReadSetup::WorkspaceReadSetup(WorkspaceHarness& owner)
    : harness(owner),
      provisioning(std::make_shared<reading::CustomerReaderProvisioning>(provider, harness.dataRoot().parent_path(),
                                                                         harness.pool)),
      runtime(std::make_shared<const reading::CustomerReaderRuntime>(
          reading::CustomerReaderRuntime::load(runtimeFolder.resources()))) {
  // The empty task wakes an executor waiting in `runUntil`, so that a condition such as
  // `isHolding()` is looked at again.
  provider->onHold = [&executor = harness.executor] { executor.post([] {}); };
}

WorkspaceReadSetup::~WorkspaceReadSetup() {
  // The order matters: a provider call blocked on its thread is let go first, then ending the
  // reads posts their resumptions, which the last step runs.
  provider->release();
  for (const auto& reader : readers) reader->endAll();
  harness.executor.runUntilIdle();
}

workspace::WorkspaceModelDependencies WorkspaceReadSetup::dependencies() {
  workspace::WorkspaceModelDependencies result = harness.dependencies();
  result.customerProvisioning = provisioning;
  result.customerRuntime = runtime;
  result.enablesCaptureBoundRicherApply = true;
  return result;
}

std::shared_ptr<workspace::WorkspaceModel> WorkspaceReadSetup::make() { return make(dependencies()); }

std::shared_ptr<workspace::WorkspaceModel> WorkspaceReadSetup::make(workspace::WorkspaceModelDependencies deps) {
  auto model = harness.make(std::move(deps));
  // Installed after the harness has built the model and drained the executor, so it serves readers
  // built from then on. It captures this setup, which must still exist whenever the model builds
  // one.
  model->readSession().makeLiveReader = [this](const reading::LiveCustomizationReaderConfiguration& configuration) {
    configurations.push_back(configuration);
    readers.push_back(std::make_shared<ScriptedLiveReader>(harness.executor));
    return std::shared_ptr<reading::LiveCustomizationReading>(readers.back());
  };
  return model;
}

void WorkspaceReadSetup::remember(const model::DeviceLayoutIdentity& identity) const {
  provisioning->saveSelection(identity);
}

ScriptedLiveReader& WorkspaceReadSetup::reader() {
  if (readers.empty()) throw std::logic_error("no reader was built");
  return *readers.back();
}

}  // namespace tessaloom::testing
