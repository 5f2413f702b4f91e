// gridcommit's Apply end to end: the module under the real interpreter, started exactly as
// the application starts it, writing an app-only arrangement to the device emulator at the
// default usbmuxd socket through the installed device libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GridcommitRunSupport.h"
#include "test-support/ApplyRequestFixtures.h"

namespace tessaloom::e2e {
namespace {

using testing::device_emulator::LogEntry;

// The emulator's phone showing the fixture request's baseline.
ScenarioBuilder phoneAtTheBaseline() {
  ScenarioBuilder phone;
  phone.iconState(testing::applyBaselineState())
      .metrics(testing::applyMetrics())
      .inventory(*testing::applyInventory().asArray());
  return phone;
}

std::vector<uint8_t> applyRequestFile() {
  testing::ApplyRequestParts parts;
  parts.device = testing::emulatorDevice();
  return testing::makeApplyRequestFile(parts);
}

std::vector<std::string> workerCommand(const WorkDirectory& work) {
  const testing::ApplyRequestDevice device = testing::emulatorDevice();
  return work.command(device.model, device.osVersion);
}

// One run of the worker in `work` against `phone`, with the emulator at the default socket;
// its standard error is put in `standardError`.
NamespaceRun runWorkerOnce(const ScenarioBuilder& phone, const WorkDirectory& work, std::string& standardError) {
  TempDir outputs;
  CapturedOutput captured(outputs.path());
  NamespaceRun run = testing::device_emulator::runCommandWithEmulatorAtDefaultSocket(
      phone.build(), work.emulatorDir(), workerCommand(work),
      std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
  captured.restore();
  standardError = captured.standardError();
  return run;
}

int64_t count(const std::vector<LogEntry>& log, size_t from, size_t to, const std::string& label) {
  return std::count_if(log.begin() + static_cast<std::ptrdiff_t>(from), log.begin() + static_cast<std::ptrdiff_t>(to),
                       [&](const LogEntry& entry) { return entry.label() == label; });
}

TEST(GridcommitApplyRun, AnAppOnlyApplyIsDispatchedOnceAndReadsBackInTheExpectedOrder) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone = phoneAtTheBaseline();
  WorkDirectory apply(phone.udid(), applyRequestFile());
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
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(captured.standardError(), "");
  EXPECT_EQ(captured.standardOutput(), "");
  ASSERT_TRUE(fs::exists(apply.responsePath()));
  EXPECT_EQ(modeOf(apply.responsePath()), 0600);
  plist::Dictionary dispatched = applyResponse("setter-dispatched", true);
  dispatched.set("sendReturnCode", plist::Value::integer(0));
  EXPECT_EQ(sortedXml(apply.response()), sortedXml(dispatched));

  // Two full reads (each: metrics once, Browse twice, the Home state before and after),
  // then the session, two immediate reads and the one write.
  auto log = testing::device_emulator::readLog(apply.emulatorDir() / "emulator-log.jsonl");
  auto writes = testing::device_emulator::writesOf(log);
  ASSERT_EQ(writes.size(), 1u);
  const auto write =
      std::find_if(log.begin(), log.end(), [](const LogEntry& e) { return e.label() == "springboard.setIconState"; });
  const size_t writeAt = static_cast<size_t>(write - log.begin());
  size_t lastFullRead = 0;
  for (size_t i = 0; i < writeAt; ++i)
    if (log[i].service == "installation_proxy" || log[i].label() == "springboard.getHomeScreenIconMetrics")
      lastFullRead = i;
  EXPECT_EQ(count(log, 0, writeAt, "springboard.getHomeScreenIconMetrics"), 2);
  EXPECT_EQ(count(log, 0, writeAt, "installation_proxy.Browse"), 4);
  EXPECT_EQ(count(log, 0, lastFullRead, "springboard.getIconState"), 3);
  size_t sessionAt = writeAt;
  for (size_t i = lastFullRead; i < writeAt; ++i)
    if (log[i].label() == "lockdown.StartService" &&
        log[i].text("serviceName") == testing::device_emulator::SPRINGBOARD_SERVICE_NAME) {
      sessionAt = i;
      break;
    }
  ASSERT_LT(sessionAt, writeAt) << "no SpringBoard session before the write";
  EXPECT_EQ(count(log, lastFullRead, sessionAt, "springboard.getIconState"), 1);  // the second read's last
  EXPECT_EQ(count(log, sessionAt, writeAt, "springboard.getIconState"), 2);
  const std::optional<plist::Value> message = write->payload();
  ASSERT_TRUE(message && message->asDictionary() && message->asDictionary()->find("iconState"));
  EXPECT_EQ(keysSorted(*message->asDictionary()->find("iconState")), keysSorted(testing::ApplyRequestParts{}.modern));

  // The read after the Apply returns the arrangement in the expected returned order.
  plist::Dictionary readBack = read.response();
  ASSERT_NE(readBack.find("iconState"), nullptr);
  ASSERT_NE(readBack.find("iconState")->asData(), nullptr);
  EXPECT_EQ(keysSorted(plist::read(*readBack.find("iconState")->asData())), keysSorted(testing::applyExpectedState()));
}

TEST(GridcommitApplyRun, FailuresBeforeTheWriteStopSafelyWithoutWriting) {
  REQUIRE_PREREQUISITES();
  const struct {
    const char* name;
    std::function<void(ScenarioBuilder&)> script;
    plist::Dictionary preflight;
  } cases[] = {
      {"a phone locked at the existing trusted session",
       // The first StartSession is lockdown's handshake; the second the read's own session.
       [](ScenarioBuilder& phone) { phone.lockdownError("StartSession", -17, 2); },
       plist::Dictionary{{"category", "device_locked"},
                         {"stage", "existing trusted session"},
                         {"nativeCode", plist::Value::integer(-17)}}},
      // The worker's own check finds the phone changed, and says so.
      {"a Home state that changes between the fresh reads",
       [](ScenarioBuilder& phone) { phone.iconStateChange(2, testing::applyExpectedState()); },
       plist::Dictionary{{"category", "state_changed"}, {"stage", "layout consistency"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder phone = phoneAtTheBaseline();
    c.script(phone);
    WorkDirectory work(phone.udid(), applyRequestFile());
    std::string standardError;
    NamespaceRun run = runWorkerOnce(phone, work, standardError);
    if (run.unavailable) GTEST_SKIP() << *run.unavailable;

    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(standardError, STOPPED_SAFELY);
    ASSERT_TRUE(fs::exists(work.responsePath()));
    plist::Dictionary expected = applyResponse("preflight-failed", false);
    expected.set("preflightFailure", plist::Value(c.preflight));
    EXPECT_EQ(keysSorted(plist::Value(work.response())), keysSorted(plist::Value(expected)));
    auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
    EXPECT_TRUE(testing::device_emulator::writesOf(log).empty());
  }
}

TEST(GridcommitApplyRun, AResponsePathAlreadyTakenStopsTheRunBeforeAnyWrite) {
  REQUIRE_PREREQUISITES();
  const struct {
    const char* name;
    std::function<void(const WorkDirectory&)> place;
  } cases[] = {
      {"a file already there",
       [](const WorkDirectory& work) {
         writePrivateFile(work.responsePath(), std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
       }},
      {"a symbolic link to a file",
       [](const WorkDirectory& work) {
         const fs::path target = work.responsePath().parent_path() / "target";
         writePrivateFile(target, std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
         fs::create_symlink(target, work.responsePath());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioBuilder phone = phoneAtTheBaseline();
    WorkDirectory work(phone.udid(), applyRequestFile());
    c.place(work);
    std::string standardError;
    NamespaceRun run = runWorkerOnce(phone, work, standardError);
    if (run.unavailable) GTEST_SKIP() << *run.unavailable;

    // No response: the entry already there keeps what it held.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(standardError, STOPPED_SAFELY);
    EXPECT_EQ(testing::readFile(work.responsePath()), "earlier");
    auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
    EXPECT_TRUE(testing::device_emulator::writesOf(log).empty());
  }
}

}  // namespace
}  // namespace tessaloom::e2e
