// Apply requests of the ordinary folder-removal profile ("folderRemovalApply"), valid as
// built: one minimal two-app folder leaves its Home page, its first child takes the
// folder's place in the page list and its second child goes to the end of the page, each
// pinned at the cell the packed page gives it, every other direct app at its packed cell.
#pragma once

#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::testing {

// Canonical: the default Apply baseline (ApplyRequestFixtures), whose first Home page
// holds notes, maps, the folder "Tools" (calc, clock), false and photos, becomes notes,
// maps, calc, false, photos, clock; the second page and the Dock stay as they are. The
// children are pinned at cells 2 (where the folder was) and 4, the other apps at their
// packed cells. Every app of the states has an installed-app record with bundle version
// "1.0", as the children's records carry.
//
// Realistic: 8 pages, 150 apps, 10 folders and 300 installed-app records (every app plus
// App Library-only ones). Large: 64 pages (the affected first page one entry short of
// its 24), 1,500 folders of two or three children and 4,096 installed-app records. Both
// remove the first folder of the first page, which keeps a surviving folder and a false
// padding entry beside it.
ProfileRequestCase folderRemovalCase(ProfileFixtureSize size = ProfileFixtureSize::Canonical);

}  // namespace tessaloom::testing
