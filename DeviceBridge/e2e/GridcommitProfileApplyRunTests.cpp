// gridcommit's narrow-profile Applies end to end: a Dock reorder and a folder rename, each
// checked by its own profile, written to the device emulator by the module under the real
// interpreter, and read back by a second run on the same phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GridcommitRunSupport.h"
#include "test-support/DockProfileRequestFixtures.h"
#include "test-support/FolderProfileRequestFixtures.h"
#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::e2e {
namespace {

using testing::device_emulator::LogEntry;

std::vector<std::string> workerCommand(const WorkDirectory& work) {
  const testing::ApplyRequestDevice device = testing::emulatorDevice();
  return work.command(device.model, device.osVersion);
}

// Applies `profile` to a phone at its baseline, reads the phone back, and checks both
// runs. The reason when no private namespace could be made, and nothing ran.
std::optional<std::string> applyAndReadBack(testing::ProfileRequestCase profile) {
  profile.parts.device = testing::emulatorDevice();
  const testing::ApplyRequestParts& parts = profile.parts;
  ScenarioBuilder phone;
  phone.iconState(parts.baseline).metrics(parts.metrics).inventory(*parts.inventory.asArray());
  WorkDirectory apply(phone.udid(), plist::writeBinary(plist::Value(testing::makeProfileRequest(profile))));
  WorkDirectory read(phone.udid());
  TempDir outputs;
  CapturedOutput captured(outputs.path());
  NamespaceRun run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), apply.emulatorDir(), [&] {
    // The read follows the Apply on the same phone; each exit status is 0 or 1.
    const int applied = runWorkerCommand(workerCommand(apply));
    const int readBack = runWorkerCommand(workerCommand(read));
    return applied * 16 + readBack;
  });
  captured.restore();
  if (run.unavailable) return run.unavailable;

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(captured.standardError(), "");
  EXPECT_EQ(captured.standardOutput(), "");
  EXPECT_TRUE(fs::exists(apply.responsePath()));
  if (!fs::exists(apply.responsePath())) return std::nullopt;
  plist::Dictionary dispatched = applyResponse("setter-dispatched", true);
  dispatched.set("sendReturnCode", plist::Value::integer(0));
  EXPECT_EQ(sortedXml(apply.response()), sortedXml(dispatched));

  // One write, and it is the request's modern payload.
  const std::vector<LogEntry> log = testing::device_emulator::readLog(apply.emulatorDir() / "emulator-log.jsonl");
  const auto isWrite = [](const LogEntry& entry) { return entry.label() == "springboard.setIconState"; };
  EXPECT_EQ(std::count_if(log.begin(), log.end(), isWrite), 1);
  EXPECT_EQ(testing::device_emulator::writesOf(log).size(), 1u);
  const auto write = std::find_if(log.begin(), log.end(), isWrite);
  const std::optional<plist::Value> message = write != log.end() ? write->payload() : std::nullopt;
  const plist::Value* written =
      message && message->asDictionary() ? message->asDictionary()->find("iconState") : nullptr;
  EXPECT_NE(written, nullptr);
  if (written != nullptr) {
    EXPECT_EQ(keysSorted(*written), keysSorted(parts.modern));
  }

  // The read after the Apply returns the expected returned state.
  plist::Dictionary readBack = read.response();
  const plist::Value* state = readBack.find("iconState");
  EXPECT_TRUE(state != nullptr && state->asData() != nullptr);
  if (state != nullptr && state->asData() != nullptr) {
    EXPECT_EQ(keysSorted(plist::read(*state->asData())), keysSorted(parts.expected));
  }
  return std::nullopt;
}

TEST(GridcommitProfileApplyRun, ANarrowProfileApplyIsWrittenOnceAndReadsBackInTheExpectedOrder) {
  REQUIRE_PREREQUISITES();
  const struct {
    const char* name;
    std::function<testing::ProfileRequestCase()> make;
  } cases[] = {
      {"the Dock's first two apps trade places", [] { return testing::dockOrderCase(); }},
      {"a folder is renamed", [] { return testing::folderNameCase(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::optional<std::string> unavailable = applyAndReadBack(c.make())) GTEST_SKIP() << *unavailable;
  }
}

}  // namespace
}  // namespace tessaloom::e2e
