/*
 * Runs a table of environment settings through userDataDirectory and dataRootDirectory: an
 * absolute XDG_DATA_HOME wins, an absolute HOME is the fallback, and with neither both functions
 * return no value.
 */
#include "platform/files/DataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "test-support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;
using tessaloom::files::dataRootDirectory;
using tessaloom::files::userDataDirectory;
using tessaloom::testing::ScopedEnv;

TEST(DataRootTest, UserDataFolderFromXdgDataHomeElseHomeAndTheApplicationsFolderInside) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::optional<fs::path> parent;
  };
  const Case cases[] = {
      {"/data/x", "/home/u", fs::path("/data/x")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"", "/home/u", fs::path("/home/u/.local/share")},
      {"relative/data", "/home/u", fs::path("/home/u/.local/share")},
      {nullptr, "home/u", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    const char* label = c.dataHome ? c.dataHome : "<unset>";
    EXPECT_EQ(userDataDirectory(), c.parent) << label;
    const std::optional<fs::path> root = dataRootDirectory();
    // Stops the test on a mismatch, because the block below dereferences c.parent after checking
    // only root. Once both agree, a root that is present means a parent that is present too.
    ASSERT_EQ(root.has_value(), c.parent.has_value()) << label;
    if (root) {
      EXPECT_EQ(*root, *c.parent / "Tessaloom") << label;
    }
  }
}

}  // namespace
