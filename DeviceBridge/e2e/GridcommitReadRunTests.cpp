// gridcommit's read request end to end: the module under the real interpreter, started
// exactly as the application starts it, with only PATH and LANG, reading the device
// emulator at the default usbmuxd socket through the installed device libraries.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>

#include "GridcommitRunSupport.h"

namespace tessaloom::e2e {
namespace {

// The time as the response writes it, to the second: "YYYY-MM-DDTHH:MM:SS".
std::string utcSeconds(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// A phone with a folder of two pages on its second Home page.
ScenarioBuilder phoneWithAFolder() {
  plist::Value folder(plist::Dictionary{
      {"listType", "folder"},
      {"displayName", "Tools"},
      {"iconLists", plist::Array{plist::Array{homeApp("com.example.clock", "Clock")},
                                 plist::Array{homeApp("com.example.weather", "Weather")}}},
  });
  plist::Value state(plist::Array{
      plist::Array{homeApp("com.example.phone", "Phone")},
      plist::Array{homeApp("com.example.notes", "Notes"), homeApp("com.example.maps", "Maps")}, plist::Array{folder}});
  return phoneShowing(state, {{"com.example.clock", "Clock"}, {"com.example.weather", "Weather"}});
}

TEST(GridcommitReadRun, WritesTheObservedReadAndExitsZero) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone = phoneWithAFolder();
  WorkDirectory work(phone.udid());
  auto before = std::chrono::system_clock::now();
  WorkerRun result = runRead(phone, work);
  auto after = std::chrono::system_clock::now();
  SKIP_WITHOUT_NAMESPACE(result);

  EXPECT_EQ(result.run.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(fs::exists(work.responsePath()));
  EXPECT_EQ(modeOf(work.responsePath()), 0600);

  plist::Dictionary response = work.response();
  std::set<std::string> keys;
  for (const auto& [key, value] : response) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"schemaVersion", "iconState", "metrics", "metadata", "icons",
                                         "unavailableBundleIdentifiers", "installedApps", "observedAtUTC"}));
  EXPECT_EQ(*response.find("schemaVersion"), plist::Value::integer(1));

  plist::Dictionary scenario = *phone.build().asDictionary();
  auto decoded = [&](const char* key) { return plist::read(*response.find(key)->asData()); };
  ASSERT_NE(response.find("iconState")->asData(), nullptr);
  EXPECT_EQ(decoded("iconState"), *scenario.find("iconState"));
  EXPECT_EQ(decoded("metrics"), ScenarioBuilder::defaultMetrics());
  EXPECT_EQ(decoded("installedApps"), *scenario.find("inventory"));
  EXPECT_EQ(*response.find("icons"), plist::Value(plist::Dictionary{}));

  const plist::Dictionary& metadata = *response.find("metadata")->asDictionary();
  EXPECT_EQ(*metadata.find("UniqueDeviceID"), plist::Value(phone.udid()));
  EXPECT_EQ(*metadata.find("ProductType"), plist::Value("iPhone18,1"));
  EXPECT_EQ(*metadata.find("ProductVersion"), plist::Value("27.0.1"));
  EXPECT_EQ(*metadata.find("installedInventoryRepeatEqual"), plist::Value(true));

  // The interpreter's ISO form in UTC, taken while the worker ran.
  const std::string* observed = response.find("observedAtUTC")->asString();
  ASSERT_NE(observed, nullptr);
  EXPECT_TRUE(std::regex_match(*observed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << *observed;
  EXPECT_GE(observed->substr(0, 19), utcSeconds(before));
  EXPECT_LE(observed->substr(0, 19), utcSeconds(after));

  // The worker read and wrote nothing to the phone.
  auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
  EXPECT_TRUE(testing::device_emulator::writesOf(log).empty());
}

// The fallback response says why the read stopped, as an Apply's does.
TEST(GridcommitReadRun, ARefusedLockdownSessionStopsSafelyWithTheFallbackResponse) {
  REQUIRE_PREREQUISITES();
  ScenarioBuilder phone;
  phone.lockdownError("StartSession", -17);
  WorkDirectory work(phone.udid());
  WorkerRun result = runRead(phone, work);
  SKIP_WITHOUT_NAMESPACE(result);

  EXPECT_EQ(result.run.exitStatus, 1);
  EXPECT_EQ(result.standardError, STOPPED_SAFELY);
  EXPECT_EQ(result.standardOutput, "");
  ASSERT_TRUE(fs::exists(work.responsePath()));
  EXPECT_EQ(modeOf(work.responsePath()), 0600);
  const plist::Dictionary expected{{"schemaVersion", plist::Value::integer(1)},
                                   {"action", "read"},
                                   {"status", "preflight-failed"},
                                   {"writeInvoked", false},
                                   {"preflightFailure", plist::Dictionary{{"category", "device_locked"},
                                                                          {"stage", "lockdown connection"},
                                                                          {"nativeCode", plist::Value::integer(-17)}}}};
  EXPECT_EQ(keysSorted(plist::Value(work.response())), keysSorted(plist::Value(expected)));

  // The refusal came where the knob put it, and nothing went past lockdown.
  auto log = testing::device_emulator::readLog(work.emulatorDir() / "emulator-log.jsonl");
  bool refused = false;
  for (const auto& entry : log) {
    EXPECT_NE(entry.service, "springboard");
    EXPECT_NE(entry.service, "installation_proxy");
    if (entry.label() == "lockdown.StartSession" && entry.outcome == "error") refused = true;
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tessaloom::e2e
