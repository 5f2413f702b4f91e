// An administrator's install used by an ordinary user: the application folder installed by
// root into a folder no one else can write (as under /usr/local or /opt), and an
// unprivileged user who discovers, chooses and reads the emulated phone through it, with
// the packaged runtime's check, the provisioning worker and the read worker of that folder,
// exactly as the application does; and who reads and applies an edit through the workspace
// model the application makes, over that install, from a home folder that lies in a folder
// others may pass through but not list (as /home at 0711 is).
//
// The user's side runs in the emulator's private namespace, in the forked child, after the
// child has given up root for the user "nobody"; it writes what each step answered to a
// transcript, one line a step. Making a root-owned folder and becoming another user need
// root: the test says so and skips elsewhere (CI runs as root).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReadingRunSupport.h"
#include "TessaloomLayout/reading/BundledUSBDeviceProvider.h"
#include "TessaloomLayout/reading/CustomerProvisioningError.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReader.h"
#include "WorkerRunSupport.h"
#include "WorkspaceApplySession.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/TaskRunning.h"

namespace tessaloom::e2e {
namespace {

using namespace std::chrono_literals;
using reading::CustomerReaderProvisioning;
using reading::CustomerReaderRuntime;

// The user the install is used by: the customary "nobody".
constexpr uid_t kInstallUserId = 65534;
constexpr gid_t kInstallUserGroup = 65534;

// Copies the build's application folder to `prefix`/lib/tessaloom as the install rules
// lay it out: owned by root (who runs this), nothing writable by group or others.
fs::path installAsRoot(const fs::path& prefix) {
  const fs::path application = prefix / "lib" / "tessaloom" / "Tessaloom.app";
  fs::create_directories(application / "Contents");
  fs::copy(fs::path(TESSALOOM_APP_RESOURCES).parent_path(), application / "Contents", fs::copy_options::recursive);
  ::chmod(prefix.c_str(), 0755);
  for (fs::path folder = application; folder != prefix; folder = folder.parent_path()) ::chmod(folder.c_str(), 0755);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(application)) {
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  }
  return application / "Contents" / "Resources";
}

// Gives up root for the install's user for good; false when that fails.
bool becomeInstallUser() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kInstallUserGroup, kInstallUserGroup, kInstallUserGroup) == 0 &&
         ::setresuid(kInstallUserId, kInstallUserId, kInstallUserId) == 0 && ::geteuid() == kInstallUserId;
}

// Runs `session` with the emulator playing `phone`, in a child of its own that has given up
// root for the install's user, so that root, here, still stops the emulator afterwards; the
// session's answer is the child's exit status.
NamespaceRun runAsInstallUser(const ScenarioBuilder& phone, const TempDir& dir, const std::function<int()>& session) {
  return testing::device_emulator::runWithEmulatorAtDefaultSocket(phone.build(), dir.path(), [&] {
    // The socket the emulator made as root, open to the user as usbmuxd's is.
    if (::chmod(testing::device_emulator::DEFAULT_USBMUXD_SOCKET, 0666) != 0) return 2;
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      if (!becomeInstallUser()) ::_exit(2);
      ::_exit(session());
    }
    return waitForExitStatus(child);
  });
}

// The user's session over the installed runtime, noting each step in `transcript`.
void discoverAndRead(const fs::path& resources, const fs::path& applicationSupport, std::ofstream& transcript) {
  exec::ManualExecutor executor;
  exec::ThreadPool pool{2};
  const CustomerReaderRuntime runtime = CustomerReaderRuntime::load(resources);
  transcript << "runtime of " << runtime.resources().string() << std::endl;
  CustomerReaderProvisioning provisioning(std::make_shared<reading::BundledUSBDeviceProvider>(runtime),
                                          applicationSupport, pool);

  exec::Result<std::vector<reading::CustomerUSBDevice>> found =
      testing::runToEndWithin(executor, provisioning.discoverDevices(), 120s);
  if (!found.ok()) {
    transcript << "discover: " << describeReadingError(found.error()) << std::endl;
    return;
  }
  transcript << "discover:";
  for (const reading::CustomerUSBDevice& device : found.value()) transcript << " " << device.identifier;
  transcript << std::endl;
  if (found.value().empty()) return;

  exec::Result<model::DeviceLayoutIdentity> chosen =
      testing::runToEndWithin(executor, provisioning.selectDevice(found.value().front().identifier), 120s);
  if (!chosen.ok()) {
    transcript << "select: " << describeReadingError(chosen.error()) << std::endl;
    return;
  }
  transcript << "select: " << chosen.value().model << " " << chosen.value().osVersion << std::endl;

  auto reader = std::make_shared<reading::LiveCustomizationReader>(
      runtime.liveReaderConfiguration(chosen.value(), provisioning.storageDirectory()), pool);
  reading::LiveCustomizationCoordinator coordinator(executor, pool, reader);
  coordinator.read();
  if (!executor.runUntil([&] { return !coordinator.isReading().get(); }, 120s)) {
    transcript << "the read did not end" << std::endl;
    return;
  }
  const auto& error = coordinator.lastError().get();
  transcript << coordinator.status().get();
  if (error) transcript << ": " << describeReadingError(std::make_exception_ptr(*error));
  transcript << std::endl;
  if (const auto& capture = coordinator.capture().get()) {
    transcript << "pages: " << capture->layout.pages->size()
               << ", installed apps: " << capture->inventory->records.size() << std::endl;
  }
}

// Why no other user could reach `dir`: a folder above it that lets no one else through.
std::optional<std::string> foldersLetOthersThrough(const fs::path& dir) {
  for (fs::path folder = dir.parent_path(); folder != folder.root_path(); folder = folder.parent_path()) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)
      return folder.string() + " lets no other user through: set TMPDIR to a folder that does";
  }
  return std::nullopt;
}

TEST(RootOwnedInstallRun, AnotherUserDiscoversAndReadsThePhone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to install as root and to read as another user";
  if (!fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/customization.so") ||
      !fs::exists(fs::path(TESSALOOM_APP_RESOURCES) / "DeviceBridge/provisioning.so"))
    GTEST_SKIP() << "the worker modules are not built";
  if (std::string missing = missingWorkerPrerequisite("provisioning"); !missing.empty()) GTEST_SKIP() << missing;

  // In the system's temporary folder, as an administrator might unpack an install: a sticky
  // folder of root's, so what root installs below it is trusted, and one every user can pass
  // through, wherever the build itself lies.
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  if (std::optional<std::string> closed = foldersLetOthersThrough(dir.path())) FAIL() << *closed;
  const fs::path resources = installAsRoot(dir.path());
  const fs::path home = dir.path() / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chown(home.c_str(), kInstallUserId, kInstallUserGroup), 0);
  ::chmod(home.c_str(), 0700);
  const fs::path transcriptFile = home / "transcript";

  const NamespaceRun run = runAsInstallUser(phoneToRead(), dir, [&] {
    std::ofstream transcript(transcriptFile);
    transcript << "running as " << ::getuid() << std::endl;
    try {
      discoverAndRead(resources, home / "Application Support", transcript);
    } catch (const std::exception&) {
      transcript << "session failed: " << describeReadingError(std::current_exception()) << std::endl;
      return 1;
    }
    return 0;
  });
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;
  ASSERT_EQ(run.exitStatus, 0);
  std::vector<std::string> transcript;
  std::ifstream in(transcriptFile);
  for (std::string line; std::getline(in, line);) transcript.push_back(line);
  const std::string udid = ScenarioBuilder().udid();
  EXPECT_EQ(transcript, (std::vector<std::string>{
                            "running as 65534",
                            "runtime of " + fs::canonical(resources).string(),
                            "discover: " + udid,
                            "select: iPhone18,1 27.0.1",
                            "Read complete",
                            "pages: 1, installed apps: 5",
                        }));
  // The capture is the user's own, in the user's folder.
  struct stat evidence {};
  ASSERT_EQ(::stat((home / "Application Support" / "Tessaloom" / "LocalEvidence").c_str(), &evidence), 0);
  EXPECT_EQ(evidence.st_uid, kInstallUserId);
  // And the install is root's still.
  struct stat installed {};
  ASSERT_EQ(::stat((resources / "DeviceBridge" / "source-record.json").c_str(), &installed), 0);
  EXPECT_EQ(installed.st_uid, 0u);
}

TEST(RootOwnedInstallRun, AnotherUserReadsAndAppliesAnEditVerifiedWithOneWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to install as root and to apply as another user";
  REQUIRE_PACKAGED_WORKERS();
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  if (std::optional<std::string> closed = foldersLetOthersThrough(dir.path())) FAIL() << *closed;
  const fs::path resources = installAsRoot(dir.path());
  // The user's home in root's folder of homes, which others may pass through but not list.
  const fs::path homes = dir.path() / "homes";
  const fs::path home = homes / "user";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), kInstallUserId, kInstallUserGroup), 0);
  ::chmod(home.c_str(), 0700);
  ::chmod(homes.c_str(), 0711);
  const fs::path transcriptFile = dir.path() / "transcript";
  {
    std::ofstream(transcriptFile).flush();
    ASSERT_EQ(::chown(transcriptFile.c_str(), kInstallUserId, kInstallUserGroup), 0);
  }

  const NamespaceRun run = runAsInstallUser(phoneToApply(), dir, [&] {
    // The user's own runtime folder is their data folder's: no XDG_RUNTIME_DIR of root's.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("HOME", home.c_str(), 1);
    try {
      WorkspaceApplySession s(home, transcriptFile, {true});
      s.note("running as " + std::to_string(::getuid()));
      s.useApplicationFolder(resources.parent_path().parent_path());
      s.startAndRead();
      s.moveApps();
      s.apply();
    } catch (const std::exception& error) {
      std::ofstream(transcriptFile, std::ios::app) << "session failed: " << error.what() << std::endl;
      return 1;
    }
    return 0;
  });
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;
  EXPECT_EQ(run.exitStatus, 0);
  std::vector<std::string> transcript;
  std::ifstream in(transcriptFile);
  for (std::string line; std::getline(in, line);) transcript.push_back(line);
  EXPECT_EQ(transcript,
            (std::vector<std::string>{
                "running as 65534", "read: accepted", "edited: Notes and Maps exchanged", "apply",
                "asked to apply 1 changed page(s) on iPhone: yes",
                "said: Your iPhone accepted the change and reported its apps in the expected order. Your draft and "
                "Undo history were kept. Review another edit to Apply it.",
                "panel: verified", "summary: Applied successfully. Device readback matched the expected state.",
                "record: verified, requiresFreshRead false", "next Apply: allowed"}));
  EXPECT_EQ(
      testing::device_emulator::writesOf(testing::device_emulator::readLog(dir.path() / "emulator-log.jsonl")).size(),
      1u);
  // The install is root's still, and what the Apply kept is the user's.
  struct stat installed {};
  ASSERT_EQ(::stat((resources / "DeviceBridge" / "gridcommit.so").c_str(), &installed), 0);
  EXPECT_EQ(installed.st_uid, 0u);
  struct stat recovery {};
  ASSERT_EQ(::stat((home / "Tessaloom" / "Recovery").c_str(), &recovery), 0);
  EXPECT_EQ(recovery.st_uid, kInstallUserId);
}

}  // namespace
}  // namespace tessaloom::e2e
