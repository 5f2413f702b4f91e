#include "TessaloomApp/agent/projections/AgentSourceEvidence.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "platform/plist/PlistCodec.h"
#include "platform/plist/PlistValue.h"
#include "platform/text/UnicodeText.h"
#include "platform/text/Utf16.h"

namespace tessaloom::agent {
namespace {

namespace Limits = SourceEvidenceLimits;

JSONValue evidenceUnavailable(const char* reason) {
  return JSONValue(JSONObject{{"available", false}, {"reason", reason}});
}

// The next scalar of valid UTF-8 at `i`, advancing `i`. The caller has checked validity.
char32_t nextScalar(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return static_cast<char32_t>(s[i++]);
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

bool hasControlOrFormatScalar(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = nextScalar(text, i);
    if (text::isCategory(cp, UTF8PROC_CATEGORY_CC) || text::isCategory(cp, UTF8PROC_CATEGORY_CF)) return true;
  }
  return false;
}

bool onlyCharactersOf(std::string_view text, std::string_view allowed) {
  // Every allowed character is ASCII, so a byte outside ASCII is never allowed.
  return std::all_of(text.begin(), text.end(), [&](char c) { return allowed.find(c) != std::string_view::npos; });
}

constexpr std::string_view kProductTypeCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-, ";
constexpr std::string_view kVersionCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._- ";

// A reviewed metric: an integral number from 0 to 1000. Booleans are a kind of their own
// in the property-list model and never reach here as numbers. A real passes when its
// value is a whole number whose text is the integer's text, so 12.0 passes, 12.5 and
// -0.0 (written "-0") do not.
std::optional<uint64_t> reviewedMetric(const plist::Value& value) {
  if (const plist::Integer* integer = value.asInteger()) {
    const std::optional<uint64_t> n = integer->asUint64();
    if (!n || *n > Limits::maxMetric) return std::nullopt;
    return n;
  }
  if (const plist::Real* real = value.asReal()) {
    const double d = real->value;
    if (!std::isfinite(d) || std::trunc(d) != d || std::signbit(d)) return std::nullopt;
    if (d > static_cast<double>(Limits::maxMetric)) return std::nullopt;
    return static_cast<uint64_t>(d);
  }
  return std::nullopt;
}

bool isReviewedTextKey(std::string_view key) {
  return key == "ProductType" || key == "ProductVersion" || key == "BuildVersion" || key == "displayIdentifier" ||
         key == "displayName" || key == "capturedAtUTC";
}

}  // namespace

const std::set<std::string, std::less<>>& reportedMetricKeys() {
  static const std::set<std::string, std::less<>> keys{
      "homeScreenIconColumns",        "homeScreenIconRows",          "homeScreenIconDockMaxCount",
      "homeScreenIconMaxPages",       "homeScreenIconFolderColumns", "homeScreenIconFolderRows",
      "homeScreenIconFolderMaxPages",
  };
  return keys;
}

bool isValidDisplayIdentifier(std::string_view text) {
  if (text.size() > 255) return false;
  size_t labels = 0;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view label =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return false;
    const bool clean = std::all_of(label.begin(), label.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!clean) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

bool isReviewedEvidenceText(std::string_view key, std::string_view text) {
  if (!isReviewedTextKey(key)) return false;
  if (text.empty() || text.size() > Limits::maxTextBytes) return false;
  if (!text::isValidUtf8(text) || hasControlOrFormatScalar(text)) return false;
  if (key == "displayIdentifier") return isValidDisplayIdentifier(text);
  if (key == "displayName") return text.find_first_of("/\\") == std::string_view::npos;
  if (key == "capturedAtUTC") return parseISO8601Date(text).has_value();
  if (key == "ProductType") return onlyCharactersOf(text, kProductTypeCharacters);
  return onlyCharactersOf(text, kVersionCharacters);  // ProductVersion, BuildVersion
}

JSONValue sourceEvidenceJSON(std::span<const uint8_t> blob) {
  if (blob.empty()) return evidenceUnavailable("noEvidence");
  if (blob.size() > Limits::maxBytes) return evidenceUnavailable("evidenceExceedsReviewLimit");

  // The reader counts values and depth exactly as the review does (the root counted, at
  // depth 0; keys not counted), so its bounds refuse an oversize list while it parses.
  const auto limits = plist::ReadLimits::forInput(Limits::maxBytes, Limits::maxValues, Limits::maxDepth);
  plist::Value root;
  try {
    root = plist::read(blob, limits);
  } catch (const plist::PlistError& error) {
    switch (error.errorCase()) {
      case plist::PlistErrorCase::TooLarge:
      case plist::PlistErrorCase::TooManyValues:
      case plist::PlistErrorCase::TooDeep:
      case plist::PlistErrorCase::StringTooLong:
      case plist::PlistErrorCase::KeyTooLong:
      case plist::PlistErrorCase::DataTooLong: return evidenceUnavailable("propertyListExceedsReviewLimit");
      default: return evidenceUnavailable("propertyListNotRecognized");
    }
  } catch (const std::exception&) {
    return evidenceUnavailable("propertyListNotRecognized");
  }
  const plist::Dictionary* dictionary = root.asDictionary();
  if (!dictionary) return evidenceUnavailable("propertyListNotRecognized");

  std::vector<const plist::Dictionary::Entry*> entries;
  entries.reserve(dictionary->size());
  for (const plist::Dictionary::Entry& entry : *dictionary) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return text::codePointLess(a->first, b->first); });

  JSONObject fields;
  bool withheldUnreviewed = false;
  JSONArray refused;
  for (const plist::Dictionary::Entry* entry : entries) {
    const std::string& key = entry->first;
    const plist::Value& value = entry->second;
    if (reportedMetricKeys().contains(key)) {
      if (const std::optional<uint64_t> metric = reviewedMetric(value)) {
        fields.emplace(key, JSONValue(*metric));
      } else {
        refused.emplace_back(key);
      }
    } else if (isReviewedTextKey(key)) {
      const std::string* text = value.asString();
      if (text && isReviewedEvidenceText(key, *text)) {
        fields.emplace(key, JSONValue(*text));
      } else {
        refused.emplace_back(key);
      }
    } else if (key == "installedInventorySource") {
      const std::string* text = value.asString();
      if (text && *text == "installation-proxy-browse") {
        fields.emplace(key, JSONValue(*text));
      } else {
        refused.emplace_back(key);
      }
    } else if (key == "installedInventoryRepeatEqual") {
      if (const bool* flag = value.asBoolean()) {
        fields.emplace(key, JSONValue(*flag));
      } else {
        refused.emplace_back(key);
      }
    } else {
      withheldUnreviewed = true;
    }
  }

  JSONObject record{
      {"available", true},
      {"fields", JSONValue(std::move(fields))},
      {"withheldUnreviewedFields", withheldUnreviewed},
  };
  if (!refused.empty()) record.emplace("withheldInvalidFields", JSONValue(std::move(refused)));
  return JSONValue(std::move(record));
}

}  // namespace tessaloom::agent
