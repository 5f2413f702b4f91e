// Building the apply transport: the worker directory, the interpreter and the three pinned
// worker modules checked before any run, and the answers the transport gives without
// looking at the phone.
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"

#include <array>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/reading/BridgeHelper.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::apply {

using reading::DedicatedLayoutBridgeError;
using reading::DedicatedModernApplyBridgeRunner;
using reading::WorkerModule;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;

namespace {

// The pinned modules, the apply worker first.
constexpr std::array<WorkerModule, 3> kPinnedModules = {WorkerModule::gridcommit, WorkerModule::gridscribe,
                                                        WorkerModule::transport};

// Marked noreturn so that a function can end in this call without returning a value, as the
// handler in loadRuntime does.
[[noreturn]] void refuseSetup() { throw DedicatedLayoutBridgeError(BridgeCase::invalidSetup); }

// Reports a runtime that cannot be loaded as a setup error, so callers have one kind of failure to
// handle.
reading::CustomerReaderRuntime loadRuntime(const std::filesystem::path& resources) {
  try {
    return reading::CustomerReaderRuntime::load(resources);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler must stay first, or running out of
    // memory would be reported as a bad setup.
    throw;
  } catch (const std::exception&) {
    refuseSetup();
  }
}

// The references follow the order of kPinnedModules. The constructor relies on this when it takes
// the first one as the name of the apply worker.
struct PinPlan {
  // File name and expected lowercase hexadecimal digest, one per pinned module.
  std::vector<std::pair<std::string, std::string>> references;
  std::filesystem::path executable;
};

// Loads the runtime from the parent of the helper directory, then insists that the worker
// directory and the interpreter are that runtime's own. The digests come from the runtime too, so
// files and pins belong to the same package.
PinPlan customerRuntimePlan(const std::filesystem::path& workerDirectory,
                            const reading::LiveCustomizationReaderConfiguration& configuration) {
  const reading::CustomerReaderRuntime runtime = loadRuntime(configuration.helperDirectory().parent_path());
  if (reading::standardizedPath(workerDirectory) != reading::standardizedPath(runtime.helpers())) refuseSetup();
  // An interpreter that is not set is refused as well; testing for it first keeps the dereference
  // valid.
  if (!configuration.python() ||
      reading::standardizedPath(*configuration.python()) != reading::standardizedPath(runtime.python())) {
    refuseSetup();
  }
  PinPlan plan;
  for (WorkerModule module : kPinnedModules) {
    plan.references.push_back(DedicatedModernApplyBridgeRunner::sourcePinReference(module, runtime));
  }
  plan.executable = runtime.python();
  return plan;
}

// Outside the packaged runtime the pins are the files the worker directory holds for the
// three modules, each of which must have the digest the build recorded for it.
PinPlan developmentPlan(const std::filesystem::path& workerDirectory, const reading::DigestMap& developmentDigests) {
  PinPlan plan;
  for (WorkerModule module : kPinnedModules) {
    std::string name = reading::helperModuleURL(module, workerDirectory).filename().string();
    // Looked up by bare file name, without the directory. A module with no recorded digest refuses
    // the setup instead of going unpinned.
    auto digest = developmentDigests.find(name);
    if (digest == developmentDigests.end()) refuseSetup();
    plan.references.emplace_back(std::move(name), digest->second);
  }
  plan.executable = reading::kDefaultPythonExecutable;
  return plan;
}

}  // namespace

// profileEntry lets a proposal made up of these kinds go out without a profile, so adding a kind
// here also lifts that requirement for it. The set is built on the first call and lives until the
// program ends, so the returned reference stays valid.
const reading::ReturnedOrderDraftOperationSet& DedicatedModernApplyTransport::appOnlyOperations() {
  using reading::ReturnedOrderDraftOperation;
  static const reading::ReturnedOrderDraftOperationSet operations = {
      ReturnedOrderDraftOperation::appPlacement, ReturnedOrderDraftOperation::withinPageAppOrder,
      ReturnedOrderDraftOperation::crossPageAppMove, ReturnedOrderDraftOperation::widgetPlacement};
  return operations;
}

// Checks everything before the runner exists: the interpreter, then the plan for the packaged or
// the development setup, then the script's path, then one pin per module. A failure at any step
// throws, so no half-built transport is left behind.
DedicatedModernApplyTransport::DedicatedModernApplyTransport(
    const std::filesystem::path& scriptURL, const reading::LiveCustomizationReaderConfiguration& configuration,
    bool authoredTargetApplyProfile, const reading::DigestMap& developmentDigests)
    : configuration_(configuration), authoredTargetApplyProfile_(authoredTargetApplyProfile) {
  DedicatedModernApplyBridgeRunner::validatePythonExecutable(configuration);
  const std::filesystem::path workerDirectory = scriptURL.parent_path();
  const PinPlan plan = configuration.isCustomerRuntime() ? customerRuntimePlan(workerDirectory, configuration)
                                                         : developmentPlan(workerDirectory, developmentDigests);

  // The script must be given by absolute path and bear the name of the first pinned module. The
  // list is never empty here, since both plans either add one entry per module or throw.
  if (!scriptURL.is_absolute() || scriptURL.filename().string() != plan.references.front().first) refuseSetup();

  std::vector<DedicatedModernApplyBridgeRunner::SourcePin> pins;
  for (const auto& [name, digest] : plan.references) {
    // Name and digest come from the plan, while the directory is the script's own, so the worker
    // and its two companion modules are pinned side by side.
    pins.push_back(DedicatedModernApplyBridgeRunner::makeSourcePin(name, digest, workerDirectory));
  }
  runner_ = std::make_unique<DedicatedModernApplyBridgeRunner>(scriptURL, configuration, authoredTargetApplyProfile,
                                                               std::move(pins), plan.executable,
                                                               reading::kApplyWorkerTimeout, [] {});
}

// Takes ownership of a ready runner and does none of the path, interpreter or digest checks above;
// whoever passes the runner answers for them.
DedicatedModernApplyTransport::DedicatedModernApplyTransport(
    std::unique_ptr<reading::DedicatedLayoutBridgeRunning> runner,
    const reading::LiveCustomizationReaderConfiguration& configuration, bool authoredTargetApplyProfile)
    : runner_(std::move(runner)),
      configuration_(configuration),
      authoredTargetApplyProfile_(authoredTargetApplyProfile) {}

// The answer is no whatever the arguments, since write() accepts only a payload equal to the one
// in a stored approval.
bool DedicatedModernApplyTransport::supportsRawWrite(const model::DeviceLayoutState&, const IconStateBytes&) const {
  return false;
}

// Refused for every set of operations, including the app-only ones; those go through an approval
// as well.
bool DedicatedModernApplyTransport::supportsReturnedOrderWrite(const model::DeviceLayoutState&, const IconStateBytes&,
                                                               const reading::ReturnedOrderDraftOperationSet&) const {
  return false;
}

// True only if the spent approval is for exactly this original state and this proposal. After a
// write that is known not to have reached the phone, write() has cleared writeAttempted, so the
// same pair gives false and may be applied again.
bool DedicatedModernApplyTransport::approvalAlreadySpent(const model::DeviceLayoutState& original,
                                                         const encoders::RicherLayoutDraftProposal& proposal) const {
  return state_.writeAttempted && state_.approval && state_.approval->original == original &&
         state_.approval->proposal == proposal;
}

// The list is empty for any input, so a caller gets no acceptable readback states from this
// transport.
std::vector<IconStateBytes> DedicatedModernApplyTransport::expectedReturnedStates(
    const model::DeviceLayoutState&, const IconStateBytes&,
    const std::optional<reading::ReturnedOrderDraftOperationSet>&) const {
  return {};
}

}  // namespace tessaloom::apply
