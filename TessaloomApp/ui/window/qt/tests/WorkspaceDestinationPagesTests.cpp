/*
 * Drives the destination host inside a real, shown window and checks which page stands over the
 * workspace, when the workspace gives way, and when a page that was left is gone. Each test builds
 * its own fixture, writes a destination into the navigation state, lets the event loop run, and
 * then reads the host, its page and the recorded cover changes. Checks made straight after
 * navigating see the transition's start, while those about its end must settle first. The last
 * test writes a picture to disk.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::window {
namespace {

// A window whose workspace is a plain label, with the host over it. Like the workspace
// window, it hides the workspace while a page covers it.
class DestinationWindow {
 public:
  // The label is made before the host, so the host is stacked above it at the same geometry.
  // Connecting before the first navigation means coveredChanges holds every change from the start.
  DestinationWindow() {
    window->resize(900, 560);
    workspaceView = new QLabel(QStringLiteral("workspace"), window.get());
    workspaceView->setGeometry(0, 0, 900, 560);
    host = new WorkspaceDestinationHost(destinations, window.get());
    host->setGeometry(0, 0, 900, 560);
    QObject::connect(host, &WorkspaceDestinationHost::workspaceCoveredChanged, workspaceView, [this](bool covered) {
      coveredChanges.push_back(covered);
      workspaceView->setVisible(!covered);
    });
    window->show();
    QCoreApplication::processEvents();
  }

  // The second pass runs work that the first one queued. Transitions may still be running on
  // return.
  void navigate(WorkspaceDestination destination) {
    navigation.destination.set(destination);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // Waits for the page transitions to end.
  bool settle() {
    // A page being left stays a child of the host while it fades, so going from one page to
    // another gives two children until the old one is gone. The wait gives up after 2000 ms and
    // returns false, hence the asserts around the calls.
    return QTest::qWaitFor(
        [this] { return host->findChildren<WorkspaceDestinationPage*>().size() == (host->page() ? 1 : 0); }, 2000);
  }

  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  WorkspaceNavigationState navigation;
  WorkspaceDestinations destinations{model, navigation, harness.analytics, {}};
  // Declared after the model, navigation and destinations, so it is destroyed before them and the
  // host never outlives what it was built on.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLabel* workspaceView = nullptr;
  WorkspaceDestinationHost* host = nullptr;
  std::vector<bool> coveredChanges;
};

TEST(WorkspaceDestinationPages, EachDestinationShowsItsPageOverTheWorkspace) {
  struct Case {
    WorkspaceDestination destination;
    const char* title;
  };
  const std::vector<Case> cases{
      {WorkspaceDestination::settings, "Settings"},
      {WorkspaceDestination::support, "Help & Support"},
      {WorkspaceDestination::privacy, "Privacy"},
      {WorkspaceDestination::guide, "How to use Tessaloom"},
      {WorkspaceDestination::aiIntegration, "AI Integration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    DestinationWindow w;
    EXPECT_FALSE(w.host->isVisible());
    EXPECT_EQ(w.host->page(), nullptr);

    w.navigate(c.destination);
    WorkspaceDestinationPage* page = w.host->page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->destination(), c.destination);
    EXPECT_EQ(page->titleLabel().text().toStdString(), c.title);
    EXPECT_EQ(page->titleLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(page->returnButton().text().toStdString(), "Back to workspace");
    EXPECT_EQ(page->agentIntegrationView() != nullptr, c.destination == WorkspaceDestination::aiIntegration);
    EXPECT_TRUE(w.host->isVisible());
    EXPECT_EQ(page->geometry(), QRect(0, 0, 900, 560));
    // Exactly one entry: a repeated signal for the same state would fail here.
    EXPECT_EQ(w.coveredChanges, std::vector<bool>{true});
    EXPECT_FALSE(w.workspaceView->isVisible());
  }
}

TEST(WorkspaceDestinationPages, ReturnGoesBackToTheWorkspace) {
  DestinationWindow w;
  w.navigate(WorkspaceDestination::privacy);
  ASSERT_TRUE(w.settle());
  WorkspaceDestinationPage* page = w.host->page();
  ASSERT_NE(page, nullptr);
  // Follows the page after the host stops returning it, and turns null once the page is deleted.
  const QPointer<WorkspaceDestinationPage> leaving = page;

  QTest::mouseClick(&page->returnButton(), Qt::LeftButton, {}, page->returnButton().rect().center());
  EXPECT_EQ(w.navigation.destination.get(), WorkspaceDestination::workspace);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // The workspace is back at once; the page fades away, out of the pointer's way.
  EXPECT_EQ(w.host->page(), nullptr);
  EXPECT_EQ(w.coveredChanges, (std::vector<bool>{true, false}));
  EXPECT_TRUE(w.workspaceView->isVisible());
  ASSERT_TRUE(leaving);
  EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));

  ASSERT_TRUE(w.settle());
  // Settling only shows that the host has no page children left; the null pointer shows that the
  // page was really deleted.
  EXPECT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 2000));
  EXPECT_FALSE(w.host->isVisible());
}

TEST(WorkspaceDestinationPages, AnotherPageReplacesTheShownOneAndEveryVisitStartsAfresh) {
  DestinationWindow w;
  w.navigate(WorkspaceDestination::settings);
  const QPointer<WorkspaceDestinationPage> first = w.host->page();
  w.navigate(WorkspaceDestination::guide);
  ASSERT_NE(w.host->page(), nullptr);
  EXPECT_EQ(w.host->page()->destination(), WorkspaceDestination::guide);
  // Still covered: the workspace was not shown in between.
  EXPECT_EQ(w.coveredChanges, std::vector<bool>{true});

  // Goes back without settling, so the earlier transitions may still be running.
  w.navigate(WorkspaceDestination::settings);
  ASSERT_TRUE(w.settle());
  // The first settings page is gone, so the one shown now is a new object.
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(w.host->page(), nullptr);
  EXPECT_EQ(w.host->page()->destination(), WorkspaceDestination::settings);
}

TEST(WorkspaceDestinationPages, Screenshot) {
  DestinationWindow w;
  w.navigate(WorkspaceDestination::support);
  ASSERT_TRUE(w.settle());
  // With a single page settle() succeeds at once, even while that page is still appearing, so the
  // transition's length is waited out before grabbing.
  QTest::qWait(WorkspaceDestinationHost::kTransitionMilliseconds + 50);
  // Saving an image does not create missing directories.
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  const QImage image = w.window->grab().toImage();
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/destination-support.png")));
}

}  // namespace
}  // namespace tessaloom::ui::window
