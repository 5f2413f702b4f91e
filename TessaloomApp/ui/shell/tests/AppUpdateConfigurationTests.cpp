#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"
#include "TessaloomApp/ui/shell/FeedUpdateDriver.h"
#include "TessaloomApp/ui/shell/tests/UpdateTestSupport.h"

namespace tessaloom::ui::shell {
namespace {

namespace keys = AppUpdateSettingKeys;
using updates_testing::completeUpdateSettings;

const std::string kNotConfigured = "In-app updates are not configured for this development build.";
const std::string kIncomplete =
    "In-app updates are unavailable because this build's update configuration is incomplete.";

plist::Dictionary with(plist::Dictionary info, const char* key, plist::Value value) {
  info.set(key, std::move(value));
  return info;
}

plist::Dictionary without(const plist::Dictionary& info, const std::string& key) {
  plist::Dictionary result;
  for (const auto& [name, value] : info) {
    if (name != key) result.set(name, value);
  }
  return result;
}

TEST(AppUpdateConfiguration, TheFirstFailingCheckGivesTheReason) {
  const plist::Dictionary complete = completeUpdateSettings();
  const auto keyOfLength = [](size_t bytes) { return base64::encode(std::string(bytes, '\x07')); };
  struct Case {
    const char* name;
    plist::Dictionary info;
    bool applicationBundle;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"complete", complete, true, std::nullopt},
      {"not an application folder", complete, false, kNotConfigured},
      {"an empty dictionary", {}, true, kNotConfigured},
      {"the switch missing", without(complete, keys::updatesEnabled), true, kNotConfigured},
      {"the switch off", with(complete, keys::updatesEnabled, false), true, kNotConfigured},
      {"the switch a string", with(complete, keys::updatesEnabled, "YES"), true, kNotConfigured},
      {"the switch off outranks a bad feed", with(with(complete, keys::updatesEnabled, false), keys::feedURL, "x"),
       true, kNotConfigured},
      // The feed URL.
      {"no feed URL", without(complete, keys::feedURL), true, kIncomplete},
      {"a feed URL that is no string", with(complete, keys::feedURL, plist::Value::integer(1)), true, kIncomplete},
      {"http", with(complete, keys::feedURL, "http://updates.example.com/feed.json"), true, kIncomplete},
      {"http to a name that is not loopback", with(complete, keys::feedURL, "http://localhost:8080/feed.json"), true,
       kIncomplete},
      {"http to 127.0.0.1", with(complete, keys::feedURL, "http://127.0.0.1:8080/feed.json"), true, std::nullopt},
      {"http to [::1]", with(complete, keys::feedURL, "http://[::1]:8080/feed.json"), true, std::nullopt},
      {"an upper-case scheme", with(complete, keys::feedURL, "HTTPS://updates.example.com/feed.json"), true,
       kIncomplete},
      {"an empty host", with(complete, keys::feedURL, "https:///feed.json"), true, kIncomplete},
      {"a user name", with(complete, keys::feedURL, "https://me@updates.example.com/feed.json"), true, kIncomplete},
      {"a user name and password", with(complete, keys::feedURL, "https://me:secret@updates.example.com/feed.json"),
       true, kIncomplete},
      {"not a URL", with(complete, keys::feedURL, "updates.example.com/feed.json"), true, kIncomplete},
      {"a space", with(complete, keys::feedURL, "https://updates.example.com/my feed.json"), true, kIncomplete},
      {"a port out of range", with(complete, keys::feedURL, "https://updates.example.com:70000/feed.json"), true,
       kIncomplete},
      // The public key.
      {"no public key", without(complete, keys::publicKey), true, kIncomplete},
      {"a key of 31 bytes", with(complete, keys::publicKey, keyOfLength(31)), true, kIncomplete},
      {"a key of 33 bytes", with(complete, keys::publicKey, keyOfLength(33)), true, kIncomplete},
      {"a key of 32 bytes", with(complete, keys::publicKey, keyOfLength(32)), true, std::nullopt},
      {"a key that is not Base64", with(complete, keys::publicKey, std::string(43, '!') + "="), true, kIncomplete},
      // The build number.
      {"no build number", without(complete, keys::bundleVersion), true, kIncomplete},
      {"one part", with(complete, keys::bundleVersion, "45"), true, std::nullopt},
      {"two parts", with(complete, keys::bundleVersion, "1.2"), true, std::nullopt},
      {"three parts", with(complete, keys::bundleVersion, "1.2.3"), true, std::nullopt},
      {"four parts", with(complete, keys::bundleVersion, "1.2.3.4"), true, kIncomplete},
      {"a letter", with(complete, keys::bundleVersion, "1.2b"), true, kIncomplete},
      {"an empty part", with(complete, keys::bundleVersion, "1..2"), true, kIncomplete},
      {"a number, not a string", with(complete, keys::bundleVersion, plist::Value::integer(44)), true, kIncomplete},
      // Automatic checks and their interval.
      {"automatic checks missing", without(complete, keys::automaticChecks), true, kIncomplete},
      {"automatic checks not a Bool", with(complete, keys::automaticChecks, plist::Value::integer(1)), true,
       kIncomplete},
      {"automatic checks with an hourly interval", with(complete, keys::checkInterval, plist::Value::integer(3600)),
       true, kIncomplete},
      {"automatic checks with the interval as a real", with(complete, keys::checkInterval, plist::Value::real(86400)),
       true, kIncomplete},
      {"automatic checks without an interval", without(complete, keys::checkInterval), true, kIncomplete},
      {"automatic checks off need no interval",
       without(with(complete, keys::automaticChecks, false), keys::checkInterval), true, std::nullopt},
      // The flags that must confirm the driver's behaviour.
      {"installs automatically", with(complete, keys::installsAutomatically, true), true, kIncomplete},
      {"install flag missing", without(complete, keys::installsAutomatically), true, kIncomplete},
      {"allows automatic install", with(complete, keys::allowsAutomaticInstall, true), true, kIncomplete},
      {"allow flag missing", without(complete, keys::allowsAutomaticInstall), true, kIncomplete},
      {"sends a system profile", with(complete, keys::sendsSystemProfile, true), true, kIncomplete},
      {"profile flag missing", without(complete, keys::sendsSystemProfile), true, kIncomplete},
      {"reads the feed before verifying", with(complete, keys::verifiesFeedBeforeReading, false), true, kIncomplete},
      {"verify flag missing", without(complete, keys::verifiesFeedBeforeReading), true, kIncomplete},
      {"accepts unsigned feeds", with(complete, keys::requiresSignedFeed, false), true, kIncomplete},
      {"signed-feed flag missing", without(complete, keys::requiresSignedFeed), true, kIncomplete},
      {"tolerates a bad signature for a while",
       with(complete, keys::signatureFailureGracePeriod, plist::Value::integer(3600)), true, kIncomplete},
      {"grace period as a Bool", with(complete, keys::signatureFailureGracePeriod, false), true, kIncomplete},
      {"grace period missing", without(complete, keys::signatureFailureGracePeriod), true, kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AppUpdateConfiguration configuration = appUpdateConfigurationFromBundle(c.info, c.applicationBundle);
    EXPECT_EQ(configuration.unavailableReason, c.reason);
    // The driver runs on exactly the settings the configuration accepts.
    if (c.applicationBundle) {
      EXPECT_EQ(FeedUpdateSettings::fromInfo(c.info).has_value(), !c.reason.has_value());
    }
  }
}

TEST(AppUpdateConfiguration, AutomaticChecksAreReadEvenWhenUpdatesAreUnavailable) {
  struct Case {
    const char* name;
    plist::Dictionary info;
    bool automaticChecks;
  };
  const plist::Dictionary complete = completeUpdateSettings();
  const std::vector<Case> cases = {
      {"on", complete, true},
      {"on with the switch off", with(complete, keys::updatesEnabled, false), true},
      {"off", with(complete, keys::automaticChecks, false), false},
      {"missing", without(complete, keys::automaticChecks), false},
      {"not a Bool", with(complete, keys::automaticChecks, "YES"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(appUpdateConfigurationFromBundle(c.info, true).automaticChecks, c.automaticChecks) << c.name;
  }
}

TEST(AppUpdateConfiguration, TheSignatureLiesBesideTheFeed) {
  struct Case {
    const char* feed;
    const char* signature;
  };
  const std::vector<Case> cases = {
      {"https://updates.example.com/tessaloom/feed.json", "https://updates.example.com/tessaloom/feed.json.sig"},
      {"https://updates.example.com:8443/feed?channel=release#top",
       "https://updates.example.com:8443/feed.sig?channel=release"},
      {"https://updates.example.com", "https://updates.example.com/.sig"},
      {"http://[::1]:4321/feed.json", "http://[::1]:4321/feed.json.sig"},
  };
  for (const Case& c : cases) {
    FeedUpdateSettings settings;
    settings.feed = *parseUpdateURL(c.feed);
    EXPECT_EQ(settings.signatureURL(), c.signature) << c.feed;
  }
  EXPECT_EQ(parseUpdateURL("https://updates.example.com/feed.json#top")->text, "https://updates.example.com/feed.json");
}

}  // namespace
}  // namespace tessaloom::ui::shell
