// One full device read: the phone's identity, Home state, SpringBoard metrics, a sample of
// app icons and the installed-app inventory, returned as the read envelope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBridge/common/library_paths.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::transport {

// The lockdown client label of a read.
inline constexpr const char* READ_CLIENT_LABEL = "TessaloomLayoutRead";
// The lockdown service of SpringBoard.
inline constexpr const char* SPRINGBOARD_SERVICE = "com.apple.springboardservices";
// Where the inventory of an envelope came from.
inline constexpr const char* INVENTORY_SOURCE = "installation-proxy-browse";

// Reads the phone `udid` through the device libraries at `libraries` and returns the read
// envelope: a dictionary of exactly "schemaVersion" (1), "iconState" (the Home state in
// list form, serialised), "metrics" (serialised), "metadata", "icons" (bundle identifier
// to PNG, at most `icon_limit` of them), "unavailableBundleIdentifiers" (the Home
// state's apps without a sampled icon; apps whose identifier is no bundle identifier are
// neither sampled nor listed) and "installedApps" (the inventory, serialised).
// The metadata holds the phone's "UniqueDeviceID", "ProductType", "ProductVersion",
// "BuildVersion", "iconSampleLimit", "eligibleIconCount", "selectedIconCount",
// "installedInventorySource" and "installedInventoryRepeatEqual".
//
// The Home state is read before and after the rest and must not change ("layout
// consistency"); the inventory is browsed twice and must not change ("inventory
// consistency"); the phone must report `udid` before and after ("device identity"). A
// failure of the device conversation is a TransportError with its stage and, for a failed
// native call, the native result code unchanged; any other failure of the binding object
// passes as it is. Every handle obtained is released before returning or failing.
plist::Dictionary read_customization(const std::string& udid, const common::LibraryPaths& libraries,
                                     int64_t icon_limit = 0, bool include_installed_apps = true);

// The bundle identifiers of the apps on the Home Screen of the list-form `state` (Dock,
// pages and folder pages), each once, in the order they are met; an identifier that is no
// bundle identifier is left out. The apps a read samples icons for.
std::vector<std::string> home_screen_bundle_identifiers(const plist::Value& state);

// The same read through the native binding object that `native_factory` makes (the
// simulated phone of the tests, say).
plist::Dictionary read_customization(const std::string& udid, const common::LibraryPaths& libraries, int64_t icon_limit,
                                     bool include_installed_apps, const NativeFactory& native_factory);

}  // namespace tessaloom::transport
