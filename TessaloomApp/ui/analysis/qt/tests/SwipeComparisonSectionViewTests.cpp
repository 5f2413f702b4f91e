// The estimated page swipes section on a practice model of the sample phone, offscreen: the
// loading placeholder, the bars before and after Optimize, the narrow header, a busy phone,
// and the walkthrough anchor. Each state is written out as a screenshot.
#include "TessaloomApp/ui/analysis/qt/SwipeComparisonSectionView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

// Holds only the latest report, so a map that was filled and is now empty proves that an empty
// report came in.
class SectionAnchorSink final : public canvas::WalkthroughAnchorSink {
 public:
  std::map<std::string, canvas::Rect> anchors;
  void reportAnchors(const void*, std::vector<canvas::AnchorRect> reported) override {
    // Without the clear, anchors of an earlier report would linger and hide that the section has
    // withdrawn them.
    anchors.clear();
    for (const canvas::AnchorRect& anchor : reported) anchors[anchor.anchor] = anchor.rect;
  }
};

// The section in a window of the panel's colours, 20 points in from its edges as the panel
// pads its column.
class SectionHarness {
 public:
  // The preset is installed and the executor run until idle before the section exists, so no work
  // from the setup is left over. Once the section is built only Qt events run, not the executor,
  // which lets a test look at the loading state before it calls settle().
  explicit SectionHarness(bool withActivity = true, int width = 300) {
    model = testing::makeSamplePhoneModel(harness);
    workspace::WorkspacePracticePreset preset = testing::sampleLessonPreset();
    preset.hasActivity = withActivity;
    model->practice().installPracticePreset(preset, true);
    harness.executor.runUntilIdle();

    window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(43, 49, 74));
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window.get());
    // A window 300 wide leaves 300 - 2 * 20 = 260 to the section. The walkthrough test relies on
    // the same margins when it expects the anchor at (20, 20).
    layout->setContentsMargins(20, 20, 20, 20);
    // The window owns the section as its Qt parent; the member is a plain pointer, valid as long
    // as the window lives.
    section = new SwipeComparisonSectionView(model, harness.executor, harness.pool, window.get());
    layout->addWidget(section);
    // The stretch takes the height left over, so the section keeps the height it asks for and can
    // be compared with heightForWidth().
    layout->addStretch(1);
    window->resize(width, 300);
    window->show();
    QCoreApplication::processEvents();
  }

  // Runs the executor and the event loop until the section has nothing computing.
  void settle() {
    // Checking the condition also runs Qt events, so the event loop and the executor advance
    // together. A failed ASSERT leaves only this function; the calling test still goes on to its
    // own checks.
    ASSERT_TRUE(harness.runUntil([this] {
      QCoreApplication::processEvents();
      return !section->task().isRunning();
    }));
    QCoreApplication::processEvents();
  }

  // Lets the section hear of the model's changes without running the executor.
  void deliverChanges() {
    // The second pass picks up events that the first one caused. The executor stands still
    // meanwhile, so a computation started here can still be seen running.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  void screenshot(const char* name) {
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    const QImage image = window->grab().toImage();
    // The directory macro must be a string literal, because it is joined to the slash at compile
    // time. The picture is only written, not compared with a reference; a directory that could not
    // be made shows up here as a failed save.
    EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
  }

  // Members are destroyed from last to first: the window and its section go before the model, and
  // the model before the harness whose executor and pool the section was given.
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  std::unique_ptr<QWidget> window;
  SwipeComparisonSectionView* section = nullptr;
};

std::string text(const QLabel& label) { return label.text().toStdString(); }
std::string accessibleName(const QWidget& widget) { return widget.accessibleName().toStdString(); }

TEST(SwipeComparisonSectionViewTest, ShowsThePlaceholderUntilTheFirstResultThenBothBars) {
  SectionHarness h;
  // Nothing computed yet: the loading placeholder.
  EXPECT_FALSE(h.section->progress().isHidden());
  EXPECT_EQ(accessibleName(h.section->progress()), "Updating layout swipe estimates");
  EXPECT_EQ(h.section->readColumn().column().value, "\u2014");
  EXPECT_EQ(h.section->currentColumn().column().barHeight, 0);
  EXPECT_EQ(text(h.section->changeLine()), "\u2014");
  EXPECT_EQ(accessibleName(h.section->changeLine()), "Updating estimated page swipe change");
  h.screenshot("swipe-comparison-loading.png");

  h.settle();
  EXPECT_TRUE(h.section->progress().isHidden());
  // A copy, so the column from before Optimize can still be compared after the section has
  // changed.
  const SwipeComparisonColumn read = h.section->readColumn().column();
  EXPECT_NE(read.value, "\u2014");
  EXPECT_EQ(read.barHeight, 82);
  // Nothing has edited the draft yet, so both columns show the same estimate and the change line
  // reports no change.
  EXPECT_EQ(h.section->currentColumn().column().value, read.value);
  EXPECT_EQ(text(h.section->changeLine()), "No change in estimated swipes");
  EXPECT_EQ(accessibleName(h.section->readColumn()), read.value + ", Initial read");
  h.screenshot("swipe-comparison-unchanged.png");

  h.model->analysis().optimize();
  // This condition reads the model only and runs no Qt events itself, unlike the one in settle();
  // the section is told of the finished analysis by deliverChanges() below.
  ASSERT_TRUE(h.harness.runUntil([&h] { return !h.model->analysis().analyzing.get(); }));
  h.deliverChanges();
  // A new result is on its way; the old numbers stay until it comes.
  EXPECT_TRUE(h.section->task().isRunning());
  EXPECT_EQ(h.section->readColumn().column(), read);
  EXPECT_EQ(h.section->currentColumn().column().value, read.value);
  h.settle();
  // Optimize changes the draft alone, so the whole read column, value and bar, must equal the
  // copy.
  EXPECT_EQ(h.section->readColumn().column(), read);
  const SwipeComparisonColumn current = h.section->currentColumn().column();
  // The read bar stays at 82 as the yardstick; fewer swipes in the draft give a shorter bar, yet
  // one that can still be seen.
  EXPECT_GT(current.barHeight, 0);
  EXPECT_LT(current.barHeight, 82);
  EXPECT_EQ(h.section->content().change.tone, workspace::SwipeChangeTone::fewer);
  EXPECT_EQ(h.section->changeLine().palette().color(QPalette::WindowText), QColor(142, 208, 174));
  h.screenshot("swipe-comparison-optimized.png");
}

TEST(SwipeComparisonSectionViewTest, AssistiveTechnologyReadsOneContainerWithAHeadingColumnsAndTheChange) {
  SectionHarness h;
  // The expected names differ from the visible text on purpose: the change line shows just a dash
  // while loading, but its name says that an update is under way.
  const struct {
    const char* what;
    const QWidget* widget;
    QAccessible::Role role;
    std::string name;
  } loading[] = {
      {"the section", h.section, QAccessible::Grouping, "Estimated page swipes"},
      {"the title", &h.section->title(), QAccessible::Heading, "Estimated page swipes"},
      {"the indicator", &h.section->progress(), QAccessible::ProgressBar, "Updating layout swipe estimates"},
      {"the read column", &h.section->readColumn(), QAccessible::StaticText, "\u2014, Initial read"},
      {"the draft column", &h.section->currentColumn(), QAccessible::StaticText, "\u2014, Current layout"},
      {"the change line", &h.section->changeLine(), QAccessible::StaticText, "Updating estimated page swipe change"},
  };
  for (const auto& c : loading) {
    // The query takes a non-const object, hence the cast; the widget itself is not changed.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(c.widget));
    ASSERT_NE(element, nullptr) << c.what;
    EXPECT_EQ(element->role(), c.role) << c.what;
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), c.name) << c.what;
  }
  h.settle();
  // The spoken name is longer than the label, which ends at "estimated swipes": it also says what
  // the draft is compared with.
  QAccessibleInterface* change = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(&h.section->changeLine()));
  EXPECT_EQ(change->text(QAccessible::Name).toStdString(), "No change in estimated swipes from initial read");
}

TEST(SwipeComparisonSectionViewTest, ABusyPhoneShowsThePlaceholderAtOnce) {
  SectionHarness h;
  h.settle();
  ASSERT_TRUE(h.section->progress().isHidden());

  // Unlike a new analysis, which leaves the old numbers standing until the next result, applying
  // to the phone clears them at once. The executor is not run in between, so the dash cannot come
  // from a finished computation.
  h.model->apply().isApplying.set(true);
  h.deliverChanges();
  EXPECT_FALSE(h.section->progress().isHidden());
  EXPECT_EQ(h.section->readColumn().column().value, "\u2014");
  EXPECT_EQ(h.section->readColumn().column().barHeight, 0);
  EXPECT_EQ(text(h.section->changeLine()), "\u2014");
  // Lets a computation that may still be running end before the harness is torn down.
  h.settle();
}

TEST(SwipeComparisonSectionViewTest, WithoutActivityBothColumnsShowTheDash) {
  SectionHarness h(false);
  // The dash here is a final state: the indicator is hidden, and the change line is named
  // "unavailable" instead of "Updating".
  h.settle();
  EXPECT_TRUE(h.section->progress().isHidden());
  EXPECT_EQ(h.section->readColumn().column().value, "\u2014");
  EXPECT_EQ(h.section->currentColumn().column().value, "\u2014");
  EXPECT_EQ(accessibleName(h.section->changeLine()), "Percentage change in estimated page swipes unavailable");
  h.screenshot("swipe-comparison-no-activity.png");
}

TEST(SwipeComparisonSectionViewTest, ANarrowPanelStacksTheTitleAndCaption) {
  const struct {
    int width;
    SwipeComparisonHeaderLayout layout;
    const char* screenshot;
  } cases[] = {
      {360, SwipeComparisonHeaderLayout::row, "swipe-comparison-header-row.png"},
      {260, SwipeComparisonHeaderLayout::stacked, "swipe-comparison-header-stacked.png"},
  };
  for (const auto& c : cases) {
    // Each width gets a harness of its own. After the margins, 360 leaves 320 for the header,
    // enough for one row, and 260 leaves 220, which stacks it.
    SectionHarness h(true, c.width);
    h.settle();
    EXPECT_EQ(h.section->headerLayout(), c.layout) << c.width;
    const QRect title = h.section->title().geometry();
    const QRect caption = h.section->caption().geometry();
    const QRect help = h.section->helpButton().geometry();
    EXPECT_EQ(help.size(), QSize(20, 20));
    // QRect::right() is left + width - 1, so this puts the button flush with the section's right
    // edge.
    EXPECT_EQ(help.right(), h.section->width() - 1) << c.width;
    if (c.layout == SwipeComparisonHeaderLayout::row) {
      EXPECT_GT(caption.left(), title.right()) << c.width;
      // The + 1 turns the inclusive right edge into the first free column, and 6 is the gap. In a
      // section 320 wide the button starts at 300, so the caption's right() is 293.
      EXPECT_EQ(caption.right() + 1 + 6, help.left()) << c.width;
    } else {
      EXPECT_EQ(caption.left(), 0) << c.width;
      // Again + 1 steps past the inclusive bottom edge; the caption starts 2 below the title.
      EXPECT_EQ(caption.top(), title.bottom() + 1 + 2) << c.width;
    }
    EXPECT_EQ(h.section->height(), h.section->heightForWidth(h.section->width())) << c.width;
    h.screenshot(c.screenshot);
  }
}

TEST(SwipeComparisonSectionViewTest, OnlyAPracticeSessionReportsTheSectionToTheWalkthrough) {
  SectionHarness h;
  h.settle();
  SectionAnchorSink sink;
  h.section->setAnchorSink(&sink);
  // The report arrives during setAnchorSink() itself, with no events run in between. The ASSERT
  // stops the test before at() could throw on a missing key.
  ASSERT_EQ(sink.anchors.count("sampleSwipeBars"), 1u);
  const canvas::Rect rect = sink.anchors.at("sampleSwipeBars");
  // The rectangle is in window coordinates: the section starts where the layout margins of 20 end.
  EXPECT_EQ(rect.x, 20);
  EXPECT_EQ(rect.y, 20);
  EXPECT_EQ(rect.width, h.section->width());
  EXPECT_EQ(rect.height, h.section->height());
  // Detaching must send the old sink one last, empty report. It also has to happen before the end
  // of the test, as the sink is destroyed before the harness and its section.
  h.section->setAnchorSink(nullptr);
  EXPECT_TRUE(sink.anchors.empty());

  testing::WorkspaceHarness ownerHarness;
  // No practice preset is installed on this model, so the section has no anchor to report.
  const auto owner = testing::makeSamplePhoneModel(ownerHarness, false);
  SectionAnchorSink ownerSink;
  // Declared after its model, harness and sink, so that it is destroyed before them.
  SwipeComparisonSectionView section(owner, ownerHarness.executor, ownerHarness.pool);
  section.setAnchorSink(&ownerSink);
  EXPECT_TRUE(ownerSink.anchors.empty());
  EXPECT_EQ(section.content().anchor, std::nullopt);
}

}  // namespace
}  // namespace tessaloom::ui::analysis
