// What may be pinned on a Home state as the phone reports its geometry: the direct apps of
// the Dock and of every Home page, and the custom widgets of a known size with the page
// each stands on. The listing insists that the state is unambiguous: no app twice in the
// Dock or twice on one page, every widget of a known size under its own well-formed
// identity, and no widget identity that is also an app identity.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "DeviceBridge/gridcommit/targets/widget_records.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* NATIVE_STATE_INVALID_MESSAGE = "The native geometry state has an invalid Home tree.";
inline constexpr const char* NATIVE_DOCK_DUPLICATE_APP_MESSAGE = "The native geometry Dock has a duplicate app.";
inline constexpr const char* NATIVE_DOCK_UNSUPPORTED_MESSAGE =
    "The native geometry contains an unsupported Dock record.";
inline constexpr const char* NATIVE_PAGE_DUPLICATE_APP_MESSAGE = "The native geometry page has a duplicate app.";
inline constexpr const char* NATIVE_UNKNOWN_WIDGET_MESSAGE =
    "Native geometry requires known small, medium, or large widgets.";
inline constexpr const char* NATIVE_AMBIGUOUS_WIDGET_MESSAGE = "The native geometry has an ambiguous widget.";
inline constexpr const char* NATIVE_WIDGET_COLLIDES_MESSAGE = "A widget identity collides with a Home app identity.";

// A widget of a known size: its record (inside the state given), its footprint and the
// Home page holding it, counted from 0.
struct NativeWidget {
  const plist::Value* record = nullptr;
  Footprint footprint;
  int64_t page = 0;
};

// The native geometry records of one Home state. The record pointers point into the state
// given, which must outlive them.
struct NativeGeometryRecords {
  // The Dock's direct apps by identity, in Dock order.
  IdentityMap<const plist::Value*> dock_apps;
  // One entry per Home page, in page order (pages without apps too): the page's direct
  // apps by identity, in item order.
  std::vector<IdentityMap<const plist::Value*>> page_apps;
  // The widgets of a known size by identity, in page and item order, with their pages.
  IdentityMap<NativeWidget> widgets;
};

// The native geometry records of `state`. `label` names the state for the reader of the
// code ("baseline", "draft") and changes nothing. ApplyBridgeError, first failure first
// (the Dock is read whole before any page, pages and items in order):
// NATIVE_STATE_INVALID_MESSAGE unless `valid_state`; NATIVE_DOCK_DUPLICATE_APP_MESSAGE;
// NATIVE_DOCK_UNSUPPORTED_MESSAGE for a Dock item that is neither a direct app nor false;
// NATIVE_PAGE_DUPLICATE_APP_MESSAGE; NATIVE_UNKNOWN_WIDGET_MESSAGE for a page item that is
// neither a direct app, false nor a widget of a known size; NATIVE_AMBIGUOUS_WIDGET_MESSAGE
// for a widget identity that is not a non-empty string of at most 255 UTF-8 bytes or was
// met before; NATIVE_WIDGET_COLLIDES_MESSAGE for a widget identity that is an app identity
// of any page or of the Dock. The refusals of `structural_app_identifier` pass unchanged.
// The same app may stand on several pages and in the Dock.
NativeGeometryRecords native_geometry_records(const plist::Value& state, std::string_view label);

}  // namespace tessaloom::gridcommit::detail
