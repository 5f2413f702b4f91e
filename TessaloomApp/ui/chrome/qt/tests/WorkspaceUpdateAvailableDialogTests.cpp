/*
 * Opens the update panels and answers them from inside. A test hands whenPanelShows a callback
 * before it opens a panel, because the callback is what checks the dialog and then presses a
 * button, a key or the panel's close. For the offer, the result of runUpdateAvailablePanel is
 * compared afterwards with the answer that action stands for. The last test needs no panel and
 * passes addresses straight to openUpdateDownloadPage.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceUpdateAvailableDialog.h"
#include "TessaloomApp/ui/chrome/qt/tests/DialogTestSupport.h"

namespace tessaloom::ui::chrome {
namespace {

using testing::screenshot;
using testing::text;
using testing::whenPanelShows;
using Panel = WorkspaceModalPanel;

// Passed in as the panel's message and expected back from the dialog unchanged.
const char* const kOffer =
    "Tessaloom 1.3 (Build 45) is available. You have 1.2 (Build 44). Open the download page to get it; Tessaloom "
    "stays as it is until you install the new version.";

TEST(WorkspaceUpdateAvailableDialog, OnlyOpeningThePageAnswersTrue) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceUpdateAvailableDialog&, Panel&)> act;
    bool open;
  };
  const std::vector<Case> cases = {
      {"Open Download Page", [](WorkspaceUpdateAvailableDialog& dialog, Panel&) { dialog.openButton().click(); }, true},
      {"Return", [](WorkspaceUpdateAvailableDialog& dialog, Panel&) { QTest::keyClick(&dialog, Qt::Key_Return); },
       true},
      {"Not Now", [](WorkspaceUpdateAvailableDialog& dialog, Panel&) { dialog.notNowButton().click(); }, false},
      {"Escape", [](WorkspaceUpdateAvailableDialog& dialog, Panel&) { QTest::keyClick(&dialog, Qt::Key_Escape); },
       false},
      {"closing the panel", [](WorkspaceUpdateAvailableDialog&, Panel& panel) { panel.close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expectations sit in the callback, so they would be skipped silently if no dialog
    // appeared; this flag makes that a failure. It matters most for the cases that expect false.
    bool shown = false;
    // `first` compares addresses to pick out the first case, so the screenshot is written once and
    // not five times.
    whenPanelShows<WorkspaceUpdateAvailableDialog>(
        [&shown, act = c.act, first = &c == &cases.front()](WorkspaceUpdateAvailableDialog& dialog, Panel& panel) {
          shown = true;
          EXPECT_EQ(text(dialog.title()), "Tessaloom Updates");
          EXPECT_EQ(dialog.symbol(), "info.circle");
          EXPECT_EQ(text(dialog.message()), kOffer);
          EXPECT_EQ(text(dialog.notNowButton().text()), "Not Now");
          EXPECT_EQ(text(dialog.openButton().text()), "Open Download Page");
          EXPECT_TRUE(dialog.openButton().style().primary);
          EXPECT_FALSE(dialog.notNowButton().style().primary);
          EXPECT_EQ(panel.size(), QSize(520, 250));
          if (first) screenshot(panel, "panel-update-available.png");
          act(dialog, panel);
        });
    EXPECT_EQ(runUpdateAvailablePanel(QString::fromUtf8(kOffer)), c.open);
    EXPECT_TRUE(shown);
  }
}

TEST(WorkspaceUpdateAvailableDialog, TheOutcomeOfAnOwnersCheckIsAMessage) {
  const char* const unreachable =
      "Tessaloom could not reach its update information. Check your internet connection, then try again.";
  // The callback also closes the dialog, as no owner is there to do it.
  whenPanelShows<WorkspaceMessageDialog>([unreachable](WorkspaceMessageDialog& dialog, Panel& panel) {
    EXPECT_EQ(text(dialog.message()), unreachable);
    screenshot(panel, "panel-update-unreachable.png");
    dialog.closeButton().click();
  });
  Panel::presentUpdateMessage(QString::fromUtf8(unreachable));
}

TEST(WorkspaceUpdateAvailableDialog, OnlyHttpsPagesAreHandedToTheBrowser) {
  // The third address has the right scheme but a space in its host, so the scheme alone is not
  // enough. Only refusals are tried, which keeps the test from opening a browser.
  for (const char* url : {"http://example.com/download", "file:///etc/passwd", "https://exa mple.com/", ""}) {
    EXPECT_FALSE(openUpdateDownloadPage(QString::fromUtf8(url))) << url;
  }
}

}  // namespace
}  // namespace tessaloom::ui::chrome
