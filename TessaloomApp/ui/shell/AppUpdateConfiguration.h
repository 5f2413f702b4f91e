// The update settings of the application folder, checked once at start.
//
// Tessaloom looks for a newer version in a signed feed (FeedUpdateDriver.h) and never
// installs anything itself: a newer version is offered through its download page. The
// settings live in Contents/Info.plist; none are there by default, so a development build
// reports that in-app updates are not configured.
//
//   key                                         kind     required value
//   TessaloomUpdatesEnabled                     Bool     true
//   TessaloomUpdateFeedURL                      String   an https URL with a host and no user name or
//                                                        password (http only to 127.0.0.1 or [::1])
//   TessaloomUpdatePublicEDKey                  String   Base64 of the feed's 32-byte Ed25519 public key
//   CFBundleVersion                             String   one to three dot-separated numbers
//   TessaloomUpdateAutomaticChecks              Bool     present; true runs the daily scheduled check
//   TessaloomUpdateCheckInterval                Integer  86400 (one day) when automatic checks are on
//   TessaloomUpdateInstallsAutomatically        Bool     false: nothing is installed without the owner
//   TessaloomUpdateAllowsAutomaticInstall       Bool     false: the owner cannot turn that on either
//   TessaloomUpdateSendsSystemProfile           Bool     false: a check sends nothing about the computer
//   TessaloomUpdateVerifiesFeedBeforeReading    Bool     true: the signature is checked before the feed is read
//   TessaloomUpdateRequiresSignedFeed           Bool     true: an unsigned feed is never used
//   TessaloomUpdateSignatureFailureGracePeriod  Integer  0: a bad signature is never tolerated
//
// The last seven only confirm what the feed driver always does; a build that asks for
// anything else is refused rather than given a behaviour it did not get.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TessaloomApp/agent/AgentNeighbours.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::shell {

using AppUpdateConfiguration = agent::AppUpdateConfiguration;

namespace AppUpdateSettingKeys {
inline constexpr const char* updatesEnabled = "TessaloomUpdatesEnabled";
inline constexpr const char* feedURL = "TessaloomUpdateFeedURL";
inline constexpr const char* publicKey = "TessaloomUpdatePublicEDKey";
inline constexpr const char* bundleVersion = "CFBundleVersion";
inline constexpr const char* shortVersion = "CFBundleShortVersionString";
inline constexpr const char* automaticChecks = "TessaloomUpdateAutomaticChecks";
inline constexpr const char* checkInterval = "TessaloomUpdateCheckInterval";
inline constexpr const char* installsAutomatically = "TessaloomUpdateInstallsAutomatically";
inline constexpr const char* allowsAutomaticInstall = "TessaloomUpdateAllowsAutomaticInstall";
inline constexpr const char* sendsSystemProfile = "TessaloomUpdateSendsSystemProfile";
inline constexpr const char* verifiesFeedBeforeReading = "TessaloomUpdateVerifiesFeedBeforeReading";
inline constexpr const char* requiresSignedFeed = "TessaloomUpdateRequiresSignedFeed";
inline constexpr const char* signatureFailureGracePeriod = "TessaloomUpdateSignatureFailureGracePeriod";
}  // namespace AppUpdateSettingKeys

inline constexpr const char* kUpdatesNotConfiguredMessage =
    "In-app updates are not configured for this development build.";
inline constexpr const char* kUpdateConfigurationIncompleteMessage =
    "In-app updates are unavailable because this build's update configuration is incomplete.";

// The one interval a scheduled check may use, in seconds.
inline constexpr int64_t kScheduledCheckIntervalSeconds = 86400;

// The configuration of an application folder's information dictionary; `isApplicationBundle`
// tells whether the folder's name ends in ".app". Matches agent::AppUpdateConfigurationSource.
AppUpdateConfiguration appUpdateConfigurationFromBundle(const plist::Dictionary& info, bool isApplicationBundle);

// The running application folder's configuration.
AppUpdateConfiguration currentAppUpdateConfiguration();

// An absolute URL split into the parts the update checks look at. `text` is the URL as
// given, without its fragment (which is never sent).
struct UpdateURL {
  std::string scheme;
  bool hasUserInfo = false;
  // As written: a name, an IPv4 address, or an IPv6 address in brackets.
  std::string host;
  std::string port;
  std::string path;
  std::optional<std::string> query;
  std::string text;
};

// Splits `text` as "scheme://[userinfo@]host[:port][/path][?query][#fragment]"; none when
// it is not such a URL (no "//", a space or control character, a bad percent escape, a
// port that is not a number up to 65535, a malformed bracketed address).
std::optional<UpdateURL> parseUpdateURL(std::string_view text);

// 127.0.0.1 or [::1].
bool isLoopbackHost(std::string_view host);

// A URL updates may be fetched from: https with a host and no user name or password, or
// http to a loopback address (local test servers).
bool isAcceptableFeedURL(const UpdateURL& url);

// The 32 bytes of a strictly Base64-encoded public key; none for any other length.
std::optional<std::array<uint8_t, 32>> decodeUpdatePublicKey(std::string_view base64);

// One to three dot-separated runs of ASCII digits ("45", "1.2", "1.2.3").
bool isUpdateBuildNumber(std::string_view text);

}  // namespace tessaloom::ui::shell
