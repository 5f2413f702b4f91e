/*
 * Drives the support page through clicks and key presses and checks what leaves it: the mail link,
 * the clipboard text and the exported file, each with the status line that reports the outcome.
 * SupportPage builds the page in its frame and fills in any service a test leaves out, with a
 * recording mail composer and the real clipboard and save dialog. The message, the kind and the
 * diagnostics switch feed the preview, so tests set those first and then compare. The save dialog
 * appears on the event loop, so the test that uses it waits for the dialog and then for the page
 * to stop exporting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/pages/qt/WorkspaceSupportView.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

namespace Texts = WorkspaceSupportTexts;

// The summary is the only value given, so the version line's 1.4 and 88 come out of this text. Its
// line breaks have to survive into the preview, the clipboard and the exported file.
const stores::SupportDiagnostics kSupportDiagnostics{
    "Tessaloom diagnostic summary\nApp version: 1.4\nApp build: 88\nLinux: 6.1.0\nOperation: Idle\nLayout read "
    "status: Failed\nRead error category: timeout\nRead stage: Connecting to iPhone\nRead error code: -7"};

using qtbridge::qt;

// The page in its frame, as the window shows it, with a composer and a clipboard that
// record what they are given.
struct SupportPage {
  // Fills only the services the caller left empty, so a test can replace one and keep the rest.
  // The lambdas capture this, so the object has to stay where it was built.
  explicit SupportPage(WorkspaceSupportServices services = {}) {
    if (!services.composer.hasHandler) {
      services.composer = {[this](const std::string& url) {
                             // Records the question whatever the answer, and reads handles at the
                             // time of the call, so a test may set it after the page is built.
                             asked.push_back(url);
                             return handles;
                           },
                           [this](const std::string& url) {
                             opened.push_back(url);
                             return true;
                           }};
    }
    if (!services.pasteboard) services.pasteboard = copyToClipboard;
    if (!services.exporter) services.exporter = exportWithFileDialog;
    view = WorkspaceSupportView::install(frame, kSupportDiagnostics, std::move(services));
    frame.resize(1100, 1000);
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }

  void click(QAbstractButton& button) { QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center()); }

  // The card's rows, top to bottom, keep their 16 apart once the layout has settled, and
  // the card holds them all.
  bool rowsStacked() const {
    // Maps to the frame because y() is relative to a widget's own parent, and rows with different
    // parents could not be compared. A row that ends at y 400 needs the next one to start at 416
    // or further down.
    const auto top = [this](const QWidget& widget) { return widget.mapTo(&frame, QPoint(0, 0)).y(); };
    const auto bottom = [&](const QWidget& widget) { return top(widget) + widget.height(); };
    const QWidget& editor = *view->messageEditor().parentWidget();
    // The detail row is checked only while it is visible, since a hidden widget can keep geometry
    // that the layout no longer maintains.
    return bottom(editor) + 16 <= top(view->diagnosticsSwitch()) &&
           (!view->diagnosticsDetail().isVisible() ||
            bottom(view->diagnosticsDetail()) + 16 <= top(view->previewFrame())) &&
           bottom(view->previewFrame()) + 16 <= top(view->openDraftButton()) &&
           bottom(view->openDraftButton()) + 16 <= top(view->statusLabel()) &&
           bottom(view->statusLabel()) + 20 <= bottom(*frame.card());
  }

  void screenshot(const char* name) {
    // Wrapped text can take several layout passes to find its height, so this polls for up to 5
    // seconds instead of taking the picture at once.
    EXPECT_TRUE(QTest::qWaitFor([this] { return rowsStacked(); }, 5000));
    EXPECT_TRUE(frame.grab().save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/%1.png").arg(qt(name))));
  }

  bool handles = true;
  std::vector<std::string> asked;
  std::vector<std::string> opened;
  int returns = 0;
  // Built after the counter its callback uses and destroyed before it.
  WorkspacePageFrame frame{QStringLiteral("Help & Support"), [this] { ++returns; }};
  WorkspaceSupportView* view = nullptr;
};

TEST(WorkspaceSupportView, StartsFromTheInitialStateInsideTheCard) {
  SupportPage p;
  WorkspaceSupportView& v = *p.view;
  EXPECT_EQ(v.addressLabel().text(), qt(stores::TessaloomSupport::supportAddress));
  EXPECT_TRUE(v.addressLabel().textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(v.versionLabel().text(), QStringLiteral("App version: 1.4 \u00B7 App build: 88"));
  std::vector<QString> kinds;
  for (int index = 0; index < v.kindPicker().count(); ++index) kinds.push_back(v.kindPicker().itemText(index));
  // These positions are what the other tests pass to setCurrentIndex: 0 is the question, 1 the
  // suggestion, 2 the issue.
  EXPECT_EQ(kinds, (std::vector<QString>{"Question", "Feature suggestion", "Issue"}));
  EXPECT_EQ(v.kindPicker().currentIndex(), 0);
  EXPECT_LE(v.kindPicker().parentWidget()->width(), WorkspaceSupportView::kPickerMaximumWidth);
  EXPECT_EQ(v.messageEditor().toPlainText(), QString());
  EXPECT_EQ(v.messageEditor().accessibleName(), qt(Texts::messageEditor));
  EXPECT_FALSE(v.diagnosticsSwitch().isChecked());
  EXPECT_FALSE(v.diagnosticsDetail().isVisible());
  EXPECT_EQ(v.previewFrame().height(), 130);
  EXPECT_EQ(v.preview().toPlainText(),
            qt(("To: " + std::string(stores::TessaloomSupport::supportAddress) + "\nSubject: Tessaloom: Question\n\n")
                   .c_str()));
  EXPECT_TRUE(v.preview().isReadOnly());
  EXPECT_TRUE(v.openDraftButton().prominent());
  EXPECT_FALSE(v.copyMessageButton().prominent());
  EXPECT_EQ(v.statusLabel().text(), qt(Texts::defaultStatus));
  // The card: 24 in from the page's corner, at most 720 wide.
  ASSERT_NE(p.frame.card(), nullptr);
  EXPECT_EQ(p.frame.card()->width(), 720);
  EXPECT_EQ(p.frame.card()->mapTo(&p.frame, QPoint(0, 0)).x(), 24);
  p.click(p.frame.returnButton());
  EXPECT_EQ(p.returns, 1);
  p.screenshot("support-page");
}

TEST(WorkspaceSupportView, TheDiagnosticsSwitchShowsTheNoteAndAppendsTheSummary) {
  SupportPage p;
  WorkspaceSupportView& v = *p.view;
  QTest::keyClicks(&v.messageEditor(), QStringLiteral("Read fails at once"));
  const QString withoutSummary = v.preview().toPlainText();
  EXPECT_TRUE(withoutSummary.endsWith(QStringLiteral("\n\nRead fails at once")));

  p.click(v.diagnosticsSwitch());
  EXPECT_TRUE(v.diagnosticsDetail().isVisible());
  EXPECT_EQ(v.diagnosticsNote().text(), qt(Texts::diagnosticsNote));
  EXPECT_TRUE(v.copyDiagnosticsButton().isVisible());
  EXPECT_TRUE(v.exportDiagnosticsButton().isVisible());
  EXPECT_EQ(v.previewFrame().height(), 210);
  EXPECT_EQ(v.preview().toPlainText(), withoutSummary + "\n\n" + QString::fromStdString(kSupportDiagnostics.summary));
  p.screenshot("support-page-diagnostics");
  // In a narrow window the card narrows and the note wraps further, still clear of the rows
  // below it.
  p.frame.resize(560, 900);
  p.screenshot("support-page-narrow");
  // Checked after the screenshot, which waits for the layout to settle. At 560 the card can't keep
  // its 720, so its right edge must lie within the visible width, with nothing to scroll sideways.
  EXPECT_LE(p.frame.card()->mapTo(&p.frame.scrollArea(), QPoint(p.frame.card()->width(), 0)).x(),
            p.frame.scrollArea().viewport()->width());

  p.click(v.diagnosticsSwitch());
  EXPECT_FALSE(v.diagnosticsDetail().isVisible());
  EXPECT_EQ(v.previewFrame().height(), 130);
  EXPECT_EQ(v.preview().toPlainText(), withoutSummary);
}

TEST(WorkspaceSupportView, AKindChangeEmptiesOnlyABlankMessage) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("  \n \n  "), QString()},
      {QStringLiteral(" The dock jumps\n"), QStringLiteral(" The dock jumps\n")},
  };
  for (const auto& [typed, kept] : cases) {
    SCOPED_TRACE(typed.toStdString());
    SupportPage p;
    WorkspaceSupportView& v = *p.view;
    v.messageEditor().setPlainText(typed);
    // The picker starts at 0, so beginning with 2 makes each step a real change, and ending at 0
    // gives the question subject checked below. The first change empties a blank message; text
    // with a word in it keeps even its outer space and line break.
    for (int index : {2, 1, 0}) {
      v.kindPicker().setCurrentIndex(index);
      EXPECT_EQ(v.messageEditor().toPlainText(), kept);
      EXPECT_EQ(v.page().description(), kept.toStdString());
    }
    EXPECT_TRUE(v.preview().toPlainText().contains(QStringLiteral("Subject: Tessaloom: Question\n\n") + kept));
  }
}

TEST(WorkspaceSupportView, OpenEmailDraftReportsWhetherAMailAppTookIt) {
  for (bool handles : {true, false}) {
    SCOPED_TRACE(handles);
    SupportPage p;
    p.handles = handles;
    WorkspaceSupportView& v = *p.view;
    v.kindPicker().setCurrentIndex(1);
    QTest::keyClicks(&v.messageEditor(), QStringLiteral("A & B = C? #1"));
    p.click(v.openDraftButton());
    // Characters with a meaning in a URL have to be escaped: a bare & would start another field
    // and a bare # a fragment. So "A & B" becomes A%20%26%20B, with %20 for a space and not a plus
    // sign, which a mail program can show as it is.
    const std::string url = "mailto:" + std::string(stores::TessaloomSupport::supportAddress) +
                            "?subject=Tessaloom%3A%20Feature%20suggestion&body=A%20%26%20B%20%3D%20C%3F%20%231";
    EXPECT_EQ(p.asked, std::vector<std::string>{url});
    EXPECT_EQ(p.opened, handles ? std::vector<std::string>{url} : std::vector<std::string>{});
    EXPECT_EQ(v.statusLabel().text(), qt(handles ? Texts::draftOpened : Texts::draftFailed));
    // Nothing else changes: the message stays to be copied.
    EXPECT_EQ(v.messageEditor().toPlainText(), QStringLiteral("A & B = C? #1"));
    EXPECT_EQ(v.kindPicker().currentIndex(), 1);
  }
}

TEST(WorkspaceSupportView, CopyButtonsPutTheirTextsOnTheClipboard) {
  SupportPage p;
  WorkspaceSupportView& v = *p.view;
  // Comes first because the diagnostics copy button is shown only with this on, and because the
  // preview text expected below then includes the summary.
  p.click(v.diagnosticsSwitch());
  QTest::keyClicks(&v.messageEditor(), QStringLiteral("Hello"));
  struct Case {
    QAbstractButton* button;
    QString copied;
    const char* status;
  };
  const std::vector<Case> cases = {
      {&v.copyAddressButton(), qt(stores::TessaloomSupport::supportAddress), Texts::addressCopied},
      {&v.copyDiagnosticsButton(), QString::fromStdString(kSupportDiagnostics.summary), Texts::diagnosticsCopied},
      {&v.copyMessageButton(), v.preview().toPlainText(), Texts::messageCopied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Overwrites the clipboard so that text left by the row before can't pass for a copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    p.click(*c.button);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    EXPECT_EQ(v.statusLabel().text(), qt(c.status));
  }

  // A clipboard that refuses leaves the text to be selected by hand.
  SupportPage refusing(WorkspaceSupportServices{.pasteboard = [](const std::string&) { return false; }});
  refusing.click(refusing.view->copyAddressButton());
  EXPECT_EQ(refusing.view->statusLabel().text(), qt(Texts::copyFailed));
}

// The save dialog the export button presents, once it shows.
QFileDialog* presentedSaveDialog() {
  // Waiting runs the event loop, in which the dialog appears. The result stays null after 5
  // seconds without one, so callers have to check it.
  QFileDialog* dialog = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
        }
        return dialog != nullptr;
      },
      5000);
  return dialog;
}

TEST(WorkspaceSupportView, ExportWritesTheSummaryWhereTheOwnerChooses) {
  testing::TempDir folder;
  SupportPage p;
  WorkspaceSupportView& v = *p.view;
  p.click(v.diagnosticsSwitch());

  p.click(v.exportDiagnosticsButton());
  QFileDialog* dialog = presentedSaveDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(v.page().exporting());
  EXPECT_EQ(v.page().exportDocument().text, kSupportDiagnostics.summary);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("txt"));
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Plain text (*.txt)")});
  ASSERT_FALSE(dialog->selectedFiles().isEmpty());
  EXPECT_TRUE(dialog->selectedFiles().front().endsWith(QStringLiteral("/Tessaloom-diagnostics.txt")));
  const std::filesystem::path path = folder / "summary.txt";
  // QFileDialog declares its accept override protected, so the call below goes through QDialog;
  // being virtual, it still runs the file dialog's version.
  dialog->selectFile(QString::fromStdString(path.string()));
  // The dialog's own accept, which checks the name as the owner's click would.
  static_cast<QDialog*>(dialog)->accept();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !v.page().exporting(); }, 5000));
  EXPECT_EQ(testing::readFile(path), kSupportDiagnostics.summary);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions: the
  // owner may write, others only read.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(v.statusLabel().text(), qt(Texts::diagnosticsExported));

  // Cancelling the dialog writes nothing and keeps the last outcome.
  p.click(v.copyAddressButton());
  p.click(v.exportDiagnosticsButton());
  dialog = presentedSaveDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->selectFile(QString::fromStdString((folder / "cancelled.txt").string()));
  dialog->reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !v.page().exporting(); }, 5000));
  EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.txt"));
  // The address was copied after the first export, so this status can't be left over from it;
  // cancelling must leave it as it is.
  EXPECT_EQ(v.statusLabel().text(), qt(Texts::addressCopied));
}

TEST(WorkspaceSupportView, AnExportThatFailsSaysSo) {
  SupportPage p(
      WorkspaceSupportServices{.exporter = [](QWidget*, const SupportTextDocument&,
                                              std::function<void(std::optional<bool>)> finished) { finished(false); }});
  p.click(p.view->diagnosticsSwitch());
  p.click(p.view->exportDiagnosticsButton());
  // The exporter calls finished before the click returns, so the page must cope with an answer
  // that comes at once, and no waiting is needed.
  EXPECT_FALSE(p.view->page().exporting());
  EXPECT_EQ(p.view->statusLabel().text(), qt(Texts::exportFailed));
}

}  // namespace
}  // namespace tessaloom::ui::shell
