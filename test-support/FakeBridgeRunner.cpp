/*
 * Plays back queued answers for bridge runs: the script's answer methods store each reply as a
 * callable, and run takes the front one per request.
 */
#include "test-support/FakeBridgeRunner.h"

#include <stdexcept>
#include <utility>

#include "platform/plist/PlistCodec.h"

namespace tessaloom::testing {

void FakeBridgeRunnerScript::answerBytes(std::vector<uint8_t> bytes) {
  answers.emplace_back([bytes = std::move(bytes)] { return bytes; });
}

void FakeBridgeRunnerScript::answerDictionary(const plist::Dictionary& response) {
  answerBytes(plist::writeBinary(plist::Value(response)));
}

void FakeBridgeRunnerScript::answerError(std::exception_ptr error) {
  answers.emplace_back([error]() -> std::vector<uint8_t> { std::rethrow_exception(error); });
}

exec::Task<std::vector<uint8_t>> FakeBridgeRunner::run(std::vector<uint8_t> request) {
  // The coroutine holds its own reference, so the script outlives a runner destroyed during the
  // delay.
  std::shared_ptr<FakeBridgeRunnerScript> script = script_;
  script->requests.push_back(std::move(request));
  if (script->delay > exec::Clock::duration::zero()) co_await exec::sleepFor(script->delay);
  if (script->answers.empty()) throw std::logic_error("the fake runner has no answer queued");
  // Taken off the queue before it is called, so an answer that throws is used up too.
  std::function<std::vector<uint8_t>()> answer = std::move(script->answers.front());
  script->answers.pop_front();
  co_return answer();
}

}  // namespace tessaloom::testing
