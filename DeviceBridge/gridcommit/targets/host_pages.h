// The direct apps of a Home state's pages, and whether a Home page holds nothing but
// direct apps, false padding and supported small widgets: what the small-widget move
// checks read of a host page. Only the top-level items of the Home pages are looked at;
// the Dock and folder contents never.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "DeviceBridge/gridcommit/state/identity_map.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// "The " + label + AMBIGUOUS_DIRECT_APP_PLACEMENT_END.
inline constexpr const char* AMBIGUOUS_DIRECT_APP_PLACEMENT_END = " has an ambiguous direct app placement.";

// One direct app of the Home pages: its record (pointing into the state given, which must
// outlive the listing) and the Home page that holds it, counted from 0.
struct DirectAppPlacement {
  const plist::Value* record = nullptr;
  int64_t page = 0;
};

// Direct apps by identity, in page order and then item order.
using DirectAppRecords = IdentityMap<DirectAppPlacement>;

// Every item of the Home pages of `state` (a list of lists) to which
// `direct_app_identifier` gives an identity, under that identity. ApplyBridgeError
// "The {label} has an ambiguous direct app placement." at the first identity that stands
// twice, on one page or on two; the bundle-identifier refusal of `direct_app_identifier`
// passes unchanged.
DirectAppRecords direct_app_records(const plist::Value& state, std::string_view label);

// True when every item of Home page `page_index` (element `page_index` + 1 of `state`) is
// a direct app, the boolean false, or a custom widget whose identity is in
// `supported_widget_keys` and which is a supported small widget. Fails with
// std::out_of_range for an index that names no Home page; the bundle-identifier refusal
// of `direct_app_identifier` passes unchanged.
bool host_page_is_ordinary(const plist::Value& state, int64_t page_index, const NameSet& supported_widget_keys);

}  // namespace tessaloom::gridcommit::detail
