// The phone that the shipped pinned change profile describes, and the profile file made
// from it.
//
// The approved change adds the installed app "com.google.photos" to the Home Screen on a
// page of its own, Home page index 4 (the fifth page; the Dock is no page). The phone is the
// device emulator's default phone. Its Home states, metrics and installed-app inventory
// are defined here once: the build writes the profile from them, and the end-to-end runs
// give the same values to the emulator, so the phone they talk to is the one the profile
// names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace tessaloom::gridscribe::tools {

// The identity the profile expects: the emulator's default phone.
struct PinnedDevice {
  std::string identifier;
  std::string model;
  std::string osVersion;
  std::string osBuild;
};
PinnedDevice pinned_device();

// The Home icon state before the change: a Dock of four apps and four Home pages, the
// first holding a folder and false padding.
plist::Value pinned_baseline_state();
// The change as it is written: the baseline with a fifth Home page that holds only the
// added app, as a bare record (its display and bundle identifier).
plist::Value pinned_proposed_state();
// The proposal as the phone reports it once it has filled in the added app's record
// (display name and version).
plist::Value pinned_hydrated_state();
// SpringBoard's metrics: a 4 x 6 grid, a Dock of four, at most fifteen pages.
plist::Value pinned_metrics();
// One installation-proxy record per installed app: every app of the baseline, folder
// children included, and the added app, which the baseline does not show.
plist::Array pinned_inventory();

// A value encoded as a binary property list with sorted keys, as a payload is stored.
std::vector<uint8_t> encoded_payload(const plist::Value& value);

// The profile's root dictionary: the twelve keys, each payload encoded. The evidence
// identifier is the first 32 hexadecimal digits of the SHA-256 of the encoded proposal.
plist::Dictionary pinned_profile_document();
// The profile file's bytes: the document as an XML property list with sorted keys.
std::vector<uint8_t> pinned_profile_file();

}  // namespace tessaloom::gridscribe::tools
