// The owner's access switch as the integration model keeps it: validated when the model is
// attached, and what local data deletion does to it.
#include <gtest/gtest.h>

#include <string>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/tests/FakeAppUpdateController.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "platform/crypto/Sha256.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::AgentIntegrationModel;

// The stored switch is spread over three places: this flag, the digest under the next key, and the
// token itself in a separate store. isEnabledStored() is expected to hold only when the flag is
// true and the digest matches the token.
const std::string kBool(agent::kAllowLocalAIClientConnectionsKey);
const std::string kDigest(agent::kAllowLocalAIClientConnectionsDigestKey);

// Keeps hold of the stores it hands to the integration, so a test can seed them before compose()
// and afterwards read back what the integration wrote. Nothing starts until the test calls
// attach().
class AgentIntegrationSwitchTest : public ::testing::Test {
 protected:
  // Makes the integration and the workspace model; attaching is left to the test.
  void compose() {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.localDataRoot = harness.dataRoot();
    // Has to run before make(), because the dependencies are moved away there.
    integration =
        agent::installAgentIntegration(dependencies, {(harness.folder / "agent").string(), defaults, tokens, {}, {}});
    model = harness.make(std::move(dependencies));
  }

  WorkspaceHarness harness;
  std::shared_ptr<agent::InMemoryUserDefaultsStore> defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
  std::shared_ptr<agent::InMemoryAIAccessTokenStore> tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
  std::shared_ptr<FakeAppUpdateController> updates = std::make_shared<FakeAppUpdateController>();
  std::shared_ptr<AgentIntegrationModel> integration;
  std::shared_ptr<workspace::WorkspaceModel> model;
};

TEST_F(AgentIntegrationSwitchTest, AttachStartsOnlyAValidStoredSwitch) {
  const std::string token(64, 'a');
  // UppercaseDigest relies on this digest containing at least one letter from a to f. With digits
  // alone, upper would equal digest and the case would contradict Valid.
  const std::string digest = crypto::sha256HexString(token);
  std::string upper = digest;
  // The cast to unsigned char matters because std::toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An empty optional means the entry is left out of its store altogether, which is different from
  // storing false or an empty string.
  struct Case {
    const char* name;
    std::optional<bool> on;
    std::optional<std::string> digest;
    std::optional<std::string> token;
    bool runs;
  };
  // Each row after Valid breaks one thing and keeps the rest. OtherToken, for instance, stores 64
  // times 'b' next to the digest of 64 times 'a', so the two no longer match.
  const Case cases[] = {
      {"Valid", true, digest, token, true},           {"BoolOff", false, digest, token, false},
      {"NoBool", std::nullopt, digest, token, false}, {"NoDigest", true, std::nullopt, token, false},
      {"NoToken", true, digest, std::nullopt, false}, {"OtherToken", true, digest, std::string(64, 'b'), false},
      {"UppercaseDigest", true, upper, token, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New stores for each round, so that an entry left out is really absent and not a leftover
    // from the round before.
    defaults = std::make_shared<agent::InMemoryUserDefaultsStore>();
    tokens = std::make_shared<agent::InMemoryAIAccessTokenStore>();
    if (c.on) defaults->setBool(kBool, *c.on);
    if (c.digest) defaults->setString(kDigest, *c.digest);
    tokens->token = c.token;
    compose();
    // Asked before attach(), so the check has to work from the stores alone. The live state after
    // attach() must then agree with it.
    EXPECT_EQ(integration->isEnabledStored(), c.runs);
    integration->attach(model, updates);
    EXPECT_EQ(integration->enabled().get(), c.runs);
    EXPECT_EQ(integration->status().get(), c.runs ? "Ready for local client connections" : "Off");
    EXPECT_EQ(integration->server() != nullptr, c.runs);
    // Stops the server a valid round started, before the next compose() replaces the integration
    // and the model.
    integration->setServerRunning(false);
  }
}

TEST_F(AgentIntegrationSwitchTest, AttachAgainKeepsTheRunningServer) {
  compose();
  integration->attach(model, updates);
  integration->setEnabled(true);
  const auto server = integration->server();
  ASSERT_NE(server, nullptr);
  // The null updater makes the second attach visible: the server stays the same object, yet the
  // manual update below now reports that no updater is available.
  integration->attach(model, nullptr);
  EXPECT_EQ(integration->server(), server);
  agent::JSONValue reply = model->agentBridge().agentManualUpdate();
  EXPECT_EQ(*reply.member("error").member("message").stringValue(), "The native updater is unavailable.");
}

TEST_F(AgentIntegrationSwitchTest, SwitchingOnTwiceReplacesTheTokenWithoutRestarting) {
  compose();
  integration->attach(model, updates);
  integration->setEnabled(true);
  const std::optional<std::string> first = tokens->token;
  const auto server = integration->server();
  integration->setEnabled(true);
  EXPECT_NE(tokens->token, first);
  // The digest has to follow the new token. If the old one stayed, the stored switch would fail
  // its own check at the next attach.
  EXPECT_EQ(defaults->stringValue(kDigest), crypto::sha256HexString(*tokens->token));
  EXPECT_EQ(integration->server(), server);
  EXPECT_TRUE(integration->isEnabledStored());
}

TEST_F(AgentIntegrationSwitchTest, LocalDataDeletionDropsTokenAndDigestOnly) {
  compose();
  integration->attach(model, updates);
  integration->setEnabled(true);
  ASSERT_TRUE(tokens->token.has_value());

  const auto [deleted, message] = runToEnd(harness.executor, model->deleteLocalData(true)).value();
  EXPECT_TRUE(deleted) << message;
  EXPECT_FALSE(tokens->token.has_value());
  EXPECT_FALSE(defaults->contains(kDigest));
  // The flag outlives the deletion and the running session stays on with its server. Only the
  // token and digest go, and that is enough to make the stored switch invalid.
  EXPECT_EQ(defaults->boolValue(kBool), std::optional<bool>(true));
  EXPECT_TRUE(integration->enabled().get());
  EXPECT_NE(integration->server(), nullptr);
  // From the next launch on the stored switch no longer counts.
  EXPECT_FALSE(integration->isEnabledStored());
}

}  // namespace
}  // namespace tessaloom::testing
