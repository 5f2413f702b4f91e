// The narrow Apply profiles (a Dock order, a Dock exchange, a direct Dock transfer, a folder
// rename, a folder intake, a folder removal, a general folder removal): which validator
// owns each profile key, and what runs before it.
#pragma once

#include "DeviceBridge/gridcommit/entry/module_constants.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::gridcommit::detail {

// When `request` holds a narrow profile key (the first in the fixed order, though the
// request check lets at most one through), runs that profile's page-limit check where it
// has one and then its validator with the decoded states, payload, metrics and inventory,
// the profile value passed on as it stands, and returns true. Returns false, having run
// nothing, for a request without a narrow profile key. Refusals pass unchanged.
bool validate_narrow_profile(const plist::Dictionary& request, const plist::Value& baseline,
                             const plist::Value& expected, const plist::Value& modern, const plist::Dictionary& metrics,
                             const plist::Value& inventory);

}  // namespace tessaloom::gridcommit::detail
