#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "DeviceBridge/gridscribe/module_constants.h"
#include "test-support/TempDir.h"

namespace tessaloom::gridscribe {
namespace {

namespace fs = std::filesystem;

TEST(ModuleConstants, ProfileRootIsTwoLevelsAboveTheModuleFolder) {
  EXPECT_EQ(detail::profile_root_for("/opt/app/lib/workers/gridscribe.so"), "/opt/app");
  EXPECT_EQ(detail::default_profile_for("/opt/app/lib/workers/gridscribe.so"),
            "/opt/app/LocalEvidence/P045-continuation/dedicated-page-five-apply-profile-v1.plist");
  // Nothing above the root: the parent of "/" is "/".
  EXPECT_EQ(detail::profile_root_for("/workers/gridscribe.so"), "/");
  EXPECT_EQ(detail::profile_root_for("/gridscribe.so"), "/");
  EXPECT_EQ(detail::default_profile_for("/gridscribe.so"),
            "/LocalEvidence/P045-continuation/dedicated-page-five-apply-profile-v1.plist");
  // Lexical steps are taken after the path is absolute.
  EXPECT_EQ(detail::profile_root_for("/opt/app/lib/./x/../workers//gridscribe.so"), "/opt/app");
}

TEST(ModuleConstants, ProfileRootFollowsLinksAndTheWorkingFolder) {
  testing::TempDir temp;
  const fs::path real = fs::canonical(temp.path());
  fs::create_directories(real / "bundle" / "Resources" / "workers");
  fs::create_directories(real / "elsewhere");
  // A link to the workers folder from somewhere else: ROOT is taken beside the real folder.
  fs::create_directory_symlink(real / "bundle" / "Resources" / "workers", real / "elsewhere" / "link");
  EXPECT_EQ(detail::profile_root_for((real / "elsewhere" / "link" / "gridscribe.so").string()),
            (real / "bundle").string());
  // A relative path is taken from the working folder.
  const fs::path relative = fs::relative(real / "bundle" / "Resources" / "workers" / "gridscribe.so");
  ASSERT_TRUE(relative.is_relative());
  EXPECT_EQ(detail::profile_root_for(relative.string()), (real / "bundle").string());
}

TEST(ModuleConstants, ComputedFromTheLoadedFile) {
  // Linked into this program, the module file is the program itself.
  EXPECT_EQ(ROOT, detail::profile_root_for("/proc/self/exe"));
  EXPECT_EQ(DEFAULT_PROFILE, detail::default_profile_for("/proc/self/exe"));
  EXPECT_EQ(MAX_STATE_BYTES, transport::MAX_PAYLOAD_BYTES);
}

TEST(ModuleConstants, DeviceKeys) { EXPECT_EQ(DEVICE_KEYS, (NameSet{"identifier", "model", "osVersion", "osBuild"})); }

TEST(ModuleConstants, BridgeErrorCarriesOnlyItsSentence) {
  const BridgeError error("The guarded SpringBoard session failed.");
  EXPECT_STREQ(error.what(), "The guarded SpringBoard session failed.");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(error.native_code()));
}

}  // namespace
}  // namespace tessaloom::gridscribe
