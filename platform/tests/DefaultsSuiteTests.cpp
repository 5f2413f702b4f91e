#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults/DefaultsSuite.h"
#include "platform/plist/PlistCodec.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"

namespace tessaloom::defaults {
namespace {

namespace fs = std::filesystem;

std::string binaryPlist(plist::Dictionary dictionary) {
  const std::vector<uint8_t> bytes = plist::writeBinary(plist::Value(std::move(dictionary)));
  return std::string(bytes.begin(), bytes.end());
}

// The Bool values of the suite's file as it lies on disk.
plist::Dictionary storedValues(const fs::path& suiteName) {
  const std::string bytes = testing::readFile(DefaultsSuite::fileOf(suiteName));
  const plist::Value root = plist::read(plist::bytesOf(bytes));
  EXPECT_EQ(plist::detectFormat(plist::bytesOf(bytes)), plist::Format::Binary);
  return root.asDictionary() ? *root.asDictionary() : plist::Dictionary();
}

TEST(DefaultsSuite, KeepsItsBoolsInThePropertyListBesideItsNameAcrossOpenings) {
  testing::TempDir folder;
  const fs::path name = folder / "com.example.walkthrough-practice.A";
  {
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    EXPECT_FALSE(fs::exists(folder / "com.example.walkthrough-practice.A.plist"));
    EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
    suite->setBool("com.tessaloom.showOptimizationPanel", false);
    suite->setBool("com.tessaloom.hideReadExplanation", true);
  }
  EXPECT_EQ(storedValues(name), (plist::Dictionary{{"com.tessaloom.showOptimizationPanel", plist::Value(false)},
                                                   {"com.tessaloom.hideReadExplanation", plist::Value(true)}}));
  struct stat status {};
  ASSERT_EQ(::stat(DefaultsSuite::fileOf(name).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  std::unique_ptr<DefaultsSuite> reopened = DefaultsSuite::open(name);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->boolValue("com.tessaloom.showOptimizationPanel", true));
  EXPECT_TRUE(reopened->boolValue("com.tessaloom.hideReadExplanation", false));
  EXPECT_TRUE(reopened->boolValue("com.tessaloom.keepDockAppsUnchanged", true));
}

TEST(DefaultsSuite, KeepsStringsApartFromBoolsAndForgetsRemovedKeysOnDisk) {
  testing::TempDir folder;
  const fs::path name = folder / "suite";
  {
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    suite->setString("com.tessaloom.productAnalyticsInstallationID", "5f0c");
    suite->setBool("com.tessaloom.putMostUsedScreenFirst", true);
    suite->setBool("com.tessaloom.shareAnonymousUsageAnalytics", true);
    suite->remove("com.tessaloom.putMostUsedScreenFirst");
    suite->remove("com.tessaloom.missing");
  }
  std::unique_ptr<DefaultsSuite> reopened = DefaultsSuite::open(name);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->stringValue("com.tessaloom.productAnalyticsInstallationID"), "5f0c");
  EXPECT_EQ(reopened->boolValue("com.tessaloom.productAnalyticsInstallationID"), std::nullopt);
  EXPECT_EQ(reopened->stringValue("com.tessaloom.shareAnonymousUsageAnalytics"), std::nullopt);
  EXPECT_TRUE(reopened->contains("com.tessaloom.shareAnonymousUsageAnalytics"));
  EXPECT_FALSE(reopened->contains("com.tessaloom.putMostUsedScreenFirst"));
  EXPECT_EQ(storedValues(name),
            (plist::Dictionary{{"com.tessaloom.productAnalyticsInstallationID", plist::Value("5f0c")},
                               {"com.tessaloom.shareAnonymousUsageAnalytics", plist::Value(true)}}));
}

TEST(DefaultsSuite, TheStandardStoreLiesPrivateInTheConfigurationFolder) {
  testing::TempDir home;
  struct Case {
    const char* name;
    std::optional<std::string> configHome;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"configuration home", (home / "config").string(), home / "config" / "Tessaloom"},
      {"relative configuration home is skipped", std::string("relative"), home / ".config" / "Tessaloom"},
      {"no configuration home", std::nullopt, home / ".config" / "Tessaloom"},
  };
  const std::string homePath = home.path().string();
  testing::ScopedEnv homeVariable("HOME", homePath.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv config("XDG_CONFIG_HOME", c.configHome ? c.configHome->c_str() : nullptr);
    EXPECT_EQ(DefaultsSuite::standardFolder(), c.expected);
    std::unique_ptr<DefaultsSuite> standard = DefaultsSuite::standard();
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->suiteName(), c.expected / "com.tessaloom.Tessaloom");
    struct stat status {};
    ASSERT_EQ(::stat(c.expected.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
  }
}

TEST(DefaultsSuite, ReadsWhatIsNoBoolDictionaryAsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"not a property list", "com.tessaloom.showOptimizationPanel=false"},
      {"an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><false/></array></plist>"},
      {"values of other kinds", binaryPlist({{"com.tessaloom.showOptimizationPanel", plist::Value("false")},
                                             {"com.tessaloom.hideReadExplanation", plist::Value::integer(0)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir folder;
    const fs::path name = folder / "suite";
    testing::writeFile(DefaultsSuite::fileOf(name), c.bytes);
    std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
    ASSERT_TRUE(suite);
    EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
    EXPECT_TRUE(suite->boolValue("com.tessaloom.hideReadExplanation", true));
  }
}

TEST(DefaultsSuite, OpensOnlyInAFolderOfThisUserThatIsNoLink) {
  testing::TempDir base;
  fs::create_directory(base / "real");
  fs::create_symlink(base / "real", base / "linked");
  const struct Case {
    const char* name;
    fs::path suite;
    bool opens;
  } cases[] = {
      {"an absolute name in a folder", base / "real" / "suite", true},
      {"a relative name", "real/suite", false},
      {"a folder that is missing", base / "missing" / "suite", false},
      {"a folder that is a link", base / "linked" / "suite", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultsSuite::open(c.suite) != nullptr, c.opens);
  }
  // Someone else's folder (only the superuser can give one away).
  if (::geteuid() != 0) return;
  fs::create_directory(base / "theirs");
  ASSERT_EQ(::chown((base / "theirs").c_str(), 4242, 4242), 0);
  EXPECT_EQ(DefaultsSuite::open(base / "theirs" / "suite"), nullptr);
}

TEST(DefaultsSuite, RemovingTheDomainDeletesTheFileAndLeavesNothingBehindLater) {
  testing::TempDir folder;
  const fs::path name = folder / "suite";
  std::unique_ptr<DefaultsSuite> suite = DefaultsSuite::open(name);
  ASSERT_TRUE(suite);
  suite->setBool("com.tessaloom.showOptimizationPanel", false);
  ASSERT_TRUE(fs::exists(DefaultsSuite::fileOf(name)));

  suite->removePersistentDomain();
  EXPECT_FALSE(fs::exists(DefaultsSuite::fileOf(name)));
  EXPECT_TRUE(suite->boolValue("com.tessaloom.showOptimizationPanel", true));
  // A window still closing may write once more: it stays in memory.
  suite->setBool("com.tessaloom.hideReadExplanation", true);
  EXPECT_TRUE(suite->boolValue("com.tessaloom.hideReadExplanation", false));
  EXPECT_FALSE(fs::exists(DefaultsSuite::fileOf(name)));
  suite->removePersistentDomain();
}

TEST(DefaultsSuite, RemovingADomainByNameUnlinksALinkNotWhatItNames) {
  testing::TempDir folder;
  testing::writeFile(folder / "kept", "kept");
  fs::create_symlink(folder / "kept", DefaultsSuite::fileOf(folder / "linked"));
  DefaultsSuite::removePersistentDomain(folder / "linked");
  EXPECT_FALSE(fs::exists(fs::symlink_status(DefaultsSuite::fileOf(folder / "linked"))));
  EXPECT_EQ(testing::readFile(folder / "kept"), "kept");
  // Nothing there: nothing happens.
  DefaultsSuite::removePersistentDomain(folder / "missing");
}

}  // namespace
}  // namespace tessaloom::defaults
