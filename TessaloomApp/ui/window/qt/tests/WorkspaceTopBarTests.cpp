/*
 * Shows a real top bar in a small window over a fixture model and checks what an owner, or someone
 * in a practice walkthrough, sees and clicks. The harness owns the model, the optional walkthrough
 * coordinator and the window, and gives the bar closures that count their calls. Tests change the
 * model or click a button, call settle() so that the bar catches up, then read the bar, the model
 * or the counters. Screenshots are saved along the way but not compared with anything.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/window/qt/WorkspaceTopBar.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::window {
namespace {

using workspace::WorkspaceModel;

// Keeps the last anchors each source reported.
class RecordingAnchorSink final : public canvas::WalkthroughAnchorSink {
 public:
  std::map<std::string, canvas::Rect> anchors;
  // Each report replaces the whole map, whichever source sent it, so an anchor missing from the
  // latest report is gone. A name repeated within one report keeps its last rectangle.
  void reportAnchors(const void*, std::vector<canvas::AnchorRect> reported) override {
    anchors.clear();
    for (const canvas::AnchorRect& anchor : reported) anchors[anchor.anchor] = anchor.rect;
  }
};

// A window on the workspace colour with the bar across its top, as the workspace lays it out.
class TopBarHarness {
 public:
  // With `walkthrough`, the bar shows a walkthrough over the model.
  explicit TopBarHarness(bool practice, bool walkthrough = false) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    // Set before the model is made, because the dependencies are moved into make() on the next
    // line.
    dependencies.isPracticeSession = practice;
    model = harness.make(std::move(dependencies));
    if (walkthrough) coordinator = walkthrough::WorkspaceWalkthroughCoordinator::make(model, harness.executor);
    WorkspaceTopBarWindow closures;
    // The closures hold this harness by address, so it must stay where it was built for as long as
    // the bar can call them.
    closures.showReadFailure = [this] { ++failureDetails; };
    closures.navigate = [](WorkspaceDestination) {};
    if (practice) closures.onExitWalkthrough = [this] { ++exits; };
    window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(58, 62, 92));
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(24, 24, 24, 16);
    bar = new WorkspaceTopBar(model, harness.executor, coordinator.get(), closures, window.get());
    layout->addWidget(bar);
    // The height is the bar's 42 between the layout's margins: 24 + 42 + 16 = 82. The side margins
    // leave 1000 - 48 = 952 across.
    window->resize(1000, 82);
    // A widget counts as visible only while its ancestors are shown, so the isVisible() checks
    // need the window on screen.
    window->show();
    QCoreApplication::processEvents();
  }

  // Lets the bar hear of the model's changes.
  void settle() {
    // The executor goes first so that Qt events posted by its work are delivered by the passes
    // after it. The second pass picks up what the first left behind.
    harness.executor.runUntilIdle();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // Titles come in the bar's own order, the same order the tests use to index buttons(). The Read
  // and Menu buttons are not in this list.
  std::vector<std::string> buttonTitles() const {
    std::vector<std::string> titles;
    for (const chrome::WorkspaceToolbarButton* button : bar->buttons()) titles.push_back(button->text().toStdString());
    return titles;
  }

  void screenshot(const char* name) {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    const QImage image = window->grab().toImage();
    EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  // Members are destroyed in reverse order: the window goes first and takes the bar, its child,
  // with it, while the coordinator, the model and the fixture still exist. Keep the window
  // declared after them.
  testing::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model;
  std::shared_ptr<walkthrough::WorkspaceWalkthroughCoordinator> coordinator;
  std::unique_ptr<QWidget> window;
  WorkspaceTopBar* bar = nullptr;
  int failureDetails = 0;
  int exits = 0;
};

TEST(WorkspaceTopBar, OwnerTextsAndGeometry) {
  TopBarHarness harness(false);
  WorkspaceTopBar& bar = *harness.bar;
  EXPECT_EQ(bar.height(), 42);
  EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Tessaloom"));
  EXPECT_EQ(bar.titleLabel()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(bar.sampleIndicator()->isVisible());
  chrome::WorkspaceToolbarButton& read = *bar.readButton();
  EXPECT_EQ(read.text(), QStringLiteral("Read iPhone Layout"));
  EXPECT_EQ(read.size(), QSize(176, 42));
  EXPECT_EQ(read.objectName(), QStringLiteral("walkthrough.readButton"));
  EXPECT_EQ(read.accessibleDescription(),
            QString::fromUtf8("Accepting a successful Read starts a new draft and a new starting layout. Use Menu for "
                              "read details and snapshot actions."));
  EXPECT_EQ(read.toolTip(), QString::fromUtf8("Accepting a new Read starts a new draft and a new starting layout. "
                                              "Empty spaces from your original Home Screen can\u2019t be recovered."));
  EXPECT_EQ(harness.buttonTitles(), (std::vector<std::string>{"Undo", "Reset to Start", "Apply to iPhone"}));
  EXPECT_EQ(bar.buttons()[0]->size(), QSize(86, 42));
  EXPECT_EQ(bar.buttons()[2]->size(), QSize(130, 42));
  EXPECT_EQ(bar.buttons()[1]->accessibleDescription(), QStringLiteral("Restore the starting draft."));
  EXPECT_TRUE(bar.menuButton()->isVisible());
  EXPECT_EQ(bar.menuButton()->accessibleName(), QStringLiteral("Menu"));
  EXPECT_EQ(bar.makeReadContextMenu(), nullptr) << "no reader provisioning";
}

TEST(WorkspaceTopBar, ClickingUndoUndoesTheModelsLastEdit) {
  TopBarHarness harness(false);
  testing::loadRead(*harness.model, testing::numberedRead("01"));
  testing::editDraft(*harness.model);
  harness.settle();
  chrome::WorkspaceToolbarButton& undo = *harness.bar->buttons()[0];
  // A disabled button ignores clicks, so this stops the test here instead of letting it fail later
  // on an unchanged draft.
  ASSERT_TRUE(undo.isEnabled());
  ASSERT_TRUE(harness.model->draft().draftDiffersFromRead());
  // (43, 21) is the middle of the 86 by 42 button, in the button's own coordinates.
  QTest::mouseClick(&undo, Qt::LeftButton, {}, QPoint(43, 21));
  // Checked before settle(): the click changes the draft at once, while the button's enabled state
  // is read only after the bar has caught up.
  EXPECT_FALSE(harness.model->draft().draftDiffersFromRead());
  harness.settle();
  EXPECT_FALSE(undo.isEnabled());
}

TEST(WorkspaceTopBar, ReadButtonWhileReading) {
  TopBarHarness harness(false);
  // Only the flag is set and no read runs, so the bar stays in its reading state for the checks
  // and the screenshot.
  harness.model->readSession().provisioningRead.set(true);
  harness.settle();
  chrome::WorkspaceToolbarButton& read = *harness.bar->readButton();
  EXPECT_FALSE(read.isEnabled());
  EXPECT_TRUE(read.showsSpinner());
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&read);
  ASSERT_NE(accessible, nullptr);
  // The progress wording is the accessible value, while the accessible name stays the button's
  // title.
  EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromUtf8("Reading iPhone\u2026"));
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Read iPhone Layout"));
  harness.screenshot("top_bar_reading.png");
}

TEST(WorkspaceTopBar, AFailedReadWithoutReaderOpensTheDetails) {
  TopBarHarness harness(false);
  harness.model->setupFailed.set(true);
  harness.settle();
  QTest::mouseClick(harness.bar->readButton(), Qt::LeftButton, {}, QPoint(88, 21));
  EXPECT_EQ(harness.failureDetails, 1);
}

TEST(WorkspaceTopBar, PracticeShowsTheSampleIndicatorAndFollowsTheCue) {
  // The bar withdraws its anchors when it goes, so the sink outlives it.
  RecordingAnchorSink sink;
  TopBarHarness harness(true, true);
  harness.bar->setAnchorSink(&sink);
  WorkspaceTopBar& bar = *harness.bar;
  EXPECT_TRUE(bar.sampleIndicator()->isVisible());
  EXPECT_EQ(bar.sampleIndicator()->text(), QString::fromUtf8("SAMPLE \u00b7 NO PHONE"));
  EXPECT_FALSE(bar.menuButton()->isVisible());
  EXPECT_EQ(harness.buttonTitles(), (std::vector<std::string>{"Exit Walkthrough"}));

  ASSERT_TRUE(harness.coordinator->installPreset(
      walkthrough::walkthroughSequenceIndex(walkthrough::WorkspaceWalkthroughCue::simulatedApply),
      testing::sampleLessonPreset()));
  bar.refresh();
  harness.settle();
  EXPECT_EQ(harness.buttonTitles(), (std::vector<std::string>{"Simulate Apply", "Exit Walkthrough"}));
  EXPECT_EQ(bar.buttons()[0]->objectName(), QStringLiteral("walkthrough.simulateApply"));
  EXPECT_EQ(bar.buttons()[1]->toolTip(), QStringLiteral("Exit the walkthrough and return to your workspace."));
  EXPECT_EQ(sink.anchors.count("readButton"), 1u);
  EXPECT_EQ(sink.anchors.count("sampleSimulatedApply"), 1u);
  // Reading a missing key with operator[] would insert an empty rectangle, so the anchor's
  // presence is asserted first.
  ASSERT_EQ(sink.anchors.count("sampleExit"), 1u);
  EXPECT_EQ(sink.anchors["sampleExit"].width, 156);

  QTest::mouseClick(bar.buttons()[0], Qt::LeftButton, {}, QPoint(74, 21));
  // The exit closure only adds to a counter, so the coordinator is still there to be asked about
  // the simulated Apply afterwards.
  QTest::mouseClick(bar.buttons()[1], Qt::LeftButton, {}, QPoint(78, 21));
  EXPECT_TRUE(harness.coordinator->isShowingSimulatedApply().get());
  EXPECT_EQ(harness.exits, 1);
  harness.screenshot("top_bar_practice.png");
}

TEST(WorkspaceTopBar, OwnerScreenshotWithGuidance) {
  TopBarHarness harness(false);
  testing::loadRead(*harness.model, testing::numberedRead("01"));
  testing::editDraft(*harness.model);
  workspace::WorkspaceButtonGuidance guidance;
  guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::apply;
  harness.model->buttonGuidance.set(guidance);
  harness.settle();
  // Index 2 is "Apply to iPhone" in the owner's button order, the action the guidance names.
  EXPECT_TRUE(harness.bar->buttons()[2]->material().highlighted);
  harness.screenshot("top_bar_owner.png");
}

}  // namespace
}  // namespace tessaloom::ui::window
