// A read request served through the worker's run: the read action validates one device
// read and the run writes it, with the time of observation, as the private response.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/typed_equal.h"
#include "DeviceBridge/gridcommit/entry/device_observation.h"
#include "DeviceBridge/gridcommit/entry/run_flow.h"
#include "test-support/PrivateFileFixtures.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Dictionary;
using plist::Value;

const std::string kLibraries = "/usr/lib/x86_64-linux-gnu/";
const std::string kMissingLibraries = "/nonexistent/";

class ReadRun {
 public:
  ReadRun() {
    const Dictionary request{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}};
    const std::vector<uint8_t> bytes = common::plistlib::dumps(Value(request), common::plistlib::Fmt::binary);
    testing::writeFileWithMode(work_ / "request.plist", std::string(bytes.begin(), bytes.end()));
    testing::writeFileWithMode(work_ / "device-identifier", testing::READ_UDID);
  }

  int operator()(const RunActions& actions, const char* model = testing::READ_MODEL,
                 const std::string& libraries = kLibraries) {
    const std::vector<std::string> argv = {"--request",
                                           (work_ / "request.plist").string(),
                                           "--response",
                                           (work_ / "response.plist").string(),
                                           "--device-identifier-file",
                                           (work_ / "device-identifier").string(),
                                           "--expected-model",
                                           model,
                                           "--expected-os-version",
                                           testing::READ_OS_VERSION,
                                           "--imobiledevice-library",
                                           libraries + "libimobiledevice-1.0.so.6",
                                           "--usbmuxd-library",
                                           libraries + "libusbmuxd-2.0.so.6",
                                           "--plist-library",
                                           libraries + "libplist-2.0.so.3"};
    RunEnvironment environment{"-c", &out_, &err_, actions};
    return main(argv, environment);
  }

  std::optional<Dictionary> response() const {
    std::ifstream in(work_ / "response.plist", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    return *common::plistlib::loads(plist::bytesOf(data), plist::ReadLimits{}).asDictionary();
  }

  std::string err() const { return err_.str(); }

 private:
  testing::PrivateWorkDir work_;
  std::ostringstream out_, err_;
};

// The default actions with the read action's device read replaced by `read`.
RunActions actionsReading(DeviceReadFunction read) {
  RunActions actions = default_run_actions();
  actions.read_action = [read](const std::string& udid, const std::string& model, const std::string& os,
                               const LibraryPaths& libraries) { return read_action(udid, model, os, libraries, read); };
  return actions;
}

TEST(ReadActionRun, WritesTheValidatedReadWithItsTimeOfObservation) {
  const Dictionary envelope = testing::makeReadEnvelope();
  int calls = 0;
  ReadRun run;
  EXPECT_EQ(run(actionsReading([&](auto&&...) {
              ++calls;
              return Value(envelope);
            })),
            0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run.err(), "");
  const std::optional<Dictionary> response = run.response();
  ASSERT_TRUE(response.has_value());
  ASSERT_EQ(response->size(), envelope.size() + 1);
  // The response file is written with sorted keys: compare as the application reads it.
  for (const auto& [key, value] : envelope) EXPECT_TRUE(common::typed_equal(*response->find(key), value)) << key;
  const Value* observedAt = response->find("observedAtUTC");
  ASSERT_NE(observedAt, nullptr);
  ASSERT_TRUE(observedAt->isString());
  EXPECT_TRUE(
      std::regex_match(*observedAt->asString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?\+00:00)")))
      << *observedAt->asString();
}

TEST(ReadActionRun, FailedReadsStopSafely) {
  const Dictionary fallback{{"schemaVersion", Value::integer(1)},
                            {"action", Value("read")},
                            {"status", Value("preflight-failed")},
                            {"writeInvoked", Value(false)}};
  {
    SCOPED_TRACE("a read of another phone");
    ReadRun run;
    EXPECT_EQ(run(actionsReading([](auto&&...) { return Value(testing::makeReadEnvelope()); }), "Phone1,1"), 1);
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
    ASSERT_TRUE(run.response().has_value());
    EXPECT_TRUE(common::typed_equal(Value(*run.response()), Value(fallback)));
  }
  {
    SCOPED_TRACE("the default read with device libraries that cannot be opened");
    ReadRun run;
    EXPECT_EQ(run(default_run_actions(), testing::READ_MODEL, kMissingLibraries), 1);
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
    ASSERT_TRUE(run.response().has_value());
    EXPECT_TRUE(common::typed_equal(Value(*run.response()), Value(fallback)));
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
