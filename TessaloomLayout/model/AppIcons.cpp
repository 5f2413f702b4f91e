/*
 * Turns returned PNG bytes into one result per app, and moves icons and results to and from JSON.
 * Loading tests the whole set against the limits, indexes the bytes by bundle identifier, then
 * validates an icon when the first app asks for it and files the outcome under the app's id. The
 * JSON readers hand down the path of the object they are in, so a decode error can name a nested
 * key such as "icon.width". No state outlives a call.
 */
#include "TessaloomLayout/model/AppIcons.h"

#include <limits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "TessaloomLayout/model/LayoutJson.h"
#include "platform/crypto/Base64.h"
#include "platform/image/PngCheck.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::model {

namespace {

struct ReasonName {
  IconUnavailableReason reason;
  const char* raw;
};

// Both directions of the reason text scan this table, so a new enumerator needs a row here.
// Without one it is written as "", which no row matches when it is read back.
constexpr ReasonName kReasonNames[] = {
    {IconUnavailableReason::missingBundleIdentifier, "missingBundleIdentifier"},
    {IconUnavailableReason::notReturned, "notReturned"},
    {IconUnavailableReason::invalidImage, "invalidImage"},
    {IconUnavailableReason::resourceLimit, "resourceLimit"},
};

constexpr const char* kAvailable = "available";
constexpr const char* kUnavailable = "unavailable";

// ---- JSON reading ----

std::string keyPath(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// A key that holds null counts as missing. The result refers into the JSON object, so it must not
// outlive it.
template <class J>
const J& required(const J& object, const std::string& path, const char* key) {
  // A non-object is reported under its own path: an "icon" that holds a number gives "icon", not
  // "icon.png". At the top level that path is empty.
  if (!object.is_object()) throw LayoutDecodeError(path);
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw LayoutDecodeError(keyPath(path, key));
  return *it;
}

template <class J>
const std::string& textAt(const J& object, const std::string& path, const char* key) {
  const J& v = required(object, path, key);
  if (!v.is_string()) throw LayoutDecodeError(keyPath(path, key));
  return v.template get_ref<const std::string&>();
}

template <class J>
int64_t integerAt(const J& object, const std::string& path, const char* key) {
  const J& v = required(object, path, key);
  // The unsigned test comes first because nlohmann's is_number_integer is also true for unsigned
  // values. 9223372036854775808 is one above the int64_t maximum, so it skips both returns and
  // reaches the throw, as do fractions and strings.
  if (v.is_number_unsigned()) {
    const auto u = v.template get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    return v.template get<int64_t>();
  }
  throw LayoutDecodeError(keyPath(path, key));
}

template <class J>
AppIcon iconAt(const J& object, const std::string& path) {
  AppIcon icon;
  auto png = base64::decodeStrict(textAt(object, path, "png"));
  if (!png) throw LayoutDecodeError(keyPath(path, "png"));
  icon.png = Bytes(std::move(*png));
  icon.width = integerAt(object, path, "width");
  icon.height = integerAt(object, path, "height");
  return icon;
}

// ---- loading ----

bool exceedsLimits(size_t appCount, const ReturnedIcons& icons) {
  if (appCount > AppIconLoader::kMaxApps || icons.size() > AppIconLoader::kMaxIcons) return true;
  size_t total = 0;
  for (const auto& [bundleIdentifier, png] : icons) {
    if (png.size() > AppIconLoader::kMaxIconBytes) return true;
    total += png.size();
    // The limit itself passes: eight icons of 8 MiB make exactly 64 MiB, and one more byte fails.
    // Testing after each addition also keeps the sum from growing far enough to wrap.
    if (total > AppIconLoader::kMaxTotalIconBytes) return true;
  }
  return false;
}

// Hash and equality must stay a matching pair, so that a precomposed "é" and "e" with a combining
// accent reach the same entry.
template <class T>
using CanonicalMap = std::unordered_map<std::string, T, text::CanonicalHash, text::CanonicalEqual>;

}  // namespace

const char* rawValue(IconUnavailableReason reason) {
  for (const ReasonName& name : kReasonNames)
    if (name.reason == reason) return name.raw;
  return "";
}

std::optional<IconUnavailableReason> iconUnavailableReasonFromRaw(std::string_view raw) {
  for (const ReasonName& name : kReasonNames)
    if (raw == name.raw) return name.reason;
  return std::nullopt;
}

std::optional<IconUnavailableReason> AppIconResult::reason() const {
  if (const auto* reason = std::get_if<IconUnavailableReason>(&value_)) return *reason;
  return std::nullopt;
}

template <class J>
J toJson(const AppIcon& icon) {
  J j = J::object();
  j["png"] = base64::encode(icon.png.span());
  j["width"] = icon.width;
  j["height"] = icon.height;
  return j;
}

template <class J>
J toJson(const AppIconResult& result) {
  J j = J::object();
  if (const AppIcon* icon = result.icon()) {
    j["kind"] = kAvailable;
    j["icon"] = toJson<J>(*icon);
  } else {
    j["kind"] = kUnavailable;
    // Without an icon the variant holds a reason, which is why the optional can be dereferenced
    // here.
    j["reason"] = rawValue(*result.reason());
  }
  return j;
}

template <class J>
AppIcon appIconFromJson(const J& json) {
  return iconAt(json, "");
}

template <class J>
AppIconResult appIconResultFromJson(const J& json) {
  const std::string& kind = textAt(json, "", "kind");
  if (kind == kAvailable) return AppIconResult::available(iconAt(required(json, "", "icon"), "icon"));
  if (kind == kUnavailable) {
    auto reason = iconUnavailableReasonFromRaw(textAt(json, "", "reason"));
    if (!reason) throw LayoutDecodeError("reason");
    return AppIconResult::unavailable(*reason);
  }
  throw LayoutDecodeError("kind");
}

// The template bodies live in this source file, so other sources can link only against the JSON
// types instantiated here.
#define TESSALOOM_APP_ICON_JSON(J)               \
  template J toJson<J>(const AppIcon&);          \
  template J toJson<J>(const AppIconResult&);    \
  template AppIcon appIconFromJson<J>(const J&); \
  template AppIconResult appIconResultFromJson<J>(const J&);
TESSALOOM_APP_ICON_JSON(nlohmann::json)
TESSALOOM_APP_ICON_JSON(nlohmann::ordered_json)
#undef TESSALOOM_APP_ICON_JSON

namespace AppIconLoader {

std::optional<AppIcon> validatedIcon(const Bytes& png) {
  const std::optional<image::PngSize> size = image::checkSinglePng(png.span(), kMaxIconDimension);
  if (!size) return std::nullopt;
  return AppIcon{png, int64_t{size->width}, int64_t{size->height}};
}

AppIconResults load(const std::vector<App>& apps, const ReturnedIcons& icons) {
  return load(apps, icons, validatedIcon);
}

AppIconResults load(const std::vector<App>& apps, const ReturnedIcons& icons, const IconValidator& validate) {
  AppIconResults results;
  if (exceedsLimits(apps.size(), icons)) {
    for (const App& app : apps)
      results.insert_or_assign(app.id, AppIconResult::unavailable(IconUnavailableReason::resourceLimit));
    return results;
  }

  // Bundle identifiers are text and compare by canonical equivalence; where two returned
  // keys are equivalent, the first in byte order answers.
  CanonicalMap<const Bytes*> iconsByBundle;
  // emplace leaves an existing entry alone, which is what lets the first equivalent key win. The
  // stored pointers refer into `icons`, which outlives this map.
  for (const auto& [bundleIdentifier, png] : icons) iconsByBundle.emplace(bundleIdentifier, &png);

  // Holds failures as well as icons, so three apps sharing a bad image cost one validation.
  CanonicalMap<AppIconResult> checked;
  for (const App& app : apps) {
    // Must precede the lookups, which dereference the optional.
    if (!app.bundleIdentifier || app.bundleIdentifier->empty()) {
      results.insert_or_assign(app.id, AppIconResult::unavailable(IconUnavailableReason::missingBundleIdentifier));
      continue;
    }
    auto cached = checked.find(*app.bundleIdentifier);
    if (cached == checked.end()) {
      auto returned = iconsByBundle.find(*app.bundleIdentifier);
      AppIconResult result = AppIconResult::unavailable(IconUnavailableReason::notReturned);
      if (returned != iconsByBundle.end()) {
        std::optional<AppIcon> icon = validate(*returned->second);
        result = icon ? AppIconResult::available(std::move(*icon))
                      : AppIconResult::unavailable(IconUnavailableReason::invalidImage);
      }
      // Until this assignment `cached` is the end iterator, which the line after the block could
      // not dereference.
      cached = checked.emplace(*app.bundleIdentifier, std::move(result)).first;
    }
    results.insert_or_assign(app.id, cached->second);
  }
  return results;
}

}  // namespace AppIconLoader

}  // namespace tessaloom::model
