/*
 * Exercises the page row and the status row of a workspace column: how many pages show, how
 * scrolling clamps, which help title and text win, when Cancel is offered and where the practice
 * seat lands. Apart from the checks on the free function readFailureHelpText, a test builds a
 * SampleColumnFixture, changes its model or inputs and reads the column's getters. The fixture has
 * already set the inputs and called appear(), so the column starts out ready to query. The stored
 * viewport is checked against draft or capture changes only after an explicit modelChanged(),
 * while the status getters are read straight after the model changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceSampleCells.h"
#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/PhoneContentGeometry.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"

namespace tessaloom::ui::window {
namespace {

using reading::LiveCustomizationReadError;
using Stage = reading::LiveCustomizationReadStage;

// The sentence expected for the failure that failRead sets. It has no leading space because it
// opens the text, while the sentences below start with one so they can be appended directly.
constexpr const char* kLockedSentence = "Unlock the iPhone, keep it connected, and try again.";
constexpr const char* kRefreshSentence = " The refresh failed; your previous layout and edits were kept.";
constexpr const char* kReadAgainSentence =
    " Click Read iPhone Layout to try again. Menu \u2192 Read failure details has more help.";
// Takes the place of kReadAgainSentence when reading again is not on offer; an expected text ends
// with one or the other.
constexpr const char* kDetailsSentence = " Open Menu \u2192 Read failure details for recovery instructions.";

// Sets only the failure and leaves the capture alone. The same helper therefore gives a failed
// refresh on a loaded fixture and a failed first Read on an empty one.
void failRead(workspace::WorkspaceModel& model) {
  model.readSession().provisioningFailure.set(LiveCustomizationReadError::deviceLocked(Stage::lockdownConnection, -5));
}

// Scrolls the stored viewport by `delta` pages through the chevrons' action.
void scroll(LeftWorkspaceColumn& column, int64_t delta) { column.scrollPages(delta); }

// The shown count is the smaller of what the window allows and what fits, capped at the five pages
// and never below one. For example, 700 points with 6 allowed gives 4, and 50 points still gives
// 1.
TEST(LeftWorkspaceColumnNavigation, ShowsAsManyPagesAsTheWindowAllowsAndRoomFits) {
  struct Case {
    const char* name;
    double width;
    int64_t visiblePageCount;
    int64_t shown;
    bool navigation;
  };
  // At scale 1, 700 points fit four pages side by side and 1000 points all five.
  const std::vector<Case> cases = {
      {"the window allows fewer than fit", 700, 3, 3, true},
      {"fewer fit than the window allows", 700, 6, 4, true},
      {"every page fits", 1000, 6, 5, false},
      {"no room still shows one page", 50, 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture fixture({.width = c.width, .visiblePageCount = c.visiblePageCount});
    LeftWorkspaceColumn& column = *fixture.column;
    EXPECT_EQ(column.effectiveViewport(), editor::PageViewport(5, c.shown, 0));
    // The stored viewport holds the fitted count too, not the requested one: 4 rather than 6 in
    // the second case.
    EXPECT_EQ(column.viewport(), editor::PageViewport(5, c.shown, 0));
    EXPECT_EQ(column.pageNavigationShown(), c.navigation);
    EXPECT_FALSE(column.canScrollPagesBack());
    // With the start at 0, hidden pages can lie only ahead, so scrolling forward is possible
    // exactly when navigation shows.
    EXPECT_EQ(column.canScrollPagesForward(), c.navigation);
  }
}

TEST(LeftWorkspaceColumnNavigation, ChevronsScrollWithinThePagesAndDisableAtEachEnd) {
  SampleColumnFixture fixture({.width = 700, .visiblePageCount = 3});
  LeftWorkspaceColumn& column = *fixture.column;
  struct Step {
    int64_t delta;
    int64_t start;
    bool back;
    bool forward;
  };
  // The steps share one column, so their order matters. With five pages and three visible the last
  // start is 5 - 3 = 2: the third step stays at 2, and -5 from there stops at 0.
  const std::vector<Step> steps = {
      {1, 1, true, true},
      {1, 2, true, false},
      {1, 2, true, false},
      {-5, 0, false, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "scroll by " << step.delta << " to " << step.start);
    scroll(column, step.delta);
    EXPECT_EQ(column.viewport().startIndex(), step.start);
    EXPECT_EQ(column.canScrollPagesBack(), step.back);
    EXPECT_EQ(column.canScrollPagesForward(), step.forward);
  }
}

TEST(LeftWorkspaceColumnNavigation, AStoredStartBeyondThePagesIsShownClampedAndReclampedWhenPagesGo) {
  SampleColumnFixture fixture({.width = 200, .visiblePageCount = 3});
  LeftWorkspaceColumn& column = *fixture.column;
  // One visible page is needed for the start to reach 4; with three visible it would stop at 2 and
  // the stored start could not go out of range later.
  ASSERT_EQ(column.pageColumnCount(), 1);
  scroll(column, 4);
  ASSERT_EQ(column.viewport().startIndex(), 4);

  // A wider column shows three pages; the stored start stays until the next sync.
  LeftWorkspaceColumnInputs inputs = column.inputs();
  // Starting from a copy of the current inputs changes the width alone. Three pages now fit and
  // are allowed, so the effective start becomes 5 - 3 = 2 while the stored one remains 4.
  inputs.width = 1000;
  column.setInputs(inputs);
  EXPECT_EQ(column.viewport().startIndex(), 4);
  EXPECT_EQ(column.effectiveViewport(), editor::PageViewport(5, 3, 2));

  // Three pages remain after both deletions, all visible at once, so the sync in modelChanged()
  // stores a start of 3 - 3 = 0.
  fixture.model->draft().deletePage("sample-home-five");
  fixture.model->draft().deletePage("sample-home-four");
  column.modelChanged();
  EXPECT_EQ(column.viewport(), editor::PageViewport(3, 3, 0));
}

TEST(LeftWorkspaceColumnNavigation, ANewReadReturnsToTheFirstPageWhileAnEditKeepsTheScroll) {
  SampleColumnFixture fixture({.width = 700, .visiblePageCount = 3});
  LeftWorkspaceColumn& column = *fixture.column;
  scroll(column, 2);
  ASSERT_EQ(column.viewport().startIndex(), 2);

  // A new editing generation with the same capture counts as an edit, so the start of 2 must
  // survive the sync.
  fixture.model->draft().editingGeneration.set(crypto::Uuid::random());
  column.modelChanged();
  EXPECT_EQ(column.viewport().startIndex(), 2);

  model::ImportedCustomization nextRead = workspace::walkthroughSampleCustomization();
  nextRead.layout.acquisition.emplace();
  // The distinct capture ID marks this as another read, even though the sample content comes from
  // the same function the fixture uses.
  nextRead.layout.acquisition->captureID = "another-read";
  fixture.model->readSession().capture.set(nextRead);
  column.modelChanged();
  // A start of 2 would still be valid for five pages with three visible, so 0 here shows a reset
  // rather than a clamp.
  EXPECT_EQ(column.viewport(), editor::PageViewport(5, 3, 0));
}

// Some cases set two states at once to pin the precedence: practice beats a pending confirmation,
// a confirmation beats a running read, and a failed Read beats a write message. With nothing set,
// the title falls back to the reading one.
TEST(LeftWorkspaceColumnStatusRow, HelpTitleFollowsTheFirstMatchingState) {
  struct Case {
    const char* name;
    bool practice;
    std::function<void(workspace::WorkspaceModel&)> setUp;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"practice before anything else", true, [](auto& m) { m.apply().confirmingWrite.set(true); }, "Sample practice"},
      {"confirming an Apply", false,
       [](auto& m) {
         m.apply().confirmingWrite.set(true);
         m.readSession().provisioningRead.set(true);
       },
       "iPhone change confirmation"},
      {"reading", false, [](auto& m) { m.readSession().provisioningRead.set(true); }, "Reading your layout"},
      {"a failed Read", false,
       [](auto& m) {
         failRead(m);
         m.setWriteMessage("Written.");
       },
       "Reading your layout"},
      {"no feedback line", false, [](auto&) {}, "Reading your layout"},
      {"a write message", false, [](auto& m) { m.setWriteMessage("Written."); }, "iPhone change details"},
      {"an edit message", false, [](auto& m) { m.draft().editMessage.set("That page is full."); },
       "Workspace edit details"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps one case's state from deciding the next one's title.
    SampleColumnFixture fixture({.practice = c.practice});
    c.setUp(*fixture.model);
    EXPECT_EQ(fixture.column->statusHelpTitle(), c.title);
  }
}

TEST(LeftWorkspaceColumnStatusRow, HelpTextFollowsTheFirstMatchingState) {
  struct Case {
    const char* name;
    bool practice;
    // Decides whether the fixture fills the capture and draft, which separates a refresh from a
    // first Read and selects the closing hint when there is nothing else to say.
    bool loaded;
    std::function<void(workspace::WorkspaceModel&)> setUp;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"practice before the sample Read", true, false, [](auto&) {},
       "This walkthrough uses synthetic sample data only. Read loads the sample layout; no iPhone is read or "
       "changed."},
      {"practice after the sample Read", true, true, [](auto& m) { m.apply().confirmingWrite.set(true); },
       "This workspace contains synthetic sample data only. No iPhone is connected or changed."},
      {"confirming an Apply", false, true, [](auto& m) { m.apply().confirmingWrite.set(true); },
       "Review the Apply confirmation. No iPhone change has started."},
      {"reading", false, true,
       [](auto& m) {
         // A running read hides a failure that is also set, so the text asks the user to wait
         // instead of reporting the error.
         m.readSession().provisioningRead.set(true);
         failRead(m);
       },
       "Reading your iPhone layout. Please wait."},
      {"a failed refresh, the reader idle", false, true, failRead,
       std::string(kLockedSentence) + kRefreshSentence + kReadAgainSentence},
      {"a failed first Read", false, false, failRead, std::string(kLockedSentence) + kReadAgainSentence},
      {"a failed refresh while an Apply runs", false, true,
       [](auto& m) {
         failRead(m);
         // A running Apply withdraws the offer to read again, so the text ends with the details
         // sentence even though the failure is the same.
         m.apply().isApplying.set(true);
       },
       std::string(kLockedSentence) + kRefreshSentence + kDetailsSentence},
      {"an edit message", false, true, [](auto& m) { m.draft().editMessage.set("That page is full."); },
       "That page is full."},
      {"nothing read yet", false, false, [](auto&) {},
       "If your iPhone isn\u2019t connected, plug it in, then click Read iPhone Layout to read your layout."},
      {"a Read and nothing to say", false, true, [](auto&) {},
       "When reading your layout, apps are packed together without the original gaps. Layouts you create and "
       "apply can include gaps."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleColumnFixture fixture({.practice = c.practice, .loaded = c.loaded});
    c.setUp(*fixture.model);
    EXPECT_EQ(fixture.column->statusHelpText(), c.text);
  }
}

// Both mentions of "Home Screen" in the first description become "layout". The order is the
// description, then the refresh sentence if a capture exists, then the read-again or details
// sentence. An empty description adds nothing, so that result begins with the appended sentence's
// space.
TEST(LeftWorkspaceColumnStatusRow, ReadFailureTextSpeaksOfTheLayoutAndOrdersItsSentences) {
  struct Case {
    const char* description;
    bool hasCapture;
    bool offersReadAgain;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"The Home Screen changed; read the Home Screen again.", true, true,
       std::string("The layout changed; read the layout again.") + kRefreshSentence + kReadAgainSentence},
      {"Home Screen", false, false, std::string("layout") + kDetailsSentence},
      {"Nothing to replace.", true, false, std::string("Nothing to replace.") + kRefreshSentence + kDetailsSentence},
      {"", false, true, std::string(kReadAgainSentence)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(readFailureHelpText(c.description, c.hasCapture, c.offersReadAgain), c.text);
  }
}

TEST(LeftWorkspaceColumnStatusRow, CancelIsOfferedWhileAReadRunsOutsidePractice) {
  for (const bool practice : {false, true}) {
    SCOPED_TRACE(practice ? "practice" : "owner");
    SampleColumnFixture fixture({.practice = practice, .loaded = false});
    EXPECT_FALSE(fixture.column->cancelReadShown());
    // The read is still in progress when this returns, because the harness's executor is manual
    // and is driven only by runUntil below. That gives a window in which to check Cancel.
    fixture.model->readSession().readIPhone();
    ASSERT_TRUE(fixture.model->readSession().isReading());
    EXPECT_EQ(fixture.column->cancelReadShown(), !practice);
    // Lets the sample Read finish before the model goes.
    EXPECT_TRUE(fixture.harness.runUntil([&] { return !fixture.model->readSession().isReading(); }));
  }
}

TEST(LeftWorkspaceColumnPracticeSeat, SeatsOnTheLastFreeCellOfTheVisibleSamplePage) {
  // A scale other than 1 makes a missing or doubled scaling step show up in the frame comparisons.
  SampleColumnFixture fixture({.width = 700, .layoutScale = 0.8, .visiblePageCount = 3, .practice = true});
  LeftWorkspaceColumn& column = *fixture.column;
  const model::Layout& layout = fixture.layout();
  const model::Page& samplePage = layout.pages->front();
  ASSERT_EQ(samplePage.id, "sample-home-one");

  const std::optional<model::CellRect> cell =
      lastFreeSampleCell(layout.grid.columns, layout.grid.rows, samplePage.placements);
  ASSERT_TRUE(cell);
  // The flag tells the geometry whether the page has an unresolved-items strip, so the expected
  // cell frame is worked out for the layout this page really has.
  const Rect cellFrame = model::PhoneContentGeometry(layout, !samplePage.unresolvedItems.empty()).cellFrame(*cell);
  const double pageMinX = column.rowGeometry().pageFrame(0, column.pageHeight()).minX();

  const std::optional<Rect> seat = column.practiceCarrySeatFrame();
  ASSERT_TRUE(seat);
  // The cell frame is in phone points and is scaled first; the page offset is already in row
  // coordinates and is added unscaled. A cell x of 100 would give 80 + pageMinX. Only x takes an
  // offset, since pages lie side by side.
  EXPECT_DOUBLE_EQ(seat->x, cellFrame.x * 0.8 + pageMinX);
  EXPECT_DOUBLE_EQ(seat->y, cellFrame.y * 0.8);
  EXPECT_DOUBLE_EQ(seat->width, cellFrame.width * 0.8);
  EXPECT_DOUBLE_EQ(seat->height, cellFrame.height * 0.8);

  // Scrolled past the sample page there is nowhere to seat.
  column.scrollPages(1);
  EXPECT_FALSE(column.practiceCarrySeatFrame());
}

}  // namespace
}  // namespace tessaloom::ui::window
