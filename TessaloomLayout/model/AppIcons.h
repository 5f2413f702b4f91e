// The apps' icons as a Read returns them: PNG bytes keyed by bundle identifier, turned
// into one result per app of a layout. An icon is kept only when it really is one small
// PNG image that decodes completely; anything else is reported as unavailable with its
// reason, never drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"
#include "TessaloomLayout/model/Shared.h"

namespace tessaloom::model {

// A checked icon: the PNG bytes exactly as returned and its pixel size (1 to 1024).
struct AppIcon {
  Bytes png;
  int64_t width = 0;
  int64_t height = 0;

  bool operator==(const AppIcon&) const = default;
};

enum class IconUnavailableReason {
  missingBundleIdentifier,  // the app has no bundle identifier, or an empty one
  notReturned,              // no icon came back for the app's bundle identifier
  invalidImage,             // the returned bytes failed the image check
  resourceLimit,            // the icon set as a whole exceeded a limit; nothing was examined
};

const char* rawValue(IconUnavailableReason reason);
// Exact, case-sensitive match of the raw value; none for anything else.
std::optional<IconUnavailableReason> iconUnavailableReasonFromRaw(std::string_view raw);

// Either a checked icon or the reason there is none.
class AppIconResult {
 public:
  static AppIconResult available(AppIcon icon) { return AppIconResult(std::move(icon)); }
  static AppIconResult unavailable(IconUnavailableReason reason) { return AppIconResult(reason); }

  bool isAvailable() const { return std::holds_alternative<AppIcon>(value_); }
  // The icon of an available result; nullptr otherwise.
  const AppIcon* icon() const { return std::get_if<AppIcon>(&value_); }
  // The reason of an unavailable result; none otherwise.
  std::optional<IconUnavailableReason> reason() const;

  bool operator==(const AppIconResult&) const = default;

 private:
  explicit AppIconResult(AppIcon icon) : value_(std::move(icon)) {}
  explicit AppIconResult(IconUnavailableReason reason) : value_(reason) {}

  std::variant<AppIcon, IconUnavailableReason> value_;
};

// One result per app, keyed by app id.
using AppIconResults = std::map<std::string, AppIconResult>;
// PNG bytes keyed by bundle identifier, as the Read returned them.
using ReturnedIcons = std::map<std::string, Bytes>;

// JSON forms. AppIcon: {"png": Base64 text, "width", "height"}. AppIconResult:
// {"kind": "available", "icon": {...}} or {"kind": "unavailable", "reason": raw value}.
// J is nlohmann::json or nlohmann::ordered_json. Decoding reads "kind" first and then
// only the key that the kind calls for; it throws LayoutDecodeError (LayoutJson.h)
// naming the first key that is missing or of the wrong form.
template <class J>
J toJson(const AppIcon& icon);
template <class J>
J toJson(const AppIconResult& result);
template <class J>
AppIcon appIconFromJson(const J& json);
template <class J>
AppIconResult appIconResultFromJson(const J& json);

namespace AppIconLoader {

inline constexpr size_t kMaxApps = 10'000;
inline constexpr size_t kMaxIcons = 512;
inline constexpr size_t kMaxIconBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxTotalIconBytes = 64 * 1024 * 1024;
inline constexpr uint32_t kMaxIconDimension = 1024;

// Checks one icon; none when it is not exactly one PNG image of 1 to 1024 pixels each
// way that decodes completely.
std::optional<AppIcon> validatedIcon(const Bytes& png);

using IconValidator = std::function<std::optional<AppIcon>(const Bytes&)>;

// An entry for every app of `apps` (in layout order; a later app with the same id
// replaces the earlier entry). When the icon set exceeds a limit (an icon over 8 MiB,
// more than 64 MiB in all, more than 512 icons, more than 10,000 apps) every app gets
// `resourceLimit`. Otherwise apps that share a bundle identifier share one check.
// Bundle identifiers match icon keys by canonical equivalence. Never fails.
AppIconResults load(const std::vector<App>& apps, const ReturnedIcons& icons);
// The same with another icon check in place of validatedIcon.
AppIconResults load(const std::vector<App>& apps, const ReturnedIcons& icons, const IconValidator& validate);

}  // namespace AppIconLoader

}  // namespace tessaloom::model
