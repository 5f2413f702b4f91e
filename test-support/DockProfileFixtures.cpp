/*
 * Makes Dock changes on a copy of one captured Home Screen and runs the result through the richer
 * encoder. Each draft function takes a const home, edits a copy of its read layout and hands both
 * to encodeDockDraft with one Dock mode switched on, so the encoder can compare the draft with an
 * unchanged baseline. The remaining helpers work after encoding: they decode one property list of
 * a proposal or device state, let a callback edit it and write it back, leaving the other fields
 * as they were.
 */
#include "test-support/DockProfileFixtures.h"

#include <stdexcept>
#include <utility>

#include "platform/plist/PlistCodec.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/RicherAcceptanceFixtures.h"
#include "test-support/SpringBoardFixtures.h"

namespace tessaloom::testing {

namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace sb = springboard;
using model::Item;
using model::Layout;
using model::Placement;
using plist::Array;
using plist::Value;

// Compares against the placements of the Home pages only, so an app that stands in the Dock ends
// in the logic_error. The first matching page wins.
size_t pageOf(const Layout& layout, const Item& item) {
  for (size_t i = 0; i < layout.pages.size(); ++i) {
    for (const Placement& p : layout.pages[i].placements) {
      if (p.item == item) return i;
    }
  }
  throw std::logic_error("no page holds " + item.id);
}

}  // namespace

plist::Value dockProfileIconState(bool fullDock) {
  Array dock{Value(sb::app("app.dock.a")), Value(sb::app("app.dock.b")), Value(sb::app("app.dock.c"))};
  if (fullDock) dock.emplace_back(sb::app("app.dock.d"));
  const Array page0{Value(sb::app("app.a1")), Value(sb::app("app.a2")),
                    Value(identifiedWidget("small", "widget.clock")), Value(sb::app("app.a3"))};
  const Array page1{Value(sb::app("app.b1")), Value(sb::app("app.b2")), Value(sb::app("app.b3"))};
  const Array page2{Value(sb::app("app.c1")),
                    Value(sb::folder({Array{Value(sb::app("app.g1")), Value(sb::app("app.g2"))}}, "Games")),
                    Value(sb::app("app.c2")), sb::placeholder()};
  const Array page3{Value(sb::app("app.d1"))};
  return sb::iconState(dock, {page0, page1, page2, page3});
}

CapturedHomeScreen dockProfileHome(bool fullDock) {
  // The Dock modes take a draft only with the Read's installed apps waiting in the Bank.
  return withInstalledApps(captureHomeScreen(dockProfileIconState(fullDock)), 2);
}

// Widget IDs are collected from the draft, not from the home, so a widget is pinned on the page
// where the draft has it. Page indexes are used unchecked and must exist in the draft.
DockProfileDraft encodeDockDraft(const CapturedHomeScreen& home, Layout draft, const Encoder::Options& options,
                                 const std::set<size_t>& pinnedWidgetPages) {
  Encoder::IDSet widgets;
  for (size_t page : pinnedWidgetPages) {
    for (const Placement& p : draft.pages[page].placements) {
      if (p.item.kind == Item::Kind::widget) widgets.insert(p.item.id);
    }
  }
  // The encoder and the page bindings read `draft` here, so it may be moved into the result only
  // after this call.
  encoders::RicherLayoutDraftProposal proposal =
      Encoder::encode(home.state, home.read, draft, home.read, widgets, std::nullopt, home.state,
                      trialPageBindings({&home.read, &draft}), homeAppIDs(draft), options);
  return {home, std::move(draft), std::move(proposal)};
}

DockProfileDraft dockOrderDraft() {
  const CapturedHomeScreen home = dockProfileHome();
  Layout draft = home.read;
  std::swap(draft.dock.edit()[0], draft.dock.edit()[1]);
  return encodeDockDraft(home, std::move(draft), {.dockOrderMode = true});
}

DockProfileDraft dockExchangeDraft() {
  const CapturedHomeScreen home = dockProfileHome();
  Layout draft = home.read;
  draft.dock.edit()[2] = Item::app("app.b2");
  // The placement is looked up while it still holds app.b2 and is then rewritten in place, so
  // app.dock.c takes over its position and cell. The Dock becomes a, b, app.b2, d and page 1
  // becomes app.b1, app.dock.c, app.b3.
  Placement& cell = placementIn(draft, Item::app("app.b2"));
  cell.item = Item::app("app.dock.c");
  cell.origin = model::PlacementOrigin::manualDraft;
  return encodeDockDraft(home, std::move(draft), {.dockExchangeMode = true});
}

DockProfileDraft dockToHomeDraft(size_t page, model::CellRect cells) {
  const CapturedHomeScreen home = dockProfileHome();
  Layout draft = movedTo(home.read, Item::app("app.dock.d"), page, cells);
  std::set<size_t> widgetPages;
  if (page == 0) widgetPages.insert(0);
  return encodeDockDraft(home, std::move(draft), {.dockTransferMode = true}, widgetPages);
}

DockProfileDraft homeToDockDraft(const std::string& appID, size_t dockIndex) {
  const CapturedHomeScreen home = dockProfileHome(false);
  Layout draft = home.read;
  const Item app = Item::app(appID);
  // The page has to be found before the app is erased from it, or pageOf would throw.
  const size_t page = pageOf(draft, app);
  std::erase_if(draft.pages.edit()[page].placements.edit(), [&](const Placement& p) { return p.item == app; });
  auto& dock = draft.dock.edit();
  // Inserting shifts the later Dock apps right: app.b2 at index 1 gives a, app.b2, b, c. An index
  // of 3 appends; anything larger is out of range.
  dock.insert(dock.begin() + static_cast<std::ptrdiff_t>(dockIndex), app);
  std::set<size_t> widgetPages;
  if (page == 0) widgetPages.insert(0);
  return encodeDockDraft(home, std::move(draft), {.dockTransferMode = true}, widgetPages);
}

// Only the payload changes, so an edit can make it disagree with the rest of the proposal. The
// payload's root must be a dictionary.
encoders::RicherLayoutDraftProposal withPayload(encoders::RicherLayoutDraftProposal proposal,
                                                const std::function<void(plist::Dictionary& payload)>& edit) {
  Value payload = plist::read(proposal.modernWirePayload);
  edit(*payload.asDictionary());
  proposal.modernWirePayload = plist::writeBinary(payload);
  return proposal;
}

encoders::RicherLayoutDraftProposal withExpectedLists(encoders::RicherLayoutDraftProposal proposal,
                                                      const std::function<void(plist::Array& root)>& edit) {
  Value root = plist::read(proposal.expectedReturnedOrder);
  edit(*root.asArray());
  proposal.expectedReturnedOrder = plist::writeBinary(root);
  return proposal;
}

model::DeviceLayoutState withIconStateLists(model::DeviceLayoutState state,
                                            const std::function<void(plist::Array& root)>& edit) {
  Value root = plist::read(state.iconState);
  edit(*root.asArray());
  state.iconState = plist::writeBinary(root);
  return state;
}

model::DeviceLayoutState withMetrics(model::DeviceLayoutState state, const plist::Value& metrics) {
  state.metrics = plist::writeBinary(metrics);
  return state;
}

// Returns a reference into `root`, so edits through it change the caller's tree. The entry must
// itself be an array.
plist::Array& listAt(plist::Array& root, size_t index) { return *root.at(index).asArray(); }

plist::Dictionary& recordAt(plist::Array& list, size_t position) { return *list.at(position).asDictionary(); }

}  // namespace tessaloom::testing
