// A session of the application's Apply side run inside the device emulator's namespace:
// the session writes one transcript line a step, the test compares the lines. The apply
// runner's work directories go to a private runtime folder of the test's, which must be
// empty again when the session ends.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorkerRunSupport.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::e2e {

struct ApplySessionOutcome {
  NamespaceRun run;
  std::vector<std::string> transcript;
  std::string standardError;
  std::vector<testing::device_emulator::LogEntry> log;
};

// Runs `session(transcript file)` with the emulator playing `phone`. An error that leaves
// the session ends the transcript with "session failed: " and `describe` of it.
inline ApplySessionOutcome runApplySession(const TempDir& dir, const ScenarioBuilder& phone,
                                           const std::function<void(const fs::path&)>& session,
                                           const std::function<std::string(const std::exception_ptr&)>& describe) {
  ApplySessionOutcome outcome;
  const fs::path transcript = dir.path() / "transcript";
  const fs::path runtimeDir = dir.path() / "runtime";
  fs::create_directory(runtimeDir);
  fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);
  TempDir outputs;
  CapturedOutput captured(outputs.path());
  outcome.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), dir.path(), [&] {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    try {
      session(transcript);
    } catch (const std::exception&) {
      std::ofstream(transcript, std::ios::app) << "session failed: " << describe(std::current_exception()) << std::endl;
      return 1;
    }
    return 0;
  });
  captured.restore();
  outcome.standardError = captured.standardError();
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);) outcome.transcript.push_back(line);
  if (fs::exists(dir.path() / "emulator-log.jsonl"))
    outcome.log = testing::device_emulator::readLog(dir.path() / "emulator-log.jsonl");
  // The workers' sessions agree on the TLS the library's own tools agree on; the phone
  // refuses anything older than TLS 1.2.
  for (const std::string& protocol : testing::device_emulator::tlsHandshakes(outcome.log))
    EXPECT_THAT(protocol, ::testing::AnyOf("TLSv1.2", "TLSv1.3", "failed"));
  // No work directory is left behind.
  const fs::path base = runtimeDir / "Tessaloom";
  EXPECT_TRUE(!fs::exists(base) || fs::is_empty(base));
  return outcome;
}

// Releases `owner`'s object as its owner would: tasks that still hold it finish first (their
// waits pass on the virtual clock, a second at a time), so that it is gone before the
// executor. Throws when it outlives `limit`.
template <typename T>
void releaseOnExecutor(exec::ManualExecutor& executor, std::shared_ptr<T>& owner, std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  std::weak_ptr<T> released = owner;
  owner.reset();
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!released.expired()) {
    if (executor.runUntil([&] { return released.expired(); }, 20ms)) break;
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("the model was never released");
    executor.advance(1s);
  }
}

}  // namespace tessaloom::e2e
