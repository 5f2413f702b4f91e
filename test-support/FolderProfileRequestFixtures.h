// Folder-name and folder-intake Apply requests, valid as built: the reviewed phone shape
// (a 6 x 4 Home grid and a full Dock of four direct apps), the Home pages kept in place
// under the page IDs and UUIDs of pageIdentityKeys, a modern payload that pins every
// direct Home app at the cell its page packs it to (plainPackedPins), an inventory whose
// records carry "CFBundleVersion" "1.0", the version of every app record, and the
// app-only metrics (applyMetrics) with a page limit of 64 at the large size.
//
// Home page 0 is the page that changes: notes, maps, the one-page folder "Tools" at raw
// index 2, false padding and, last on the page, photos (whether photos stands there or
// in the folder depends on the case). Canonical: that page and the app-only request's
// second page (music, camera, false, weather). Realistic: 8 Home pages, 150 apps with
// the Dock, 10 folders, 300 installed-app records. Large: 64 Home pages (every page
// after the first full, 24 entries), 1,500 folders, 4,096 installed-app records.
#pragma once

#include <cstddef>

#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::testing {

// The folder that the cases change, its Home page and raw index, and the app the intake
// moves.
inline constexpr const char* kProfileFolderName = "Tools";
inline constexpr size_t kProfileFolderPage = 0;
inline constexpr size_t kProfileFolderRawIndex = 2;
inline constexpr const char* kIntakeMovedApp = "com.example.photos";
// The folder's new name in the folder-name case.
inline constexpr const char* kRenamedFolderName = "Utilities";

// "folderNameApply": the folder "Tools" (children calc and clock) is named "Utilities"
// in the expected state, nothing else changes; operations ["folderName"].
ProfileRequestCase folderNameCase(ProfileFixtureSize size = ProfileFixtureSize::Canonical);

// "folderIntakeApply": photos moves between the end of Home page 0 (raw index 4) and the
// end of the folder "Tools". `children` is the folder's child count in the baseline, at
// least 1. With `intoFolder` ("homeToFolder") the folder holds the first `children` of
// calc, clock, "com.example.tool-3", "com.example.tool-4", ... and photos, last on the
// page, becomes its last child. Otherwise ("folderToHome") the folder holds the first
// `children` - 1 of those and then photos, which leaves it to become the page's last
// entry. Admitted for 1 to 8 children into the folder and 2 to 9 out of it; other counts
// build the same shape, for the tests of the limits.
ProfileRequestCase folderIntakeCase(bool intoFolder, int children,
                                    ProfileFixtureSize size = ProfileFixtureSize::Canonical);

// Makes `c`'s modern payload again from its expected state, as the cases above make it,
// after a test has changed that state.
void rebuildModernPayload(ProfileRequestCase& c);

}  // namespace tessaloom::testing
