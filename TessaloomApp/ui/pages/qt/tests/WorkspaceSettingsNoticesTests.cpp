/*
 * Checks two notices of the settings: the message that a change could not be saved, and the
 * question whether AI clients may go on confirming their own prompts. UnsavableStore turns each
 * write into a reported failure, which SettingsSaveFailureNotice gathers and shows from the event
 * loop, so the tests run the loop before they look. Panels are answered from callbacks registered
 * with whenPanelShows, which must be in place before the step that opens the panel.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AIAccessTokenStore.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/tests/DialogTestSupport.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsNotices.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

using chrome::WorkspaceConfirmationDialog;
using chrome::WorkspaceMessageDialog;
using chrome::WorkspaceModalPanel;
using chrome::testing::screenshot;
using chrome::testing::text;
using chrome::testing::whenPanelShows;

// A store whose every change fails to save, as on a full disk.
class UnsavableStore final : public defaults::UserDefaultsStore {
 public:
  // Reads find nothing and writes keep nothing; a write only reports its key as failed, which is
  // what the notice listens for.
  bool contains(const std::string&) const override { return false; }
  std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
  std::optional<std::string> stringValue(const std::string&) const override { return std::nullopt; }
  void setBool(const std::string& key, bool) override { reportSaveFailure(key); }
  void setString(const std::string& key, const std::string&) override { reportSaveFailure(key); }
  void remove(const std::string& key) override { reportSaveFailure(key); }
};

// The folder in the text has to match the path the tests give to the notice, since the message is
// compared whole.
const char* const kSaveFailure =
    "Tessaloom couldn\u2019t save a change to its settings, so the setting keeps its earlier value. Check that the "
    "disk has free space and that you can write to the settings folder (/home/owner/.config/Tessaloom).";

void settleEventLoop() {
  // More than one pass, because handling one event can post another, such as the message that
  // follows a failure.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

TEST(SettingsSaveFailureNotice, TellsTheOwnerOnceForEachBurstOfFailures) {
  UnsavableStore store;
  std::vector<std::string> shown;
  {
    // The notice lives in a block of its own, so that the last part of the test can cause a
    // failure after it is gone. The presenter set below takes the place of a real dialog, so no
    // window is given.
    SettingsSaveFailureNotice notice(store, std::filesystem::path("/home/owner/.config/Tessaloom"), {});
    notice.setPresenter([&](const QString& message) {
      shown.push_back(message.toStdString());
      // Failures while the message is up add nothing.
      store.setBool("com.tessaloom.hideReadExplanation", true);
      // Runs the loop from inside the presenter, as an open dialog would. A second message queued
      // by the failure above would appear here and add to shown.
      settleEventLoop();
    });
    store.setBool("com.tessaloom.showOptimizationPanel", false);
    store.setString("com.tessaloom.productAnalyticsInstallationID", "5f0c");
    EXPECT_TRUE(shown.empty()) << "the message waits for the event loop";
    settleEventLoop();
    // Two settings failed before the loop ran, yet there is one message: failures are gathered
    // until it is shown.
    EXPECT_EQ(shown, (std::vector<std::string>{kSaveFailure}));

    // A later failure is told again.
    store.remove("com.tessaloom.putMostUsedScreenFirst");
    settleEventLoop();
    EXPECT_EQ(shown.size(), 2u);
  }
  // Gone with the notice.
  store.setBool("com.tessaloom.showOptimizationPanel", false);
  settleEventLoop();
  // Still 2: the store reported another failure, but the destroyed notice no longer hears of it.
  EXPECT_EQ(shown.size(), 2u);
}

TEST(SettingsSaveFailureNotice, TheMessageIsASheetOfTheWindow) {
  UnsavableStore store;
  QWidget window;
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  SettingsSaveFailureNotice notice(store, std::filesystem::path("/home/owner/.config/Tessaloom"),
                                   [&window] { return &window; });
  bool closed = false;
  // Registered before the failure, because the sheet opens while settleEventLoop runs below and
  // this callback has to close it.
  whenPanelShows<WorkspaceMessageDialog>(
      [&closed, &window](WorkspaceMessageDialog& dialog, WorkspaceModalPanel& panel) {
        // Drawn inside the window over its whole area, with no window of its own.
        EXPECT_FALSE(panel.isWindow());
        EXPECT_EQ(panel.window(), &window);
        EXPECT_EQ(panel.geometry(), window.rect());
        EXPECT_EQ(text(dialog.title()), "Setting Not Saved");
        EXPECT_EQ(text(dialog.message()), kSaveFailure);
        // The message fits: once the panel has laid out its first frames, no scroll bar beside it.
        const QScrollBar* bar = dialog.findChild<QScrollArea*>()->verticalScrollBar();
        // Polls every 10 ms for at most 5 seconds, since the bar may show until the layout has
        // settled; the check after it decides.
        for (int waited = 0; waited < 5000 && bar->isVisible(); waited += 10) QTest::qWait(10);
        EXPECT_FALSE(bar->isVisible());
        screenshot(window, "sheet-settings-not-saved.png");
        // Return is the default button's, which closes it.
        QTest::keyClick(&dialog, Qt::Key_Return);
        closed = true;
      });
  store.setBool("com.tessaloom.showOptimizationPanel", false);
  settleEventLoop();
  // Shows that the callback ran. Without this the checks inside it could be skipped and the test
  // would still pass.
  EXPECT_TRUE(closed);
  EXPECT_EQ(window.findChild<WorkspaceModalPanel*>(), nullptr) << "the sheet is gone once closed";
}

// Has no token and refuses to store one; it only fills the place that the integration model needs.
class NoTokens final : public agent::AIAccessTokenStore {
 public:
  std::optional<std::string> readToken() const override { return std::nullopt; }
  bool storeToken(const std::string&) override { return false; }
  void deleteToken() override {}
};

// A stored "on" doesn't count by itself. The model starts with approvals off, and only the answer
// in the panel settles both the value in force and the stored one.
TEST(LocalAIClientApprovalsQuestion, OnlyTheOwnersAnswerInThePanelLetsAStoredOnCount) {
  const std::string key = "com.tessaloom.allowLocalAIClientApprovals";
  struct Case {
    const char* name;
    bool pressKeep;    // else "Turn Off"
    bool allowed;      // afterwards
    bool storedAfter;  // the stored Bool afterwards
  };
  for (const Case& c : {Case{"Keep On", true, true, true}, Case{"Turn Off", false, false, false}}) {
    SCOPED_TRACE(c.name);
    testing::WorkspaceHarness harness;
    auto store = std::make_shared<defaults::InMemoryUserDefaultsStore>();
    // Stored before the model is made, so the model starts with a setting that is already on.
    store->setBool(key, true);
    const std::shared_ptr<agent::AgentIntegrationModel> integration = agent::AgentIntegrationModel::make(
        harness.executor, (harness.folder / "agent").string(), store, std::make_shared<NoTokens>());
    // The stored value is true, yet approvals aren't allowed until the question is answered.
    ASSERT_FALSE(integration->localAIClientApprovalsAllowed());

    bool asked = false;
    whenPanelShows<WorkspaceConfirmationDialog>(
        [&asked, c](WorkspaceConfirmationDialog& dialog, WorkspaceModalPanel& panel) {
          asked = true;
          EXPECT_EQ(text(dialog.message()),
                    "\u201cAI clients may confirm their own prompts\u201d is on. While it is on, an AI client can "
                    "confirm its own prompts, Apply to iPhone included, without you. Other programs running as you "
                    "can change your settings, so Tessaloom asks you each time it starts. Until you choose, AI "
                    "clients can\u2019t confirm their own prompts; a prompt waits for an answer in this window, "
                    "which programs running as you on this desktop can give as you can.");
          EXPECT_EQ(text(dialog.actionButton().text()), "Keep On");
          EXPECT_EQ(text(dialog.cancelButton().text()), "Turn Off");
          if (c.pressKeep) screenshot(panel, "panel-keep-ai-client-approvals.png");
          (c.pressKeep ? dialog.actionButton() : dialog.cancelButton()).click();
        });
    askToKeepLocalAIClientApprovals(*integration);
    // Checked right after the call with no event loop run in between, so the question must be
    // shown and answered before the call returns.
    EXPECT_TRUE(asked);
    EXPECT_EQ(integration->localAIClientApprovalsAllowed(), c.allowed);
    // Keep On leaves true in both places. Turn Off also writes false to the store, so the old "on"
    // doesn't remain there.
    EXPECT_EQ(store->boolValue(key), c.storedAfter);

    // Answered, it is not asked again in this launch.
    askToKeepLocalAIClientApprovals(*integration);
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
