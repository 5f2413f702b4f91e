/*
 * Checks how an open folder is paged through and how its preview is laid out on a phone. A session
 * is opened from a folder and an anchor, then turned or set to a page; the folder is passed in
 * again on each such call, together with the page limit, and the session answers with the pages to
 * display. A separate timer decides when a stay at a panel edge turns the page, and the preview
 * geometry supplies that edge direction as well as the frames of slots, icons and page dots.
 * Refused turns are checked by comparing the session with a copy taken beforehand.
 */
#include "TessaloomLayout/editor/FolderViewing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "test-support/LayoutBuilder.h"

namespace tessaloom::editor {

using namespace model;

namespace {

namespace tt = tessaloom::testing;
using plist::Dictionary;
using plist::Value;
using Slots = std::vector<std::optional<std::string>>;

// Allows for rounding in frames and times that come out of divisions and sums; values expected to
// be exact are compared with == instead.
constexpr double kTolerance = 1e-9;
// NaN and the infinities are passed as clock times and as point coordinates, where they must
// neither arm, fire nor hit anything.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A folder page of `slotCount` slots whose first `apps` slots hold apps.
Slots page(int apps, int slotCount = 9) {
  // The counter lives as long as the process, so two calls with the same arguments give pages with
  // different apps. A test that needs the same page twice has to copy the folder or the page.
  static int next = 0;
  // Slots past the first `apps` stay nullopt. page(0) is therefore nine empty slots, while page(0,
  // 0) is a page with no slots at all. `apps` must not exceed `slotCount`, or the loop writes past
  // the end.
  Slots slots(static_cast<size_t>(slotCount));
  for (int i = 0; i < apps; ++i) slots[static_cast<size_t>(i)] = "app" + std::to_string(next++);
  return slots;
}

// A session recognises its folder by id, so a test that shows a second folder has to pass an id of
// its own.
Folder folder(std::vector<Slots> pages, std::string id = "folder") {
  return Folder{std::move(id), "Folder", std::move(pages), {}};
}

// The folder of `folder` opened from a Home page and turned to its page `pageIndex`.
FolderViewingSession openOn(const Folder& folder, int64_t pageIndex) {
  // The folder must be one that can be opened, with at most nine slots on a page, because the
  // result is dereferenced below.
  auto session = FolderViewingSession::open(folder, FolderViewingAnchor::homePage("page-1"));
  EXPECT_TRUE(session.has_value());
  // A new session already stands on page 0, and selecting the current page returns false, so the
  // check inside would fail for index 0.
  if (pageIndex != 0) {
    EXPECT_TRUE(session->selectPage(pageIndex, folder, std::nullopt));
  }
  return *session;
}

size_t displayedPageCount(const FolderViewingSession& session, const Folder& folder, std::optional<int64_t> limit) {
  return session.displayedFolder(folder, limit).pages.size();
}

// A failed ASSERT leaves just this helper, which protects the dereferences below; the calling test
// carries on with its next check.
void expectRect(const std::optional<Rect>& actual, double x, double y, double width, double height) {
  ASSERT_TRUE(actual.has_value());
  EXPECT_NEAR(actual->x, x, kTolerance);
  EXPECT_NEAR(actual->y, y, kTolerance);
  EXPECT_NEAR(actual->width, width, kTolerance);
  EXPECT_NEAR(actual->height, height, kTolerance);
}

// --- Anchor ---------------------------------------------------------------------------

TEST(FolderViewingAnchor, EqualityAndHomePage) {
  EXPECT_EQ(FolderViewingAnchor::homePage("p"), FolderViewingAnchor::homePage("p"));
  // The same word spelled with a precomposed é and with e plus a combining accent. The bytes
  // differ, but page identifiers compare by canonical equivalence.
  EXPECT_EQ(FolderViewingAnchor::homePage("caf\u00e9"), FolderViewingAnchor::homePage("cafe\u0301"));
  EXPECT_NE(FolderViewingAnchor::homePage("p"), FolderViewingAnchor::homePage("q"));
  EXPECT_NE(FolderViewingAnchor::homePage(""), FolderViewingAnchor::appBank());
  EXPECT_EQ(FolderViewingAnchor::appBank(), FolderViewingAnchor::appBank());

  const Folder f = folder({page(2)});
  EXPECT_EQ(FolderViewingSession::open(f, FolderViewingAnchor::homePage("page-7"))->homePageID(), "page-7");
  // The App Bank anchor carries no page, so there is no page identifier to return.
  EXPECT_EQ(FolderViewingSession::open(f, FolderViewingAnchor::appBank())->homePageID(), std::nullopt);
}

// --- Opening and the displayed folder -------------------------------------------------

TEST(FolderViewingSession, OpenRefusesAPageOfMoreThanNineSlots) {
  // The last page has ten slots but a single app: the number of slots decides, not the number of
  // apps. The same single app on nine slots opens below.
  EXPECT_EQ(FolderViewingSession::open(folder({page(9), page(9), page(1, 10)}), FolderViewingAnchor::appBank()),
            std::nullopt);

  const auto session =
      FolderViewingSession::open(folder({page(9), page(9), page(1, 9)}), FolderViewingAnchor::appBank());
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->folderID(), "folder");
  EXPECT_EQ(session->anchor(), FolderViewingAnchor::appBank());
  EXPECT_EQ(session->pageIndex(), 0);
  EXPECT_EQ(session->prospectivePageIndex(), std::nullopt);
}

TEST(FolderViewingSession, FolderWithoutPagesShowsOneEmptyPageWhenTheLimitAllows) {
  const Folder empty = folder({});
  const auto session = FolderViewingSession::open(empty, FolderViewingAnchor::appBank());
  ASSERT_TRUE(session.has_value());
  for (std::optional<int64_t> limit :
       {std::optional<int64_t>(1), std::optional<int64_t>(3), std::optional<int64_t>(20), std::optional<int64_t>()}) {
    const Folder displayed = session->displayedFolder(empty, limit);
    // The -99 merely labels the case without a limit in a failure message.
    ASSERT_EQ(displayed.pages.size(), 1u) << limit.value_or(-99);
    // The added page has no slots at all, which is not the same as nine empty ones.
    EXPECT_TRUE(displayed.pages[0].empty());
  }
  // With no stored page to show, a limit of 0 or below leaves nothing, and there is no page to
  // turn to either.
  for (int64_t limit : {0, -1}) {
    EXPECT_EQ(displayedPageCount(*session, empty, limit), 0u) << limit;
    EXPECT_FALSE(session->canTurnPage(1, empty, true, limit)) << limit;
  }
}

TEST(FolderViewingSession, FullLastPageShowsAnIntakePageWhetherOrNotTurned) {
  // Two full pages call for an empty third one to take further apps. A limit of 3 is the smallest
  // that leaves room for it, since 2 + 1 = 3.
  const Folder f = folder({page(9), page(9)});
  for (std::optional<int64_t> limit :
       {std::optional<int64_t>(3), std::optional<int64_t>(15), std::optional<int64_t>(20), std::optional<int64_t>()}) {
    auto session = openOn(f, 1);
    const Folder displayed = session.displayedFolder(f, limit);
    ASSERT_EQ(displayed.pages.size(), 3u);
    EXPECT_EQ(displayed.pages[1], f.pages[1]);
    EXPECT_TRUE(displayed.pages[2].empty());

    // Onto the intake page: an ordinary turn, no prospective page, and none past it.
    ASSERT_TRUE(session.canTurnPage(1, f, true, limit));
    // The intake page is already among the displayed pages because the last stored page is full.
    // Turning to it is like turning to a stored page, so the prospective index stays unset.
    session.turnPage(1, f, true, limit);
    EXPECT_EQ(session.pageIndex(), 2);
    EXPECT_EQ(session.prospectivePageIndex(), std::nullopt);
    EXPECT_EQ(displayedPageCount(session, f, limit), 3u);
    EXPECT_FALSE(session.canTurnPage(1, f, true, limit));
  }
  // No room for another page.
  EXPECT_EQ(displayedPageCount(openOn(f, 1), f, 2), 2u);
  // The limit holds back additional pages but does not hide stored ones: even at -1 both pages
  // remain.
  EXPECT_EQ(displayedPageCount(openOn(f, 1), f, -1), 2u);
}

TEST(FolderViewingSession, AnotherFolderIsShownWithTheIntakeRuleOnly) {
  Folder opened = folder({page(9), page(3)}, "open");
  auto session = openOn(opened, 1);
  // Page 1 holds three apps, so no intake page is displayed; turning past it creates a prospective
  // page at index 2.
  session.turnPage(1, opened, true, 3);
  ASSERT_EQ(session.prospectivePageIndex(), 2);

  // Same pages, other folder: the prospective page is not added, nothing turns.
  const Folder other = folder({page(9), page(3)}, "other");
  EXPECT_EQ(displayedPageCount(session, other, 3), 2u);
  // One full page plus its intake page makes 2. The intake rule depends on the folder shown, so it
  // works for a folder the session was not opened on.
  EXPECT_EQ(displayedPageCount(session, folder({page(9)}, "other"), 3), 2u);
  const FolderViewingSession before = session;
  for (int direction : {-1, 1}) {
    EXPECT_FALSE(session.canTurnPage(direction, other, true, 3));
    session.turnPage(direction, other, true, 3);
  }
  // Index 0 exists and is not the current page, so the refusal comes from the folder's identity
  // alone.
  EXPECT_FALSE(session.selectPage(0, other, 3));
  EXPECT_EQ(session, before);

  // The open folder is recognised by canonically equivalent identifiers.
  Folder composed = folder({page(9), page(3)}, "caf\u00e9");
  auto accented = openOn(composed, 1);
  // The session was opened under the precomposed spelling and is now handed the decomposed one.
  composed.id = "cafe\u0301";
  EXPECT_TRUE(accented.canTurnPage(1, composed, true, 3));
}

// --- Turning pages --------------------------------------------------------------------

// The viewer stands on the last stored page and turns forward.
TEST(FolderViewingSession, ForwardTurnPastTheLastPage) {
  // One forward turn from the last stored page. `allowsIntakePage` says whether something is being
  // carried that a new page could take, and `turns` is the expected outcome.
  struct Case {
    const char* name;
    std::vector<Slots> pages;
    std::optional<int64_t> limit;
    bool allowsIntakePage;
    bool turns;
  };
  // Fourteen full pages and a partly filled one make fifteen. The last page has to hold an app
  // without being full, so that only the cap of 15 can refuse the turn.
  std::vector<Slots> fifteen(14, page(9));
  fifteen.push_back(page(3));
  const std::vector<Case> cases = {
      {"room under limit 3, carrying", {page(9), page(3)}, 3, true, true},
      {"limit 2 leaves no room", {page(9), page(3)}, 2, true, false},
      {"nothing carried", {page(9), page(3)}, 3, false, false},
      {"last page empty", {page(9), page(0)}, 3, true, false},
      {"last page of no slots", {page(9), page(0, 0)}, 3, true, false},
      {"no limit counts as 15", {page(9), page(3)}, std::nullopt, true, true},
      {"limit 20 allows a 16th page no more than 15 does", fifteen, 20, true, false},
      {"limit -1 counts as 0", {page(9), page(3)}, -1, true, false},
      {"a single page", {page(1)}, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder f = folder(c.pages);
    const auto last = static_cast<int64_t>(c.pages.size()) - 1;
    // Opening on the last stored page means that the next forward turn needs a page which does not
    // exist yet.
    FolderViewingSession session = openOn(f, last);
    const FolderViewingSession before = session;

    EXPECT_EQ(session.canTurnPage(1, f, c.allowsIntakePage, c.limit), c.turns);
    session.turnPage(1, f, c.allowsIntakePage, c.limit);
    if (!c.turns) {
      // A refused turn must leave the whole session as it was, not just its page index.
      EXPECT_EQ(session, before);
      continue;
    }
    // For pages of 9 and 3 apps, `last` is 1: the viewer moves to index 2, the prospective index
    // becomes 2, and three pages are displayed.
    EXPECT_EQ(session.pageIndex(), last + 1);
    EXPECT_EQ(session.prospectivePageIndex(), last + 1);
    const Folder displayed = session.displayedFolder(f, c.limit);
    ASSERT_EQ(displayed.pages.size(), c.pages.size() + 1);
    EXPECT_TRUE(displayed.pages.back().empty());
    EXPECT_EQ(session.folderID(), before.folderID());
    EXPECT_EQ(session.anchor(), before.anchor());
  }
}

TEST(FolderViewingSession, OnTheProspectivePage) {
  const Folder f = folder({page(9), page(3)});
  FolderViewingSession session = openOn(f, 1);
  session.turnPage(1, f, true, 3);
  ASSERT_EQ(session.pageIndex(), 2);

  // It is empty, so no further page follows it.
  EXPECT_FALSE(session.canTurnPage(1, f, true, 3));
  EXPECT_FALSE(session.canTurnPage(1, f, true, std::nullopt));

  // Turning back does not discard the prospective page. Its index stays 2, so three pages are
  // still displayed while the viewer stands on page 1.
  ASSERT_TRUE(session.canTurnPage(-1, f, true, 3));
  session.turnPage(-1, f, true, 3);
  EXPECT_EQ(session.pageIndex(), 1);
  EXPECT_EQ(session.prospectivePageIndex(), 2);
  EXPECT_EQ(displayedPageCount(session, f, 3), 3u);

  // Back onto it as an ordinary page, even without anything carried.
  ASSERT_TRUE(session.canTurnPage(1, f, false, 3));
  // Permission for an intake page matters when the page is created. This one is already displayed,
  // so the turn succeeds with false.
  session.turnPage(1, f, false, 3);
  EXPECT_EQ(session.pageIndex(), 2);

  // An app dropped onto the prospective page makes it a stored page; no extra page
  // is shown after it any more.
  Folder grown = f;
  grown.pages.push_back(page(1));
  // The prospective index 2 now falls inside the three stored pages and adds nothing. Limit 4
  // would leave room, but the new last page has one app and is not full, so no intake page follows
  // either.
  EXPECT_EQ(displayedPageCount(session, grown, 4), 3u);
  // A limit that no longer leaves room hides the prospective page too.
  EXPECT_EQ(displayedPageCount(session, f, 2), 2u);
}

TEST(FolderViewingSession, BackwardAndNeutralTurns) {
  const Folder f = folder({page(9), page(9), page(4)});
  FolderViewingSession session = openOn(f, 0);
  const FolderViewingSession atStart = session;
  EXPECT_FALSE(session.canTurnPage(-1, f, true, std::nullopt));
  // The size of the direction is ignored and its sign alone counts: -5 is one step back, which
  // page 0 does not have.
  session.turnPage(-5, f, true, std::nullopt);
  EXPECT_EQ(session, atStart);

  ASSERT_TRUE(session.selectPage(2, f, std::nullopt));
  const FolderViewingSession atLast = session;
  EXPECT_FALSE(session.canTurnPage(0, f, true, std::nullopt));
  session.turnPage(0, f, true, std::nullopt);
  EXPECT_EQ(session, atLast);

  // From page 2, -3 leads to page 1 rather than past the start; likewise 7 then leads to page 2.
  session.turnPage(-3, f, true, std::nullopt);
  EXPECT_EQ(session.pageIndex(), 1);
  session.turnPage(7, f, false, std::nullopt);
  EXPECT_EQ(session.pageIndex(), 2);
  EXPECT_EQ(session.prospectivePageIndex(), std::nullopt);
}

TEST(FolderViewingSession, SelectPage) {
  const Folder f = folder({page(9), page(9)});  // displayed with an intake page: 3 pages
  FolderViewingSession session = openOn(f, 0);
  const FolderViewingSession before = session;
  // The current page, one past the last displayed page, a negative index and the largest integer.
  // selectPage returns true only when the page actually changes.
  for (int64_t index : {int64_t{0}, int64_t{3}, int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
    EXPECT_FALSE(session.selectPage(index, f, std::nullopt)) << index;
  }
  EXPECT_FALSE(session.selectPage(2, f, 2)) << "no intake page under limit 2";
  EXPECT_EQ(session, before);

  EXPECT_TRUE(session.selectPage(2, f, std::nullopt));
  EXPECT_EQ(session.pageIndex(), 2);
  EXPECT_FALSE(session.selectPage(2, f, std::nullopt));

  // Selecting leaves the prospective page alone.
  const Folder partial = folder({page(9), page(3)});
  FolderViewingSession viewer = openOn(partial, 1);
  viewer.turnPage(1, partial, true, std::nullopt);
  EXPECT_TRUE(viewer.selectPage(0, partial, std::nullopt));
  EXPECT_EQ(viewer.prospectivePageIndex(), 2);
  // The prospective page at index 2 is still displayed, so it can be selected like a stored page.
  EXPECT_TRUE(viewer.selectPage(2, partial, std::nullopt));
}

// --- Edge cadence ---------------------------------------------------------------------

TEST(FolderPageEdgeCadence, Timeline) {
  // A new cadence is idle: direction 0 and no pending time, so polling it never fires. The same
  // state is used below as the expected result of a reset.
  FolderPageEdgeCadence cadence;
  EXPECT_EQ(cadence.direction(), 0);
  EXPECT_EQ(cadence.nextAdvance(), std::nullopt);
  EXPECT_FALSE(cadence.advanceIfDue(100.0));

  // Arming sets the first turn to the current time plus the initial delay, 10.0 + 0.55 = 10.55.
  cadence.update(+1, 10.0);
  EXPECT_EQ(cadence.direction(), 1);
  EXPECT_NEAR(*cadence.nextAdvance(), 10.55, kTolerance);

  cadence.update(+5, 10.2);  // still the right edge: the pending turn keeps its time
  EXPECT_EQ(cadence.direction(), 1);
  EXPECT_NEAR(*cadence.nextAdvance(), 10.55, kTolerance);

  EXPECT_FALSE(cadence.advanceIfDue(10.5));
  EXPECT_FALSE(cadence.advanceIfDue(kNaN));
  // Infinity is later than any due time and still does not fire. Non-finite polls are ignored and
  // the pending time is kept.
  EXPECT_FALSE(cadence.advanceIfDue(kInfinity));
  EXPECT_NEAR(*cadence.nextAdvance(), 10.55, kTolerance);
  // A poll at exactly the due time fires. The next turn follows one second after the poll, 10.55 +
  // 1.0 = 11.55, not after another initial delay.
  EXPECT_TRUE(cadence.advanceIfDue(10.0 + FolderPageEdgeCadence::initialDelay));
  EXPECT_NEAR(*cadence.nextAdvance(), 11.55, kTolerance);
  EXPECT_FALSE(cadence.advanceIfDue(11.0));

  cadence.update(-1, 11.0);  // the other edge re-arms with a fresh delay
  EXPECT_EQ(cadence.direction(), -1);
  // 11.0 + 0.55 gives the same number as the repeat that was pending, 10.55 + 1.0, so the
  // direction is what shows the change here.
  EXPECT_NEAR(*cadence.nextAdvance(), 11.55, kTolerance);
  EXPECT_TRUE(cadence.advanceIfDue(11.8));  // late polls fire and count from the poll
  // 11.8 + 1.0 = 12.8. Counting from the missed due time would have given 12.55 and shortened the
  // pause before the next turn.
  EXPECT_NEAR(*cadence.nextAdvance(), 12.8, kTolerance);

  cadence.update(0, 12.0);
  EXPECT_EQ(cadence, FolderPageEdgeCadence());
  EXPECT_FALSE(cadence.advanceIfDue(20.0));
  cadence.update(0, 12.5);
  EXPECT_EQ(cadence, FolderPageEdgeCadence());

  // A time that is not finite cannot give a due time, so an idle cadence stays idle.
  for (double now : {kInfinity, -kInfinity, kNaN}) {
    cadence.update(+1, now);
    EXPECT_EQ(cadence, FolderPageEdgeCadence());
  }
  cadence.update(-3, 30.0);
  const FolderPageEdgeCadence armed = cadence;
  EXPECT_EQ(cadence.direction(), -1);
  // The same rule holds when leaving the edge: with a time of NaN even direction 0 is ignored, and
  // the armed turn survives.
  cadence.update(0, kNaN);
  EXPECT_EQ(cadence, armed);
}

// --- Preview geometry -----------------------------------------------------------------

PhoneContentGeometry phoneFor(Grid grid, int64_t dockCapacity, bool strip = false) {
  return PhoneContentGeometry(tt::LayoutBuilder(grid, dockCapacity).build(), strip);
}

// A phone whose captured icon is far smaller than any fit: cells of zero size.
PhoneContentGeometry tinyIconPhone() {
  const Dictionary metrics{{"homeScreenIconColumns", Value::integer(4)}, {"homeScreenIconRows", Value::integer(6)},
                           {"homeScreenWidth", Value::integer(390)},     {"homeScreenHeight", Value::integer(844)},
                           {"homeScreenIconWidth", Value::integer(1)},   {"homeScreenIconHeight", Value::integer(1)}};
  return PhoneContentGeometry(tt::LayoutBuilder({4, 6}, 4).captured(Value(metrics)).build(), false);
}

// The slot cells worked out by hand for a cell size of w x h: three columns centred on
// the panel's centre x of 72, so the first starts at 72 - (3w + 6) / 2 = 69 - 1.5w; rows
// start at the panel's top 86 + 14.
Rect expectedSlotCell(Size cell, int slot) {
  // Slots run row by row with 3 points between cells. With 30 x 30 cells, slot 4 is column 1, row
  // 1: x = 69 - 45 + 33 = 57 and y = 100 + 33 = 133.
  const int column = slot % 3;
  const int row = slot / 3;
  return Rect{69 - 1.5 * cell.width + column * (cell.width + 3), 100 + row * (cell.height + 3), cell.width,
              cell.height};
}

TEST(FolderPreviewGeometry, FixedFrames) {
  // The frames around the slots do not depend on the phone, even when its cells have zero size.
  // The title ends at 61 + 19 = 80, six points above the panel, and the dots are inset 8 points
  // from the panel's sides.
  for (const auto& phone : {phoneFor({4, 6}, 4), phoneFor({6, 8}, 6), tinyIconPhone()}) {
    const FolderPreviewGeometry geometry(phone);
    EXPECT_EQ(geometry.panelFrame(), (Rect{9, 86, 126, 150}));
    EXPECT_EQ(geometry.titleFrame(), (Rect{9, 61, 126, 19}));
    EXPECT_EQ(geometry.dotsFrame(), (Rect{17, 222, 110, 8}));
    EXPECT_EQ(geometry.phone().cellSize(), phone.cellSize());
  }
}

TEST(FolderPreviewGeometry, SlotCells) {
  // The hand rule reproduces the worked example of a 30 x 30 cell.
  EXPECT_EQ(expectedSlotCell({30, 30}, 0), (Rect{24, 100, 30, 30}));
  EXPECT_EQ(expectedSlotCell({30, 30}, 4), (Rect{57, 133, 30, 30}));

  for (const auto& phone : {phoneFor({4, 6}, 4), phoneFor({6, 8}, 6), phoneFor({5, 7}, 4, true), tinyIconPhone()}) {
    const FolderPreviewGeometry geometry(phone);
    for (int slot = 0; slot < 9; ++slot) {
      const Rect expected = expectedSlotCell(phone.cellSize(), slot);
      expectRect(geometry.slotCellFrame(slot), expected.x, expected.y, expected.width, expected.height);
    }
    // Valid slots are 0 to 8; anything else gives no frame, including the smallest integer.
    for (int64_t slot : {int64_t{9}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
      EXPECT_EQ(geometry.slotCellFrame(slot), std::nullopt) << slot;
      EXPECT_EQ(geometry.slotFrame(slot), std::nullopt) << slot;
    }
  }

  // A 4 x 6 phone: cells of 31.978... x 34.787..., the same as its Home Screen cells.
  const FolderPreviewGeometry geometry(phoneFor({4, 6}, 4));
  // x = 69 - 1.5 * 31.9787 = 21.0319. Slot 8 lies two cells and two gaps further on: 21.0319 + 2 *
  // 34.9787 = 90.9894.
  expectRect(geometry.slotCellFrame(0), 21.03191489361702, 100, 31.97872340425532, 34.787234042553195);
  expectRect(geometry.slotCellFrame(8), 90.98936170212767, 175.5744680851064, 31.97872340425532, 34.787234042553195);
}

TEST(FolderPreviewGeometry, SlotIcons) {
  // The 24-point icon at the top of the cell, centred across it.
  const FolderPreviewGeometry fourBySix(phoneFor({4, 6}, 4));
  // Half of the spare width goes to the left of the icon: 21.0319 + (31.9787 - 24) / 2 = 25.0213.
  expectRect(fourBySix.slotFrame(0), 25.02127659574468, 100, 24, 24);
  for (int slot = 0; slot < 9; ++slot) {
    const Rect cell = *fourBySix.slotCellFrame(slot);
    expectRect(fourBySix.slotFrame(slot), cell.x + (cell.width - 24) / 2, cell.y, 24, 24);
  }

  // A width-limited phone: the icon side is still the smallest of the three.
  const PhoneContentGeometry wide = phoneFor({6, 8}, 6);
  const FolderPreviewGeometry sixByEight(wide);
  const double side = wide.iconSide();
  const Rect cell = *sixByEight.slotCellFrame(5);
  expectRect(sixByEight.slotFrame(5), cell.x + (cell.width - side) / 2, cell.y, side, side);

  // Cells of zero size hold no icon: the zero-size rectangle at the cell's origin.
  const FolderPreviewGeometry tiny(tinyIconPhone());
  for (int slot : {0, 4, 8}) {
    const Rect tinyCell = *tiny.slotCellFrame(slot);
    // With zero-size cells only the gaps remain, so slot 4 sits at x = 69 + 3 = 72 and y = 103.
    // The frame exists but has no area; it is not nullopt.
    EXPECT_EQ(tiny.slotFrame(slot), (Rect{tinyCell.x, tinyCell.y, 0, 0})) << slot;
  }
}

TEST(FolderPreviewGeometry, PageDots) {
  const FolderPreviewGeometry geometry(phoneFor({4, 6}, 4));
  // A folder with a single page shows no dots, so even index 0 has neither a dot nor a hit area.
  for (int64_t count : {int64_t{1}, int64_t{0}, int64_t{-2}}) {
    EXPECT_EQ(geometry.pageDotFrame(0, count), std::nullopt) << count;
    EXPECT_EQ(geometry.pageDotHitFrame(0, count), std::nullopt) << count;
  }
  for (int64_t index : {int64_t{3}, int64_t{-1}}) {
    EXPECT_EQ(geometry.pageDotFrame(index, 3), std::nullopt) << index;
    EXPECT_EQ(geometry.pageDotHitFrame(index, 3), std::nullopt) << index;
  }

  // Dots are 3 points wide and 7 apart. Three of them span 17 points centred on x 72, so the first
  // starts at 72 - 8.5 = 63.5; vertically, 222 + (8 - 3) / 2 = 224.5.
  expectRect(geometry.pageDotFrame(0, 3), 63.5, 224.5, 3, 3);
  expectRect(geometry.pageDotFrame(1, 3), 70.5, 224.5, 3, 3);
  expectRect(geometry.pageDotFrame(2, 3), 77.5, 224.5, 3, 3);
  // The hit area is an 18-point square around the dot's centre (65, 226). Neighbouring areas
  // overlap, as the centres are 7 points apart.
  expectRect(geometry.pageDotHitFrame(0, 3), 56, 217, 18, 18);
  expectRect(geometry.pageDotFrame(0, 2), 67, 224.5, 3, 3);

  // A row wider than the panel: hit areas are cut to the panel, and a dot beyond it has
  // none. 20 dots span 136 points from x 4; 40 dots start at x -66.
  expectRect(geometry.pageDotFrame(0, 20), 4, 224.5, 3, 3);
  // Uncut, the area would run from -3.5 to 14.5; the panel starts at 9, which leaves 5.5 points.
  expectRect(geometry.pageDotHitFrame(0, 20), 9, 217, 5.5, 18);
  expectRect(geometry.pageDotHitFrame(19, 20), 129.5, 217, 5.5, 18);
  EXPECT_EQ(geometry.pageDotHitFrame(0, 40), std::nullopt);
  ASSERT_TRUE(geometry.pageDotFrame(0, 40).has_value());
}

TEST(FolderPreviewGeometry, EdgeZones) {
  const FolderPreviewGeometry geometry(phoneFor({4, 6}, 4));
  struct Case {
    Point point;
    std::optional<int> direction;
  };
  // The panel covers x 9 to 135 and y 86 to 236, with a 16-point zone on each side. The inner
  // limits 25 and 119 still belong to their zones. A point between the zones gives nullopt, not 0.
  const std::vector<Case> cases = {
      {{20, 100}, -1},
      {{125, 100}, 1},
      {{70, 100}, std::nullopt},
      {{5, 100}, std::nullopt},
      {{9, 86}, -1},
      {{25, 100}, -1},
      {{25.5, 100}, std::nullopt},
      {{119, 100}, 1},
      {{118.5, 100}, std::nullopt},
      {{134.9, 235.9}, 1},
      {{135, 100}, std::nullopt},  // the right edge is outside
      {{20, 236}, std::nullopt},   // and so is the bottom edge
      {{20, 85.9}, std::nullopt},
      {{kNaN, 100}, std::nullopt},
      {{20, kInfinity}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geometry.edgeDirection(c.point), c.direction) << c.point.x << ", " << c.point.y;
  }
}

}  // namespace
}  // namespace tessaloom::editor
