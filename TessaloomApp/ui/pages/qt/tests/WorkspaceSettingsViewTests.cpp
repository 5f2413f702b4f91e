/*
 * Drives the settings page as its window does and checks three things against each other: what the
 * switches show, what the store holds and which callbacks fired. Tests build a SettingsPage, which
 * owns an in-memory store and records the callbacks, then click a switch or change the store and
 * compare. The page reads the store when it is built, refreshed or shown, so a test that writes to
 * the store directly has to trigger one of those before it looks. Two tests put the window's
 * destinations or an agent model behind the page, to follow a click beyond the store.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceSettingsView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/window/WorkspaceDestinations.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

using Switch = WorkspaceSettingsSwitch;

std::string utf8(const QString& value) { return value.toStdString(); }

// Keeps the access token in memory. An empty optional means there is none, and storing always
// succeeds, so no test here sees a refused write.
class TokenStore final : public agent::AIAccessTokenStore {
 public:
  std::optional<std::string> token;
  std::optional<std::string> readToken() const override { return token; }
  bool storeToken(const std::string& value) override {
    token = value;
    return true;
  }
  void deleteToken() override { token.reset(); }
};

// The page as the window builds it, over a store in memory, with what it reports.
class SettingsPage {
 public:
  // The callbacks capture this, so the object has to stay where it was built and must not be
  // moved. The agent is borrowed: a caller that passes one keeps it alive longer than the page.
  explicit SettingsPage(bool analyticsConfigured = true, workspace::AgentIntegration* agent = nullptr) {
    window::WorkspaceSettingsPageInputs inputs;
    inputs.onReturn = [this] { ++returns; };
    inputs.onAnalyticsPreferenceChange = [this](bool share) {
      // The value is stored before the window hears of it.
      analyticsChanges.push_back({share, store.boolValue("com.tessaloom.shareAnonymousUsageAnalytics")});
    };
    inputs.analyticsConfigured = analyticsConfigured;
    inputs.preferences = &store;
    inputs.onPreferencesChanged = [this] { ++preferenceChanges; };
    inputs.agentIntegration = agent;
    view = std::make_unique<WorkspaceSettingsView>(std::move(inputs));
    view->resize(1000, 820);
  }

  void show() {
    // Waits until the window is exposed, because positions, focus and clicks depend on it. A
    // timeout fails the running test but does not stop it.
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  // Pairs what the callback was told with what the store held at that moment. A click that turns
  // sharing on must give {true, true}; if the callback came before the write on an empty store,
  // the second value would be empty and the comparison would fail.
  struct AnalyticsChange {
    bool share;
    std::optional<bool> storedWhenTold;
    bool operator==(const AnalyticsChange&) const = default;
  };

  defaults::InMemoryUserDefaultsStore store;
  int returns = 0;
  int preferenceChanges = 0;
  std::vector<AnalyticsChange> analyticsChanges;
  // Declared last so that it is destroyed first, while the store and the counters its callbacks
  // write to still exist.
  std::unique_ptr<WorkspaceSettingsView> view;
};

TEST(WorkspaceSettingsView, ShowsEverySwitchWithItsCaptionWordForWord) {
  struct Case {
    Switch which;
    const char* label;
    const char* caption;
  };
  const std::vector<Case> cases{
      {Switch::showOptimizationPanel, "Show Optimization Panel",
       "When off, Home Screens and App Bank use the freed width. Your current draft and activity stay loaded while "
       "you\xE2\x80\x99re here."},
      {Switch::keepDockAppsUnchanged, "Keep Dock apps unchanged",
       "Applies only to the Total Efficiency organization mode. Manual editing is always available."},
      {Switch::pageOrderMinimizesSwipes, "Let Tessaloom choose page order",
       "Controls how pages are ordered when you use an organization mode. On: Tessaloom picks the page order that "
       "needs the fewest swipes. Off: pages go from most used to least used. Your own edits and Apply to iPhone "
       "aren\xE2\x80\x99t affected."},
      {Switch::shareAnonymousUsageAnalytics, "Share product usage analytics",
       "Uses a random installation ID to measure return use and completed steps. Excludes phone activity, app lists "
       "and layouts. Turning off resets the ID. PostHog can receive your IP address."},
      {Switch::allowLocalAIClientApprovals, "AI clients may confirm their own prompts",
       "When on, an AI client can confirm its own prompts, Apply to iPhone included, without you. When off, it "
       "can\xE2\x80\x99t: a prompt waits for an answer in this window. Other programs running as you can change your "
       "settings, this one included, and can act in your windows as you, so when Tessaloom starts with it on, it "
       "asks you before AI clients may confirm anything."},
  };
  SettingsPage page;
  page.show();
  EXPECT_EQ(utf8(page.view->frame().titleLabel().text()), "Settings");
  EXPECT_EQ(utf8(page.view->frame().returnButton().accessibleDescription()), "Return to your Home Screen workspace.");
  int previousTop = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WorkspacePageSwitch& toggle = page.view->switchOf(c.which);
    const QLabel& caption = page.view->captionOf(c.which);
    EXPECT_EQ(utf8(toggle.text()), c.label);
    EXPECT_EQ(utf8(caption.text()), c.caption);
    EXPECT_EQ(caption.textFormat(), Qt::PlainText);
    // Top to bottom in this order, each caption under its switch.
    EXPECT_GT(toggle.y(), previousTop);
    EXPECT_GT(caption.y(), toggle.y());
    previousTop = caption.y();
  }

  // Without an analytics configuration the caption says nothing is sent; the switch stays.
  SettingsPage unconfigured(false);
  EXPECT_EQ(utf8(unconfigured.view->captionOf(Switch::shareAnonymousUsageAnalytics).text()),
            "Uses a random installation ID to measure return use and completed steps. Excludes phone activity, app "
            "lists and layouts. Turning off resets the ID. PostHog can receive your IP address. No analytics is sent "
            "in this build.");
  // This page was never shown, but click() toggles an enabled button all the same. Its store is
  // empty and the switch starts off, so one click has to store true.
  unconfigured.view->switchOf(Switch::shareAnonymousUsageAnalytics).click();
  EXPECT_EQ(unconfigured.store.boolValue("com.tessaloom.shareAnonymousUsageAnalytics"), true);
}

TEST(WorkspaceSettingsView, StartsFromTheStoreAndAnalyticsStartsOffUnlessABoolSaysOn) {
  struct Case {
    const char* name;
    std::function<void(defaults::UserDefaultsStore&)> arrange;
    std::vector<bool> shown;  // in the page's order
  };
  // With nothing stored the first three switches are on and the last two off. A string "true"
  // under the analytics key is not a bool, so that switch stays off and sharing is not turned on
  // by a value of the wrong type.
  const std::vector<Case> cases{
      {"nothing stored", [](defaults::UserDefaultsStore&) {}, {true, true, true, false, false}},
      {"all stored the other way",
       [](defaults::UserDefaultsStore& s) {
         s.setBool("com.tessaloom.showOptimizationPanel", false);
         s.setBool("com.tessaloom.keepDockAppsUnchanged", false);
         s.setBool("com.tessaloom.pageOrderMinimizesSwipes", false);
         s.setBool("com.tessaloom.shareAnonymousUsageAnalytics", true);
         s.setBool("com.tessaloom.allowLocalAIClientApprovals", true);
       },
       {false, false, false, true, true}},
      {"analytics stored as a string",
       [](defaults::UserDefaultsStore& s) { s.setString("com.tessaloom.shareAnonymousUsageAnalytics", "true"); },
       {true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsPage page;
    c.arrange(page.store);
    // The page was built over an empty store before arrange ran, so without this it would still
    // show the defaults.
    page.view->refresh();
    std::vector<bool> shown;
    for (const WorkspaceSettingsSwitchContent& content : WorkspaceSettingsContent::switches) {
      shown.push_back(page.view->switchOf(content.which).isChecked());
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(WorkspaceSettingsView, EachSwitchWritesItsKeyAndTellsTheWindow) {
  struct Case {
    Switch which;
    const char* key;
    bool after;
    int preferenceChanges;
    std::vector<SettingsPage::AnalyticsChange> analyticsChanges;
  };
  // Each page starts from an empty store, so one click gives the opposite of the default: false
  // for the first three, true for the last two. Only the first three report through
  // onPreferencesChanged. The analytics switch has its own callback, and the approvals switch
  // calls neither; with no agent passed in, its value lands in the page's store.
  const std::vector<Case> cases{
      {Switch::showOptimizationPanel, "com.tessaloom.showOptimizationPanel", false, 1, {}},
      {Switch::keepDockAppsUnchanged, "com.tessaloom.keepDockAppsUnchanged", false, 1, {}},
      {Switch::pageOrderMinimizesSwipes, "com.tessaloom.pageOrderMinimizesSwipes", false, 1, {}},
      {Switch::shareAnonymousUsageAnalytics, "com.tessaloom.shareAnonymousUsageAnalytics", true, 0, {{true, true}}},
      {Switch::allowLocalAIClientApprovals, "com.tessaloom.allowLocalAIClientApprovals", true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SettingsPage page;
    page.show();
    page.view->switchOf(c.which).click();
    EXPECT_EQ(page.store.boolValue(c.key), c.after);
    EXPECT_EQ(page.view->switchOf(c.which).isChecked(), c.after);
    EXPECT_EQ(page.preferenceChanges, c.preferenceChanges);
    EXPECT_EQ(page.analyticsChanges, c.analyticsChanges);
  }
}

// Builds the page from the window's destinations instead of SettingsPage, so the click travels
// through their callback to the harness's analytics.
TEST(WorkspaceSettingsView, TurningAnalyticsOffStoresFalseAndWithdrawsTheConsentAtOnce) {
  testing::WorkspaceHarness harness;
  harness.analytics->configured = true;
  harness.analytics->consent = true;
  const int64_t generation = harness.analytics->generation;
  std::shared_ptr<workspace::WorkspaceModel> model = harness.make();
  window::WorkspaceNavigationState navigation;
  window::WorkspaceDestinations destinations(model, navigation, harness.analytics, {});
  defaults::InMemoryUserDefaultsStore store;
  store.setBool("com.tessaloom.shareAnonymousUsageAnalytics", true);
  // The store already says on, and it is handed over before settings() gives the page its inputs,
  // so the page opens with the switch on and the next click is a withdrawal.
  destinations.setWindowValues({&harness.executor, &store, {}});
  WorkspaceSettingsView view(destinations.settings());
  EXPECT_EQ(utf8(view.captionOf(Switch::shareAnonymousUsageAnalytics).text()).find("No analytics"), std::string::npos);
  ASSERT_TRUE(view.switchOf(Switch::shareAnonymousUsageAnalytics).isChecked());

  view.switchOf(Switch::shareAnonymousUsageAnalytics).click();
  EXPECT_EQ(store.boolValue("com.tessaloom.shareAnonymousUsageAnalytics"), false);
  EXPECT_FALSE(harness.analytics->consent);
  EXPECT_EQ(harness.analytics->revocations, 1);
  EXPECT_NE(harness.analytics->generation, generation);

  // On again: stored and consented; nothing is withdrawn.
  view.switchOf(Switch::shareAnonymousUsageAnalytics).click();
  EXPECT_EQ(store.boolValue("com.tessaloom.shareAnonymousUsageAnalytics"), true);
  EXPECT_TRUE(harness.analytics->consent);
  EXPECT_EQ(harness.analytics->revocations, 1);
}

TEST(WorkspaceSettingsView, AIClientConfirmationsCountOnlyAsTheOwnerChoseThemInThisLaunch) {
  testing::WorkspaceHarness harness;
  const std::string key = "com.tessaloom.allowLocalAIClientApprovals";
  // The agent keeps its own store, separate from page.store, so the test can tell which of the two
  // the approvals switch writes to.
  auto agentStore = std::make_shared<defaults::InMemoryUserDefaultsStore>();
  auto tokens = std::make_shared<TokenStore>();
  // Stored "on" before this launch: any program running as the owner can have written it.
  agentStore->setBool(key, true);
  const std::shared_ptr<agent::AgentIntegrationModel> agent =
      agent::AgentIntegrationModel::make(harness.executor, (harness.folder / "agent").string(), agentStore, tokens);

  SettingsPage page(true, agent.get());
  page.show();
  WorkspacePageSwitch& approvals = page.view->switchOf(Switch::allowLocalAIClientApprovals);
  // Both the switch and the model have to say off although the key was stored as true; a stored
  // value alone grants nothing.
  EXPECT_FALSE(approvals.isChecked());
  EXPECT_FALSE(agent->localAIClientApprovalsAllowed());

  // Turned on in the window it counts at once, access token or not; off, at once too.
  approvals.click();
  EXPECT_TRUE(approvals.isChecked());
  EXPECT_TRUE(agent->localAIClientApprovalsAllowed());
  EXPECT_EQ(agentStore->boolValue(key), true);
  approvals.click();
  EXPECT_FALSE(approvals.isChecked());
  EXPECT_FALSE(agent->localAIClientApprovalsAllowed());
  EXPECT_EQ(agentStore->boolValue(key), false);
  // With an agent present the choice goes through the model into agentStore; the page's store must
  // not end up with a second copy of the key.
  EXPECT_FALSE(page.store.contains(key));
}

TEST(WorkspaceSettingsView, AChangeMadeElsewhereShowsWhenThePageLooksAgain) {
  SettingsPage page;
  page.show();
  ASSERT_TRUE(page.view->switchOf(Switch::keepDockAppsUnchanged).isChecked());
  page.store.setBool("com.tessaloom.keepDockAppsUnchanged", false);
  page.view->refresh();
  EXPECT_FALSE(page.view->switchOf(Switch::keepDockAppsUnchanged).isChecked());
  // Showing it again reads the store too; reading never writes.
  page.store.setBool("com.tessaloom.keepDockAppsUnchanged", true);
  // A widget that is already visible gets no new show event, so it has to be hidden before it is
  // shown again.
  page.view->hide();
  page.show();
  EXPECT_TRUE(page.view->switchOf(Switch::keepDockAppsUnchanged).isChecked());
  // Setting a switch from the store must not look like a click by the owner; if it did, a refresh
  // would report a preference change.
  EXPECT_EQ(page.preferenceChanges, 0);
}

TEST(WorkspaceSettingsView, TheKeyboardReachesAndTurnsEverySwitch) {
  SettingsPage page;
  page.show();
  page.view->activateWindow();
  // Only an active window can hold keyboard focus, so the test stops here if activation fails; the
  // focus checks after it would fail for the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.view.get()));
  // Focus is placed by hand once, on the first switch; from there Tab alone has to carry it
  // through the table's order.
  page.view->switchOf(Switch::showOptimizationPanel).setFocus();
  for (const WorkspaceSettingsSwitchContent& content : WorkspaceSettingsContent::switches) {
    SCOPED_TRACE(std::string(content.label));
    WorkspacePageSwitch& toggle = page.view->switchOf(content.which);
    // The key events are sent straight to toggle, so they would arrive without focus too. This
    // check is what shows that the previous Tab led here.
    ASSERT_TRUE(toggle.hasFocus());
    const bool before = toggle.isChecked();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_EQ(toggle.isChecked(), !before);
    EXPECT_EQ(page.store.boolValue(std::string(content.key)), !before);
    QTest::keyClick(&toggle, Qt::Key_Tab);
  }
  // Assistive technology reads a check box with the label as its name and the caption as its
  // description.
  QAccessibleInterface* accessible =
      QAccessible::queryAccessibleInterface(&page.view->switchOf(Switch::keepDockAppsUnchanged));
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(utf8(accessible->text(QAccessible::Name)), "Keep Dock apps unchanged");
  EXPECT_EQ(utf8(accessible->text(QAccessible::Description)),
            "Applies only to the Total Efficiency organization mode. Manual editing is always available.");
  QAccessibleInterface* title = QAccessible::queryAccessibleInterface(&page.view->frame().titleLabel());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->role(), QAccessible::Heading);
}

TEST(WorkspaceSettingsView, BackToWorkspaceReturns) {
  SettingsPage page;
  page.show();
  QTest::mouseClick(&page.view->frame().returnButton(), Qt::LeftButton, {},
                    page.view->frame().returnButton().rect().center());
  EXPECT_EQ(page.returns, 1);
}

TEST(WorkspaceSettingsView, Screenshot) {
  SettingsPage page(false);
  page.view->resize(1100, 820);
  page.show();
  page.view->switchOf(Switch::keepDockAppsUnchanged).click();
  // Handles posted events, such as layout requests and repaints after the click, before the page
  // is grabbed.
  QCoreApplication::processEvents();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(page.view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/settings-page.png")));
  page.view->resize(900, 512);
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/settings-page-900x512.png")));
  // Narrower and scrolling, every caption still has all its lines.
  for (const WorkspaceSettingsSwitchContent& content : WorkspaceSettingsContent::switches) {
    const QLabel& caption = page.view->captionOf(content.which);
    // heightForWidth gives the height the wrapped text needs at the label's present width; a
    // smaller label would cut off its last lines.
    EXPECT_GE(caption.height(), caption.heightForWidth(caption.width())) << content.label;
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
