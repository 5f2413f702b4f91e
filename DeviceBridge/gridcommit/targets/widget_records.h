// Custom widgets of a Home state: how many cells a widget covers, which are the supported
// small ones, and which widget stands on which Home page under which identity. Only the
// top-level items of the Home pages are looked at; the Dock and folder contents never.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* UNRESOLVED_WIDGET_MESSAGE = "A custom widget identity or type is unresolved or ambiguous.";

// Width (columns) and height (rows) in grid cells.
struct Footprint {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const Footprint&) const = default;
};

// The footprint of a custom widget record of a known size: "small" (2, 2), "medium"
// (4, 2), "large" (4, 4), or {"rows", "columns"} of (2, 2), (2, 4), (4, 4). None for
// anything else, a record with a "listType" included. Never fails.
std::optional<Footprint> known_widget_footprint(const plist::Value& record);

// True exactly when the footprint is (2, 2). Never fails.
bool is_supported_small_widget(const plist::Value& record);

// Widgets by identity, in page order and then item order. The records point into the
// state given, which must outlive the listing.
struct WidgetListing {
  struct Entry {
    std::string identity;
    const plist::Value* record = nullptr;
    int64_t page = 0;  // the Home page holding it, counted from 0
  };
  std::vector<Entry> entries;

  // The entry of `identity`; null when there is none. Looked up by hash in a listing made
  // with `add`; a listing whose entries were set by hand is searched in order.
  const Entry* find(std::string_view identity) const;

  // Appends `entry` unless its identity is listed already; false, and nothing added, then.
  bool add(Entry entry);

 private:
  struct IdentityHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  // Position in `entries` of every identity added with `add`.
  std::unordered_map<std::string, size_t, IdentityHash, std::equal_to<>> positions_;
};

// Every custom widget ("iconType" "custom") of the Home pages, with one list per Home page
// of its widget identities in item order (`orders`). ApplyBridgeError
// UNRESOLVED_WIDGET_MESSAGE for an identity that is not a non-empty string of at most 255
// UTF-8 bytes, for a custom record with a "listType" key, and for a repeated identity.
struct CustomWidgetRecords {
  WidgetListing listing;
  std::vector<std::vector<std::string>> orders;
};
CustomWidgetRecords custom_widget_records(const plist::Value& state);

// The widgets of a known footprint only, other custom records passed over unread.
// ApplyBridgeError "A {label} widget identity is invalid." or "A {label} widget identity
// is ambiguous.".
WidgetListing structural_widget_records(const plist::Value& state, std::string_view label);

}  // namespace tessaloom::gridcommit::detail
