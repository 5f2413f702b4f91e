// Which supported small widgets a proposal moves between or within its Home pages, for a
// proposal whose only change is that: the Dock, the direct apps and their records, every
// custom widget record and, page by page, every other record and the false padding stay
// as they were; direct apps may change place.
#pragma once

#include <cstdint>
#include <set>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

inline constexpr const char* WIDGET_TOPOLOGY_MESSAGE = "The widget proposal changed page topology.";
inline constexpr const char* WIDGET_DOCK_MESSAGE = "The widget proposal changed the Dock.";
inline constexpr const char* WIDGET_MEMBERSHIP_MESSAGE = "The custom widget membership changed.";
inline constexpr const char* RETAINED_WIDGET_RECORD_MESSAGE = "A retained custom widget record changed.";
inline constexpr const char* SMALL_WIDGET_APP_COLLISION_MESSAGE =
    "A small widget identity collides with a Home app identity.";

// Home page (counted from 0) of every custom widget of a state, by identity, in page order
// and then item order.
using WidgetLocations = IdentityMap<int64_t>;

struct WidgetMoveProjection {
  // Supported small widgets whose page, or whose position among their page's custom
  // widgets, changed.
  NameSet moved_widgets;
  // The page before and the page after of every moved widget.
  std::set<int64_t> affected_pages;
  // The supported small widgets of the baseline.
  NameSet supported_widget_keys;
  WidgetLocations before_widget_locations;
  WidgetLocations after_widget_locations;
};

// The widget move projection of `baseline` (the state read) and `expected` (the state the
// proposal asks for). ApplyBridgeError, the first failing rule deciding:
// WIDGET_TOPOLOGY_MESSAGE unless both are valid states with as many pages;
// WIDGET_DOCK_MESSAGE unless the Docks are typed-equal; the ambiguous-placement refusal of
// `direct_app_records` ("baseline", then "requested state"); APP_ONLY_MEMBERSHIP_MESSAGE
// and APP_ONLY_RETAINED_RECORD_MESSAGE for the direct apps of the Home pages; the
// refusal of `custom_widget_records`; WIDGET_MEMBERSHIP_MESSAGE and
// RETAINED_WIDGET_RECORD_MESSAGE for the custom widgets; the refusals of `known_app_ids`;
// SMALL_WIDGET_APP_COLLISION_MESSAGE when a supported small widget shares its identity
// with an app of either state (Dock apps and folder children included); and
// APP_ONLY_OPAQUE_MESSAGE at the first Home page whose other records, in order, or whose
// false-padding count changed. Changes neither argument.
WidgetMoveProjection validate_host_widget_projection(const plist::Value& baseline, const plist::Value& expected);

}  // namespace tessaloom::gridcommit::detail
