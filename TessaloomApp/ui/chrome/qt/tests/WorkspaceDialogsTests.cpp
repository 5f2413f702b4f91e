/*
 * Builds the workspace dialogs as plain widgets, with no modal panel around them, and checks their
 * geometry, texts, buttons and answers. Each dialog takes a callback when it is built, and the
 * tests read its outcome there: a dismissal, a bool, or an optional whose empty value means
 * cancel. Geometry is read after the widget is shown, and where it depends on a layout, after the
 * event loop has run too. Several tests walk a table under SCOPED_TRACE so that a failure names
 * its case, and some pass the shown dialog to screenshot.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceAboutDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceConfirmationDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceMessageDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReadDeviceDialog.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceRestoreReadDialog.h"
#include "TessaloomApp/ui/chrome/qt/tests/DialogTestSupport.h"

namespace tessaloom::ui::chrome {
namespace {

using testing::screenshot;
using testing::text;
using Row = WorkspaceRestoreReadDialog::Row;

// The buttons of the dialog's action row, left to right.
std::vector<WorkspaceDialogButton*> actionButtons(const WorkspaceDialogShell& dialog) {
  std::vector<WorkspaceDialogButton*> buttons;
  for (int index = 0; index < dialog.actions().count(); ++index) {
    // A stretch in the row counts as an item but has no widget. The cast turns that null into
    // null, so spacers are skipped and do not upset the order.
    if (auto* button = qobject_cast<WorkspaceDialogButton*>(dialog.actions().itemAt(index)->widget())) {
      buttons.push_back(button);
    }
  }
  return buttons;
}

// The part of a button the tests compare. The defaulted equality lets two whole vectors be
// compared at once, which checks the number and order of the buttons as well as their titles.
struct ButtonSeen {
  std::string title;
  bool primary = false;
  bool operator==(const ButtonSeen&) const = default;
};

// Goes through actionButtons, so the result keeps the left-to-right order and leaves out
// stretches.
std::vector<ButtonSeen> buttonsOf(const WorkspaceDialogShell& dialog) {
  std::vector<ButtonSeen> seen;
  for (WorkspaceDialogButton* button : actionButtons(dialog))
    seen.push_back({text(button->text()), button->style().primary});
  return seen;
}

// Finds the scroll area anywhere below the dialog. The result is dereferenced without a check, so
// call this only for a dialog that has one.
QScrollArea& bodyOf(const WorkspaceDialogShell& dialog) { return *dialog.findChild<QScrollArea*>(); }

// ---- The shell and its buttons ----

TEST(WorkspaceDialogButton, SizesFollowTheStyle) {
  struct Case {
    const char* title;
    WorkspaceDialogButtonStyle style;
    // A lower bound, not an exact width, because a longer title may widen the button.
    int minimumWidth;
    int height;
  };
  // The second flag selects the smaller form: it takes the height from 32 to 28 and the minimum
  // width from 84 to 0.
  const std::vector<Case> cases = {
      {"OK", {true, false}, 84, 32},
      {"OK", {false, true}, 0, 28},
      {"A much longer button title", {false, false}, 84, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WorkspaceDialogButton button(QString::fromUtf8(c.title), c.style);
    // Measured with the button's own font, so the expectation follows the installed fonts instead
    // of a fixed pixel count.
    const double label = QFontMetricsF(button.font()).horizontalAdvance(button.text());
    EXPECT_EQ(button.sizeHint().height(), c.height);
    EXPECT_GE(button.sizeHint().width(), c.minimumWidth);
    // The label always fits between the paddings.
    EXPECT_GE(button.sizeHint().width(), label + 2 * button.style().horizontalPadding());
  }
  // The second flag changes the font as well. With the first flag held at true, turning it on goes
  // from 13 pixels demi-bold to 12 pixels normal.
  EXPECT_EQ(WorkspaceDialogButton("OK", {true, false}).font().pixelSize(), 13);
  EXPECT_EQ(WorkspaceDialogButton("OK", {true, false}).font().weight(), QFont::DemiBold);
  EXPECT_EQ(WorkspaceDialogButton("OK", {true, true}).font().pixelSize(), 12);
  EXPECT_EQ(WorkspaceDialogButton("OK", {true, true}).font().weight(), QFont::Normal);
}

TEST(WorkspaceDialogButton, OnlyTheRoundedShapeTakesClicks) {
  int clicks = 0;
  WorkspaceDialogButton button("Close", {true, false});
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  // The button is in no layout, so it is given its preferred size here; the click positions below
  // depend on it.
  button.resize(button.sizeHint());
  button.show();
  // This point is inside the widget's rectangle but in the corner that the rounding cuts off. The
  // event is sent straight to the button, so a count of 0 means the button itself turned it down.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
  EXPECT_EQ(clicks, 1);
}

TEST(WorkspaceDialogShell, TheActionsSitTrailingUnlessTheyFillTheWidth) {
  struct Case {
    const char* name;
    bool fill;
    // A stretch the dialog puts between its two actions.
    bool stretch;
    // Expected left edge of the first button, or -1 to leave it unchecked. Filling starts the row
    // at the 24-pixel inset.
    int firstLeft;
    // Expected edge just past the second button, or -1 to leave it unchecked. With a width of 520
    // and an inset of 24 that is 496.
    int secondRight;
  };
  const std::vector<Case> cases = {
      {"trailing", false, false, -1, 520 - 24},
      {"filling from the leading edge", true, false, 24, -1},
      {"filling with a stretch", true, true, 24, 520 - 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceDialogShell shell("Title", std::nullopt, 520, 300, c.fill);
    // The shell is the parent and deletes both buttons, so these raw pointers are valid until the
    // shell goes out of scope at the end of the iteration.
    auto* first = new WorkspaceDialogButton("Don\xE2\x80\x99t show", {false, true}, &shell);
    auto* second = new WorkspaceDialogButton("Close", {true, false}, &shell);
    shell.actions().addWidget(first);
    if (c.stretch) shell.actions().addStretch(1);
    shell.actions().addWidget(second);
    shell.show();
    // Lets pending layout events run, since the positions below are read from the finished layout.
    QCoreApplication::processEvents();
    if (c.firstLeft >= 0) {
      EXPECT_EQ(first->x(), c.firstLeft);
    }
    if (c.secondRight >= 0) {
      // QRect::right() is left + width - 1, so 1 is added to get the edge past the last pixel: 495
      // + 1 = 496.
      EXPECT_EQ(second->geometry().right() + 1, c.secondRight);
    }
    // Without a stretch the buttons stay 10 pixels apart. A stretch takes up the spare width
    // between them, so no fixed gap can be expected there.
    if (!c.stretch) {
      EXPECT_EQ(second->x(), first->geometry().right() + 1 + 10);
    }
  }
}

TEST(WorkspaceDialogShell, ALongBodyScrollsBetweenAFixedHeaderAndActionRow) {
  QString message;
  // Forty sentences make the text far taller than the 250-pixel dialog, which forces the body to
  // scroll.
  for (int line = 0; line < 40; ++line) message += QStringLiteral("A line of a long message that wraps. ");
  WorkspaceMessageDialog dialog("A long message", message, 250, [] {});
  dialog.show();
  // One round of events can post another layout, and the height of wrapped text depends on the
  // width it was given, so the geometry is read only after three rounds.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(dialog.size(), QSize(520, 250));
  QScrollArea& body = bodyOf(dialog);
  EXPECT_GT(body.verticalScrollBar()->maximum(), 0);
  // The Close button stays inside the dialog, at the bottom, however long the body is.
  const QRect close = dialog.closeButton().geometry();
  // The row keeps 16 pixels below the button, so its bottom edge is at 250 - 16 = 234.
  EXPECT_EQ(close.bottom() + 1, 250 - 16);
  // Goes to the far end of the body, where a button that moved with the scrolling would differ
  // from the rectangle copied above.
  body.verticalScrollBar()->setValue(body.verticalScrollBar()->maximum());
  EXPECT_EQ(dialog.closeButton().geometry(), close);
  screenshot(dialog, "dialog-message-long.png");
}

// A body that fits shows no scroll bar, whatever width the paragraph had before it was laid out.
TEST(WorkspaceDialogShell, ABodyThatFitsDoesNotScroll) {
  WorkspaceMessageDialog dialog("Setting Not Saved",
                                "Tessaloom couldn\u2019t save a change to its settings, so the setting keeps its "
                                "earlier value. Check that the disk has free space and that you can write to the "
                                "settings folder (/home/owner/.config/Tessaloom).",
                                300, [] {});
  dialog.show();
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  QScrollArea& body = bodyOf(dialog);
  // A maximum of 0 means that the content is no taller than the viewport, so there is nothing to
  // scroll to.
  EXPECT_EQ(body.verticalScrollBar()->maximum(), 0);
  EXPECT_FALSE(body.verticalScrollBar()->isVisible());
  // Equal widths show that the paragraph is laid out across the whole viewport, with no strip left
  // over for a hidden scroll bar.
  EXPECT_EQ(body.widget()->width(), body.viewport()->width());
}

TEST(PlainLabel, ShowsMarkupAsTyped) {
  // The label is given no parent, so the unique_ptr has to delete it.
  std::unique_ptr<QLabel> label(
      plainLabel("<b>Ana</b>'s <a href=\"x\">iPhone</a>", WorkspaceFont::regular13(), Qt::white));
  // QLabel's default format detects markup by itself and would render these tags as bold text and
  // a link. Names and messages can hold such characters, so the format is fixed to plain text.
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_FALSE(label->openExternalLinks());
  EXPECT_EQ(text(label->text()), "<b>Ana</b>'s <a href=\"x\">iPhone</a>");
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// ---- The dialogs' texts ----

TEST(WorkspaceDialogs, TextsSymbolsSizesAndButtons) {
  struct Case {
    const char* screenshot;
    // A factory rather than a finished dialog, so that each one is built inside the loop, under
    // its trace, and is gone before the next.
    std::function<std::unique_ptr<WorkspaceDialogShell>()> make;
    const char* title;
    // Empty for a dialog that has no symbol, as with the About dialog.
    std::optional<std::string> symbol;
    // The width is 520 in each case. The message and confirmation dialogs are passed their height,
    // 250 and 330; the others take no height argument, so these values pin their own.
    QSize size;
    // Listed left to right: the button that goes ahead is last and is the only primary one.
    std::vector<ButtonSeen> buttons;
  };
  const std::vector<Case> cases = {
      {"dialog-message.png",
       [] {
         return std::make_unique<WorkspaceMessageDialog>("Tessaloom Updates", "You\xE2\x80\x99re up to date.", 250,
                                                         [] {});
       },
       "Tessaloom Updates",
       "info.circle",
       QSize(520, 250),
       {{"Close", true}}},
      {"dialog-confirmation.png",
       [] {
         return std::make_unique<WorkspaceConfirmationDialog>("Replace your draft?",
                                                              "Reading again replaces the draft you are editing.",
                                                              "Read iPhone", "Cancel", 330, [](bool) {});
       },
       "Replace your draft?",
       "exclamationmark.circle",
       QSize(520, 330),
       {{"Cancel", false}, {"Read iPhone", true}}},
      {"dialog-read-device.png",
       [] {
         return std::make_unique<WorkspaceReadDeviceDialog>(
             std::vector<std::string>{"Ana\xE2\x80\x99s iPhone", "Connected device \xE2\x80\xA2 00008110-000A"}, 0,
             [](std::optional<int>) {});
       },
       "Choose an iPhone",
       "iphone",
       QSize(520, 310),
       {{"Cancel", false}, {"Read iPhone", true}}},
      {"dialog-restore-read.png",
       [] {
         // The last value of a row tells whether it can be chosen, so r3 is shown but unavailable.
         return std::make_unique<WorkspaceRestoreReadDialog>(
             std::vector<Row>{{"r1", "Mar 3, 2025 at 9:41 AM", "Ana\xE2\x80\x99s iPhone \xC2\xB7 Latest Read", true},
                              {"r2", "Mar 1, 2025 at 8:02 PM", "Ana\xE2\x80\x99s iPhone", true},
                              {"r3", "Feb 20, 2025 at 7:15 AM", "iPhone \xC2\xB7 Another iPhone", false}},
             [](std::optional<std::string>) {});
       },
       "Restore a Read",
       "clock.arrow.circlepath",
       QSize(520, 430),
       {{"Cancel", false}, {"Restore", true}}},
      {"dialog-about.png",
       [] {
         return std::make_unique<WorkspaceAboutDialog>(
             plist::Dictionary{{"CFBundleShortVersionString", plist::Value("1.4")},
                               {"CFBundleVersion", plist::Value("27")}},
             [] {});
       },
       "About Tessaloom",
       std::nullopt,
       QSize(520, 290),
       {{"Close", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::unique_ptr<WorkspaceDialogShell> dialog = c.make();
    dialog->show();
    EXPECT_EQ(text(dialog->title()), c.title);
    EXPECT_EQ(dialog->symbol(), c.symbol);
    EXPECT_EQ(dialog->size(), c.size);
    EXPECT_EQ(buttonsOf(*dialog), c.buttons);
    screenshot(*dialog, c.screenshot);
  }
}

TEST(WorkspaceDialogs, BodyTexts) {
  // The line breaks and the tags must come back exactly as passed in, which shows that the message
  // is not treated as markup.
  WorkspaceConfirmationDialog confirmation("Clear the session?", "Line one.\n\nLine <b>two</b>.", "Clear", "Keep", 330,
                                           [](bool) {});
  EXPECT_EQ(text(confirmation.message()), "Line one.\n\nLine <b>two</b>.");

  WorkspaceReadDeviceDialog device({"<i>Phone</i>"}, 0, [](std::optional<int>) {});
  EXPECT_EQ(text(device.explanation().text()),
            "Choose the USB-connected iPhone to read. Reading and previewing do not change its Home Screen.");
  EXPECT_EQ(text(device.picker().accessibleName()), "Connected iPhone");
  EXPECT_EQ(text(device.picker().itemText(0)), "<i>Phone</i>");

  device.show();
  // A second entry, added after the dialog is shown, so that the opened list has more than the
  // current one to display.
  device.picker().addItem("Connected device \xE2\x80\xA2 00008110-000A1234");
  device.picker().showPopup();
  ASSERT_TRUE(device.picker().view()->isVisible());
  // The list opens in a popup window of its own, so that window is captured and not the dialog.
  screenshot(*device.picker().view()->window(), "dialog-read-device-list.png");
  device.picker().hidePopup();

  // With no rows at all the dialog offers an explanatory text in place of the list; with rows,
  // emptyText() is null.
  WorkspaceRestoreReadDialog restore({}, [](std::optional<std::string>) {});
  EXPECT_EQ(text(restore.explanation().text()),
            "Tessaloom keeps your last 5 Reads. Choose one to load it into your draft. Your iPhone doesn\xE2\x80\x99t "
            "change until you Apply.");
  // An assertion that stops the test, because the lines below dereference the pointer.
  ASSERT_NE(restore.emptyText(), nullptr);
  EXPECT_EQ(text(restore.emptyText()->text()), "No saved Reads yet. Each Read of your iPhone is saved here.");
  EXPECT_EQ(restore.emptyText()->palette().color(QPalette::WindowText), QColor(178, 182, 192));
  // There is no row to select, so Restore must not be offered.
  EXPECT_FALSE(restore.restoreButton().isEnabled());
  restore.show();
  screenshot(restore, "dialog-restore-read-empty.png");

  // An empty dictionary is enough here, as the name, the summary and the colours do not come from
  // it.
  WorkspaceAboutDialog about(plist::Dictionary{}, [] {});
  EXPECT_EQ(text(about.nameLabel().text()), "Tessaloom");
  EXPECT_EQ(about.nameLabel().font().pixelSize(), 18);
  EXPECT_EQ(text(about.summary().text()), "Organize and review your iPhone Home Screen layout on your computer.");
  EXPECT_EQ(about.versionLabel().palette().color(QPalette::WindowText), QColor(178, 182, 192));
}

// The About dialog's version line, read from an application folder's Info.plist.
TEST(WorkspaceAboutDialog, VersionLineFromTheApplicationFolder) {
  // The dict element is left open on purpose: each case appends its own version keys and then the
  // closing tags.
  const std::string header =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleName</key><string>Tessaloom</string>";
  struct Case {
    const char* name;
    // Empty means that no Info.plist is written.
    std::optional<std::string> plist;
    const char* expected;
  };
  // The two keys are independent. A missing short version is shown as an em dash, while a missing
  // build drops the bracketed part, so 27 alone gives a dash followed by (Build 27).
  const std::vector<Case> cases = {
      {"with a build",
       header + "<key>CFBundleShortVersionString</key><string>1.4</string>"
                "<key>CFBundleVersion</key><string>27</string></dict></plist>",
       "Version 1.4 (Build 27)"},
      {"without a build", header + "<key>CFBundleShortVersionString</key><string>1.4</string></dict></plist>",
       "Version 1.4"},
      {"without a short version", header + "<key>CFBundleVersion</key><string>27</string></dict></plist>",
       "Version \xE2\x80\x94 (Build 27)"},
      {"without Info.plist", std::nullopt, "Version \xE2\x80\x94"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, removed when the iteration ends, so no plist is left over for
    // the case without one.
    QTemporaryDir folder;
    const std::filesystem::path application = std::filesystem::path(folder.path().toStdString()) / "Tessaloom.app";
    // Made even when no plist follows, so that the last case differs only by the missing file.
    std::filesystem::create_directories(application / "Contents");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the bundle is read below.
    if (c.plist) std::ofstream(application / "Contents" / "Info.plist") << *c.plist;
    WorkspaceAboutDialog about(agent::ApplicationBundle::at(application).info, [] {});
    EXPECT_EQ(text(about.versionLabel().text()), c.expected);
  }
}

// ---- Answers and keys ----

TEST(WorkspaceDialogs, KeysAndButtonsAnswer) {
  struct Case {
    const char* name;
    // Builds the dialog; its answers are written to `answers` as text.
    std::function<std::unique_ptr<WorkspaceDialogShell>(std::vector<std::string>& answers)> make;
    // Done to the shown dialog, in order.
    std::function<void(WorkspaceDialogShell&)> act;
    std::vector<std::string> expected;
  };
  // Turns an optional index into text, so that the answers of differently typed dialogs fit one
  // vector: 2 becomes "2" and an empty answer becomes "none".
  const auto index = [](std::optional<int> value) { return value ? std::to_string(*value) : std::string("none"); };
  const std::vector<Case> cases = {
      {"the message dialog closes on Return",
       [](std::vector<std::string>& answers) {
         return std::make_unique<WorkspaceMessageDialog>("T", "M", 250, [&answers] { answers.push_back("dismiss"); });
       },
       [](WorkspaceDialogShell& dialog) {
         // Two keys are sent but a single dismissal is expected.
         QTest::keyClick(&dialog, Qt::Key_Return);
         QTest::keyClick(&dialog, Qt::Key_Escape);
       },
       {"dismiss"}},
      {"the confirmation ignores Return and cancels on Escape",
       [](std::vector<std::string>& answers) {
         return std::make_unique<WorkspaceConfirmationDialog>(
             "T", "M", "Do", "Cancel", 330, [&answers](bool yes) { answers.push_back(yes ? "yes" : "no"); });
       },
       [](WorkspaceDialogShell& dialog) {
         // Neither Return nor Enter may confirm, so the first answer recorded is the "no" from
         // Escape.
         QTest::keyClick(&dialog, Qt::Key_Return);
         QTest::keyClick(&dialog, Qt::Key_Enter);
         QTest::keyClick(&dialog, Qt::Key_Escape);
         // The cast relies on the factory of the same case. The dialog itself still answers after
         // a cancel, which is why "yes" follows "no"; holding on to the first outcome is the modal
         // panel's task.
         static_cast<WorkspaceConfirmationDialog&>(dialog).actionButton().click();
       },
       {"no", "yes"}},
      {"one device: Read answers its index without a change",
       [index](std::vector<std::string>& answers) {
         return std::make_unique<WorkspaceReadDeviceDialog>(
             std::vector<std::string>{"iPhone"}, 0,
             [&answers, index](std::optional<int> i) { answers.push_back(index(i)); });
       },
       [](WorkspaceDialogShell& dialog) {
         // One "0" is expected from the key and the click together, and it is the index given at
         // construction because the picker is not touched.
         QTest::keyClick(&dialog, Qt::Key_Return);
         static_cast<WorkspaceReadDeviceDialog&>(dialog).readButton().click();
       },
       {"0"}},
      {"the device chooser answers the picked entry, and none on Escape",
       [index](std::vector<std::string>& answers) {
         return std::make_unique<WorkspaceReadDeviceDialog>(
             std::vector<std::string>{"A", "B", "C"}, 0,
             [&answers, index](std::optional<int> i) { answers.push_back(index(i)); });
       },
       [](WorkspaceDialogShell& dialog) {
         auto& chooser = static_cast<WorkspaceReadDeviceDialog&>(dialog);
         // Index 2 is "C". Read reports it, and the later Escape reports an empty answer although
         // the entry is still selected.
         chooser.picker().setCurrentIndex(2);
         chooser.readButton().click();
         QTest::keyClick(&dialog, Qt::Key_Escape);
       },
       {"2", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the dialog, whose callback holds a reference to it, so it is destroyed after
    // the dialog.
    std::vector<std::string> answers;
    std::unique_ptr<WorkspaceDialogShell> dialog = c.make(answers);
    dialog->show();
    c.act(*dialog);
    EXPECT_EQ(answers, c.expected);
  }
}

TEST(WorkspaceRestoreReadDialog, OnlyAvailableRowsCanBeSelectedAndTheSelectionMoves) {
  // An id for a restored Read, or an empty value for a cancel, in the order the callback received
  // them.
  std::vector<std::optional<std::string>> answers;
  WorkspaceRestoreReadDialog dialog({{"a", "Today", "iPhone \xC2\xB7 Latest Read", true},
                                     {"b", "Yesterday", "iPhone", true},
                                     {"c", "Last week", "<b>Old</b> \xC2\xB7 Another iPhone", false}},
                                    [&](std::optional<std::string> id) { answers.push_back(id); });
  dialog.show();
  // Stops the test on a wrong count, since rows up to index 2 are accessed below.
  ASSERT_EQ(dialog.rowButtons().size(), 3u);
  EXPECT_EQ(dialog.emptyText(), nullptr);
  EXPECT_EQ(text(dialog.rowButtons()[2]->accessibleDescription()), "<b>Old</b> \xC2\xB7 Another iPhone");

  // One click and the state expected after it. The steps run on the same dialog, so each starts
  // from the selection the previous one left.
  struct Step {
    const char* name;
    int row;  // clicked; -1 for none
    std::optional<std::string> selected;
    bool restoreEnabled;
  };
  // Clicking the selected row again does not clear it, and clicking the unavailable row never
  // moves the selection: after "a" is chosen, a click on row 2 leaves "a" selected and Restore
  // enabled.
  const std::vector<Step> steps = {
      {"nothing yet", -1, std::nullopt, false}, {"an unavailable row", 2, std::nullopt, false},
      {"the second row", 1, "b", true},         {"the same row again", 1, "b", true},
      {"the first row", 0, "a", true},          {"an unavailable row again", 2, "a", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.row >= 0) {
      WorkspaceRestoreReadRow* row = dialog.rowButtons()[static_cast<size_t>(step.row)];
      QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    EXPECT_EQ(dialog.selectedID(), step.selected);
    EXPECT_EQ(dialog.restoreButton().isEnabled(), step.restoreEnabled);
    for (WorkspaceRestoreReadRow* row : dialog.rowButtons()) {
      // An empty optional is unequal to any id, so before the first valid click each row must be
      // unselected. Afterwards only the row with the selected id may be marked.
      EXPECT_EQ(row->isSelected(), step.selected == row->row().id) << row->row().id;
    }
  }
  screenshot(dialog, "dialog-restore-read-selected.png");
  // Return must not restore, even with a row selected and Restore enabled.
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_TRUE(answers.empty());
  dialog.restoreButton().click();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  // Restore answers with "a" and Escape then adds an empty answer. The outer parentheses keep the
  // comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"a", std::nullopt}));
}

TEST(WorkspaceRestoreReadDialog, OnlyUnavailableRowsKeepRestoreDisabled) {
  WorkspaceRestoreReadDialog dialog({{"x", "Today", "Another iPhone", false}}, [](std::optional<std::string>) {});
  dialog.show();
  WorkspaceRestoreReadRow* row = dialog.rowButtons().front();
  // The click goes to the only row there is. As that row is disabled, nothing gets selected and
  // Restore has nothing to act on.
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  EXPECT_FALSE(row->isEnabled());
  EXPECT_FALSE(dialog.selectedID().has_value());
  EXPECT_FALSE(dialog.restoreButton().isEnabled());
}

}  // namespace
}  // namespace tessaloom::ui::chrome
