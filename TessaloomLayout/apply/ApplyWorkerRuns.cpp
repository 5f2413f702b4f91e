// One worker run of the apply transport, and what an apply response must say for the write
// to count as done.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "TessaloomLayout/reading/PlistStrictTyping.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::apply {

using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;

namespace {

// Bounds of one response: its size, and enough values and depth for any reply the worker
// writes (its blobs travel as data, unparsed here).
constexpr size_t kResponseMaxValues = 1'000'000;
constexpr size_t kResponseMaxDepth = 64;

// The dictionary's "action" when it is text; a value of another kind counts as none.
std::optional<std::string> actionOf(const plist::Dictionary& dictionary) {
  const plist::Value* action = dictionary.find("action");
  if (action == nullptr || !action->isString()) return std::nullopt;
  return *action->asString();
}

bool isString(const plist::Dictionary& dictionary, std::string_view key, std::string_view expected) {
  const plist::Value* value = dictionary.find(key);
  return value != nullptr && value->isString() && *value->asString() == expected;
}

bool isInteger(const plist::Dictionary& dictionary, std::string_view key, int64_t expected) {
  const plist::Value* value = dictionary.find(key);
  return value != nullptr && reading::isPlistInteger(*value, expected);
}

bool isBoolean(const plist::Dictionary& dictionary, std::string_view key, bool expected) {
  const plist::Value* value = dictionary.find(key);
  return value != nullptr && reading::isPlistBoolean(*value, expected);
}

}  // namespace

exec::Task<DedicatedModernApplyTransport::BridgeDictionary> DedicatedModernApplyTransport::runBridge(
    std::vector<uint8_t> request) {
  if (state_.running) throw DedicatedLayoutBridgeError(BridgeCase::busy);
  std::stop_token stop = co_await exec::currentStopToken();
  if (stop.stop_requested()) throw exec::Cancelled();
  state_.running = true;
  if (request.size() > kBridgeFileMaxBytes) {
    state_.running = false;
    throw DedicatedLayoutBridgeError(BridgeCase::invalidSetup);
  }

  state_.helperLaunchAttempted = true;
  std::vector<uint8_t> response;
  try {
    exec::Task<std::vector<uint8_t>> run = runner_->run(std::move(request));
    response = co_await std::move(run);
  } catch (...) {
    state_.running = false;
    throw;
  }
  state_.running = false;

  if (response.empty() || response.size() > kBridgeFileMaxBytes) {
    throw DedicatedLayoutBridgeError(BridgeCase::invalidResponse);
  }
  plist::Value root;
  try {
    root =
        plist::read(response, plist::ReadLimits::forInput(kBridgeFileMaxBytes, kResponseMaxValues, kResponseMaxDepth));
  } catch (const plist::PlistError&) {
    throw DedicatedLayoutBridgeError(BridgeCase::invalidResponse);
  }
  plist::Dictionary* dictionary = root.asDictionary();
  if (dictionary == nullptr) throw DedicatedLayoutBridgeError(BridgeCase::invalidResponse);
  co_return std::move(*dictionary);
}

exec::Task<DedicatedModernApplyTransport::BridgeDictionary> DedicatedModernApplyTransport::sendBridgeRequest(
    BridgeDictionary request) {
  std::vector<uint8_t> bytes;
  try {
    bytes = plist::writeBinary(plist::Value(std::move(request)));
  } catch (const plist::PlistError&) {
    throw DedicatedLayoutBridgeError(BridgeCase::invalidResponse);
  }
  exec::Task<BridgeDictionary> run = runBridge(std::move(bytes));
  co_return co_await std::move(run);
}

void DedicatedModernApplyTransport::checkWriteResponse(const BridgeDictionary& response,
                                                       const BridgeDictionary& request, const std::stop_token& stop) {
  // Both absent counts as agreeing; a write request always carries one.
  const bool actionsAgree = actionOf(response) == actionOf(request);

  // A setter that was called but could not confirm its result still reached the phone.
  if (actionsAgree && isInteger(response, "schemaVersion", 1) &&
      isString(response, "status", "setter-result-uncertain") && isBoolean(response, "writeInvoked", true)) {
    state_.confirmedWriteInvocation = true;
  }

  const bool dispatched = actionsAgree && isInteger(response, "schemaVersion", 1) &&
                          isString(response, "status", "setter-dispatched") &&
                          isBoolean(response, "writeInvoked", true) && isInteger(response, "sendReturnCode", 0);
  if (!dispatched) throw DedicatedLayoutBridgeError(BridgeCase::processFailed);
  state_.confirmedWriteInvocation = true;
  if (stop.stop_requested()) throw exec::Cancelled();
}

}  // namespace tessaloom::apply
