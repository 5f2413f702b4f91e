/*
 * Checks the privacy page's texts, its delete button and the way from a press to the final status.
 * A press first asks for a reason to refuse, which becomes the status; without one a confirmation
 * opens, and its action starts the deletion, whose message is the next status. PrivacyPage feeds
 * the view closures over its own fields and a deletion that lasts one second on the harness's
 * clock, so the tests decide when it ends. ModelPrivacyPage instead takes its inputs from
 * WorkspaceDestinations over a WorkspaceModel, so that real files are deleted and the refusal is
 * the model's own.
 */
#include "TessaloomApp/ui/pages/qt/WorkspacePrivacyView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceDestinations.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "platform/exec/Task.h"
#include "test-support/ScopedEnv.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = std::pair<bool, std::string>;

std::string shownText(const QString& value) { return value.toStdString(); }

const std::string kAddress = stores::TessaloomSupport::supportAddress;

// A deletion that ends after a second on the executor's clock.
exec::Task<Outcome> slowDeletion(std::vector<bool>* calls, bool warningAccepted, Outcome outcome) {
  // Recorded before the first wait, so a test can count the call while the deletion is still
  // running.
  calls->push_back(warningAccepted);
  co_await exec::sleepFor(1s);
  co_return outcome;
}

// The page over closures the test controls, in a window of its own.
class PrivacyPage {
 public:
  // Builds the view over closures that read this object's fields when they are called, not now. A
  // test can therefore set refusal, warning or outcome after construction and the next press will
  // see it. Without a folder the view gets an empty dataFolder.
  explicit PrivacyPage(std::optional<fs::path> folder = std::nullopt) {
    window::WorkspacePrivacyPageInputs inputs;
    inputs.onReturn = [this] { ++returns; };
    inputs.deleteBlockReason = [this] { return refusal; };
    inputs.unconfirmedWarning = [this] { return warning; };
    // The outcome is copied into the coroutine as it starts, so a change to the field afterwards
    // doesn't affect a deletion under way.
    inputs.deleteData = [this](bool accepted) { return slowDeletion(&deletions, accepted, outcome); };
    inputs.executor = &harness.executor;
    inputs.dataFolder = std::move(folder);
    view = std::make_unique<WorkspacePrivacyView>(std::move(inputs));
    view->resize(1100, 820);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  // Clicks the middle of the button as a user would, so a disabled button ignores it, and then
  // lets the resulting work run.
  void press() {
    QTest::mouseClick(&view->deleteButton(), Qt::LeftButton, {}, view->deleteButton().rect().center());
    settle();
  }
  // Runs the executor and Qt's event loop in turn, because work done by one can queue work for the
  // other. It doesn't advance the clock, so a slowDeletion stays pending until the test advances
  // it by a second.
  void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      harness.executor.runUntilIdle();
      QCoreApplication::processEvents();
    }
  }

  testing::WorkspaceHarness harness;
  std::optional<std::string> refusal;
  std::optional<std::string> warning;
  Outcome outcome{true, "Tessaloom data deleted. Your iPhone was not changed."};
  std::vector<bool> deletions;
  int returns = 0;
  // Declared last and so destroyed first, while the executor and the fields its closures use are
  // still there.
  std::unique_ptr<WorkspacePrivacyView> view;
};

TEST(WorkspacePrivacyView, ShowsEveryTextWordForWordWithTheRealDataFolder) {
  // The data folder below lies under this HOME, so the page is expected to shorten it to
  // ~/.local/share/Tessaloom.
  testing::ScopedEnv home("HOME", "/home/ann");
  PrivacyPage page(fs::path("/home/ann/.local/share/Tessaloom"));
  EXPECT_EQ(shownText(page.view->frame().titleLabel().text()), "Privacy");
  // The back button has no hint on this page.
  EXPECT_EQ(shownText(page.view->frame().returnButton().accessibleDescription()), "");
  // The list is compared whole and in order, so an added, missing or moved label fails the test.
  // Other checks pick texts by their place in it: 1, 8 and 12 are the section titles and 2 is the
  // folder sentence, so a change in the order must be followed there.
  const std::vector<std::string> expected{
      "Your Home Screen layout and app activity stay on your computer. Tessaloom has no account system and no "
      "Tessaloom server, so none of it is uploaded to us.",
      "What Tessaloom keeps on this computer",
      "Tessaloom keeps these in its private folder, ~/.local/share/Tessaloom:",
      "Reads: the Home Screen layouts from your 5 latest Reads, for Restore, and the app icons from your latest Read.",
      "Your saved draft, so your edits are still there when you reopen Tessaloom.",
      "Backups of your iPhone\xE2\x80\x99s layout saved before each Apply, used to check and recover it.",
      "Which iPhone you chose to read.",
      "Phone activity from Sync Phone Data is kept only while Tessaloom is open and is not saved to disk. Your "
      "settings are stored with your computer\xE2\x80\x99s app preferences.",
      "What goes over the internet",
      "Our update service, to check for app updates.",
      "Product usage analytics, only while Share product usage analytics is on in Settings. They use a random "
      "installation ID and the app version to measure return use and which steps finish or fail and why. They "
      "exclude phone activity, app lists and layouts. Turning it off resets the ID. Our analytics provider (PostHog) "
      "receives your IP address with each request and is set not to store it.",
      "Your Home Screen layout, icons and phone activity are never sent to any of these.",
      "Delete your data",
      "Delete Tessaloom Data removes the Reads and icons, the saved draft, any synced phone activity and the saved "
      "backups, and resets the random analytics ID. Nothing on your iPhone changes.",
      "Questions about your data? Email " + kAddress + ".",
  };
  std::vector<std::string> shown;
  for (const QLabel* label : page.view->texts()) {
    // As plain text, a folder path with characters such as "<" is shown as it is and not read as
    // markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    shown.push_back(shownText(label->text()));
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(shownText(page.view->deleteButton().text()), "Delete Tessaloom Data\xE2\x80\xA6");
  EXPECT_EQ(shownText(page.view->deleteButton().objectName()), "privacy.deleteData");
  EXPECT_EQ(shownText(page.view->statusLabel().objectName()), "privacy.deleteStatus");
  EXPECT_FALSE(page.view->statusLabel().isVisible());
  // The address can be selected and copied.
  EXPECT_TRUE(page.view->texts().back()->textInteractionFlags() & Qt::TextSelectableByMouse);

  // Section titles are headings; each text fits the card without being cut.
  const std::vector<QLabel*> texts = page.view->texts();
  for (size_t index : {size_t{1}, size_t{8}, size_t{12}}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(texts[index]);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading) << shown[index];
  }
  for (const QLabel* label : texts) {
    // heightForWidth gives the height the wrapped text needs at the label's present width; a lower
    // label would cut off its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << shownText(label->text());
  }
}

// The reason is asked for before anything else happens: the press ends with the status, no dialog
// is made and deleteData isn't called.
TEST(WorkspacePrivacyView, ARefusalBecomesTheStatusAndNoDialogOpens) {
  PrivacyPage page;
  page.refusal = "An Apply is running. Wait for it to finish, then try again.";
  page.press();
  EXPECT_EQ(page.view->confirmation(), nullptr);
  EXPECT_EQ(page.view->status(), page.refusal);
  EXPECT_TRUE(page.view->statusLabel().isVisible());
  EXPECT_EQ(shownText(page.view->statusLabel().text()), *page.refusal);
  EXPECT_TRUE(page.deletions.empty());
}

TEST(WorkspacePrivacyView, TheConfirmationFollowsTheWarningAndPassesItOn) {
  // One run of the whole path with its expected button text and dialog height. The message with
  // the warning is longer, so its dialog is 500 high instead of 380.
  struct Case {
    const char* name;
    std::optional<std::string> warning;
    const char* action;
    int height;
    const char* screenshot;
  };
  const std::string warning =
      "Tessaloom couldn\xE2\x80\x99t confirm an earlier change to an iPhone. Deleting also deletes that "
      "iPhone\xE2\x80\x99s backups, so Tessaloom can\xE2\x80\x99t return it to its earlier layout.\n\nIf you still "
      "have that iPhone, cancel, connect it and Read it first.";
  const std::string base =
      "This deletes your Reads and icons, the saved draft, synced phone activity and the saved backups. Restore will "
      "no longer be able to return your iPhone to an earlier layout.\n\nNothing on your iPhone changes.";
  const std::vector<Case> cases{
      {"with a warning", warning, "Delete Anyway", 500, "privacy-confirmation-warning.png"},
      {"without one", std::nullopt, "Delete Data", 380, "privacy-confirmation.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivacyPage page;
    page.warning = c.warning;
    // An earlier status goes when the dialog opens.
    page.refusal = "Finish the app update or the open prompt, then try again.";
    page.press();
    // With the reason gone, the second press gets past the refusal and opens the dialog.
    page.refusal.reset();
    page.press();
    EXPECT_EQ(page.view->status(), std::nullopt);
    EXPECT_FALSE(page.view->statusLabel().isVisible());

    chrome::WorkspaceConfirmationDialog* dialog = page.view->confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->window()->isVisible());
    EXPECT_EQ(dialog->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->window()->size(), QSize(520, c.height));
    EXPECT_EQ(shownText(dialog->title()), "Delete Tessaloom Data?");
    // The warning comes first, then a blank line, then the usual text; without a warning the usual
    // text stands alone.
    EXPECT_EQ(shownText(dialog->message()), c.warning ? *c.warning + "\n\n" + base : base);
    EXPECT_EQ(shownText(dialog->actionButton().text()), c.action);
    EXPECT_EQ(shownText(dialog->cancelButton().text()), "Cancel");
    // Saving an image doesn't create missing folders, so the folder is made first.
    QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog->window()->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + c.screenshot));

    // Confirming closes the dialog and deletes, passing whether the warning was seen; the
    // button stays disabled until the deletion ends.
    dialog->actionButton().click();
    page.settle();
    EXPECT_EQ(page.view->confirmation(), nullptr);
    // The single entry is true for the case with a warning and false for the one without. It also
    // shows that deleteData was called just once.
    EXPECT_EQ(page.deletions, std::vector<bool>{c.warning.has_value()});
    EXPECT_TRUE(page.view->isDeleting());
    EXPECT_FALSE(page.view->deleteButton().isEnabled());
    // A press during the deletion must do nothing: no second dialog opens and the count of calls
    // stays at 1.
    page.press();
    EXPECT_EQ(page.view->confirmation(), nullptr);
    EXPECT_EQ(page.deletions.size(), 1u);

    // Exactly the second that slowDeletion sleeps, so the deletion ends in this step and not
    // before.
    page.harness.executor.advance(1s);
    page.settle();
    EXPECT_FALSE(page.view->isDeleting());
    EXPECT_TRUE(page.view->deleteButton().isEnabled());
    // The second half of the outcome becomes the status, word for word.
    EXPECT_EQ(page.view->status(), "Tessaloom data deleted. Your iPhone was not changed.");
    EXPECT_TRUE(page.view->statusLabel().isVisible());
  }
}

TEST(WorkspacePrivacyView, CancellingChangesNothingAndTheStatusStaysEmpty) {
  // A way of leaving the dialog without confirming; each must have the same result.
  struct Case {
    const char* name;
    std::function<void(chrome::WorkspaceConfirmationDialog&)> cancel;
  };
  const std::vector<Case> cases{
      {"Cancel", [](chrome::WorkspaceConfirmationDialog& dialog) { dialog.cancelButton().click(); }},
      {"Escape", [](chrome::WorkspaceConfirmationDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
      // Return is not bound to the action.
      {"Return, then Cancel",
       [](chrome::WorkspaceConfirmationDialog& dialog) {
         // If Return did confirm, the deletion would be recorded and the check for empty deletions
         // below would fail.
         QTest::keyClick(&dialog, Qt::Key_Return);
         dialog.cancelButton().click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivacyPage page;
    // A refusal comes first so that there is a status to clear. The empty status at the end then
    // shows that the opening dialog removed it and that cancelling brought nothing back.
    page.refusal = "Tessaloom is reading your iPhone. Wait for it to finish, then try again.";
    page.press();
    page.refusal.reset();
    page.press();
    ASSERT_NE(page.view->confirmation(), nullptr);
    c.cancel(*page.view->confirmation());
    page.settle();
    EXPECT_EQ(page.view->confirmation(), nullptr);
    EXPECT_EQ(page.view->status(), std::nullopt);
    EXPECT_TRUE(page.deletions.empty());
    EXPECT_TRUE(page.view->deleteButton().isEnabled());
  }
}

TEST(WorkspacePrivacyView, LeavingWhileDeletingLetsTheDeletionFinish) {
  PrivacyPage page;
  page.press();
  ASSERT_NE(page.view->confirmation(), nullptr);
  page.view->confirmation()->actionButton().click();
  page.settle();
  ASSERT_EQ(page.deletions.size(), 1u);
  // Destroys the view while slowDeletion still sleeps. The harness and its executor stay, so the
  // coroutine can be resumed.
  page.view.reset();
  // Wakes the deletion with no view left to report to. The test has no check after this; it passes
  // if the end of the deletion doesn't touch the destroyed view.
  page.harness.executor.advance(1s);
  page.settle();
}

// The model's own deletion on a data folder of the test's, through the page as the window
// builds it.
class ModelPrivacyPage {
 public:
  // With practice set, the model comes from the harness's dependencies marked as a practice
  // session. Otherwise makeDefault builds it on the harness's data root, so a deletion works on
  // real files in a folder of the test's.
  explicit ModelPrivacyPage(bool practice) {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    dependencies.isPracticeSession = practice;
    if (!practice) {
      model = workspace::WorkspaceModel::makeDefault(
          harness.executor, harness.pool,
          {harness.dataRoot(), harness.temporaryBase(), harness.folder.path() / "NoApplication", nullptr});
    } else {
      model = harness.make(std::move(dependencies));
    }
    // Lets the work the model has queued so far finish before a page is built on it.
    harness.executor.runUntilIdle();
    destinations = std::make_unique<window::WorkspaceDestinations>(model, navigation, harness.analytics, nullptr);
    // The window values, with the executor in them, are set before privacy() makes the inputs for
    // the page.
    destinations->setWindowValues({&harness.executor, nullptr, {}});
    view = std::make_unique<WorkspacePrivacyView>(destinations->privacy());
    view->resize(1100, 820);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  }

  // Handles only Qt's events. The executor isn't run here, so a test that confirms a deletion has
  // to run it itself, as with runUntil.
  void press() {
    view->deleteButton().click();
    QCoreApplication::processEvents();
  }

  // The order of these members matters, as they are destroyed from the last to the first: the view
  // goes before the destinations, those before the navigation state and the model they were given,
  // and the harness goes last.
  testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model;
  window::WorkspaceNavigationState navigation;
  std::unique_ptr<window::WorkspaceDestinations> destinations;
  std::unique_ptr<WorkspacePrivacyView> view;
};

TEST(WorkspacePrivacyView, DeletesTheModelsDataAndSaysTheIPhoneWasNotChanged) {
  // The data root doesn't lie under this HOME, so the folder sentence must show the full path
  // instead of one starting with ~.
  testing::ScopedEnv home("HOME", "/nonexistent-home");
  ModelPrivacyPage page(false);
  const fs::path root = page.harness.dataRoot();
  // Files are put in the folder and in a subfolder, so that the check at the end has something
  // that must be gone. Each stream is a temporary, closed at the end of its statement, so the
  // content is written before the deletion.
  std::ofstream(root / "SelectedDevice.json") << "{}";
  fs::create_directories(root / "Drafts");
  std::ofstream(root / "Drafts" / "draft.json") << "{}";
  // The folder sentence names the model's folder.
  EXPECT_EQ(shownText(page.view->texts()[2]->text()),
            "Tessaloom keeps these in its private folder, " + fs::canonical(root).string() + ":");

  page.press();
  ASSERT_NE(page.view->confirmation(), nullptr);
  page.view->confirmation()->actionButton().click();
  // The model's deletion has no fixed length, so the test waits for the state to change instead of
  // advancing the clock by a set time.
  ASSERT_TRUE(page.harness.runUntil([&] { return !page.view->isDeleting(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(page.view->status(), "Tessaloom data deleted. Your iPhone was not changed.");
  EXPECT_EQ(shownText(page.view->statusLabel().text()), "Tessaloom data deleted. Your iPhone was not changed.");
  // Only the empty private folders the application makes again are left.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
    if (entry.is_directory()) {
      // A folder inside another makes the outer one non-empty, so only empty folders directly
      // under the root pass.
      EXPECT_TRUE(fs::is_empty(entry.path())) << entry.path();
    }
  }
}

// No reason is set by the test here: it comes from the model's practice session, through the
// inputs that WorkspaceDestinations makes.
TEST(WorkspacePrivacyView, APracticeWorkspaceRefusesUnderTheButton) {
  ModelPrivacyPage page(true);
  page.press();
  EXPECT_EQ(page.view->confirmation(), nullptr);
  EXPECT_EQ(page.view->status(), "Data can\xE2\x80\x99t be deleted during the practice session.");
  EXPECT_TRUE(page.view->statusLabel().isVisible());
  page.view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/privacy-page-practice.png"));
}

TEST(WorkspacePrivacyView, Screenshot) {
  testing::ScopedEnv home("HOME", "/home/ann");
  PrivacyPage page(fs::path("/home/ann/.local/share/Tessaloom"));
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(page.view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/privacy-page.png")));
  page.view->resize(900, 512);
  // The resize has to be laid out before the picture is taken and the label heights are measured.
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.view->grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/privacy-page-900x512.png")));
  // Narrower and scrolling, every text still has all its lines.
  for (const QLabel* label : page.view->texts()) {
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << shownText(label->text());
  }
}

}  // namespace
}  // namespace tessaloom::ui::shell
