// The workspace marquee of the pages column, on the sample model, with the window's views
// stood in for by plain rectangles.
//
// The sample has five pages; with a 1000-pt column at scale 1 three of them show: page k of
// the row sits at x = 262 + 166 k (144 wide, 304 high). In the stand-in window, overlay points
// are window points, the page row starts at (0, 100) and the App Bank at (0, 460).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/AppBankFolderEditorGeometry.h"
#include "TessaloomApp/ui/window/WorkspacePointerRegions.h"
#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"

namespace tessaloom::ui::window {
namespace {

using canvas::PointerEvent;
using canvas::PointerEventType;
using canvas::WindowId;
using model::Item;

constexpr Point kPageOrigin{0, 100};
constexpr Point kBankOrigin{0, 460};
constexpr double kBankHeight = 420;

// Shifts the origin and keeps the size. The tests use it to carry frames and points from a view's
// own space into window points.
Rect moved(const Rect& rect, Point by) { return {rect.x + by.x, rect.y + by.y, rect.width, rect.height}; }
Point moved(Point point, Point by) { return {point.x + by.x, point.y + by.y}; }

// Answers the column's geometry questions from plain fields, so a test can take away a single view
// or area before it asks the column. With overlayShown false, the overlay conversions, the start
// area and the obstacle are empty, and so is the list of controls. The page and bank answers
// depend on their own flags instead.
class FakeRegions final : public WorkspacePointerRegions {
 public:
  Rect overlay{0, 0, 1200, 900};
  bool overlayShown = true;
  // Reaches from the top of the page row to the bottom of the App Bank: y 100 to 880, which is 460
  // + 420. The end point test relies on its far corner, (1000, 880).
  std::optional<Rect> start = Rect{0, 100, 1000, 780};
  std::optional<Rect> obstacle;
  std::vector<Rect> controls;
  bool pageShown = true;
  bool bankShown = true;
  bool clears = true;
  // Counts calls of clearsOptimizeHighlight. It is mutable because that override is const, and it
  // lets a test tell "asked and refused" from "not asked".
  mutable int clickTests = 0;

  std::optional<Point> localPoint(Point p) const override {
    // Bounded by the overlay, unlike overlayPoint below, which converts any finite point. A press
    // at x 1250 has no local point here, while a drag to x 1500 still has an overlay point.
    if (!overlayShown || !overlay.contains(p)) return std::nullopt;
    return p;
  }
  std::optional<Point> overlayPoint(Point p) const override {
    if (!overlayShown || !p.isFinite()) return std::nullopt;
    return p;
  }
  std::optional<Rect> obstacleRect() const override { return overlayShown ? obstacle : std::nullopt; }
  std::optional<Rect> startRect(const std::optional<Rect>&) const override {
    return overlayShown ? start : std::nullopt;
  }
  std::vector<Rect> controlFrames() const override { return overlayShown ? controls : std::vector<Rect>(); }
  // Not bounded by the row: a point above it gets a negative y, and one over the App Bank still
  // gets a row point. Callers that need the limits have pageBounds for that.
  std::optional<Point> pagePoint(Point p) const override {
    if (!pageShown || !p.isFinite()) return std::nullopt;
    return Point{p.x - kPageOrigin.x, p.y - kPageOrigin.y};
  }
  std::optional<Rect> pageBounds() const override {
    return pageShown ? std::optional(Rect{0, 0, 1000, 336}) : std::nullopt;
  }
  // Bounded by the App Bank's 1000 by 420 area, so an empty answer also means "not over the App
  // Bank". The release point test depends on this.
  std::optional<Point> bankPoint(Point p) const override {
    if (!bankShown || !Rect{kBankOrigin.x, kBankOrigin.y, 1000, kBankHeight}.contains(p)) return std::nullopt;
    return Point{p.x - kBankOrigin.x, p.y - kBankOrigin.y};
  }
  bool hasPageAndBankViews() const override { return pageShown && bankShown; }
  std::optional<Rect> pageRectInOverlay(const Rect& r) const override {
    return pageShown ? std::optional(moved(r, kPageOrigin)) : std::nullopt;
  }
  std::optional<Rect> bankRectInOverlay(const Rect& r) const override {
    return bankShown ? std::optional(moved(r, kBankOrigin)) : std::nullopt;
  }
  bool clearsOptimizeHighlight(const PointerEvent&, WindowId) const override {
    ++clickTests;
    return clears;
  }
};

// Left edge of a page in the row's points: 262, 428 and 594 for slots 0, 1 and 2. Since the row
// starts at window x 0, the same number serves as a window x.
double pageX(int64_t slot) { return 262 + 166 * static_cast<double>(slot); }

// A phone point of the row's page `slot`, in window points.
Point onPage(int64_t slot, Point phone) { return {pageX(slot) + phone.x, kPageOrigin.y + phone.y}; }

// Joins the sample column to the fake regions. The column is given the address of regions, so
// regions is declared before f: members are destroyed in reverse order, and the column goes first.
struct MarqueeFixture {
  explicit MarqueeFixture(SampleColumnOptions options = {}) : f(options) { attach(); }

  // Starts from the column's present inputs and replaces two of them, so what the sample fixture
  // has set up stays in place.
  void attach() {
    LeftWorkspaceColumnInputs inputs = f.column->inputs();
    inputs.bankHeight = kBankHeight;
    inputs.regions = &regions;
    f.column->setInputs(inputs);
  }
  // Loads `layout` as what was read and the draft.
  void load(const model::Layout& layout) {
    // The capture and the draft get the same layout, so the draft starts out without edits against
    // what was read.
    f.model->readSession().capture.set(model::ImportedCustomization{layout, {}, std::nullopt});
    f.model->draft().setEditor(editor::LayoutEditor(layout));
  }
  LeftWorkspaceColumn& column() { return *f.column; }
  workspace::WorkspaceModel& model() { return *f.model; }
  model::PhoneContentGeometry geometry() const { return model::PhoneContentGeometry(f.layout(), false); }

  FakeRegions regions;
  SampleColumnFixture f;
};

// Returns a reference into the given layout, which must outlive it. An unknown id throws, so a
// misspelled page ends the test instead of leaving the layout quietly unchanged.
model::Page& pageNamed(model::Layout& layout, const std::string& id) {
  for (model::Page& page : layout.pages.edit()) {
    if (page.id == id) return page;
  }
  throw std::logic_error("no such sample page");
}

// Erases each placement of the item on that page. An item that is not there changes nothing and
// raises no error.
void removeFromPage(model::Layout& layout, const std::string& pageID, const Item& item) {
  std::erase_if(pageNamed(layout, pageID).placements.edit(),
                [&item](const model::Placement& placement) { return placement.item == item; });
}

// The sample with two apps of the fourth page parked in the App Bank.
model::Layout withBankApps(model::Layout layout) {
  // The order matters: YouTube becomes App Bank item 0 and Spotify item 1, and later tests ask for
  // content frames by these indexes.
  for (const char* id : {"sample-youtube", "sample-spotify"}) {
    removeFromPage(layout, "sample-home-four", Item::app(id));
    layout.bank.edit().push_back(Item::app(id));
  }
  return layout;
}

// The sample with its Tools folder moved from the first page into the App Bank.
model::Layout withBankFolder(model::Layout layout) {
  // Only the placement moves. The folder's entry in layout.folders, with the apps it holds, is
  // left as it was.
  removeFromPage(layout, "sample-home-one", Item::folder("sample-tools"));
  layout.bank.edit().push_back(Item::folder("sample-tools"));
  return layout;
}

// The sample whose Tools folder has a second page.
model::Layout withTwoFolderPages(model::Layout layout) {
  removeFromPage(layout, "sample-home-three", Item::app("sample-tips"));
  // Takes the sample's first folder to be Tools. The app is removed from its page beforehand, so
  // it does not stand in two places at once.
  layout.folders.edit()[0].pages.push_back({std::string("sample-tips")});
  return layout;
}

// Drops the frames and keeps the order, so comparing the result with a list also checks the
// sequence of candidates.
std::vector<Item> itemsOf(const std::vector<editor::ItemGroupSelectionCandidate>& candidates) {
  std::vector<Item> items;
  for (const auto& candidate : candidates) items.push_back(candidate.item);
  return items;
}

bool holds(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// ---- Start gate ------------------------------------------------------------------------------

TEST(LeftWorkspaceColumnMarquee, StartGate) {
  struct Case {
    const char* name;
    // Runs first, on a fixture made for this case alone. The point is worked out afterwards
    // because some points depend on the layout or folder that the setup put in place.
    std::function<void(MarqueeFixture&)> setUp;
    // Where the press is, in window points; asked of the fixture once it is set up.
    std::function<Point(MarqueeFixture&)> at;
    bool allowed;
  };
  // Phone point (72, 258) of the first page, which is window point (334, 358). The refused cases
  // that use it differ from the first case only in their setup, so the setup must be what causes
  // the refusal.
  const auto emptyBackground = [](MarqueeFixture&) { return onPage(0, {72, 258}); };
  // Window point (417, 120). The first page ends at 262 + 144 = 406 and the second starts at 428,
  // so this is the middle of the 22-point gap.
  const auto betweenPages = [](MarqueeFixture&) { return Point{pageX(1) - 11, kPageOrigin.y + 20}; };
  // Makes a press from App Bank points. The bank cases probe each limit on both sides, half a
  // point apart: x from 24 to 976 and y from 51 to 407 (420 - 13) are accepted, with the limits
  // themselves included.
  const auto bank = [](double x, double y) {
    return [x, y](MarqueeFixture&) { return moved(Point{x, y}, kBankOrigin); };
  };
  const auto nothing = [](MarqueeFixture&) {};
  const std::vector<Case> cases{
      {"empty background of a page", nothing, emptyBackground, true},
      {"between pages", nothing, betweenPages, true},
      {"device busy", [](MarqueeFixture& m) { m.model().readSession().provisioningRead.set(true); }, emptyBackground,
       false},
      {"applying", [](MarqueeFixture& m) { m.model().apply().isApplying.set(true); }, emptyBackground, false},
      {"write being confirmed", [](MarqueeFixture& m) { m.model().apply().confirmingWrite.set(true); }, emptyBackground,
       false},
      {"page rename", [](MarqueeFixture& m) { m.model().draft().setPageRenameID("sample-home-two"); }, emptyBackground,
       false},
      {"carrying an app",
       [](MarqueeFixture& m) {
         // The pickup point is in the row's own points, so it has the page's x but not the row's y
         // offset of 100.
         const Rect cell = m.geometry().cellFrame(0, 0, 1, 1);
         m.column().pickupItem(Item::app("sample-notes"), Point{pageX(0) + cell.midX(), cell.midY()}, false);
         // A failing ASSERT inside a lambda returns from the lambda only. The gate is still
         // checked afterwards, but the test is already marked as failed.
         ASSERT_TRUE(m.model().draft().itemPickup.get());
       },
       emptyBackground, false},
      {"settling page",
       [](MarqueeFixture& m) {
         // Carries the second page from row x 500 to x 340 and ends the carry. The assertion after
         // it makes sure the page is still settling when the gate is asked; otherwise the case
         // would prove nothing.
         m.column().pickUpPage("sample-home-two", Point{pageX(1) + 72, 258});
         m.column().movePage(Point{pageX(0) + 78, 258}, Rect{0, 0, 1000, 336});
         m.column().finishPageCarry(true);
         ASSERT_TRUE(m.column().settlingPage());
       },
       emptyBackground, false},
      {"outside the start area",
       [](MarqueeFixture& m) {
         // Ends at x 300, so the press at x 334 lies just outside it.
         m.regions.start = Rect{0, 100, 300, 780};
       },
       emptyBackground, false},
      {"no start area", [](MarqueeFixture& m) { m.regions.start.reset(); }, emptyBackground, false},
      {"outside the overlay", nothing,
       [](MarqueeFixture&) {
         // The overlay is 1200 wide, so localPoint has no answer for x 1250.
         return Point{1250, 300};
       },
       false},
      {"over the analysis panel",
       [](MarqueeFixture& m) {
         // Covers x 300 to 700 over the overlay's full height, and with it the press at (334,
         // 358).
         m.regions.obstacle = Rect{300, 0, 400, 900};
       },
       emptyBackground, false},
      {"on the insertion marker", nothing,
       [](MarqueeFixture& m) {
         // The marker's frame is in row points, so its centre has to be moved by the row's origin
         // before it can serve as a press.
         const Rect marker = m.column().insertionMarkerFrame(1);
         return moved(Point{marker.midX(), marker.midY()}, kPageOrigin);
       },
       false},
      {"page row gone", [](MarqueeFixture& m) { m.regions.pageShown = false; },
       [](MarqueeFixture& m) {
         // The same point as in the case before, where it is refused. Without a page row there is
         // no row point to hold against the marker, and the press is accepted.
         const Rect marker = m.column().insertionMarkerFrame(1);
         return moved(Point{marker.midX(), marker.midY()}, kPageOrigin);
       },
       true},
      {"App Bank left margin", nothing, bank(24, 100), true},
      {"App Bank 24 from the left", nothing, bank(23.5, 100), false},
      {"App Bank right margin", nothing, bank(976, 100), true},
      {"App Bank 24 from the right", nothing, bank(976.5, 100), false},
      {"App Bank at y 51", nothing, bank(500, 51), true},
      {"App Bank above y 51", nothing, bank(500, 50.5), false},
      {"App Bank 13 from the bottom", nothing, bank(500, kBankHeight - 13), true},
      {"App Bank within 13 of the bottom", nothing, bank(500, kBankHeight - 12.5), false},
      {"inside an open App Bank folder's panel",
       [](MarqueeFixture& m) {
         // Loaded before opening, so that the Tools folder is in the App Bank by the time it is
         // opened there.
         m.load(withBankFolder(m.f.layout()));
         m.model().draft().openBankFolder("sample-tools");
         ASSERT_TRUE(m.model().draft().openFolder.get());
       },
       [](MarqueeFixture& m) {
         // Two steps lead to window points: the panel's frame is relative to the folder editor,
         // and the editor's frame is in App Bank points. The press lies 4 points below the panel's
         // top edge, halfway across.
         const Rect editor = *AppBankFolderEditorGeometry::editorFrame(m.f.layout(), 1000, kBankHeight);
         const Rect panel = editor::FolderPreviewGeometry::kPanelFrame;
         return moved(Point{editor.x + panel.midX(), editor.y + panel.minY() + 4}, kBankOrigin);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps busy flags, carried items and open folders from reaching
    // the next one.
    MarqueeFixture m;
    c.setUp(m);
    EXPECT_EQ(m.column().workspaceMarqueeStartAllowed(c.at(m)), c.allowed);
  }

  // A column without regions cannot place the press, so it refuses the very point that the first
  // case accepts.
  MarqueeFixture unattached;
  LeftWorkspaceColumnInputs inputs = unattached.column().inputs();
  inputs.regions = nullptr;
  unattached.column().setInputs(inputs);
  EXPECT_FALSE(unattached.column().workspaceMarqueeStartAllowed(onPage(0, {72, 258})));
}

// The blur and the page dots of an open folder are the open-folder hit tests' own; a marquee
// never starts on them.
TEST(LeftWorkspaceColumnMarquee, StartGateRefusesTheBlurAndPageDotsOfAnOpenFolder) {
  MarqueeFixture m;
  // The folder needs a second page, since the test presses the second of two page dots.
  m.load(withTwoFolderPages(m.f.layout()));
  m.model().draft().openFolderOnPage("sample-tools", "sample-home-one");
  ASSERT_TRUE(m.model().draft().openFolder.get());
  // Both points are in row points, as the two hit tests expect. The gate takes window points,
  // hence the shift by kPageOrigin further down.
  const Point blur = Point{pageX(0) + 20, 20};
  const Rect dot = *editor::FolderPreviewGeometry(m.geometry()).pageDotHitFrame(1, 2);
  const Point onDot{pageX(0) + dot.midX(), dot.midY()};
  // Shows first that the points really are on the blur and on a dot. Without this, a refusal could
  // come from some other rule and the test would still pass.
  ASSERT_TRUE(m.column().folderBlurContains(blur));
  ASSERT_TRUE(m.column().folderPageDotHitTest(onDot));
  EXPECT_FALSE(m.column().workspaceMarqueeStartAllowed(moved(blur, kPageOrigin)));
  EXPECT_FALSE(m.column().workspaceMarqueeStartAllowed(moved(onDot, kPageOrigin)));
  // Another page is no blur.
  EXPECT_TRUE(m.column().workspaceMarqueeStartAllowed(onPage(1, {72, 258})));
}

// ---- End point --------------------------------------------------------------------------------

TEST(LeftWorkspaceColumnMarquee, EndPointStopsAtControlsAndTheAllowedArea) {
  // Covers x 400 to 450 and y 200 to 230. In the third case the end (440, 205) could be pulled
  // back 40 points to x 400 or 5 points to y 200, so y gives way and the result is (440, 200). In
  // the second case x is nearer: 20 points against 60. An anchor inside the control leaves no way
  // out, and the end falls back to the anchor.
  const Rect control{400, 200, 50, 30};
  struct Case {
    const char* name;
    Point anchor;
    Point end;
    // Treated like a control. In the last case the anchor's y is already within the panel's
    // height, so only x can clear it: 700 becomes 600.
    std::optional<Rect> obstacle;
    Point expected;
  };
  const std::vector<Case> cases{
      {"free", {100, 150}, {300, 180}, std::nullopt, {300, 180}},
      {"nearer fix is horizontal", {100, 150}, {420, 260}, std::nullopt, {400, 260}},
      {"nearer fix is vertical", {100, 150}, {440, 205}, std::nullopt, {440, 200}},
      {"no fix clears the control", {410, 210}, {500, 300}, std::nullopt, {410, 210}},
      {"clamped into the allowed area", {500, 300}, {1500, 990}, std::nullopt, {1000, 880}},
      {"the analysis panel stops it too", {100, 300}, {700, 320}, Rect{600, 0, 400, 900}, {600, 320}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarqueeFixture m;
    m.regions.controls = {control};
    m.regions.obstacle = c.obstacle;
    EXPECT_EQ(m.column().clampWorkspaceMarqueeEndpoint(c.anchor, c.end), c.expected);
  }

  // With no start area there is nowhere to drag to, so the end stays on the anchor.
  MarqueeFixture m;
  m.regions.start.reset();
  EXPECT_EQ(m.column().clampWorkspaceMarqueeEndpoint({100, 150}, {300, 180}), (Point{100, 150}));
}

// ---- Candidates ------------------------------------------------------------------------------

TEST(LeftWorkspaceColumnMarquee, WorkspaceCandidatesRunThroughPagesThenBankThenOpenFolder) {
  MarqueeFixture m;
  m.load(withBankApps(m.f.layout()));
  const model::Layout& layout = m.f.layout();
  std::vector<Item> expected;
  // Three pages show, so the sample's later pages add nothing. The layout has a single dock, but
  // each page draws it, so its items appear once after each page's placements.
  for (int64_t slot = 0; slot < 3; ++slot) {
    for (const model::Placement& placement : *(*layout.pages)[static_cast<size_t>(slot)].placements) {
      expected.push_back(placement.item);
    }
    for (const Item& item : *layout.dock) expected.push_back(item);
  }
  expected.push_back(Item::app("sample-youtube"));
  expected.push_back(Item::app("sample-spotify"));
  const auto candidates = m.column().marqueeCandidates(editor::ItemGroupSource::workspace());
  EXPECT_EQ(itemsOf(candidates), expected);

  // Apps by their icon square, widgets by their whole cell, App Bank items by their content.
  const model::PhoneContentGeometry geometry = m.geometry();
  // An app's square is centred across its cell and starts at the cell's top edge, leaving out the
  // rest of the cell.
  const Rect notesCell = geometry.cellFrame(0, 0, 1, 1);
  const double side = geometry.iconSide();
  EXPECT_EQ(candidates.front().frame,
            (Rect{pageX(0) + (notesCell.x + (notesCell.width - side) / 2), kPageOrigin.y + notesCell.y, side, side}));
  const Rect widgetCell = geometry.cellFrame(2, 2, 2, 2);
  // Index 6 is the seventh placement of the first page. It depends on the sample's placement order
  // and must follow if that order changes.
  EXPECT_EQ(candidates[6].item, (Item{Item::Kind::widget, "sample-calendar-widget"}));
  EXPECT_EQ(candidates[6].frame, moved(widgetCell, onPage(0, {0, 0})));
  // The last candidate is App Bank item 1, Spotify. contentFrame answers in App Bank points, so
  // the frame is moved by the bank's origin.
  EXPECT_EQ(candidates.back().frame, moved(*AppBankFolderEditorGeometry::contentFrame(1, layout, 1000), kBankOrigin));
}

TEST(LeftWorkspaceColumnMarquee, WorkspaceCandidatesLeaveOutWhatCannotBeSelected) {
  const Item notes = Item::app("sample-notes");
  const Item mail = Item::app("sample-mail");
  const Item maps = Item::app("sample-maps");
  // Each case names items that must still be there as well as items that must be gone, so an empty
  // result cannot pass by accident. The exception is the missing App Bank view, where the page
  // apps disappear too and nothing is expected to remain.
  struct Case {
    const char* name;
    std::function<void(MarqueeFixture&)> setUp;
    std::vector<Item> present;
    std::vector<Item> absent;
  };
  const std::vector<Case> cases{
      {"hidden page",
       [](MarqueeFixture& m) {
         model::Layout layout = m.f.layout();
         pageNamed(layout, "sample-home-two").setHidden(true);
         m.load(layout);
       },
       {notes},
       {mail}},
      {"page with unresolved items",
       [](MarqueeFixture& m) {
         model::Layout layout = m.f.layout();
         // The widget moves from the placements to the unresolved items. One such item rules out
         // the whole page, which is why Mail, itself untouched, is expected to be absent.
         removeFromPage(layout, "sample-home-two", Item::widget("sample-weather-widget"));
         pageNamed(layout, "sample-home-two").unresolvedItems = {Item::widget("sample-weather-widget")};
         m.load(layout);
       },
       {notes},
       {mail}},
      {"unknown item",
       [](MarqueeFixture& m) {
         model::Layout layout = m.f.layout();
         // The item needs both an entry in unknownItems and a placement that refers to it by id.
         // Only the item is left out: Notes, on the same page, stays a candidate.
         model::PreservedItem unknown;
         unknown.id = "sample-mystery";
         layout.unknownItems.edit().push_back(unknown);
         pageNamed(layout, "sample-home-one")
             .placements.edit()
             .push_back({Item::unknown("sample-mystery"), {3, 5, 1, 1}, model::PlacementOrigin::supplied});
         m.load(layout);
       },
       {notes},
       {Item::unknown("sample-mystery")}},
      {"page under an open folder",
       [](MarqueeFixture& m) {
         // The open folder covers its own page, so Notes goes. Maps, inside the folder, and Mail,
         // on another page, can still be selected.
         m.model().draft().openFolderOnPage("sample-tools", "sample-home-one");
         ASSERT_TRUE(m.model().draft().openFolder.get());
       },
       {mail, maps},
       {notes}},
      {"no App Bank view", [](MarqueeFixture& m) { m.regions.bankShown = false; }, {}, {notes, mail}},
      {"new folder: only what it can take, and what it holds",
       [mail](MarqueeFixture& m) {
         m.model().draft().createFolderAtPoint("sample-home-three", Point{20, 20});
         ASSERT_TRUE(m.model().draft().folderCreation().get());
         m.model().draft().setFolderNameDraft("Work");
         // Picks Mail up and puts it into the new folder's first slot. It must remain a candidate
         // because the folder being made already holds it, while folders and widgets drop out.
         m.model().draft().pickUpItem(mail, false, Point{0, 0}, Rect{0, 0, 64, 64});
         m.model().draft().placeCarriedItemInFolderSlot(0, 0);
         ASSERT_EQ(m.model().draft().folderCreation().get()->collected(), std::vector<std::string>{"sample-mail"});
       },
       {notes, mail, Item::app("sample-messages")},
       {Item::folder("sample-tools"), Item::widget("sample-calendar-widget")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarqueeFixture m;
    c.setUp(m);
    const std::vector<Item> items = itemsOf(m.column().marqueeCandidates(editor::ItemGroupSource::workspace()));
    for (const Item& item : c.present) {
      EXPECT_TRUE(holds(items, item)) << item.id;
    }
    for (const Item& item : c.absent) {
      EXPECT_FALSE(holds(items, item)) << item.id;
    }
  }
}

TEST(LeftWorkspaceColumnMarquee, OpenFolderSlotsComeLastInTheirOwnPlace) {
  {
    MarqueeFixture m;
    m.model().draft().openFolderOnPage("sample-tools", "sample-home-one");
    const auto candidates = m.column().marqueeCandidates(editor::ItemGroupSource::workspace());
    // Guards the index below: with fewer than two candidates, size() - 2 would wrap around to a
    // huge unsigned number.
    ASSERT_GE(candidates.size(), 2u);
    const editor::FolderPreviewGeometry panel(m.geometry());
    EXPECT_EQ(candidates[candidates.size() - 2].item, Item::app("sample-maps"));
    EXPECT_EQ(candidates.back().item, Item::app("sample-weather"));
    // Slot frames are in phone points, so they are moved by the first page's window origin, (262,
    // 100).
    EXPECT_EQ(candidates.back().frame, moved(*panel.slotFrame(1), onPage(0, {0, 0})));
  }
  {
    MarqueeFixture m;
    m.load(withBankFolder(m.f.layout()));
    m.model().draft().openBankFolder("sample-tools");
    const auto candidates = m.column().marqueeCandidates(editor::ItemGroupSource::workspace());
    const std::vector<Item> items = itemsOf(candidates);
    // While the folder is open, its own tile in the App Bank is no candidate; the apps inside it
    // are.
    EXPECT_FALSE(holds(items, Item::folder("sample-tools")));
    ASSERT_EQ(items.back(), Item::app("sample-weather"));
    const Rect editor = *AppBankFolderEditorGeometry::editorFrame(m.f.layout(), 1000, kBankHeight);
    const Rect slot = *editor::FolderPreviewGeometry(m.geometry()).slotFrame(1);
    // Moved twice: from the editor's points to App Bank points, then from there to window points.
    EXPECT_EQ(candidates.back().frame, moved(moved(slot, Point{editor.x, editor.y}), kBankOrigin));
  }
}

TEST(LeftWorkspaceColumnMarquee, CandidatesOfOtherSourcesAreInTheirOwnPoints) {
  MarqueeFixture m;
  m.load(withBankApps(m.f.layout()));
  const model::Layout& layout = m.f.layout();
  const model::PhoneContentGeometry geometry = m.geometry();

  const auto bank = m.column().marqueeCandidates(editor::ItemGroupSource::bank());
  ASSERT_EQ(itemsOf(bank), (std::vector<Item>{Item::app("sample-youtube"), Item::app("sample-spotify")}));
  // Not moved by kBankOrigin, unlike the workspace source, because a marquee inside the App Bank
  // works in the bank's own points.
  EXPECT_EQ(bank[0].frame, *AppBankFolderEditorGeometry::contentFrame(0, layout, 1000));

  const auto dock = m.column().marqueeCandidates(editor::ItemGroupSource::dock("sample-home-two"));
  ASSERT_EQ(itemsOf(dock), *layout.dock);
  // Slot 3 of a dock with four items, relative to the dock. Adding the dock frame's origin gives
  // phone points.
  const Rect slot = *geometry.dockSlotFrame(3, 4);
  EXPECT_EQ(dock[3].frame, moved(slot, Point{geometry.dockFrame().x, geometry.dockFrame().y}));

  const auto page = m.column().marqueeCandidates(editor::ItemGroupSource::page("sample-home-two"));
  EXPECT_EQ(page.size(), (*layout.pages)[1].placements->size());
  EXPECT_EQ(page[2].frame, geometry.cellFrame(2, 0, 2, 2));  // the weather widget
  // An unknown page id gives an empty list and no failure.
  EXPECT_TRUE(m.column().marqueeCandidates(editor::ItemGroupSource::page("no-such-page")).empty());
}

// ---- Release, overlay point ------------------------------------------------------------------

TEST(LeftWorkspaceColumnMarquee, ReleasePointSaysWhetherItIsOverTheAppBank) {
  MarqueeFixture m;
  using Release = canvas::PageReorderPointerConfiguration::ReleasePoint;
  // 500 - 460 gives y 40 in the bank. The page row could convert this point too, as its conversion
  // is unbounded, so the result also shows that the App Bank goes first.
  const auto bank = m.column().workspaceMarqueeReleasePoint({300, 500});
  ASSERT_TRUE(bank);
  EXPECT_EQ(bank->point, (Point{300, 40}));
  EXPECT_TRUE(bank->inBank);
  // Over the pages, and beyond them: the row's own point, unbounded.
  for (const Point at : {Point{300, 200}, Point{1100, 50}}) {
    const std::optional<Release> row = m.column().workspaceMarqueeReleasePoint(at);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->point, (Point{at.x, at.y - 100}));
    EXPECT_FALSE(row->inBank);
  }
  m.regions.pageShown = false;
  EXPECT_FALSE(m.column().workspaceMarqueeReleasePoint({300, 200}));
  // Lies beyond the overlay's width of 1200 and still passes through unchanged, so a drag can be
  // followed outside the overlay.
  EXPECT_EQ(m.column().workspaceMarqueePoint({1500, 50}), (Point{1500, 50}));
  m.regions.overlayShown = false;
  EXPECT_FALSE(m.column().workspaceMarqueePoint({300, 200}));
}

// ---- Walkthrough arrows ------------------------------------------------------------------------

constexpr WindowId kWindow{7};

// An overlay whose origin is at window point (500, 400), so mixing up window and overlay points
// shows up as a miss. Clearing shownIn stands for a view that is in no window.
class FakeOverlayView final : public walkthrough::WorkspaceWalkthroughOverlayView {
 public:
  std::optional<WindowId> shownIn = kWindow;
  std::optional<WindowId> window() const override { return shownIn; }
  Point fromWindow(Point p) const override { return {p.x - 500, p.y - 400}; }
};

// Puts a walkthrough with fixed frames, in overlay points, on a marquee fixture. The pointer
// touches the callout's right edge at x 200, and both buttons lie inside the callout. The
// coordinator is built from the model and executor in m, so m has to be declared before it.
struct WalkthroughFixture {
  using Target = walkthrough::WorkspaceWalkthroughNavigationTarget;

  explicit WalkthroughFixture(bool practice) : m(SampleColumnOptions{.practice = practice}) {
    LeftWorkspaceColumnInputs inputs = m.column().inputs();
    inputs.walkthrough = coordinator.get();
    m.column().setInputs(inputs);
    walkthrough::WorkspaceWalkthroughNavigationHitRegion& region = coordinator->navigationHitRegion();
    region.overlayView = view;
    region.calloutFrame = Rect{0, 0, 200, 120};
    region.pointerFrame = Rect{200, 40, 12, 20};
    region.targetFrames[Target::back] = Rect{100, 90, 40, 20};
    region.targetFrames[Target::next] = Rect{150, 90, 40, 20};
  }
  // Steps the walkthrough to `index` as Next would; in the owner's window, where Next does
  // nothing, the instruction is set directly.
  void moveTo(int index) {
    if (!m.model().isPracticeSession()) {
      coordinator->installPreset(index, testing::sampleLessonPreset());
      return;
    }
    // Only steps forward: an index at or below the present instruction leaves it alone.
    for (int step = instruction(); step < index; ++step) coordinator->goNext(m.model());
  }
  int instruction() const { return coordinator->instructionIndex().get(); }
  // Takes overlay points and adds the (500, 400) that fromWindow takes off again. Returns whether
  // the column used the event.
  bool route(PointerEventType type, Point overlayPoint, std::optional<WindowId> window = kWindow) {
    PointerEvent event;
    event.type = type;
    event.windowPoint = {overlayPoint.x + 500, overlayPoint.y + 400};
    event.window = window;
    return m.column().routeWalkthroughNavigationEvent(event);
  }

  MarqueeFixture m;
  std::shared_ptr<walkthrough::WorkspaceWalkthroughCoordinator> coordinator =
      walkthrough::WorkspaceWalkthroughCoordinator::make(m.f.model, m.f.harness.executor);
  std::shared_ptr<FakeOverlayView> view = std::make_shared<FakeOverlayView>();
};

// The centres of the two button frames set above.
constexpr Point kBack{120, 100};
constexpr Point kNext{170, 100};

TEST(LeftWorkspaceColumnMarquee, WalkthroughNavigationHitsTheCalloutItsPointerAndButtons) {
  WalkthroughFixture w(true);
  struct Case {
    Point overlayPoint;
    bool hit;
  };
  // The second point is on the pointer, just outside the callout. The third has the same x but
  // lies above the pointer, which starts at y 40, so it misses.
  for (const Case& c : {Case{{10, 10}, true}, Case{{205, 45}, true}, Case{{205, 10}, false}, Case{{300, 300}, false}}) {
    EXPECT_EQ(w.m.column().isWalkthroughNavigationHit({c.overlayPoint.x + 500, c.overlayPoint.y + 400}), c.hit)
        << c.overlayPoint.x << ", " << c.overlayPoint.y;
  }
  w.view->shownIn.reset();
  // Overlay point (10, 10), which was a hit a moment ago. It misses once the view has no window,
  // and also on a column that has no walkthrough.
  EXPECT_FALSE(w.m.column().isWalkthroughNavigationHit({510, 410}));
  MarqueeFixture without;
  EXPECT_FALSE(without.column().isWalkthroughNavigationHit({510, 410}));
}

TEST(LeftWorkspaceColumnMarquee, WalkthroughArrowsNavigateOnlyOnAPressAndReleaseOverTheSameButton) {
  using T = PointerEventType;
  struct Step {
    T type;
    Point at;
    // Whether the column is expected to use the event itself, which is separate from whether the
    // lesson moves.
    bool used;
  };
  struct Case {
    const char* name;
    bool practice;
    int index;
    std::vector<Step> steps;
    int after;  // the instruction shown afterwards
  };
  // A press on a button claims the drags and the release that follow, wherever they land, but the
  // lesson moves only if the release is on the same button. A press at (20, 20), on the callout
  // but on no button, claims nothing, so its later release over Next is not used either. Outside a
  // practice session the buttons still use their events, yet the instruction stays at 3.
  const std::vector<Case> cases{
      {"next", true, 3, {{T::leftMouseDown, kNext, true}, {T::leftMouseUp, kNext, true}}, 4},
      {"back", true, 3, {{T::leftMouseDown, kBack, true}, {T::leftMouseUp, kBack, true}}, 2},
      {"back at the first instruction", true, 0, {{T::leftMouseDown, kBack, true}, {T::leftMouseUp, kBack, true}}, 0},
      {"dragged off and released elsewhere",
       true,
       3,
       {{T::leftMouseDown, kNext, true}, {T::leftMouseDragged, {20, 20}, true}, {T::leftMouseUp, {20, 20}, true}},
       3},
      {"pressed on back, released on next",
       true,
       3,
       {{T::leftMouseDown, kBack, true}, {T::leftMouseUp, kNext, true}},
       3},
      {"press elsewhere",
       true,
       3,
       {{T::leftMouseDown, {20, 20}, false}, {T::leftMouseDragged, kNext, false}, {T::leftMouseUp, kNext, false}},
       3},
      {"other buttons", true, 3, {{T::rightMouseDown, kNext, false}, {T::mouseMoved, kNext, false}}, 3},
      {"outside a practice session",
       false,
       3,
       {{T::leftMouseDown, kNext, true},
        {T::leftMouseUp, kNext, true},
        {T::leftMouseDown, kBack, true},
        {T::leftMouseUp, kBack, true}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WalkthroughFixture w(c.practice);
    w.moveTo(c.index);
    ASSERT_EQ(w.instruction(), c.index);
    // The steps go to one column in order, because what happens to a release depends on the press
    // before it.
    for (const Step& step : c.steps) {
      EXPECT_EQ(w.route(step.type, step.at), step.used);
    }
    EXPECT_EQ(w.instruction(), c.after);
  }

  // The lesson moves on between press and release: the release is used, nothing navigates.
  WalkthroughFixture w(true);
  w.moveTo(3);
  EXPECT_TRUE(w.route(T::leftMouseDown, kNext));
  w.coordinator->goNext(w.m.model());
  EXPECT_TRUE(w.route(T::leftMouseUp, kNext));
  // goNext moved the lesson from 3 to 4. A release that still navigated would have made it 5.
  EXPECT_EQ(w.instruction(), 4);
  // At the closing cue there is no Next; events of another window are not ours.
  w.coordinator->installPreset(36, testing::sampleLessonPreset());
  EXPECT_TRUE(w.route(T::leftMouseDown, kNext));
  EXPECT_TRUE(w.route(T::leftMouseUp, kNext));
  EXPECT_EQ(w.instruction(), 36);
  // The overlay is shown in window 7, so the same point in window 8 is not used.
  EXPECT_FALSE(w.route(T::leftMouseDown, kNext, WindowId{8}));
  // Drops the fixture's hold on the view. The hit region still has its frames, but without a view
  // there is nothing to convert the point, and the press is not used.
  w.view.reset();
  EXPECT_FALSE(w.route(T::leftMouseDown, kNext));
}

// ---- Clicks and the Optimize highlight -------------------------------------------------------

TEST(LeftWorkspaceColumnMarquee, AWorkspaceClickEndsTheOptimizeHighlightWhenTheClickTestSaysSo) {
  PointerEvent press;
  press.type = PointerEventType::leftMouseDown;
  press.window = kWindow;
  struct Case {
    bool highlighted;
    bool clears;
    bool highlightedAfter;
    int clickTests;
  };
  // In the last case there is no highlight to end, so the click test must not even be asked: the
  // count stays 0.
  for (const Case& c : {Case{true, true, false, 1}, Case{true, false, true, 1}, Case{false, true, false, 0}}) {
    MarqueeFixture m;
    // Changes a copy and sets it back whole. The next action is given a known value so the test
    // can show that ending the highlight leaves the rest of the guidance alone.
    workspace::WorkspaceButtonGuidance guidance = m.model().buttonGuidance.get();
    guidance.highlightsOptimize = c.highlighted;
    guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::apply;
    m.model().buttonGuidance.set(guidance);
    m.regions.clears = c.clears;
    m.column().observeWorkspaceClick(press, kWindow);
    EXPECT_EQ(m.model().buttonGuidance.get().highlightsOptimize, c.highlightedAfter);
    EXPECT_EQ(m.model().buttonGuidance.get().nextAction, workspace::WorkspaceButtonGuidance::Action::apply);
    EXPECT_EQ(m.regions.clickTests, c.clickTests);
  }
}

}  // namespace
}  // namespace tessaloom::ui::window
