// What the narrow Dock and folder profile fixtures share: a request carrying one profile
// dictionary, the page identity keys every narrow profile holds, plain packed pins, and
// the three sizes a fixture is built at.
#pragma once

#include <string>
#include <vector>

#include "platform/plist/PlistValue.h"
#include "test-support/ApplyRequestFixtures.h"

namespace tessaloom::testing {

// The sizes of a profile fixture: the canonical case of its tests; a realistic phone
// (8 pages, 150 apps, 10 folders, 300 installed-app records); a large one (64 pages of
// 24 entries, 1,500 folders, 4,096 installed-app records).
enum class ProfileFixtureSize { Canonical, Realistic, Large };

// One narrow-profile request as its parts: the request key, the app-only parts (device,
// states, metrics, inventory, payload) and the profile dictionary.
struct ProfileRequestCase {
  std::string key;
  ApplyRequestParts parts;
  plist::Value profile;
};

// The Apply request of `c`: makeApplyRequest(c.parts) plus c.key = c.profile.
plist::Dictionary makeProfileRequest(const ProfileRequestCase& c);

// The page ID of Home page `page` (counted from 0): "page-<page>".
std::string profilePageID(size_t page);

// The page identity keys of a profile for `pages` Home pages kept in place:
// "baselinePageIDs" and "draftPageIDs" both profilePageID(0..pages-1), and
// "pageUUIDBindings" from each page ID to applyPageUUID of its page.
plist::Dictionary pageIdentityKeys(size_t pages);

// The pins of the direct apps of every Home page of `state` packed as the phone packs a
// page without widgets: direct apps (records with a "displayIdentifier" and no
// "listType", whose "iconType" is absent or "app") and folders take the next cell, every
// other entry none. One ApplyPagePins per page that holds a direct app, for
// makeModernPayload.
std::vector<ApplyPagePins> plainPackedPins(const plist::Value& state);

}  // namespace tessaloom::testing
