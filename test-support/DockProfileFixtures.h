// Drafts that make one kind of Dock change on a captured 4 x 6 Home Screen, each encoded by
// the richer encoder in its Dock mode with every Home app of the draft pinned, as the
// Apply transport's approval receives them.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"
#include "test-support/EncoderFixtures.h"

namespace tessaloom::testing {

// A 4 x 6 Home Screen with a Dock of 4 (of 3 without app.dock.d when `fullDock` is false);
// the importer's cells (column, row) after each item:
//   Dock:   app.dock.a, app.dock.b, app.dock.c, app.dock.d
//   page 0: app.a1 (0,0), app.a2 (1,0), small widget "widget.clock" (2,0), app.a3 (0,1)
//   page 1: app.b1 (0,0), app.b2 (1,0), app.b3 (2,0)
//   page 2: app.c1 (0,0), folder "Games" [app.g1, app.g2] (1,0), app.c2 (2,0), an empty slot
//   page 3: app.d1 (0,0)
plist::Value dockProfileIconState(bool fullDock);
CapturedHomeScreen dockProfileHome(bool fullDock = true);

// One encoded draft: the phone it was read from, the draft and the proposal.
struct DockProfileDraft {
  CapturedHomeScreen home;
  model::Layout draft;
  encoders::RicherLayoutDraftProposal proposal;
};

// `draft` of `home` encoded in `options`' mode, every app on a Home page of the draft pinned,
// the widgets of `pinnedWidgetPages` (Home page indexes) pinned where they stand.
DockProfileDraft encodeDockDraft(const CapturedHomeScreen& home, model::Layout draft,
                                 const encoders::RicherLayoutDraftEncoder::Options& options,
                                 const std::set<size_t>& pinnedWidgetPages = {});

// The Dock order draft: app.dock.a and app.dock.b trade places.
DockProfileDraft dockOrderDraft();

// The Dock exchange draft: app.dock.c (Dock slot 2) and app.b2 (page 1, position 1, cell
// (1,0)) trade places.
DockProfileDraft dockExchangeDraft();

// The Dock transfer, "dockToHome": app.dock.d leaves the full Dock for the empty cell
// (column, row) of Home page `page`; the widget of page 0 is pinned when `page` is 0.
DockProfileDraft dockToHomeDraft(size_t page, model::CellRect cells);

// The Dock transfer, "homeToDock": `appID` leaves its Home page for slot `dockIndex` of the
// Dock of 3; the widget of page 0 is pinned when the app leaves page 0.
DockProfileDraft homeToDockDraft(const std::string& appID, size_t dockIndex);

// Edits of the property lists a profile check reads, each written back as a binary
// property list. `root` is the icon state's array of lists (list 0 the Dock).
encoders::RicherLayoutDraftProposal withPayload(encoders::RicherLayoutDraftProposal proposal,
                                                const std::function<void(plist::Dictionary& payload)>& edit);
encoders::RicherLayoutDraftProposal withExpectedLists(encoders::RicherLayoutDraftProposal proposal,
                                                      const std::function<void(plist::Array& root)>& edit);
model::DeviceLayoutState withIconStateLists(model::DeviceLayoutState state,
                                            const std::function<void(plist::Array& root)>& edit);
model::DeviceLayoutState withMetrics(model::DeviceLayoutState state, const plist::Value& metrics);

// List `index` of an icon state's root array, to edit.
plist::Array& listAt(plist::Array& root, size_t index);
// The dictionary at `position` of `list`, to edit.
plist::Dictionary& recordAt(plist::Array& list, size_t position);

}  // namespace tessaloom::testing
