// gridcommit's authored-target Apply end to end: the canonical authored target (folders
// retained, created, restored and removed, a medium widget, an app moved to the App
// Library) written to the device emulator by the module under the real interpreter, and
// refused before any device access when the run lacks the authored-target flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GridcommitRunSupport.h"
#include "test-support/AuthoredTargetFixtures.h"

namespace tessaloom::e2e {
namespace {

using testing::device_emulator::LogEntry;

// Scripts the emulated phone from the authored fixtures. Both tests start from this phone and the
// same request file, so the flag on the command line is the one input that differs between them.
ScenarioBuilder phoneAtTheAuthoredBaseline() {
  ScenarioBuilder phone;
  phone.iconState(testing::authoredBaselineState())
      .metrics(testing::applyMetrics())
      .inventory(*testing::authoredInventory().asArray());
  return phone;
}

// The fixture's device is replaced by the emulator's before the request is built. workerCommand
// passes the model and OS version of that same device, so the request and the command line agree.
std::vector<uint8_t> authoredRequestFile() {
  testing::ApplyRequestParts parts = testing::authoredTargetParts();
  parts.device = testing::emulatorDevice();
  return plist::writeBinary(plist::Value(testing::makeAuthoredTargetRequest(parts)));
}

std::vector<std::string> workerCommand(const WorkDirectory& work, bool authoredTargetFlag) {
  const testing::ApplyRequestDevice device = testing::emulatorDevice();
  std::vector<std::string> command = work.command(device.model, device.osVersion);
  // The flag takes no value and goes after the last option and its value, so it cannot split a
  // pair.
  if (authoredTargetFlag) command.push_back("--authored-target-apply-profile");
  return command;
}

// Counts by label whatever the kind of call, so it serves for reads such as getIconState as well
// as for writes.
size_t countOf(const std::vector<LogEntry>& log, const std::string& label) {
  return static_cast<size_t>(
      std::count_if(log.begin(), log.end(), [&](const LogEntry& entry) { return entry.label() == label; }));
}

// When run.unavailable is set, the worker never ran and log stays empty, so a test must look at
// that member before it checks the rest.
struct AuthoredRun {
  NamespaceRun run;
  std::string standardOutput;
  std::string standardError;
  std::vector<LogEntry> log;
};

AuthoredRun runAuthoredApply(const WorkDirectory& work, const ScenarioBuilder& phone, bool authoredTargetFlag) {
  TempDir outputs;
  CapturedOutput captured(outputs.path());
  AuthoredRun result;
  result.run = testing::device_emulator::runCommandWithEmulatorAtDefaultSocket(
      phone.build(), work.emulatorDir(), workerCommand(work, authoredTargetFlag),
      std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
  // The streams are put back before the captured text is read.
  captured.restore();
  result.standardOutput = captured.standardOutput();
  result.standardError = captured.standardError();
  if (!result.run.unavailable) {
    result.log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
  }
  return result;
}

TEST(GridcommitAuthoredApplyRun, TheCanonicalAuthoredTargetIsWrittenOnce) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone = phoneAtTheAuthoredBaseline();
  WorkDirectory work(phone.udid(), authoredRequestFile());
  AuthoredRun result = runAuthoredApply(work, phone, true);
  if (result.run.unavailable) GTEST_SKIP() << *result.run.unavailable;

  EXPECT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(fs::exists(work.responsePath()));
  // The response is compared whole, so a missing or extra member fails as surely as a wrong value.
  plist::Dictionary dispatched = applyResponse("setter-dispatched", true);
  dispatched.set("sendReturnCode", plist::Value::integer(0));
  EXPECT_EQ(sortedXml(work.response()), sortedXml(dispatched));

  EXPECT_EQ(countOf(result.log, "springboard.setIconState"), 1u);
  // Together with the count above, this shows that the single write of the run was the icon state
  // and that no other kind of write went with it.
  ASSERT_EQ(testing::device_emulator::writesOf(result.log).size(), 1u);
  const auto write = std::find_if(result.log.begin(), result.log.end(),
                                  [](const LogEntry& e) { return e.label() == "springboard.setIconState"; });
  const std::optional<plist::Value> message = write->payload();
  // Fatal, because the next check dereferences the payload, its dictionary and the iconState
  // member.
  ASSERT_TRUE(message && message->asDictionary() && message->asDictionary()->find("iconState"));
  EXPECT_EQ(keysSorted(*message->asDictionary()->find("iconState")),
            keysSorted(plist::Value(testing::authoredModernPayload())));
}

TEST(GridcommitAuthoredApplyRun, WithoutTheFlagTheTargetStopsBeforeTheDevice) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone = phoneAtTheAuthoredBaseline();
  WorkDirectory work(phone.udid(), authoredRequestFile());
  AuthoredRun result = runAuthoredApply(work, phone, false);
  if (result.run.unavailable) GTEST_SKIP() << *result.run.unavailable;

  EXPECT_EQ(result.run.exitStatus, 1);
  EXPECT_EQ(result.standardError, STOPPED_SAFELY);
  ASSERT_TRUE(fs::exists(work.responsePath()));
  // The refusal carries a category alone, with writeInvoked false and no sendReturnCode.
  plist::Dictionary refused = applyResponse("preflight-failed", false);
  refused.set("preflightFailure", plist::Value(plist::Dictionary{{"category", "internal"}}));
  EXPECT_EQ(sortedXml(work.response()), sortedXml(refused));
  EXPECT_TRUE(testing::device_emulator::writesOf(result.log).empty());
  // An empty write list would also fit a worker that read the phone and then refused. The zero
  // count of state reads rules that out.
  EXPECT_EQ(countOf(result.log, "springboard.getIconState"), 0u);
}

}  // namespace
}  // namespace tessaloom::e2e
