/*
 * Pins down which text the workspace shows when several states hold at once, and how a practice
 * request moves a carried item. Two tables set states directly on a new model for each row and
 * compare the resulting line, so the rows together fix the order of precedence. The remaining
 * tests share a fixture with the sample layout loaded: they pick something up, place a request and
 * check that consuming it moves the pointer and clears the request.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::workspace {
namespace {

namespace tt = tessaloom::testing;
using reading::LiveCustomizationReadError;

// Puts the sample capture straight into the session, so a row can start with a loaded Read without
// running one.
void loadSample(WorkspaceModel& m) { m.readSession().capture.set(walkthroughSampleCustomization()); }
void failRead(WorkspaceModel& m) {
  m.readSession().provisioningFailure.set(
      LiveCustomizationReadError::withoutPayload(LiveCustomizationReadError::Case::readFailed));
}
// Only its presence matters to the canvas line; no row expects its text there.
WidgetTargetFeedback blockedWidget() {
  return {model::MoveDestination::page("sample-home-one", 0, 0), std::nullopt, "This widget can’t go here."};
}

TEST(WorkspaceStatusLines, TheReadStatusLineTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    bool hasReader;  // a live-read coordinator; without one no Read can be set up
    std::function<void(WorkspaceModel&)> arrange;
    const char* expected;
  };
  // Together the rows fix the precedence: an open write prompt beats a read failure, and a read
  // failure beats a write summary or an edit message. A write summary shows only while nothing is
  // being applied and no edit message is set.
  const std::vector<Case> cases = {
      {"nothing read yet", true, [](WorkspaceModel&) {}, "No layout loaded"},
      {"a Read loaded", true, loadSample, "Layout loaded"},
      {"a write summary while idle", true,
       [](WorkspaceModel& m) {
         loadSample(m);
         m.apply().writeResultSummary.set("Applied 3 changes.");
       },
       "Applied 3 changes."},
      {"a write summary under an edit message", true,
       [](WorkspaceModel& m) {
         // The edit message hides the summary but is not shown here itself, so the line falls back
         // to "Layout loaded".
         loadSample(m);
         m.apply().writeResultSummary.set("Applied 3 changes.");
         m.draft().editMessage.set("Choose an empty folder slot.");
       },
       "Layout loaded"},
      {"a write summary during an Apply", true,
       [](WorkspaceModel& m) {
         // Same summary as in the idle row, but an Apply is running, so the summary gives way to
         // the plain loaded line.
         loadSample(m);
         m.apply().writeResultSummary.set("Applied 3 changes.");
         m.apply().isApplying.set(true);
       },
       "Layout loaded"},
      {"a write summary beside a read failure", true,
       [](WorkspaceModel& m) {
         // With a capture present, a failure is worded as a failed refresh that kept the layout.
         // Without one, the same failure reads "Read failed".
         loadSample(m);
         m.apply().writeResultSummary.set("Applied 3 changes.");
         failRead(m);
       },
       "Refresh failed · Previous layout kept"},
      {"the write prompt open over a read failure", true,
       [](WorkspaceModel& m) {
         // Without the prompt this state alone would read "Read failed", so the row shows that the
         // prompt comes first.
         failRead(m);
         m.apply().confirmingWrite.set(true);
       },
       "Review iPhone change…"},
      {"a provisioned Read", true, [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); },
       "Reading layout…"},
      {"artwork being prepared", true, [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); },
       "Reading layout…"},
      {"a refresh that failed, with an edit message", true,
       [](WorkspaceModel& m) {
         loadSample(m);
         failRead(m);
         m.draft().editMessage.set("Choose an empty folder slot.");
       },
       "Refresh failed · Previous layout kept"},
      {"a first Read that failed", true, failRead, "Read failed"},
      {"a first Read that failed while a write runs", true,
       [](WorkspaceModel& m) {
         // The running write changes the wording: the same failure gives "Read failed" when idle
         // and "Read unavailable" here.
         failRead(m);
         m.apply().isApplying.set(true);
       },
       "Read unavailable"},
      {"no reader set up", false, [](WorkspaceModel&) {}, "Read unavailable"},
      {"no reader set up, a Read loaded", false, loadSample, "Refresh failed · Previous layout kept"},
      {"a cancelled first Read", true, [](WorkspaceModel& m) { m.readSession().readCancelled.set(true); },
       "Read cancelled"},
      {"a cancelled refresh", true,
       [](WorkspaceModel& m) {
         // As with failures, a loaded layout adds that it was kept; the row before has none and
         // reads just "Read cancelled".
         loadSample(m);
         m.readSession().readCancelled.set(true);
       },
       "Read cancelled · Layout kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so no state carries over from one row to the next.
    tt::WorkspaceHarness harness;
    // The plain harness model has no reader, which is enough for an unavailable or failed line
    // although no failure was set.
    auto model = c.hasReader ? tt::makeSamplePhoneModel(harness, false) : harness.make();
    c.arrange(*model);
    EXPECT_EQ(model->readSession().readStatusText(), c.expected);
  }
}

TEST(WorkspaceStatusLines, TheCanvasFeedbackLinePrefersTheWriteMessageAndGivesWayToWidgetFeedback) {
  struct Case {
    const char* name;
    std::optional<std::string> writeMessage;
    bool widgetBlocked;
    std::optional<std::string> editMessage;
    std::optional<std::string> expected;
  };
  // A write message wins over widget feedback, and widget feedback wins over an edit message.
  // Blocked widget feedback leaves this line empty instead of supplying its text, so the third row
  // expects nothing although an edit message is set.
  const std::vector<Case> cases = {
      {"nothing to say", std::nullopt, false, std::nullopt, std::nullopt},
      {"an edit message", std::nullopt, false, "Choose an empty folder slot.", "Choose an empty folder slot."},
      {"widget feedback over an edit message", std::nullopt, true, "Choose an empty folder slot.", std::nullopt},
      {"a write message over widget feedback", "Nothing to apply yet. Make a change to your layout first.", true,
       "Choose an empty folder slot.", "Nothing to apply yet. Make a change to your layout first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tt::WorkspaceHarness harness;
    auto model = harness.make();
    if (c.widgetBlocked) model->draft().blockedWidgetTarget.set(blockedWidget());
    model->draft().editMessage.set(c.editMessage);
    model->setWriteMessage(c.writeMessage);
    EXPECT_EQ(model->canvasFeedbackMessage(), c.expected);
  }
}

// Both the capture and the editor hold the sample, which supplies the item and page IDs the tests
// use.
class PracticeCarrySeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model->readSession().capture.set(walkthroughSampleCustomization());
    model->draft().setEditor(editor::LayoutEditor(makeWalkthroughSampleLayout()));
  }

  tt::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = tt::makeSamplePhoneModel(harness);
  const crypto::Uuid request = crypto::Uuid::random();
};

TEST_F(PracticeCarrySeatTest, ARequestWaitsUntilSomethingIsHeldAndIsThenConsumedOnce) {
  // Nothing is held yet, so consuming leaves the request in place and the pointer at the origin.
  model->practice().practiceCarrySeatRequest.set(request);
  model->practice().consumePracticeCarrySeatRequest({300, 400});
  EXPECT_EQ(model->practice().practiceCarrySeatRequest.get(), request);
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{0, 0}));

  // Grabbed near a corner, at 10 of 64 on each axis, so the grip does not start at the centre and
  // the move to {0.5, 0.5} can be seen.
  model->draft().pickUpItem(model::Item::app("sample-notes"), false, {10, 10}, {0, 0, 64, 64});
  ASSERT_TRUE(model->draft().carriedItem());
  ASSERT_NE(model->draft().itemGripFraction, (model::Point{0.5, 0.5}));
  // The same call now takes effect: the request is cleared, the grip moves to the item's centre
  // and the pointer jumps to the given point.
  model->practice().consumePracticeCarrySeatRequest({300, 400});
  EXPECT_FALSE(model->practice().practiceCarrySeatRequest.get());
  EXPECT_EQ(model->draft().itemGripFraction, (model::Point{0.5, 0.5}));
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{300, 400}));

  // Without a request the canvas's pointer reports move nothing here.
  model->practice().consumePracticeCarrySeatRequest({500, 500});
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{300, 400}));
}

TEST_F(PracticeCarrySeatTest, AHeldGroupIsSeatedToo) {
  const editor::ItemGroupSource source = editor::ItemGroupSource::page("sample-home-one");
  const model::Layout& layout = model->draft().editor().get()->current();
  // Refers to the editor's own layout, so the item is copied out before the selection calls begin
  // to work on the draft.
  const std::vector<model::Item> items{layout.pages->front().placements->front().item};
  // The three calls make up one marquee gesture. The selected items are passed in by the caller,
  // and ending the gesture is what leaves a group picked up.
  model->draft().beginMarqueeSelection(source, {0, 0});
  model->draft().updateMarqueeSelection(source, {0, 0, 10, 10}, items, {});
  model->draft().endMarqueeSelection(source, false, {5, 5});
  ASSERT_TRUE(model->draft().groupPickup.get());

  model->practice().practiceCarrySeatRequest.set(request);
  model->practice().consumePracticeCarrySeatRequest({120, 80});
  EXPECT_FALSE(model->practice().practiceCarrySeatRequest.get());
  EXPECT_EQ(model->draft().carriedPointerMotion.point().get(), (model::Point{120, 80}));
}

}  // namespace
}  // namespace tessaloom::workspace
