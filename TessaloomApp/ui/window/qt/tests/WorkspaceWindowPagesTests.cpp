// The window's Settings page over the real model, the start card and the notice after a Read.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/window/qt/WorkspaceReadReconstructionDialog.h"
#include "TessaloomApp/ui/window/qt/WorkspaceStartCard.h"
#include "TessaloomApp/ui/window/qt/tests/WorkspaceWindowHarness.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"

namespace tessaloom::ui::window {
namespace {

using shell::WorkspaceSettingsSwitch;

std::string utf8(const QString& value) { return value.toStdString(); }

// Two switches are checked both in the preferences store and in the model's analysis. The third,
// for the panel, is checked in the store and then by whether the panel shows once the workspace is
// back.
TEST(WorkspaceWindowPages, TheSettingsSwitchesWriteTheWindowsStoreAndTheModelFollows) {
  WindowHarness h;
  // Both settings and the panel have to start on: each click below is expected to turn its switch
  // off, and a switch that was off already would prove nothing.
  ASSERT_TRUE(h.model->analysis().keepDockAppsUnchanged().get());
  ASSERT_TRUE(h.model->analysis().pageOrderMinimizesSwipes().get());
  ASSERT_TRUE(h.window->panel().isVisible());
  // The destination is a value the window observes, so settle() has to run the refresh that
  // follows before the host is asked for its page.
  h.window->navigation().destination.set(WorkspaceDestination::settings);
  h.settle();
  WorkspaceDestinationPage* page = h.window->destinationHost().page();
  ASSERT_NE(page, nullptr);
  shell::WorkspaceSettingsView* settings = page->settingsView();
  ASSERT_NE(settings, nullptr);

  // click() works the switch without a pointer position, so the switch need not be scrolled into
  // view or lie under the mouse.
  settings->switchOf(WorkspaceSettingsSwitch::keepDockAppsUnchanged).click();
  settings->switchOf(WorkspaceSettingsSwitch::pageOrderMinimizesSwipes).click();
  settings->switchOf(WorkspaceSettingsSwitch::showOptimizationPanel).click();
  h.settle();
  EXPECT_EQ(h.preferences.boolValue("com.tessaloom.keepDockAppsUnchanged"), false);
  EXPECT_EQ(h.preferences.boolValue("com.tessaloom.pageOrderMinimizesSwipes"), false);
  EXPECT_EQ(h.preferences.boolValue("com.tessaloom.showOptimizationPanel"), false);
  EXPECT_FALSE(h.model->analysis().keepDockAppsUnchanged().get());
  EXPECT_FALSE(h.model->analysis().pageOrderMinimizesSwipes().get());

  // A change made through the model (as an AI client makes it) shows on the page at once.
  h.preferences.setBool("com.tessaloom.keepDockAppsUnchanged", true);
  // The store still holds false from the click above, so it is set to true first; store and model
  // then agree when the page refreshes.
  h.model->analysis().setKeepDockAppsUnchanged(true);
  h.settle();
  EXPECT_TRUE(settings->switchOf(WorkspaceSettingsSwitch::keepDockAppsUnchanged).isChecked());
  h.screenshot("window-settings.png");

  // Back in the workspace the panel has given its width to the Home Screens.
  QTest::mouseClick(&page->returnButton(), Qt::LeftButton, {}, page->returnButton().rect().center());
  h.settle();
  EXPECT_EQ(h.window->navigation().destination.get(), WorkspaceDestination::workspace);
  EXPECT_FALSE(h.window->panel().isVisible());
}

TEST(WorkspaceWindowPages, ThePrivacyQuestionIsASheetOnTheWindow) {
  WindowHarness h;
  h.window->navigation().destination.set(WorkspaceDestination::privacy);
  h.settle();
  WorkspaceDestinationPage* page = h.window->destinationHost().page();
  ASSERT_NE(page, nullptr);
  shell::WorkspacePrivacyView* privacy = page->privacyView();
  ASSERT_NE(privacy, nullptr);
  EXPECT_EQ(utf8(page->titleLabel().text()), "Privacy");
  // The button only asks: a confirmation appears, and this test leaves it through Cancel.
  privacy->deleteButton().click();
  h.settle();
  chrome::WorkspaceConfirmationDialog* question = privacy->confirmation();
  ASSERT_NE(question, nullptr);
  // window() gives the top-level widget that holds the question. Its parent has to be the
  // workspace window, because window modality blocks the parent and leaves unrelated windows
  // usable.
  EXPECT_EQ(question->window()->parentWidget(), h.window.get());
  EXPECT_EQ(question->window()->windowModality(), Qt::WindowModal);
  question->cancelButton().click();
  h.settle();
  // The privacy view lets go of its confirmation once cancelled, so `question` must not be used
  // from here on. The missing status shows that cancelling reports no outcome.
  EXPECT_EQ(privacy->confirmation(), nullptr);
  EXPECT_EQ(privacy->status(), std::nullopt);
  h.screenshot("window-privacy.png");
}

// Shows the start card alone on a plain host widget, with no model behind it. The card's action
// reads the two flags and raises the two counters, so a test sets a state and then counts what a
// click caused.
class StartCardHarness {
 public:
  StartCardHarness() {
    card.setAction(action());
    card.move(40, 40);
    // At 420 wide, the host leaves 40 on either side of the 340-wide card placed at x 40.
    host.resize(420, 520);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, chrome::workspaceWindowColor());
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    // The width is fixed, and the height is whatever the card asks for once its action is set.
    card.resize(WorkspaceStartCard::kWidth, card.sizeHint().height());
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }

  // The four callables are, in order: is a Read loading, does the failure need its details shown,
  // start a Read, show the details. They capture `this`, so the harness has to outlive the card's
  // use of them, and they read the flags afresh at each call.
  WorkspaceReadAction action() {
    return {[this] { return loading; }, [this] { return requiresDetails; }, [this] { ++reads; }, [this] { ++details; }};
  }

  bool loading = false;
  bool requiresDetails = false;
  int reads = 0;
  int details = 0;
  // The host must stay declared before the card. Members are destroyed in reverse order, so the
  // card leaves its parent first; the other way round, the host would delete a child that was
  // never allocated on the heap.
  QWidget host;
  WorkspaceStartCard card{&host};
};

TEST(WorkspaceStartCard, SaysWhatTheFirstReadInvolvesWordForWord) {
  StartCardHarness h;
  EXPECT_EQ(h.card.width(), 340);
  EXPECT_EQ(utf8(h.card.titleLabel().text()), "Start by reading your iPhone");
  EXPECT_EQ(utf8(h.card.explanationLabel().text()),
            "Tessaloom reads your Home Screen layout. Nothing on your iPhone changes until you Apply.");
  std::vector<std::string> steps;
  // The spoken name carries the number and the sentence together, which is why the steps are
  // compared by accessible name.
  for (const QWidget* step : h.card.steps()) steps.push_back(utf8(step->accessibleName()));
  EXPECT_EQ(steps, (std::vector<std::string>{"Step 1: Connect your iPhone with a cable.", "Step 2: Unlock it.",
                                             "Step 3: Tap Trust if your iPhone asks."}));
  // Each step is one element: nothing inside it is read on its own.
  for (const QWidget* step : h.card.steps()) EXPECT_TRUE(step->findChildren<QWidget*>().isEmpty());
  const chrome::WorkspaceToolbarButton& read = h.card.readButton();
  EXPECT_EQ(utf8(read.text()), "Read iPhone Layout");
  EXPECT_EQ(utf8(read.accessibleName()), "Read iPhone Layout");
  EXPECT_EQ(utf8(read.accessibleDescription()),
            "Reads your iPhone Home Screen layout over the cable. Nothing on your iPhone is changed.");
  EXPECT_EQ(read.height(), 42);
  // The button spans the card less a margin of 28 on each side: 340 - 56 = 284.
  EXPECT_EQ(read.width(), 340 - 2 * 28);
  EXPECT_TRUE(read.material().highlighted);
  // A radius of 21 is half the height of 42, which makes the ends of the button half circles.
  EXPECT_EQ(read.material().cornerRadius, 21);
  QAccessibleInterface* title = QAccessible::queryAccessibleInterface(&h.card.titleLabel());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->role(), QAccessible::Heading);
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(h.host.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/start-card.png")));
}

TEST(WorkspaceStartCard, TheReadButtonReadsShowsTheFailureOrWaits) {
  struct Case {
    const char* name;
    bool loading;
    bool requiresDetails;
    bool enabled;
    int reads;
    int details;
  };
  const std::vector<Case> cases{
      {"ready", false, false, true, 1, 0},
      {"a failure a new Read cannot fix", false, true, true, 0, 1},
      {"loading", true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartCardHarness h;
    h.loading = c.loading;
    h.requiresDetails = c.requiresDetails;
    // The harness constructor already handed over an action while both flags were false, so it is
    // set again to make the card take up this case's flags.
    h.card.setAction(h.action());
    EXPECT_EQ(h.card.readButton().isEnabled(), c.enabled);
    // A real mouse event is used because a disabled button ignores it, which is how the loading
    // case ends with both counters at 0.
    QTest::mouseClick(&h.card.readButton(), Qt::LeftButton, {}, h.card.readButton().rect().center());
    EXPECT_EQ(h.reads, c.reads);
    EXPECT_EQ(h.details, c.details);
  }
}

TEST(WorkspaceReadReconstructionDialog, ExplainsTheReconstructionWordForWord) {
  bool stored = false;
  int dismissals = 0;
  // Both callbacks write to locals by reference, so these are declared before the dialog and
  // outlive it.
  WorkspaceReadReconstructionDialog dialog(
      false, [&stored](bool value) { stored = value; }, [&dismissals] { ++dismissals; });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.size(), QSize(520, 350));
  EXPECT_EQ(dialog.symbol(), std::nullopt);
  struct Paragraph {
    std::string text;
    QFont::Weight weight;
    QColor color;
  };
  const std::vector<Paragraph> expected{
      {"Tessaloom reads the order of items on each Home Screen, but the iPhone does not return their exact positions. "
       "This draft fills each page from the top left, so gaps that were already on the phone are not preserved.",
       QFont::Normal, QColor(240, 241, 245)},
      {"Any spacing you add between apps in Tessaloom will be preserved when you apply the layout to your iPhone.",
       QFont::DemiBold, QColor(240, 241, 245)},
      {"Reading did not change your iPhone.", QFont::Normal, QColor(178, 182, 192)},
  };
  // The paragraphs are compared by index, so the test relies on the dialog creating them in
  // reading order. The size assertion that follows keeps the loop from indexing past the end.
  const QList<chrome::WorkspaceDialogParagraph*> paragraphs = dialog.findChildren<chrome::WorkspaceDialogParagraph*>();
  ASSERT_EQ(static_cast<size_t>(paragraphs.size()), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    SCOPED_TRACE(index);
    const auto* paragraph = paragraphs[static_cast<qsizetype>(index)];
    EXPECT_EQ(utf8(paragraph->text()), expected[index].text);
    EXPECT_EQ(paragraph->font().weight(), expected[index].weight);
    EXPECT_EQ(paragraph->font().pixelSize(), 14);
    EXPECT_EQ(paragraph->color(), expected[index].color);
  }
  // Ticking the box stores at once, whether or not "Got it" follows; Return dismisses.
  dialog.dontShowAgainBox().click();
  EXPECT_TRUE(stored);
  EXPECT_EQ(dismissals, 0);
  EXPECT_EQ(utf8(dialog.gotItButton().text()), "Got it");
  // The key goes to the dialog itself and not to the box just clicked, so the dismissal count
  // moves from 0 to 1 by the dialog's own handling of Return.
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dismissals, 1);
}

}  // namespace
}  // namespace tessaloom::ui::window
