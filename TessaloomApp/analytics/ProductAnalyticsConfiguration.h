// Where usage analytics is sent and as what, from the application folder's Info.plist. No
// configuration means analytics is off for the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::analytics {

// The capture endpoints a configuration may name: the two this build was given
// (TESSALOOM_ANALYTICS_ENDPOINT_US and _EU, none by default; each must be an https URL
// ending in "/i/v0/e/"), and, for tests, http on 127.0.0.1 or [::1] at any port with the
// path "/i/v0/e/".
class AllowedAnalyticsEndpoints {
 public:
  explicit AllowedAnalyticsEndpoints(std::vector<std::string> endpoints);
  // The endpoints this build was given.
  static AllowedAnalyticsEndpoints build();

  bool allows(const std::string& endpoint) const;

 private:
  std::vector<std::string> endpoints_;
};

struct ProductAnalyticsConfiguration {
  // The capture endpoint: the configured host followed by "/i/v0/e/".
  std::string endpoint;
  // The project key, sent as "api_key".
  std::string projectToken;
  // "<short version> (<build>)", or "unknown".
  std::string appVersion;

  bool operator==(const ProductAnalyticsConfiguration&) const = default;

  // The configuration of an Info.plist dictionary (none for none): its "TessaloomAnalytics"
  // dictionary's "Host" and "ProjectKey" and the version keys. Anything missing, malformed
  // or not allowed gives none.
  static std::optional<ProductAnalyticsConfiguration> fromInfoPlist(const plist::Dictionary* info);
  static std::optional<ProductAnalyticsConfiguration> fromInfoPlist(const plist::Dictionary* info,
                                                                    const AllowedAnalyticsEndpoints& allowed);
};

// The information dictionary of the application folder `folder` (folder/Contents/Info.plist);
// none when it is missing, too large or not a dictionary.
std::optional<plist::Dictionary> readApplicationInfoPlist(const std::filesystem::path& folder);

}  // namespace tessaloom::analytics
