/*
 * Checks how an analytics configuration is derived from the contents of an Info.plist, and when
 * there is none. Table rows vary one part of an otherwise valid dictionary and pass it to
 * fromInfoPlist together with a fixed list of two allowed endpoints. A bad host or project key
 * yields no configuration at all, whereas a bad version still yields one, with "unknown" as its
 * version text. The remaining tests cover the allowed list by itself and reading the dictionary
 * from an application folder on disk.
 */
#include "TessaloomApp/analytics/ProductAnalyticsConfiguration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistCodec.h"
#include "test-support/TempDir.h"

namespace tessaloom::analytics {
namespace {

// The entries are complete endpoints, path included, while the plist names just a host. The host
// gets "/i/v0/e/" appended and the result has to equal an entry.
const AllowedAnalyticsEndpoints kAllowed({"https://us.capture.example/i/v0/e/", "https://eu.capture.example/i/v0/e/"});

// The defaults form a valid version, so tests about the host or key vary the section alone.
// Passing nullopt leaves that key out of the dictionary, which differs from giving it a value of
// the wrong type.
plist::Dictionary infoWith(plist::Value analytics, std::optional<plist::Value> shortVersion = plist::Value("2.1"),
                           std::optional<plist::Value> build = plist::Value("305")) {
  plist::Dictionary info{{"TessaloomAnalytics", std::move(analytics)}};
  if (shortVersion) info.set("CFBundleShortVersionString", *shortVersion);
  if (build) info.set("CFBundleVersion", *build);
  return info;
}

plist::Value section(const std::string& host, const std::string& key = "phc_Key-1") {
  return plist::Dictionary{{"Host", host}, {"ProjectKey", key}};
}

TEST(ProductAnalyticsConfiguration, TheEndpointMustBeOneOfTheAllowedOnes) {
  struct Row {
    std::string host;
    std::optional<std::string> endpoint;
  };
  const std::vector<Row> rows = {
      {"https://us.capture.example", "https://us.capture.example/i/v0/e/"},
      {"https://eu.capture.example", "https://eu.capture.example/i/v0/e/"},
      {"https://us.capture.example/", std::nullopt},  // a double slash before the path
      {"http://us.capture.example", std::nullopt},
      {"https://us.capture.example:8443", std::nullopt},
      {"https://us.capture.example/i", std::nullopt},
      {"https://other.example", std::nullopt},
      {"HTTPS://us.capture.example", std::nullopt},
      {"", std::nullopt},
      // The loopback interface, for tests: http, any port.
      {"http://127.0.0.1", "http://127.0.0.1/i/v0/e/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/i/v0/e/"},
      {"http://[::1]:65535", "http://[::1]:65535/i/v0/e/"},
      {"http://127.0.0.1:0", std::nullopt},
      {"http://127.0.0.1:65536", std::nullopt},
      {"http://127.0.0.1:080", std::nullopt},
      {"http://127.0.0.1:", std::nullopt},
      {"http://127.0.0.1:8080/", std::nullopt},
      {"https://127.0.0.1:8080", std::nullopt},
      {"http://localhost:8080", std::nullopt},
      {"http://127.0.0.1.example.com", std::nullopt},
      {"http://127.0.0.1@evil.example", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    const plist::Dictionary info = infoWith(section(row.host));
    const std::optional<ProductAnalyticsConfiguration> configuration =
        ProductAnalyticsConfiguration::fromInfoPlist(&info, kAllowed);
    // A missing configuration is mapped to nullopt, so one comparison covers accepted and refused
    // rows alike.
    EXPECT_EQ(configuration ? std::optional(configuration->endpoint) : std::nullopt, row.endpoint);
    if (configuration) {
      EXPECT_EQ(configuration->projectToken, "phc_Key-1");
    }
  }
}

TEST(ProductAnalyticsConfiguration, TheProjectKeyIsShortAndPlain) {
  struct Row {
    const char* name;
    std::string key;
    bool accepted;
  };
  // The length limits are 1 and 200, tested on both sides. The key used elsewhere, "phc_Key-1",
  // shows that an underscore, a hyphen and digits are accepted.
  const std::vector<Row> rows = {
      {"200 characters", std::string(200, 'a'), true},
      {"201 characters", std::string(201, 'a'), false},
      {"one character", "Z", true},
      {"empty", "", false},
      {"a dot", "phc.key", false},
      {"a space", "phc key", false},
      {"a non-ASCII letter", "phc_\xC3\xA9", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const plist::Dictionary info = infoWith(section("https://us.capture.example", row.key));
    EXPECT_EQ(ProductAnalyticsConfiguration::fromInfoPlist(&info, kAllowed).has_value(), row.accepted);
  }
}

TEST(ProductAnalyticsConfiguration, AMissingOrMistypedSectionTurnsAnalyticsOff) {
  const std::vector<std::pair<const char*, plist::Value>> sections = {
      {"a string section", plist::Value("https://us.capture.example")},
      {"no host", plist::Dictionary{{"ProjectKey", "phc"}}},
      {"no key", plist::Dictionary{{"Host", "https://us.capture.example"}}},
      {"a host that is no string",
       plist::Dictionary{{"Host", plist::Array{plist::Value("https://us.capture.example")}}, {"ProjectKey", "phc"}}},
      {"a key that is no string",
       plist::Dictionary{{"Host", "https://us.capture.example"}, {"ProjectKey", plist::Value::integer(7)}}},
  };
  for (const auto& [name, value] : sections) {
    SCOPED_TRACE(name);
    // The version entries are valid here, so the section alone can be the reason for a refusal.
    const plist::Dictionary info = infoWith(value);
    EXPECT_FALSE(ProductAnalyticsConfiguration::fromInfoPlist(&info, kAllowed));
  }
  const plist::Dictionary withoutSection{{"CFBundleVersion", "1"}};
  EXPECT_FALSE(ProductAnalyticsConfiguration::fromInfoPlist(&withoutSection, kAllowed));
  // A null dictionary is a permitted argument and means that analytics is off.
  EXPECT_FALSE(ProductAnalyticsConfiguration::fromInfoPlist(nullptr, kAllowed));
}

TEST(ProductAnalyticsConfiguration, TheAppVersionIsShortVersionAndBuildOrUnknown) {
  struct Row {
    std::optional<plist::Value> shortVersion;
    std::optional<plist::Value> build;
    std::string appVersion;
  };
  // Both parts must be strings of the expected form, and the joined text may have at most 32
  // characters. The long short version has 20, the space and parentheses add 3, so a build of 9
  // digits gives 32 and one of 10 digits gives 33.
  const std::vector<Row> rows = {
      {plist::Value("2.1"), plist::Value("305"), "2.1 (305)"},
      {plist::Value("2.1"), plist::Value("305b"), "unknown"},
      {std::nullopt, plist::Value("305"), "unknown"},
      {plist::Value("2.1"), std::nullopt, "unknown"},
      {plist::Value("2.1"), plist::Value::integer(305), "unknown"},
      {plist::Value("1.2.3.4.5.6.7.8.9.10"), plist::Value("123456789"), "1.2.3.4.5.6.7.8.9.10 (123456789)"},  // 32
      {plist::Value("1.2.3.4.5.6.7.8.9.10"), plist::Value("1234567890"), "unknown"},                          // 33
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.appVersion);
    const plist::Dictionary info = infoWith(section("https://eu.capture.example"), row.shortVersion, row.build);
    const std::optional<ProductAnalyticsConfiguration> configuration =
        ProductAnalyticsConfiguration::fromInfoPlist(&info, kAllowed);
    // Even a row with an unusable version must yield a configuration; the version does not decide
    // whether analytics is on.
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->appVersion, row.appVersion);
  }
}

TEST(ProductAnalyticsConfiguration, OnlyHttpsCaptureEndpointsCountAsAllowed) {
  // Being listed is not enough: one entry is empty, one uses http, and one has a different path.
  // The first text tried below is what an empty host would turn into once the path is appended.
  const AllowedAnalyticsEndpoints allowed({"", "http://plain.example/i/v0/e/", "https://other.example/capture/"});
  for (const char* endpoint : {"/i/v0/e/", "http://plain.example/i/v0/e/", "https://other.example/capture/"}) {
    SCOPED_TRACE(endpoint);
    EXPECT_FALSE(allowed.allows(endpoint));
  }
  // The build's own list always has the loopback endpoints.
  EXPECT_TRUE(AllowedAnalyticsEndpoints::build().allows("http://127.0.0.1:4000/i/v0/e/"));
}

TEST(ProductAnalyticsConfiguration, ReadsTheApplicationFoldersInfoPlist) {
  testing::TempDir folder;
  const std::filesystem::path contents = folder / "Tessaloom.app/Contents";
  // Nothing has been created yet, so this covers a missing file, which gives an empty result and
  // not an exception.
  EXPECT_FALSE(readApplicationInfoPlist(folder / "Tessaloom.app"));

  std::filesystem::create_directories(contents);
  const plist::Dictionary info = infoWith(section("https://us.capture.example"));
  const std::vector<uint8_t> xml = plist::writeXml(info);
  testing::writeFile(contents / "Info.plist", std::string(xml.begin(), xml.end()));
  // Compares the whole dictionary, so the section and both version entries have to survive being
  // written and read back.
  EXPECT_EQ(readApplicationInfoPlist(folder / "Tessaloom.app"), info);

  // The first text is a well-formed property list whose root is a string and not a dictionary; the
  // second cannot be parsed. Both have to end in an empty result.
  for (const char* bytes : {"<plist version=\"1.0\"><string>x</string></plist>", "not a property list"}) {
    SCOPED_TRACE(bytes);
    testing::writeFile(contents / "Info.plist", bytes);
    EXPECT_FALSE(readApplicationInfoPlist(folder / "Tessaloom.app"));
  }
}

}  // namespace
}  // namespace tessaloom::analytics
