// Apply requests of the general folder-removal profile ("folderRemovalApplyV2"), valid as
// built: several bound folders leave the Home pages, the first child of each takes the
// folder's place as a direct app, and the others join the next folder of the same page
// (a retained folder that gains children), or follow the first in its place when the
// page has no other folder. Every direct Home app of the requested state is pinned where
// its page packs it, in the profile and in the modern payload alike.
#pragma once

#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::testing {

// Canonical: a Dock of four apps; page 0 holds an app, a two-app folder that is removed,
// a two-app folder that stays and an app; page 1 an app, a two-app folder that is removed
// and an app. The removed folder of page 0 leaves its first child in its place and its
// second in the retained folder; that of page 1 leaves both children in its place.
// Realistic: 8 pages, 150 apps, 10 folders of three apps, 300 installed-app records, two
// folders removed. Large: 64 pages of 24 entries, 1,500 folders of two apps, 4,096
// installed-app records, the first folder of every page removed.
//
// The profile's "removedFolders" bindings come in page order; its operations are
// "folderCreationOrRemoval", "folderMembership" and "appPlacement". Every app record
// carries "bundleVersion" "1.0" and every inventory record "CFBundleVersion" "1.0".
ProfileRequestCase generalFolderRemovalCase(ProfileFixtureSize size = ProfileFixtureSize::Canonical);

// Pins the direct apps of `c`'s expected state afresh, where its pages pack them
// (plainPackedPins), in the modern payload (rebuilt from the expected state) and in the
// profile's "fixedAppLocations", after a test has changed the expected state.
void repinGeneralFolderRemovalCase(ProfileRequestCase& c);

}  // namespace tessaloom::testing
