// The emulator at the default usbmuxd socket in a private namespace, as worker runs use it.
#include "test-support/device-emulator/private_namespace.h"

#include <sys/stat.h>
#include <usbmuxd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test-support/TempDir.h"
#include "test-support/device-emulator/emulator_log.h"
#include "test-support/device-emulator/emulator_process.h"
#include "test-support/device-emulator/scenario_builder.h"

namespace tessaloom::testing::device_emulator {
namespace {

// Uses lstat, so a dangling symbolic link at the default path counts as existing too.
bool defaultSocketExists() {
  struct stat st {};
  return ::lstat(DEFAULT_USBMUXD_SOCKET, &st) == 0;
}

TEST(PrivateNamespace, ALibraryWithoutSocketSettingsFindsTheEmulatorAndNothingLeaksOut) {
  TempDir dir;
  ScenarioBuilder builder;
  // Taken before the run, so the last check holds whether or not the machine has a usbmuxd socket
  // of its own.
  bool existedBefore = defaultSocketExists();
  std::string udid = builder.udid();
  // The callback clears the variable because libusbmuxd prefers it to the default socket path,
  // which this run must reach.
  NamespaceRun run = runWithEmulatorAtDefaultSocket(builder.build(), dir.path(), [&udid] {
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    usbmuxd_device_info_t* list = nullptr;
    int count = usbmuxd_get_device_list(&list);
    // The count is tested first, so list[0] is read only when there is exactly one entry; a failed
    // call gives a negative count.
    bool found = count == 1 && udid == list[0].udid;
    usbmuxd_device_list_free(&list);
    return found ? 0 : 1;
  });
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_THAT(requestSequence(readLog(dir / "emulator-log.jsonl")), ::testing::ElementsAre("usbmux.ListDevices"));
  EXPECT_EQ(defaultSocketExists(), existedBefore);
}

TEST(PrivateNamespace, ACommandGetsOnlyPathAndLangAndItsExitStatusComesBack) {
  TempDir dir;
  std::filesystem::path seen = dir / "environment.txt";
  // The script's $0 is the argument after it, here the output path. Exit 3 means no socket at the
  // default path, 5 that the script got to its end.
  NamespaceRun run = runCommandWithEmulatorAtDefaultSocket(
      ScenarioBuilder().build(), dir.path(),
      {"/bin/sh", "-c", "test -S /var/run/usbmuxd || exit 3; /usr/bin/env > \"$0\"; exit 5", seen.string()},
      std::map<std::string, std::string>{{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}});
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;
  EXPECT_EQ(run.exitStatus, 5);
  std::string environment = readFile(seen);
  EXPECT_NE(environment.find("PATH=/usr/bin:/bin\n"), std::string::npos) << environment;
  EXPECT_NE(environment.find("LANG=C.UTF-8\n"), std::string::npos) << environment;
  // Checked by substring rather than against the whole output, since the shell may add variables
  // of its own such as PWD.
  for (const char* inherited : {"USBMUXD", "HOME=", "ASAN_OPTIONS"})
    EXPECT_EQ(environment.find(inherited), std::string::npos) << environment;
}

TEST(EmulatorProcess, RefusesToReplaceAnythingButASocket) {
  TempDir dir;
  writeFile(dir / "occupied", "keep me");
  EXPECT_THROW(EmulatorProcess::start(ScenarioBuilder().build(), dir.path(), dir / "occupied"), std::runtime_error);
  // Reading the content back shows the file was neither removed nor truncated before the throw.
  EXPECT_EQ(readFile(dir / "occupied"), "keep me");
}

}  // namespace
}  // namespace tessaloom::testing::device_emulator
