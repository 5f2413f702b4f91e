// Requests of the direct Dock-transfer profile ("dockTransferApply"), valid as built: one
// direct app crosses between the Dock and one Home page (the affected page) and nothing
// else changes.
//
// - "dockToHome": a full Dock of four loses its second app (dockIndex 1) to an empty cell
//   of the affected page, three cells past the page's last packed app; the app is the
//   page's last record in the requested state.
// - "homeToDock": a Dock of three gains, at dockIndex 1, the affected page's second app;
//   the cell it leaves stays empty.
//
// The affected page holds only direct apps, led by one stationary small widget when asked;
// the other Home pages hold apps, folders and false padding. Both verified flags are
// false: the source Home pins and the widget pin are the baseline's packed cells, and the
// modern payload pins every direct Home app (and the widget) at its cell after the move.
// Every installed-app record carries "CFBundleVersion" "1.0", the version of every app
// record.
#pragma once

#include <string>

#include "test-support/ProfileRequestFixtures.h"

namespace tessaloom::testing {

// The canonical affected page is Home page 1 of two: music, camera, weather (and mail,
// the moved app, after "dockToHome" or before it, second, for "homeToDock"); Home page 0
// holds notes, maps, a folder of two apps, false and photos. The Realistic size has 8
// Home pages, about 150 apps, 10 folders and 300 installed-app records, the affected page
// the fourth; the Large size 64 Home pages of 24 entries, 1,500 folders and 4,096
// installed-app records, the affected page the forty-first. With `stationaryWidget`, a
// small widget ("com.example.widget.clock") leads the affected page and is pinned in
// "stationaryWidgetPins".
ProfileRequestCase dockTransferCase(const std::string& direction,
                                    ProfileFixtureSize size = ProfileFixtureSize::Canonical,
                                    bool stationaryWidget = false);

}  // namespace tessaloom::testing
