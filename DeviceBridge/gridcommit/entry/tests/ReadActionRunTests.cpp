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
#include "DeviceBridge/gridcommit/entry/tests/WorkerRun.h"
#include "test-support/ReadEnvelopeFixtures.h"

namespace tessaloom::gridcommit {
namespace {

using plist::Dictionary;
using plist::Value;

const std::string kMissingLibraries = "/nonexistent/";

// A read request from the phone the envelope fixtures describe.
class ReadRun : public testing::WorkerRun {
 public:
  ReadRun()
      : testing::WorkerRun(Dictionary{{"schemaVersion", Value::integer(1)}, {"action", Value("read")}},
                           tessaloom::testing::READ_UDID) {}
  int operator()(const RunActions& run_actions, const char* model = tessaloom::testing::READ_MODEL,
                 const std::string& libraries = testing::kInstalledLibraries) {
    actions() = run_actions;
    return testing::WorkerRun::operator()(arguments(model, tessaloom::testing::READ_OS_VERSION, libraries));
  }
};

// The default actions with the read action's device read replaced by `read`.
RunActions actionsReading(DeviceReadFunction read) {
  RunActions actions = default_run_actions();
  actions.read_action = [read](const std::string& udid, const std::string& model, const std::string& os,
                               const LibraryPaths& libraries) { return read_action(udid, model, os, libraries, read); };
  return actions;
}

TEST(ReadActionRun, WritesTheValidatedReadWithItsTimeOfObservation) {
  const Dictionary envelope = tessaloom::testing::makeReadEnvelope();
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

// A read that fails says why, as an Apply does: the classification of its failure.
TEST(ReadActionRun, FailedReadsStopSafely) {
  const auto fallback = [](Dictionary failure) {
    return Dictionary{{"schemaVersion", Value::integer(1)},
                      {"action", Value("read")},
                      {"status", Value("preflight-failed")},
                      {"writeInvoked", Value(false)},
                      {"preflightFailure", Value(std::move(failure))}};
  };
  {
    SCOPED_TRACE("a read of another phone");
    ReadRun run;
    EXPECT_EQ(run(actionsReading([](auto&&...) { return Value(tessaloom::testing::makeReadEnvelope()); }), "Phone1,1"),
              1);
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
    ASSERT_TRUE(run.response().has_value());
    EXPECT_TRUE(common::typed_equal(Value(*run.response()), Value(fallback({{"category", Value("device_identity")},
                                                                            {"stage", Value("device identity")}}))));
  }
  {
    SCOPED_TRACE("the default read with device libraries that cannot be opened");
    ReadRun run;
    EXPECT_EQ(run(default_run_actions(), tessaloom::testing::READ_MODEL, kMissingLibraries), 1);
    EXPECT_EQ(run.err(), STOPPED_SAFELY_LINE);
    ASSERT_TRUE(run.response().has_value());
    // The libraries' stage is none of the conversation's: a transport failure without one.
    EXPECT_TRUE(common::typed_equal(Value(*run.response()), Value(fallback({{"category", Value("transport")}}))));
  }
}

}  // namespace
}  // namespace tessaloom::gridcommit
