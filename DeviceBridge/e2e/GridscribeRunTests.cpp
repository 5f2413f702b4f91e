// gridscribe run by itself end to end: the module under the real interpreter, started
// exactly as the application starts a worker, with the profile the build ships, against
// the device emulator playing the phone that profile describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridscribe/tools/pinned_phone.h"
#include "WorkerRunSupport.h"
#include "test-support/PinnedPhoneScenario.h"

namespace tessaloom::e2e {
namespace {

using testing::device_emulator::LogEntry;
namespace tools = gridscribe::tools;

// Compared with the whole of standard error, newline included, so any further diagnostic from the
// worker fails the test.
inline const char* const STOPPED_SAFELY = "Tessaloom native bridge stopped safely.\n";

// A private request directory (0700) holding one request, and a private copy (0600) of
// the shipped profile beside it.
class RequestDirectory {
 public:
  // Lays out the files a worker needs before command() is used. The request sits in the 0700
  // directory, where the response will appear too, while the profile and the emulator's files stay
  // one level up in the temporary root.
  explicit RequestDirectory(const plist::Dictionary& request) : dir_(root_.path() / "requests") {
    fs::create_directory(dir_);
    // create_directory is subject to the umask, so the mode is set outright to get exactly 0700.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
    writePrivateFile(profilePath(), bytesOfFile(TESSALOOM_PINNED_PROFILE));
    writePrivateFile(dir_ / "request.plist", plist::writeBinary(plist::Value(request)));
  }

  fs::path profilePath() const { return root_.path() / "profile.plist"; }
  fs::path responsePath() const { return dir_ / "response.plist"; }
  fs::path emulatorDir() const { return root_.path(); }

  // The identifier defaults to the pinned device's, the one the scripted phone is expected to
  // have; a caller may pass another.
  std::vector<std::string> command(const std::string& udid = tools::pinned_device().identifier) const {
    std::vector<std::string> command = launchPrefix("gridscribe");
    for (const std::string& part :
         {std::string("--profile"), profilePath().string(), std::string("--request"), (dir_ / "request.plist").string(),
          std::string("--response"), responsePath().string(), std::string("--udid"), udid,
          std::string("--imobiledevice-library"), LIBRARY_FILES[0], std::string("--usbmuxd-library"), LIBRARY_FILES[1],
          std::string("--plist-library"), LIBRARY_FILES[2]})
      command.push_back(part);
    return command;
  }

  // Call it only once the worker has written a response whose root is a dictionary, since the
  // result is dereferenced unchecked.
  plist::Dictionary response() const { return *plist::read(bytesOfFile(responsePath())).asDictionary(); }

 private:
  // Declared before dir_, because members are initialised in this order and dir_ is built from
  // root_.path().
  TempDir root_;
  fs::path dir_;
};

plist::Dictionary readRequest() { return plist::Dictionary{{"action", "read"}}; }

// The apply request for the profile's own proposal, byte for byte as the profile keeps it.
plist::Dictionary applyRequest() {
  // Read from the same shipped file that RequestDirectory copies for the worker, so the request
  // and the worker's profile hold the same proposal.
  const plist::Dictionary profile = *plist::read(bytesOfFile(TESSALOOM_PINNED_PROFILE)).asDictionary();
  return plist::Dictionary{{"action", "apply"}, {"iconState", *profile.find("proposedIconState")}};
}

// Unpacks a member that holds a whole property list as data. A missing member or one of another
// type gives a default Value, so the caller's comparison reports the mismatch instead of
// dereferencing null.
plist::Value decodedMember(const plist::Dictionary& response, const char* key) {
  const plist::Value* member = response.find(key);
  if (member == nullptr || member->asData() == nullptr) return plist::Value();
  return plist::read(*member->asData());
}

// Runs the commands one after the other against the pinned phone (as `phone` scripts it)
// in one emulator; the exit statuses, then the captured output.
struct Runs {
  NamespaceRun run;
  // In the order of the commands, and empty when the namespace was unavailable. A 15 stands for 15
  // or more.
  std::vector<int> statuses;
  std::string standardOutput;
  std::string standardError;
  std::vector<LogEntry> log;
};

// All commands share one emulator, so a later one sees what an earlier one wrote, and a failing
// command does not stop those after it. The log covers them all.
Runs runAgainst(const ScenarioBuilder& phone, const fs::path& emulatorDir,
                const std::vector<std::vector<std::string>>& commands) {
  Runs runs;
  TempDir outputs;
  {
    // Declared after outputs, so the capture ends before its directory is removed.
    CapturedOutput captured(outputs.path());
    runs.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), emulatorDir, [&] {
      // The statuses packed into the one status the namespace run returns, a hex digit each.
      int packed = 0;
      // Statuses 1 then 0 pack as 0 * 16 + 1 = 1, then 1 * 16 + 0 = 16. The cap at 15 keeps a
      // large status from spilling into its neighbour's digit. Two commands reach at most 15 * 16
      // + 15 = 255, the largest POSIX exit status, so a third would need another way back.
      for (const auto& command : commands) packed = packed * 16 + std::min(runWorkerCommand(command), 15);
      return packed;
    });
    captured.restore();
    runs.standardOutput = captured.standardOutput();
    runs.standardError = captured.standardError();
  }
  if (!runs.run.unavailable) {
    // Undoes the packing from the highest digit down. For two commands and a packed 16, index 0
    // shifts by 4 and gives 1, and index 1 shifts by 0 and gives 0.
    for (size_t index = 0; index < commands.size(); ++index)
      runs.statuses.push_back((runs.run.exitStatus >> (4 * (commands.size() - 1 - index))) & 15);
    runs.log = testing::device_emulator::readLog(emulatorDir / "emulator-log.jsonl");
  }
  return runs;
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper it would
// leave only the helper, and the test would run on.
#define REQUIRE_GRIDSCRIBE() \
  if (std::string missing = missingWorkerPrerequisite("gridscribe"); !missing.empty()) GTEST_SKIP() << missing

TEST(GridscribeRun, AReadReturnsWhatThePhoneShows) {
  REQUIRE_GRIDSCRIBE();
  RequestDirectory read(readRequest());
  Runs runs = runAgainst(testing::pinnedPhoneScenario(), read.emulatorDir(), {read.command()});
  if (runs.run.unavailable) GTEST_SKIP() << *runs.run.unavailable;

  EXPECT_EQ(runs.statuses, std::vector<int>{0});
  EXPECT_EQ(runs.standardError, "");
  EXPECT_EQ(runs.standardOutput, "");
  ASSERT_TRUE(fs::exists(read.responsePath()));
  EXPECT_EQ(modeOf(read.responsePath()), 0600);

  const plist::Dictionary response = read.response();
  std::set<std::string> keys;
  for (const auto& [key, value] : response) keys.insert(key);
  // The exact set of keys, so a member added to the read response must be added here as well.
  EXPECT_EQ(keys, (std::set<std::string>{"schemaVersion", "action", "metadata", "iconState", "metrics", "installedApps",
                                         "observedAtUTC"}));
  EXPECT_TRUE(common::typed_equal(*response.find("schemaVersion"), plist::Value::integer(1)));
  EXPECT_EQ(*response.find("action"), plist::Value("read"));
  const tools::PinnedDevice device = tools::pinned_device();
  EXPECT_TRUE(common::typed_equal(*response.find("metadata"), plist::Value(plist::Dictionary{
                                                                  {"UniqueDeviceID", device.identifier},
                                                                  {"ProductType", device.model},
                                                                  {"ProductVersion", device.osVersion},
                                                                  {"BuildVersion", device.osBuild},
                                                              })));
  // These three members travel as encoded property lists inside the response and are decoded
  // before the comparison.
  EXPECT_TRUE(common::typed_equal(decodedMember(response, "iconState"), tools::pinned_baseline_state()));
  EXPECT_TRUE(common::typed_equal(decodedMember(response, "metrics"), tools::pinned_metrics()));
  EXPECT_TRUE(common::typed_equal(decodedMember(response, "installedApps"), plist::Value(tools::pinned_inventory())));
  const std::string* observed = response.find("observedAtUTC")->asString();
  ASSERT_NE(observed, nullptr);
  // The fraction is optional but has six digits when present, and the offset must be written
  // +00:00. A time ending in 05+00:00 or 05.000123+00:00 matches; one ending in 05Z does not.
  EXPECT_TRUE(std::regex_match(*observed, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << *observed;
  EXPECT_TRUE(testing::device_emulator::writesOf(runs.log).empty());
}

TEST(GridscribeRun, AnApplyWritesTheProposalOnceAndALaterReadShowsIt) {
  REQUIRE_GRIDSCRIBE();
  RequestDirectory apply(applyRequest());
  RequestDirectory read(readRequest());
  // Each command has its own request and response directory, but both talk to the emulator kept in
  // the Apply's, which is therefore where the log is read.
  Runs runs = runAgainst(testing::pinnedPhoneScenario(), apply.emulatorDir(), {apply.command(), read.command()});
  if (runs.run.unavailable) GTEST_SKIP() << *runs.run.unavailable;

  EXPECT_EQ(runs.statuses, (std::vector<int>{0, 0}));
  EXPECT_EQ(runs.standardError, "");
  EXPECT_EQ(runs.standardOutput, "");
  EXPECT_EQ(modeOf(apply.responsePath()), 0600);
  EXPECT_TRUE(common::typed_equal(plist::Value(apply.response()), plist::Value(plist::Dictionary{
                                                                      {"schemaVersion", plist::Value::integer(1)},
                                                                      {"action", "apply"},
                                                                      {"writeInvoked", true},
                                                                      {"sendReturnCode", plist::Value::integer(0)},
                                                                  })));

  // One write, and what it carried is the profile's proposal.
  const std::vector<LogEntry> writes = testing::device_emulator::writesOf(runs.log);
  // Fatal, so that writes[0] below is never taken from an empty list.
  ASSERT_EQ(writes.size(), 1u);
  const std::optional<plist::Value> message = writes[0].payload();
  ASSERT_TRUE(message && message->asDictionary());
  const plist::Value* written = message->asDictionary()->find("iconState");
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(common::typed_equal(*written, tools::pinned_proposed_state()));

  // The read that follows finds the phone at the profile's proposed state.
  EXPECT_TRUE(common::typed_equal(decodedMember(read.response(), "iconState"), tools::pinned_proposed_state()));
}

TEST(GridscribeRun, ASetterThatReportsFailureLeavesTheApplyResultAndStopsSafely) {
  REQUIRE_GRIDSCRIBE();
  // The phone answers the second immediate read (after two for each of the two fresh
  // reads) and then hangs up, so the setter cannot send the write.
  ScenarioBuilder phone = testing::pinnedPhoneScenario();
  // Two fresh reads of two calls each make 4, so the immediate reads are calls 5 and 6, and the
  // hang-up belongs to the sixth. If the worker's number of state reads changes, this must move
  // with it: too low a number strikes before the setter is reached, too high a one never strikes.
  phone.fault({.at = "springboard.getIconState", .action = "hangup", .occurrence = 6});
  RequestDirectory apply(applyRequest());
  Runs runs = runAgainst(phone, apply.emulatorDir(), {apply.command()});
  if (runs.run.unavailable) GTEST_SKIP() << *runs.run.unavailable;

  EXPECT_EQ(runs.statuses, std::vector<int>{1});
  EXPECT_EQ(runs.standardError, STOPPED_SAFELY);
  EXPECT_EQ(runs.standardOutput, "");
  // A failed setter still leaves a response file, although the exit status is 1.
  ASSERT_TRUE(fs::exists(apply.responsePath()));
  // Here writeInvoked is true although nothing reached the phone: it tells that the setter was
  // called, and the negative sendReturnCode tells that the call failed.
  EXPECT_TRUE(common::typed_equal(plist::Value(apply.response()), plist::Value(plist::Dictionary{
                                                                      {"schemaVersion", plist::Value::integer(1)},
                                                                      {"action", "apply"},
                                                                      {"writeInvoked", true},
                                                                      {"sendReturnCode", plist::Value::integer(-3)},
                                                                  })));
  // The emulator's own log confirms that no write arrived, which the response alone could not
  // show.
  EXPECT_TRUE(testing::device_emulator::writesOf(runs.log).empty());
}

}  // namespace
}  // namespace tessaloom::e2e
