/*
 * Takes the phone data section through a sync as its user would: starting it, choosing a phone,
 * leaving the chooser, cancelling, and meeting an empty store or a missing permission. The store
 * tests point a file reader at a temporary folder, while the permission test scripts a reader that
 * throws. Results come back through the model's executor, which the harness runs when it settles.
 * A test that must catch the discovering phase therefore sends a bare mouse click, and the others
 * click through the harness and wait for a phase, a flag or the chooser.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/analysis/qt/tests/PanelHarness.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "platform/time/Iso8601.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceActivityFixtures.h"

namespace tessaloom::ui::analysis {
namespace {

using workspace::PhoneSyncPhase;

double secondsSince2001Now() {
  // The system clock counts from 1970 and the result from 2001, so the difference between the two
  // is taken off. An hour after the start of 2001 gives 3600.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - iso8601::kSecondsFrom1970To2001;
}

// A model whose activity reader reads the store in `home`.
std::function<std::shared_ptr<workspace::WorkspaceModel>(testing::WorkspaceHarness&)> readingStore(
    const std::filesystem::path& home) {
  // Captures the path by value, because the returned function is called later and must not depend
  // on the caller's argument still being there.
  return [home](testing::WorkspaceHarness& harness) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>(home.string());
    return harness.make(std::move(dependencies));
  };
}

// A store that lists two phones, the first with an hour of activity.
void writeTwoPhones(const std::filesystem::path& home) {
  testing::writeActivityStore(home, {{"PEER-A", "Anna's phone"}, {"PEER-B", "Work phone"}});
  std::vector<std::string> apps;
  // Forty entries go round eight app identifiers, so each occurs five times: app0 at 0, 8, 16, 24
  // and 32.
  for (int i = 0; i < 40; ++i) apps.push_back("com.example.app" + std::to_string(i % 8));
  // The segment starts 3600 seconds before now, so the data is recent whenever the test runs.
  // PEER-B gets no segment: it is listed but has no activity.
  testing::writeFocusSegment(home, "PEER-A", apps, secondsSince2001Now() - 3600);
}

std::vector<std::string> rowNames(const PhoneChooserSheet& sheet) {
  std::vector<std::string> names;
  for (const PhoneChooserRowButton* row : sheet.rows()) names.push_back(row->text().toStdString());
  return names;
}

TEST(PhoneDataPanel, FindsTwoPhonesLetsTheOwnerChooseOneAndNamesIt) {
  // Declared before the harness so that the folder is removed only after the model and its reader
  // are gone.
  testing::TempDir home;
  writeTwoPhones(home.path());
  PanelHarness h(readingStore(home.path()));
  PhoneDataSectionView& phone = h.panel->phoneData();
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Sync Phone Data");
  EXPECT_FALSE(phone.statusRow().isVisible());

  // The click starts discovery; the panel shows it before the pool reports back.
  QTest::mouseClick(&phone.syncButton(), Qt::LeftButton, {}, phone.syncButton().rect().center());
  // The harness's own click would settle and run the model's executor, and a fast discovery could
  // then be over before these checks. Processing only Qt's events lets the panel refresh while the
  // phase stays at discovering.
  QCoreApplication::processEvents();
  ASSERT_EQ(h.model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::discovering);
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Finding phone data\u2026");
  EXPECT_TRUE(phone.syncButton().look().showsSpinner);
  EXPECT_FALSE(phone.syncButton().isEnabled());
  EXPECT_EQ(phone.syncButton().shownOpacity(), 1);
  EXPECT_TRUE(phone.cancelRow().isVisible());
  EXPECT_EQ(phone.cancelButton().text().toStdString(), "Cancel");
  h.screenshot("panel-loading.png");

  ASSERT_TRUE(h.waitFor([&] { return h.panel->chooserSheet() != nullptr; }));
  // Valid only while the chooser is up. Once a phone is chosen the panel drops the sheet, so the
  // later check asks the panel again instead of using this reference.
  PhoneChooserSheet& sheet = *h.panel->chooserSheet();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.shell()->title().toStdString(), "Choose a phone");
  EXPECT_EQ(sheet.shell()->size(), QSize(400, 324));
  EXPECT_EQ(rowNames(sheet), (std::vector<std::string>{"Anna's phone", "Work phone"}));
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Choose a phone\u2026");
  EXPECT_FALSE(phone.cancelRow().isVisible()) << "the chooser has its own Cancel";
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(sheet.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/panel-chooser.png")));

  h.click(*sheet.rows().front());
  ASSERT_TRUE(h.waitFor([&] { return h.model->analysis().phoneSyncPhase.get() == PhoneSyncPhase::loaded; }));
  h.settle();
  EXPECT_EQ(h.panel->chooserSheet(), nullptr) << "the sheet goes once the model moves on";
  EXPECT_TRUE(phone.statusRow().isVisible());
  EXPECT_EQ(phone.statusTitle().fullText().toStdString(), "Anna's phone");
  EXPECT_EQ(phone.statusSymbol().symbol(), "checkmark.circle.fill");
  const std::vector<std::string> details = texts(phone.detailLines());
  ASSERT_EQ(details.size(), 2u);
  EXPECT_TRUE(details[0].starts_with("Synced ")) << details[0];
  // The hour of activity ends about now and may cross midnight. From 23:30 to 00:30 it touches two
  // days and from 14:00 to 15:00 only one, so both wordings are accepted.
  EXPECT_TRUE(details[1].starts_with("Activity on ") || details[1].starts_with("Activity from ")) << details[1];
  EXPECT_TRUE(phone.statusTitle().accessibleDescription().startsWith(QStringLiteral("Phone data loaded. ")));
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Sync Phone Data");
  EXPECT_TRUE(phone.syncButton().isEnabled());
  EXPECT_FALSE(phone.helpButton().isVisible());
  EXPECT_FALSE(phone.fullDiskAccessCard().isVisible());
  h.screenshot("panel-synced.png");
}

TEST(PhoneDataPanel, LeavingTheChooserOtherwiseCancelsTheSync) {
  struct Case {
    const char* name;
    std::function<void(PhoneChooserSheet&)> leave;
  };
  // Three ways out that choose no phone. Each must end the sync as a cancellation, or the model
  // would go on waiting for a choice with no chooser on screen.
  const std::vector<Case> cases = {
      {"its Cancel button", [](PhoneChooserSheet& sheet) { sheet.cancelButton()->click(); }},
      {"Escape", [](PhoneChooserSheet& sheet) { QTest::keyClick(sheet.shell(), Qt::Key_Escape); }},
      {"the window's close control", [](PhoneChooserSheet& sheet) { sheet.close(); }},
  };
  // One store serves all the cases, since none of them writes to it. The model and the panel are
  // made anew for each, so no phase carries over.
  testing::TempDir home;
  writeTwoPhones(home.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelHarness h(readingStore(home.path()));
    h.click(h.panel->phoneData().syncButton());
    ASSERT_TRUE(h.waitFor([&] { return h.panel->chooserSheet() != nullptr; }));
    c.leave(*h.panel->chooserSheet());
    h.settle();
    EXPECT_EQ(h.model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
    EXPECT_EQ(h.panel->chooserSheet(), nullptr);
    EXPECT_TRUE(h.panel->phoneData().syncButton().isEnabled());
  }
}

TEST(PhoneDataPanel, CancelStopsADiscoveryUnderWay) {
  testing::TempDir home;
  writeTwoPhones(home.path());
  PanelHarness h(readingStore(home.path()));
  PhoneDataSectionView& phone = h.panel->phoneData();
  QTest::mouseClick(&phone.syncButton(), Qt::LeftButton, {}, phone.syncButton().rect().center());
  ASSERT_EQ(h.model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::discovering);
  // Only Qt's events run here: the discovery's result comes back through the model's
  // executor, so the discovery is still under way when Cancel is clicked. The limit only
  // ends a hang; a loaded machine may take its time to lay the row out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return phone.cancelRow().isVisible(); }, 60000));
  // Checked again after the wait, because Qt's events have run since the first check. Cancel must
  // meet a discovery still under way for this test to mean anything.
  ASSERT_EQ(h.model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::discovering);
  h.click(phone.cancelButton());
  EXPECT_TRUE(h.waitFor([&] { return !phone.cancelRow().isVisible(); }));
  // The harness has settled since the click, so a result from the cancelled discovery may have
  // arrived by now. The phase must be idle even so.
  EXPECT_EQ(h.model->analysis().phoneSyncPhase.get(), PhoneSyncPhase::idle);
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Sync Phone Data");
}

TEST(PhoneDataPanel, AStoreWithoutPhonesIsNotLoadedAndOffersHelp) {
  // Nothing is written to this folder, so the reader finds no store at all. That must end in the
  // failed phase, not in a loaded one without phones.
  testing::TempDir home;
  PanelHarness h(readingStore(home.path()));
  PhoneDataSectionView& phone = h.panel->phoneData();
  h.click(phone.syncButton());
  ASSERT_TRUE(h.waitFor([&] { return h.model->analysis().phoneSyncPhase.get() == PhoneSyncPhase::failed; }));
  h.settle();
  EXPECT_TRUE(phone.statusRow().isVisible());
  EXPECT_EQ(phone.statusTitle().fullText().toStdString(), "Phone data not loaded");
  EXPECT_EQ(phone.statusSymbol().symbol(), "exclamationmark.circle");
  // The help button belongs to the failure: after a successful sync it is hidden.
  EXPECT_TRUE(phone.helpButton().isVisible());
  EXPECT_EQ(phone.helpButton().accessibleName().toStdString(), "About phone data");
  EXPECT_TRUE(phone.helpButton().accessibleDescription().startsWith(
      QStringLiteral("Tessaloom uses iPhone app activity that Screen Time syncs to this computer.")));
  EXPECT_TRUE(phone.detailLines().empty());
  EXPECT_EQ(phone.syncButton().text().toStdString(), "Sync Phone Data");
  EXPECT_TRUE(phone.syncButton().isEnabled());
  h.screenshot("panel-missing-activity.png");
}

TEST(PhoneDataPanel, AReaderThatNeedsPermissionShowsTheFullDiskAccessCard) {
  auto reader = std::make_shared<testing::ScriptedActivityReader>();
  reader->script(std::nullopt, testing::ScriptedActivityReader::throwing(activity::PhoneActivityReadError(
                                   activity::PhoneActivityReadError::Case::permissionRequired)));
  // Capturing by reference is enough here, because the harness calls this function in its
  // constructor and doesn't keep it.
  PanelHarness h([&](testing::WorkspaceHarness& harness) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.phoneActivityReader = reader;
    return harness.make(std::move(dependencies));
  });
  PhoneDataSectionView& phone = h.panel->phoneData();
  EXPECT_FALSE(phone.fullDiskAccessCard().isVisible());
  h.click(phone.syncButton());
  // Waits for the access flag and not just for a failed phase, since a missing permission is shown
  // differently from a store without phones: with the card, a lock symbol and its own title.
  ASSERT_TRUE(h.waitFor([&] { return h.model->analysis().activityReadNeedsAccess.get(); }));
  h.settle();
  EXPECT_TRUE(phone.fullDiskAccessCard().isVisible());
  EXPECT_EQ(phone.statusTitle().fullText().toStdString(), "Read permission needed");
  EXPECT_EQ(phone.statusSymbol().symbol(), "lock.fill");
  std::vector<std::string> cardTexts;
  for (const QLabel* label : phone.fullDiskAccessCard().findChildren<QLabel*>()) {
    cardTexts.push_back(label->text().toStdString());
    // Plain text format makes Qt show the string as it stands, without looking for markup in it.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  // The list is compared in order, so the card must hold these two labels and no others, with the
  // explanation before the instruction.
  EXPECT_EQ(cardTexts, (std::vector<std::string>{
                           "Tessaloom needs permission to read the Screen Time data your iPhone syncs to this "
                           "computer, kept in ~/Library/Biome. It only reads which apps you open and when, and "
                           "nothing leaves your computer.",
                           "Give your user account read access to ~/Library/Biome and everything in it, then sync "
                           "again."}));
  EXPECT_TRUE(phone.fullDiskAccessCard().findChildren<QAbstractButton*>().isEmpty())
      << "this platform has no settings to open";
  h.screenshot("panel-full-disk-access.png");
}

}  // namespace
}  // namespace tessaloom::ui::analysis
