/*
 * Decides whether usage analytics can run and where it may send, from values in an Info.plist.
 * readApplicationInfoPlist loads the dictionary; fromInfoPlist then joins its host to the capture
 * path, has AllowedAnalyticsEndpoints check the result, checks the project key and adds a version
 * text. A failed check on the endpoint or key gives no configuration, while an unusable version
 * merely becomes "unknown".
 */
#include "TessaloomApp/analytics/ProductAnalyticsConfiguration.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <utility>

#include "platform/plist/PlistCodec.h"

#ifndef TESSALOOM_ANALYTICS_ENDPOINT_US
#define TESSALOOM_ANALYTICS_ENDPOINT_US ""
#endif
#ifndef TESSALOOM_ANALYTICS_ENDPOINT_EU
#define TESSALOOM_ANALYTICS_ENDPOINT_EU ""
#endif

namespace tessaloom::analytics {

namespace {

constexpr std::string_view kCapturePath = "/i/v0/e/";
constexpr std::string_view kProjectKeyCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
constexpr std::string_view kAppVersionCharacters = "0123456789.() ";
constexpr size_t kMaxProjectKeyLength = 200;
constexpr size_t kMaxAppVersionLength = 32;
// An Info.plist is a few kilobytes; anything larger is not ours.
constexpr size_t kMaxInfoPlistBytes = 1 << 20;

bool consistsOf(std::string_view text, std::string_view characters) {
  return std::all_of(text.begin(), text.end(), [&](char c) { return characters.find(c) != characters.npos; });
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A decimal port from 1 to 65535 without leading zeros.
bool isPort(std::string_view text) {
  // At most five digits keeps the value at 99999 or less, so from_chars cannot overflow and its
  // result needs no check: "70000" parses and then fails the range test. Refusing a leading zero
  // also refuses port 0.
  if (text.empty() || text.size() > 5 || text.front() == '0' || !consistsOf(text, "0123456789")) return false;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value <= 65535;
}

// http://127.0.0.1[:port]/i/v0/e/ or http://[::1][:port]/i/v0/e/.
bool isLoopbackEndpoint(std::string_view endpoint) {
  for (std::string_view host : {std::string_view("http://127.0.0.1"), std::string_view("http://[::1]")}) {
    if (endpoint.substr(0, host.size()) != host || !endsWith(endpoint, kCapturePath)) continue;
    std::string_view port = endpoint.substr(host.size(), endpoint.size() - host.size() - kCapturePath.size());
    if (port.empty() || (port.front() == ':' && isPort(port.substr(1)))) return true;
  }
  return false;
}

const std::string* stringIn(const plist::Dictionary& dictionary, std::string_view key) {
  const plist::Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

std::string appVersionOf(const plist::Dictionary& info) {
  const std::string* shortVersion = stringIn(info, "CFBundleShortVersionString");
  const std::string* build = stringIn(info, "CFBundleVersion");
  const std::string version = (shortVersion ? *shortVersion : "unknown") + " (" + (build ? *build : "unknown") + ")";
  // Versions "1.0" and "7" give "1.0 (7)". The letters of "unknown" are not among the allowed
  // characters, so one missing part, as in "unknown (7)", turns the whole text into plain
  // "unknown".
  if (version.empty() || version.size() > kMaxAppVersionLength || !consistsOf(version, kAppVersionCharacters))
    return "unknown";
  return version;
}

}  // namespace

AllowedAnalyticsEndpoints::AllowedAnalyticsEndpoints(std::vector<std::string> endpoints) {
  // Only https endpoints with the capture path count; an empty build setting is none.
  for (std::string& endpoint : endpoints) {
    if (std::string_view(endpoint).substr(0, 8) == "https://" && endsWith(endpoint, kCapturePath))
      endpoints_.push_back(std::move(endpoint));
  }
}

AllowedAnalyticsEndpoints AllowedAnalyticsEndpoints::build() {
  return AllowedAnalyticsEndpoints({TESSALOOM_ANALYTICS_ENDPOINT_US, TESSALOOM_ANALYTICS_ENDPOINT_EU});
}

bool AllowedAnalyticsEndpoints::allows(const std::string& endpoint) const {
  // The list is matched on the whole string, path included; loopback passes whatever the list
  // holds.
  return std::find(endpoints_.begin(), endpoints_.end(), endpoint) != endpoints_.end() || isLoopbackEndpoint(endpoint);
}

std::optional<ProductAnalyticsConfiguration> ProductAnalyticsConfiguration::fromInfoPlist(
    const plist::Dictionary* info) {
  return fromInfoPlist(info, AllowedAnalyticsEndpoints::build());
}

std::optional<ProductAnalyticsConfiguration> ProductAnalyticsConfiguration::fromInfoPlist(
    const plist::Dictionary* info, const AllowedAnalyticsEndpoints& allowed) {
  if (!info) return std::nullopt;
  const plist::Value* section = info->find("TessaloomAnalytics");
  const plist::Dictionary* analytics = section ? section->asDictionary() : nullptr;
  if (!analytics) return std::nullopt;
  const std::string* host = stringIn(*analytics, "Host");
  const std::string* projectKey = stringIn(*analytics, "ProjectKey");
  if (!host || !projectKey) return std::nullopt;

  ProductAnalyticsConfiguration configuration;
  configuration.endpoint = *host + std::string(kCapturePath);
  if (!allowed.allows(configuration.endpoint)) return std::nullopt;
  if (projectKey->empty() || projectKey->size() > kMaxProjectKeyLength ||
      !consistsOf(*projectKey, kProjectKeyCharacters))
    return std::nullopt;
  configuration.projectToken = *projectKey;
  configuration.appVersion = appVersionOf(*info);
  return configuration;
}

std::optional<plist::Dictionary> readApplicationInfoPlist(const std::filesystem::path& folder) {
  std::ifstream in(folder / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  // One byte beyond the limit is requested, so a file of exactly 1048576 bytes passes and a longer
  // one shows itself by its count.
  std::string bytes(kMaxInfoPlistBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends the read with the eof and fail bits set, which is normal
  // here, so the test is on bad() alone.
  if (in.bad() || static_cast<size_t>(in.gcount()) > kMaxInfoPlistBytes) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  try {
    plist::Value root = plist::read(plist::bytesOf(bytes));
    if (plist::Dictionary* info = root.asDictionary()) return std::move(*info);
  } catch (const std::exception&) {
    // An unreadable dictionary counts as none.
  }
  return std::nullopt;
}

}  // namespace tessaloom::analytics
