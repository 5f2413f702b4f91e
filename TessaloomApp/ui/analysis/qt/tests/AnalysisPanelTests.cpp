/*
 * Drives the analysis panel through a workspace model and checks what its user gets: button
 * states, texts, accessible names, geometry and the anchors reported to the walkthrough. A test
 * builds a PanelHarness from one of two model factories, changes the model or clicks a control,
 * and lets queued work run out before it reads the widgets again. Reads, syncs and estimates are
 * waited for with a condition instead, because settling alone doesn't wait for work on the pool.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/qt/SwipeComparisonSectionView.h"
#include "TessaloomApp/ui/analysis/qt/tests/PanelHarness.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/workspace/WalkthroughSampleWorld.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using editor::OrganizationMode;

// An owner's model holding the sample phone's Read and its draft.
std::shared_ptr<workspace::WorkspaceModel> sampleOwner(testing::WorkspaceHarness& harness) {
  // The same fixture as in practice(), with its flag false. The capture and the draft are set
  // directly, so a test starts as if a Read had ended and has none to wait for.
  auto model = testing::makeSamplePhoneModel(harness, false);
  model->readSession().capture.set(workspace::walkthroughSampleCustomization());
  model->draft().setEditor(editor::LayoutEditor(workspace::makeWalkthroughSampleLayout()));
  return model;
}

// Adds no capture or draft, unlike sampleOwner, so a test that needs a Read in a practice session
// goes through readIPhone first.
std::shared_ptr<workspace::WorkspaceModel> practice(testing::WorkspaceHarness& harness) {
  return testing::makeSamplePhoneModel(harness, true);
}

// Records what the panel and its sections report to the walkthrough: each view's last report.
class RecordingAnchorSink final : public canvas::WalkthroughAnchorSink {
 public:
  void reportAnchors(const void* source, std::vector<canvas::AnchorRect> anchors) override {
    // A report replaces the source's earlier one, so a view withdraws its anchors by reporting an
    // empty list. The source pointer is only a key and is not dereferenced.
    last[source] = std::move(anchors);
  }
  std::set<std::string> names() const {
    // An anchor that two views report appears once in this set, so a check on names alone doesn't
    // notice duplicates.
    std::set<std::string> result;
    for (const auto& [source, anchors] : last) {
      for (const canvas::AnchorRect& anchor : anchors) result.insert(anchor.anchor);
    }
    return result;
  }
  std::optional<canvas::AnchorRect> find(const std::string& name) const {
    for (const auto& [source, anchors] : last) {
      for (const canvas::AnchorRect& anchor : anchors) {
        // Returns a copy, which stays valid when the view reports again. If two views report the
        // name, the one whose source pointer sorts first wins.
        if (anchor.anchor == name) return anchor;
      }
    }
    return std::nullopt;
  }
  std::map<const void*, std::vector<canvas::AnchorRect>> last;
};

std::vector<std::string> appNames(const MostOpenedAppsView& view) {
  std::vector<std::string> names;
  for (const MostOpenedAppRow* row : view.rows()) names.push_back(row->entry().displayName);
  return names;
}

TEST(AnalysisPanel, PracticeReadThenSyncListsTheMostOpenedSampleApps) {
  PanelHarness h(practice);
  MostOpenedAppsView& apps = h.panel->mostOpenedApps();
  EXPECT_EQ(apps.message().text().toStdString(), "\u2014");
  EXPECT_EQ(apps.message().accessibleName().toStdString(), "No app activity value");
  EXPECT_FALSE(h.panel->phoneData().syncButton().isEnabled()) << "nothing is read yet";

  // The lesson's device control decides which practice step is open. The checks below show it:
  // Sync stays disabled after the Read until the control moves on to sync.
  h.model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::read);
  h.model->readSession().readIPhone();
  // Waits for the end of the reading state as well as for the capture, so that the disabled Sync
  // button below can't be put down to a Read still running.
  ASSERT_TRUE(h.waitFor(
      [&] { return h.model->readSession().capture.get().has_value() && !h.model->readSession().isReading(); }));
  EXPECT_FALSE(h.panel->phoneData().syncButton().isEnabled()) << "the lesson has not reached Sync";

  h.model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::sync);
  h.settle();
  GuidedActionButton& sync = h.panel->phoneData().syncButton();
  ASSERT_TRUE(sync.isEnabled());
  EXPECT_EQ(sync.accessibleDescription().toStdString(), "Load deterministic sample activity. No phone is read.");
  h.click(sync);
  ASSERT_TRUE(h.waitFor([&] { return h.model->analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::loaded; }));
  // waitFor returns as soon as its condition holds, so this gives refreshes queued by the last
  // change a chance to run before the rows are read.
  h.settle();
  // The vectors are compared in order, so a change in the ranking fails here even if the same five
  // apps are listed.
  EXPECT_EQ(appNames(apps), (std::vector<std::string>{"Notes", "Messages", "Calendar", "Phone", "Mail"}));
  EXPECT_FALSE(apps.message().isVisible());
  // Asserted rather than expected, because front() on an empty vector is undefined.
  ASSERT_FALSE(apps.rows().empty());
  EXPECT_TRUE(apps.rows().front()->accessibleName().endsWith(QStringLiteral(" recorded focus-entry events")));
  h.screenshot("panel-practice-synced.png");
}

// The panel as the workspace window gives it at its default size (1389 × 820): 307 wide
// and 702 high. After a practice Read and Sync, with the estimates in, the scrolling column
// holds everything: no scrolling, and every most opened app in view.
TEST(AnalysisPanel, AtTheDefaultWindowSizeNothingIsCutAfterSync) {
  PanelHarness h(practice, {307, 702});
  auto* comparison = new SwipeComparisonSectionView(h.model, h.harness.executor, h.harness.pool);
  h.panel->setComparisonSection(comparison);
  h.model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::read);
  h.model->readSession().readIPhone();
  ASSERT_TRUE(h.waitFor(
      [&] { return h.model->readSession().capture.get().has_value() && !h.model->readSession().isReading(); }));
  h.model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::sync);
  h.settle();
  h.click(h.panel->phoneData().syncButton());
  // The loaded phase only ends the sync. The section's estimate task must also have stopped and
  // its progress display gone, or the heights below would be measured while the layout can still
  // change.
  ASSERT_TRUE(h.waitFor([&] {
    return h.model->analysis().phoneSyncPhase.get() == workspace::PhoneSyncPhase::loaded &&
           !comparison->task().isRunning() && !comparison->content().showsProgress;
  }));
  h.settle();
  h.screenshot("panel-default-synced.png");

  const QScrollArea& scroll = h.panel->scrollArea();
  // A scroll bar whose maximum is 0 has no range, which means the content is no taller than the
  // viewport.
  EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0);
  // The viewport and the rows are both mapped into the panel's coordinates, since contains() only
  // makes sense for rectangles in the same space.
  const QRect viewport(scroll.viewport()->mapTo(h.panel, QPoint(0, 0)), scroll.viewport()->size());
  const std::vector<MostOpenedAppRow*>& rows = h.panel->mostOpenedApps().rows();
  // Without this check an empty list would pass, as the loop below would test nothing.
  ASSERT_EQ(rows.size(), 5u);
  for (const MostOpenedAppRow* row : rows) {
    SCOPED_TRACE(row->entry().displayName);
    const QRect shown(row->mapTo(h.panel, QPoint(0, 0)), row->size());
    EXPECT_TRUE(viewport.contains(shown))
        << "row at " << shown.y() << ", " << shown.height() << " high; the column ends at " << viewport.bottom();
    EXPECT_GE(row->height(), 20);
  }
}

TEST(AnalysisPanel, WithAFolderOpenOptimizeExplainsItsRequirementsUntilTheFolderCloses) {
  PanelHarness h(sampleOwner);
  // The same model without an open folder is blocked for want of phone activity, as the next test
  // shows. An open folder takes precedence over that, both in the message and in how the button
  // behaves.
  h.model->draft().openFolderOnPage("sample-tools", "sample-home-one");
  h.settle();
  ASSERT_TRUE(h.model->analysis().optimizeUnavailableMessage());
  GuidedActionButton& optimize = h.panel->optimizeButton();
  // The button stays enabled at full opacity so that it can be clicked; the click then explains
  // the requirement instead of optimizing.
  EXPECT_TRUE(optimize.isEnabled());
  EXPECT_EQ(optimize.shownOpacity(), 1);
  EXPECT_EQ(optimize.accessibleDescription().toStdString(), "To optimize, close any open folders.");
  EXPECT_FALSE(h.panel->statusLine().isVisible()) << "the button explains it instead";

  // Taken before the click, to show that a refused optimization leaves the session's revision as
  // it was.
  const uint64_t revision = h.model->sessionRevision();
  h.click(optimize);
  EXPECT_FALSE(h.model->analysis().analyzing.get());
  EXPECT_EQ(h.model->sessionRevision(), revision);
  EXPECT_TRUE(h.panel->showingOptimizationInputWarning());
  canvas::HelpPanel* bubble = h.panel->requirementsButton().helpPanel();
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(bubble->isVisible());
  EXPECT_EQ(bubble->bubble().title.toStdString(), "Optimization requirements");
  EXPECT_EQ(bubble->bubble().help.toStdString(), "To optimize, close any open folders.");
  h.screenshot("panel-requirements.png");

  // Closing the folder is enough to take the bubble down. No further click is made, so the panel
  // must follow the model by itself.
  h.model->draft().closeOpenFolder();
  h.settle();
  EXPECT_FALSE(h.panel->showingOptimizationInputWarning());
  EXPECT_EQ(h.panel->requirementsButton().helpPanel(), nullptr);
}

TEST(AnalysisPanel, BlockersDimTheButtonAndTheStatusLineRewordsTheFirst) {
  PanelHarness h(sampleOwner);
  GuidedActionButton& optimize = h.panel->optimizeButton();
  EXPECT_FALSE(optimize.isEnabled());
  EXPECT_EQ(optimize.shownOpacity(), 0.55);
  EXPECT_EQ(optimize.text().toStdString(), "Optimize Layout");
  // One blocker has two wordings: the accessible description says what is missing and what to
  // click, and the visible status line below gives a shorter instruction.
  EXPECT_EQ(optimize.accessibleDescription().toStdString(),
            "Phone activity unavailable. Click Sync Phone Data and choose your phone source.");
  EXPECT_TRUE(h.panel->statusLine().isVisible());
  EXPECT_EQ(h.panel->statusText().text().toStdString(), "Sync Phone Data before optimizing.");
  EXPECT_EQ(h.panel->statusSymbol().symbol(), "info.circle");
  h.screenshot("panel-blocked.png");
}

TEST(AnalysisPanel, WhileAnalysingTheButtonShowsProgressAndTheStatusLineKeepsItsPlace) {
  PanelHarness h(sampleOwner);
  GuidedActionButton& optimize = h.panel->optimizeButton();
  // Kept from before the change, so the comparison at the end shows whether hiding the status line
  // moved or resized the button.
  const QRect buttonBefore = optimize.geometry();
  // Sets the flag without starting an analysis, so the busy look lasts until the test clears it
  // and doesn't depend on timing.
  h.model->analysis().analyzing.set(true);
  h.settle();
  EXPECT_EQ(optimize.text().toStdString(), "Optimizing\u2026");
  EXPECT_EQ(optimize.accessibleName().toStdString(), "Optimizing layout");
  EXPECT_TRUE(optimize.look().showsSpinner);
  EXPECT_FALSE(optimize.isEnabled());
  // Disabled but not dimmed: the 0.55 opacity goes with blockers, while a running analysis keeps
  // the button at full strength with its spinner.
  EXPECT_EQ(optimize.shownOpacity(), 1);
  EXPECT_FALSE(h.panel->statusLine().isVisible());
  // The status line is hidden but not emptied: its label still holds a text.
  EXPECT_EQ(h.panel->statusText().text().toStdString(),
            "Draft or preferences changed. Optimize again, or Undo to recover the preview.");
  EXPECT_EQ(optimize.geometry(), buttonBefore) << "the hidden line keeps its height";
  h.model->analysis().analyzing.set(false);
  h.settle();
}

TEST(AnalysisPanel, TheActionsMenuOffersClearPhoneDataOnlyWithPhoneData) {
  PanelHarness h(sampleOwner);
  // Makes a new menu on each call, so the entries reflect the model at that moment without
  // settling. Titles and enabled states are copied out because the actions go with the menu when
  // the lambda returns.
  const auto menuEntries = [&] {
    std::vector<std::pair<std::string, bool>> entries;
    const std::unique_ptr<QMenu> menu = h.panel->makeActionsMenu();
    for (QAction* action : menu->actions()) {
      entries.emplace_back(action->text().toStdString(), action->isEnabled());
    }
    return entries;
  };
  EXPECT_TRUE(menuEntries().empty());
  EXPECT_EQ(h.panel->menuButton().accessibleName().toStdString(), "More optimization options");
  EXPECT_EQ(h.panel->menuButton().accessibleDescription().toStdString(), "Opens phone data actions.");

  // A default snapshot with nothing filled in is enough, because the entry depends on a snapshot
  // being there and not on what it holds.
  h.model->analysis().phoneActivitySnapshot.set(activity::PhoneActivitySnapshot{});
  using Entries = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(menuEntries(), (Entries{{"Clear phone data", true}}));
  // While a layout is being applied the entry stays in the menu but is disabled, so phone data
  // can't be cleared from here in the meantime.
  h.model->apply().isApplying.set(true);
  EXPECT_EQ(menuEntries(), (Entries{{"Clear phone data", false}}));
  h.model->apply().isApplying.set(false);
  // Held in a variable because the menu must outlive the trigger on the next line; its action is
  // destroyed with it.
  const std::unique_ptr<QMenu> menu = h.panel->makeActionsMenu();
  menu->actions().front()->trigger();
  EXPECT_FALSE(h.model->analysis().phoneActivitySnapshot.get());
}

TEST(AnalysisPanel, TheFreeHeightIsSharedEquallyOrTheColumnScrolls) {
  struct Case {
    const char* name;
    int height;
    bool scrolls;
  };
  // At 1300 high there is height left over, which goes to the three gaps. At 520 the content
  // doesn't fit, so the gaps shrink to nothing and the column scrolls.
  const std::vector<Case> cases = {{"a tall window", 1300, false}, {"a short window", 520, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness h(sampleOwner, {340, c.height});
    // The swipe comparison section in its place, about as high as it is.
    auto* comparison = new QWidget;
    // A plain widget of fixed height keeps the free height independent of any estimates being
    // worked out.
    comparison->setFixedHeight(200);
    h.panel->setComparisonSection(comparison);
    h.settle();
    const std::array<QWidget*, 3> gaps = h.panel->gaps();
    // Equal up to the pixel the layout rounds to.
    EXPECT_NEAR(gaps[0]->height(), gaps[1]->height(), 1);
    EXPECT_NEAR(gaps[1]->height(), gaps[2]->height(), 1);
    // Both checks work in both directions: a column that scrolls must have no gap left, and one
    // with gaps must not scroll.
    EXPECT_EQ(gaps[0]->height() > 0, !c.scrolls);
    EXPECT_EQ(h.panel->scrollArea().verticalScrollBar()->maximum() > 0, c.scrolls);
    // The Optimize button stays at the bottom, 20 points above the panel's edge.
    const QRect button(h.panel->optimizeButton().mapTo(h.panel, QPoint(0, 0)), h.panel->optimizeButton().size());
    EXPECT_EQ(button.height(), 42);
    // Adds y and height because QRect::bottom() is one less than their sum. In the 520 high panel
    // the button's top is at 458, it ends at 500, and 20 remain.
    EXPECT_EQ(h.panel->height() - (button.y() + button.height()), 20);
    h.screenshot(c.scrolls ? "panel-short.png" : "panel-tall.png");
  }
}

TEST(AnalysisPanel, ThePickerWritesTheModeAndTheGuidanceOnEveryChoice) {
  PanelHarness h(sampleOwner);
  OrganizationModePicker& picker = h.panel->organization().picker();
  EXPECT_EQ(picker.objectName().toStdString(), "walkthrough.organizationMode");
  EXPECT_EQ(picker.accessibleName().toStdString(), "Organization mode");
  struct Case {
    OrganizationMode click;
    bool minimizesSwipes;
    std::string description;
  };
  // The second case clicks the segment that the first one has already checked, so it shows that
  // the guidance is written even when the mode doesn't change. These two differ only in the page
  // order setting, which accounts for their different descriptions.
  const std::vector<Case> cases = {
      {OrganizationMode::preserveMyOrganization, true,
       "Keep the apps on each screen together, while reordering screens to reduce estimated swipes."},
      {OrganizationMode::preserveMyOrganization, false,
       "Keep your existing page groups, ordered from most used to least used."},
      {OrganizationMode::totalEfficiency, false,
       "Rearrange apps to reduce swipes, with pages ordered from most used to least used."},
  };
  for (const Case& c : cases) {
    h.model->analysis().setPageOrderMinimizesSwipes(c.minimizesSwipes);
    workspace::WorkspaceButtonGuidance guidance;
    // Each round starts from a new guidance with a pending prompt token, so its absence after the
    // click is the work of this click and not of an earlier one.
    guidance.initialReadPromptToken = crypto::Uuid::random();
    h.model->buttonGuidance.set(guidance);
    h.click(picker.segment(c.click));
    EXPECT_EQ(h.model->analysis().organizationMode().get(), c.click);
    EXPECT_EQ(picker.mode(), c.click);
    EXPECT_TRUE(picker.segment(c.click).isChecked());
    EXPECT_FALSE(h.model->buttonGuidance.get().initialReadPromptToken);
    EXPECT_TRUE(h.model->buttonGuidance.get().highlightsOptimize);
    EXPECT_EQ(h.panel->organization().description().text().toStdString(), c.description);
    EXPECT_EQ(h.panel->organization().description().accessibleName().toStdString(), c.description);
    EXPECT_EQ(picker.accessibleDescription().toStdString(), c.description);
  }
}

TEST(AnalysisPanel, SegmentTitlesShrinkRatherThanBeCutAndTheDescriptionKeepsToThreeLines) {
  const std::string description =
      "Rearrange apps and consolidate screens to reduce estimated swipes, based on how you use your apps.";
  // The description fits whole at 340 and must be cut at 250. The accessible name keeps the full
  // sentence at both widths, so the cut loses nothing for a screen reader.
  for (const int width : {340, 250}) {
    SCOPED_TRACE(width);
    PanelHarness h(sampleOwner, {width, 580});
    const QLabel& shown = h.panel->organization().description();
    EXPECT_EQ(shown.accessibleName().toStdString(), description);
    if (width == 340) {
      EXPECT_EQ(shown.text().toStdString(), description);
    } else {
      EXPECT_TRUE(shown.text().endsWith(QStringLiteral("\u2026"))) << shown.text().toStdString();
      // The ellipsis alone doesn't prove a fit: the cut text, wrapped at the label's width, must
      // also need no more height than the label has.
      EXPECT_LE(shown.heightForWidth(shown.width()), shown.height());
    }
    const OrganizationModePicker& picker = h.panel->organization().picker();
    for (const OrganizationMode mode : {OrganizationMode::totalEfficiency, OrganizationMode::preserveMyOrganization}) {
      const QAbstractButton& segment = picker.segment(mode);
      // Measures the title in the size the picker settled on for this segment. The advance must
      // fit the segment's width, which shows that the size was reduced far enough.
      QFont font = chrome::WorkspaceFont::regular13();
      font.setPixelSize(picker.titlePixelSize(mode));
      EXPECT_LE(QFontMetricsF(font).horizontalAdvance(segment.text()), segment.width()) << segment.text().toStdString();
    }
    h.screenshot(width == 250 ? "panel-narrow.png" : "panel-owner.png");
  }
}

TEST(AnalysisPanel, TheOrganizationHelpIsPresentedAfterTheGuidanceUpdate) {
  PanelHarness h(sampleOwner);
  std::vector<std::string> log;
  std::function<void()> close;
  // The presenter is a pair of functions, show and hide. Show reads the guidance at the moment it
  // is called, which turns the order of the two steps into a log entry: had it run before the
  // update, the entry would say so.
  h.panel->setOrganizationHelpPresenter({[&](std::function<void()> closeHelp) {
                                           log.push_back(h.model->buttonGuidance.get().highlightsOptimize
                                                             ? "show after guidance"
                                                             : "show before guidance");
                                           close = std::move(closeHelp);
                                         },
                                         [&] { log.emplace_back("hide"); }});
  QWidget* helpButton = new QWidget;
  h.panel->setOrganizationHelpButton(helpButton);
  // The panel moves the button into the help slot and gives it its size; the test sets neither a
  // parent nor a size.
  EXPECT_EQ(helpButton->parentWidget(), &h.panel->organization().helpSlot());
  EXPECT_EQ(helpButton->size(), QSize(20, 20));

  h.panel->openOrganizationHelp();
  EXPECT_TRUE(h.panel->showingOrganizationHelp());
  // Calling an empty std::function throws, so the test stops here if the presenter was not called
  // or got nothing to close with.
  ASSERT_TRUE(close);
  close();
  EXPECT_FALSE(h.panel->showingOrganizationHelp());
  // The exact list also shows that show and hide each ran once, with hide following from the close
  // function.
  EXPECT_EQ(log, (std::vector<std::string>{"show after guidance", "hide"}));
}

TEST(AnalysisPanel, WalkthroughAnchorsOnlyInPracticeSessions) {
  const std::set<std::string> all = {"sampleSyncButton",       "sampleSwipeBars",           "sampleOrganization",
                                     "sampleOrganizationMode", "sampleModeTotalEfficiency", "sampleModePreserve",
                                     "sampleOptimizeButton",   "samplePanelNotice"};
  std::set<std::string> withoutNotice = all;
  withoutNotice.erase("samplePanelNotice");
  struct Case {
    const char* name;
    std::function<std::shared_ptr<workspace::WorkspaceModel>(testing::WorkspaceHarness&)> make;
    bool notice;
    std::set<std::string> anchors;
  };
  // The owner's case shows a status text too, so its empty set comes from the kind of session and
  // not from a blank line.
  const std::vector<Case> cases = {
      {"practice, the status line blank", practice, false, withoutNotice},
      {"practice, the status line showing a text", practice, true, all},
      {"owner", sampleOwner, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness h(c.make);
    if (c.notice) h.model->analysis().analysisMessage.set("Wait for the current preview to finish.");
    RecordingAnchorSink sink;
    auto* comparison = new SwipeComparisonSectionView(h.model, h.harness.executor, h.harness.pool);
    h.panel->setComparisonSection(comparison);
    h.panel->setAnchorSink(&sink);
    h.settle();
    EXPECT_EQ(sink.names(), c.anchors);
    // The swipe bars are the whole section, wherever the column has scrolled it to.
    if (const std::optional<canvas::AnchorRect> bars = sink.find("sampleSwipeBars")) {
      // Anchors are compared in the window's coordinates, so the section is mapped to the window
      // and not to the panel or the scrolling column.
      const QRect section(comparison->mapTo(h.window.get(), QPoint(0, 0)), comparison->size());
      EXPECT_EQ(bars->rect.y, section.y());
      EXPECT_EQ(bars->rect.height, section.height());
      QScrollBar& scroll = *h.panel->scrollArea().verticalScrollBar();
      // Where the column can scroll, this moves the section without resizing it, and the view must
      // report its new position. Nothing else here prompts a new report.
      scroll.setValue(scroll.maximum());
      h.settle();
      EXPECT_EQ(sink.find("sampleSwipeBars")->rect.y, comparison->mapTo(h.window.get(), QPoint(0, 0)).y());
    }
    // The sink is declared after the harness and so is destroyed before it. Detaching it here
    // keeps the panel from holding a dangling pointer while its window is torn down. It must also
    // make the views withdraw what they reported, which leaves the set empty.
    h.panel->setAnchorSink(nullptr);
    EXPECT_EQ(sink.names(), std::set<std::string>());
  }
}

}  // namespace
}  // namespace tessaloom::ui::analysis
