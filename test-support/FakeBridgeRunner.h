// A worker runner for the apply transport's tests: each run records its request and answers
// with the next queued answer (response bytes, or an error thrown in place of a run), after
// an optional wait on the executor's clock that lets a test hold a run in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"
#include "platform/exec/Clock.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

struct FakeBridgeRunnerScript {
  // One per run, in order: returns the response bytes or throws what the run ends with.
  std::deque<std::function<std::vector<uint8_t>()>> answers;
  // Every request handed to a run, in order.
  std::vector<std::vector<uint8_t>> requests;
  // How long each run waits on the executor's clock before it answers.
  exec::Clock::duration delay{0};

  // Queues bytes, a dictionary written as a binary property list, or an error.
  void answerBytes(std::vector<uint8_t> bytes);
  void answerDictionary(const plist::Dictionary& response);
  void answerError(std::exception_ptr error);
};

class FakeBridgeRunner final : public reading::DedicatedLayoutBridgeRunning {
 public:
  explicit FakeBridgeRunner(std::shared_ptr<FakeBridgeRunnerScript> script) : script_(std::move(script)) {}
  // Without a queued answer the run throws std::logic_error.
  exec::Task<std::vector<uint8_t>> run(std::vector<uint8_t> request) override;

 private:
  std::shared_ptr<FakeBridgeRunnerScript> script_;
};

}  // namespace tessaloom::testing
