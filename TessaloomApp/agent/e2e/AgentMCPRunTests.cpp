// An AI client's session end to end over MCP: the MCP TypeScript SDK's client
// (TessaloomMCP/e2e/headless-app-client.mjs) drives the real tessaloom-mcp into the
// application without a window (tessaloom_headless_app), whose workspace model reads and
// writes the device emulator's phone through the real provisioning, read and apply workers
// of an optimised build's application folder. The script also plays the owner, answering
// the native prompts the application prints.
//
// The whole run happens inside the emulator's namespace, where the agent socket's folder is
// a private one too. The script checks each reply; this test checks how the run ended and
// what the phone shows afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "DeviceBridge/e2e/CarriedAppPhone.h"
#include "DeviceBridge/e2e/WorkerRunSupport.h"
#include "agent-protocol/AgentEndpoint.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/home_state_conversion.h"

extern char** environ;

namespace tessaloom::e2e {
namespace {

std::vector<std::string> linesOf(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Inside the namespace: the agent socket's folder becomes a private empty one, so the run
// neither meets nor disturbs another application on this machine. Best effort: without it
// the shared folder serves.
void privateAgentFolder() {
  const std::string folder = agent::AgentEndpoint::directory();
  // The mount point stays in the shared /tmp after the run: made as the application makes
  // it (private to the user), so a later run of the application or its tests accepts it.
  ::mkdir(folder.c_str(), 0700);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0)
    std::fprintf(stderr, "no private agent folder: %s\n", std::strerror(errno));
}

// Inside the namespace: runs `argv` with this process's environment, its output into
// `output`; its exit status, or 128 + the signal that ended it.
int runClient(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return 127;
  return waitForExitStatus(pid);
}

struct ClientRun {
  NamespaceRun run;
  std::string output;
  std::vector<testing::device_emulator::LogEntry> log;
  std::vector<std::string> draft;
};

// Runs the client script with `scope` against the emulator playing `phone`.
ClientRun runClientSession(const TempDir& dir, const ScenarioBuilder& phone, const std::string& scope) {
  const fs::path runtime = dir.path() / "runtime";
  const fs::path data = dir.path() / "data";
  for (const fs::path& folder : {runtime, data}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  const fs::path output = dir.path() / "client-output";
  const fs::path draft = dir.path() / "draft";
  ClientRun result;
  result.run = testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), dir.path(), [&] {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    privateAgentFolder();
    return runClient({"bash", TESSALOOM_MCP_E2E_RUN, "headless-app-client.mjs", TESSALOOM_MCP_PATH,
                      TESSALOOM_HEADLESS_APP, (data / "Tessaloom").string(), TESSALOOM_WORKER_APPLICATION, phone.udid(),
                      (dir.path() / "emulator-log.jsonl").string(), draft.string(), scope},
                     output);
  });
  result.output = testing::readFile(output);
  result.log = testing::device_emulator::readLog(dir.path() / "emulator-log.jsonl");
  result.draft = linesOf(draft);
  // No Apply work directory is left behind.
  const fs::path base = runtime / "Tessaloom";
  EXPECT_TRUE(!fs::exists(base) || fs::is_empty(base));
  return result;
}

TEST(AgentMCPRun, TheClientDiscoversThePhoneAndFindsNoLayoutBeforeARead) {
  REQUIRE_WORKER_APPLICATION("provisioning", "customization", "gridcommit");
  TempDir dir;
  const ClientRun client = runClientSession(dir, carriedPhone(), "discovery");
  SKIP_WITHOUT_NAMESPACE(client);
  EXPECT_EQ(client.run.exitStatus, 0) << client.output;
  EXPECT_TRUE(testing::device_emulator::writesOf(client.log).empty());
}

TEST(AgentMCPRun, TheOwnerApprovesTheClientsReadAndApplyAndTheEditedDraftReachesThePhone) {
  REQUIRE_WORKER_APPLICATION("provisioning", "customization", "gridcommit");
  TempDir dir;
  const ClientRun client = runClientSession(dir, carriedPhone(), "full");
  SKIP_WITHOUT_NAMESPACE(client);
  ASSERT_EQ(client.run.exitStatus, 0) << client.output;

  // The draft the client edited: Notes carried after the second page's apps.
  const std::vector<std::string> edited = {"Dock: com.example.phone",
                                           "page 1: com.example.maps, com.example.clock, folder Tools",
                                           "page 2: com.example.news, com.example.camera, com.example.notes"};
  EXPECT_EQ(client.draft, edited);
  // The Apply the owner cancelled wrote nothing; the one confirmed wrote the draft once.
  const std::vector<testing::device_emulator::LogEntry> writes = testing::device_emulator::writesOf(client.log);
  ASSERT_EQ(writes.size(), 1u);
  const std::optional<plist::Value> message = writes.front().payload();
  const plist::Value* written =
      message && message->asDictionary() ? message->asDictionary()->find("iconState") : nullptr;
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(homeScreenLines(testing::device_emulator::stateAfterWrite(carriedPhoneHomeState(), *written)), edited);
}

}  // namespace
}  // namespace tessaloom::e2e
