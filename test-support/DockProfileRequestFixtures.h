// Dock-order and Dock-exchange Apply requests, valid as built: the reviewed phone shape
// (a 6 x 4 Home grid and a full Dock of four direct apps), the Home pages kept in place
// under the page IDs and UUIDs of pageIdentityKeys, and a modern payload that pins every
// direct Home app at the cell its page packs it to (plainPackedPins).
//
// Canonical: the app-only request's baseline (applyBaselineState: a Dock of phone, mail,
// messages and browser; two Home pages with a folder and false padding), its metrics and
// inventory. Realistic: 8 Home pages holding 126 direct apps and 10 folders of two apps
// (150 apps with the Dock), 300 installed-app records. Large: 64 Home pages of 24 entries
// (1,500 folders of two apps and 36 direct apps), 4,096 installed-app records.
#pragma once

#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::testing {

// "dockOrderApply": the Dock [A, B, C, D] becomes [B, A, C, D] (its first two apps trade
// places), every Home page unchanged; operations ["dockOrder"].
ProfileRequestCase dockOrderCase(ProfileFixtureSize size = ProfileFixtureSize::Canonical);

// "dockExchangeApply": the Dock's second app and the first direct app of the first Home
// page trade places, each keeping its whole record, and the app that came from the Dock
// is pinned at the displaced app's cell; operations ["appPlacement", "dockMembership"].
// In the canonical case mail goes to Home page 0, slot 0, and notes to Dock slot 1.
ProfileRequestCase dockExchangeCase(ProfileFixtureSize size = ProfileFixtureSize::Canonical);

}  // namespace tessaloom::testing
