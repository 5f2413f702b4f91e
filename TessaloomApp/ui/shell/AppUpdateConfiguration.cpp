/*
 * Decides from an application's property list whether in-app updates may run, and supplies the
 * parsers that decision rests on. The bundle's dictionary is first tested for the switch, then
 * each remaining setting for its presence, kind and value; the outcome is a reason text, or no
 * reason when everything fits. The feed address passes through two stages: parseUpdateURL splits
 * and checks its syntax, and isAcceptableFeedURL then judges the parts. The functions share no
 * mutable state.
 */
#include "TessaloomApp/ui/shell/AppUpdateConfiguration.h"

#include <algorithm>
#include <cstring>

#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "platform/crypto/Base64.h"

namespace tessaloom::ui::shell {

namespace {

namespace keys = AppUpdateSettingKeys;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters a URL may hold as they are: RFC 3986's unreserved, reserved and "%".
bool isURLCharacter(char c) { return isAlpha(c) || isDigit(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr; }

// Unreserved, sub-delimiters and percent escapes: what a host name may hold.
bool isHostNameCharacter(char c) { return isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=%", c) != nullptr; }

// Each "%" must be followed by two hex digits within the text: "%4" at the end fails, "%41" passes
// and the scan skips past its digits.
bool hasValidPercentEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// An empty port is allowed, as none may be given. The limit of five characters comes first so that
// std::stoi sees at most 99999 and cannot overflow; 65536 is then refused by value.
bool isValidPort(std::string_view port) {
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return false;
  return port.empty() || std::stoi(std::string(port)) <= 65535;
}

// Splits "host[:port]" into its two parts; false for a malformed host.
bool splitHostAndPort(std::string_view hostPort, UpdateURL& url) {
  std::string_view host = hostPort;
  std::string_view port;
  // A bracketed address holds colons of its own, so the port is looked for only behind the
  // bracket: "[::1]:8080" gives host "[::1]" and port "8080".
  if (!hostPort.empty() && hostPort.front() == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    host = hostPort.substr(0, close + 1);
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() ||
        !std::all_of(inner.begin(), inner.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; })) {
      return false;
    }
    const std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    // Splitting at the first colon sends any further colon into the port, where the digit check
    // refuses it.
    const size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
    }
    // An empty host passes here; isAcceptableFeedURL turns it down.
    if (!std::all_of(host.begin(), host.end(), isHostNameCharacter)) return false;
  }
  // `url` is written only once both parts have passed.
  if (!isValidPort(port)) return false;
  url.host = std::string(host);
  url.port = std::string(port);
  return true;
}

// A pointer rather than a bool, so that callers can tell a missing setting from one that is false.
const bool* boolSetting(const plist::Dictionary& info, const char* key) {
  const plist::Value* value = info.find(key);
  return value ? value->asBoolean() : nullptr;
}

const std::string* stringSetting(const plist::Dictionary& info, const char* key) {
  const plist::Value* value = info.find(key);
  return value ? value->asString() : nullptr;
}

// A missing key never matches, not even when `expected` is false: the setting has to be spelled
// out.
bool boolSettingIs(const plist::Dictionary& info, const char* key, bool expected) {
  const bool* value = boolSetting(info, key);
  return value && *value == expected;
}

bool integerSettingIs(const plist::Dictionary& info, const char* key, int64_t expected) {
  const plist::Value* value = info.find(key);
  const plist::Integer* integer = value ? value->asInteger() : nullptr;
  return integer && integer->asInt64() == expected;
}

// Every setting beyond the switch holds the value the feed driver needs.
bool settingsAreComplete(const plist::Dictionary& info) {
  const std::string* feed = stringSetting(info, keys::feedURL);
  if (!feed) return false;
  const std::optional<UpdateURL> url = parseUpdateURL(*feed);
  if (!url || !isAcceptableFeedURL(*url)) return false;
  const std::string* key = stringSetting(info, keys::publicKey);
  if (!key || !decodeUpdatePublicKey(*key)) return false;
  const std::string* build = stringSetting(info, keys::bundleVersion);
  if (!build || !isUpdateBuildNumber(*build)) return false;
  const bool* automatic = boolSetting(info, keys::automaticChecks);
  if (!automatic) return false;
  // The interval matters only when automatic checks are on; otherwise it may be absent or hold any
  // value.
  if (*automatic && !integerSettingIs(info, keys::checkInterval, kScheduledCheckIntervalSeconds)) return false;
  return boolSettingIs(info, keys::installsAutomatically, false) &&
         boolSettingIs(info, keys::allowsAutomaticInstall, false) &&
         boolSettingIs(info, keys::sendsSystemProfile, false) &&
         boolSettingIs(info, keys::verifiesFeedBeforeReading, true) &&
         boolSettingIs(info, keys::requiresSignedFeed, true) &&
         integerSettingIs(info, keys::signatureFailureGracePeriod, 0);
}

}  // namespace

// The missing switch is tested before the details, so a build without any update settings is told
// "not configured" and not "incomplete".
AppUpdateConfiguration appUpdateConfigurationFromBundle(const plist::Dictionary& info, bool isApplicationBundle) {
  AppUpdateConfiguration configuration;
  const bool* automatic = boolSetting(info, keys::automaticChecks);
  // An absent setting counts as off here, although settingsAreComplete refuses it.
  configuration.automaticChecks = automatic && *automatic;
  if (!isApplicationBundle || info.empty() || !boolSettingIs(info, keys::updatesEnabled, true)) {
    configuration.unavailableReason = kUpdatesNotConfiguredMessage;
  } else if (!settingsAreComplete(info)) {
    configuration.unavailableReason = kUpdateConfigurationIncompleteMessage;
  }
  return configuration;
}

AppUpdateConfiguration currentAppUpdateConfiguration() {
  const agent::ApplicationBundle bundle = agent::ApplicationBundle::running();
  return appUpdateConfigurationFromBundle(bundle.info, bundle.isApplicationBundle());
}

std::optional<UpdateURL> parseUpdateURL(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isURLCharacter) || !hasValidPercentEscapes(text)) {
    return std::nullopt;
  }
  UpdateURL url;
  // The first colon ends the scheme, which must start with a letter and may not be empty.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front())) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  url.scheme = std::string(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);

  // The fragment is cut first, so that a "/", "?" or "@" inside it cannot be taken for a
  // separator. From "h:81/a?b#c" this leaves authority "h:81", path "/a" and query "b".
  std::string_view withoutFragment = rest.substr(0, rest.find('#'));
  const size_t authorityEnd = withoutFragment.find_first_of("/?");
  std::string_view authority = withoutFragment.substr(0, authorityEnd);
  std::string_view pathAndQuery =
      authorityEnd == std::string_view::npos ? std::string_view() : withoutFragment.substr(authorityEnd);
  // The last "@" ends the user information, which is dropped from the host but remembered in the
  // flag.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.hasUserInfo = true;
    authority.remove_prefix(at + 1);
  }
  if (!splitHostAndPort(authority, url)) return std::nullopt;

  const size_t question = pathAndQuery.find('?');
  url.path = std::string(pathAndQuery.substr(0, question));
  // A bare "?" gives an empty query, which differs from having none.
  if (question != std::string_view::npos) url.query = std::string(pathAndQuery.substr(question + 1));
  // Brackets passed the character check for the sake of IPv6 hosts, but a path may not hold them.
  if (url.path.find_first_of("[]") != std::string::npos) return std::nullopt;
  // The 3 stands for "://": scheme "https" and "h:81/a?b" give 5 + 3 + 8 = 16 characters.
  url.text = std::string(text.substr(0, colon + 3 + withoutFragment.size()));
  return url;
}

bool isLoopbackHost(std::string_view host) { return host == "127.0.0.1" || host == "[::1]"; }

bool isAcceptableFeedURL(const UpdateURL& url) {
  if (url.hasUserInfo || url.host.empty()) return false;
  // The comparison is exact, so a scheme in capitals is refused.
  return url.scheme == "https" || (url.scheme == "http" && isLoopbackHost(url.host));
}

std::optional<std::array<uint8_t, 32>> decodeUpdatePublicKey(std::string_view base64) {
  const std::optional<std::vector<uint8_t>> bytes = base64::decodeStrict(base64);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<uint8_t, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

bool isUpdateBuildNumber(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit) || ++parts > 3) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace tessaloom::ui::shell
