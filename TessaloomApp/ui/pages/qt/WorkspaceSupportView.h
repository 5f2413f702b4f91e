// The Help & Support page's card: the support address, the application's version, what the
// message is about, the owner's message, the optional diagnostic summary, the e-mail under
// review and the buttons that hand it on, with the outcome of the last action below them.
// Nothing here sends anything: texts go to the clipboard, the summary to a file the owner
// picks, and the draft to the owner's mail application.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReadDeviceDialog.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/shell/WorkspaceSupportPage.h"

namespace tessaloom::ui::shell {

// Presents a save dialog for `document`, writes it where the owner chooses, and calls
// `finished` once when the dialog has closed: true when the file was written, false when
// writing failed, none when the owner cancelled.
using SupportFileExporter = std::function<void(QWidget* parent, const SupportTextDocument& document,
                                               std::function<void(std::optional<bool>)> finished)>;

// Clears the application's clipboard and puts the text on it; true when it then holds it.
bool copyToClipboard(const std::string& text);

// The save dialog of the exported summary: a plain-text file suggested as
// "Tessaloom-diagnostics.txt" in the owner's documents folder, written as an ordinary
// document (see writeSupportTextDocument).
void exportWithFileDialog(QWidget* parent, const SupportTextDocument& document,
                          std::function<void(std::optional<bool>)> finished);

// What the page hands its texts and files to.
struct WorkspaceSupportServices {
  SupportMailComposer composer;
  SupportPasteboard pasteboard;
  SupportFileExporter exporter;

  // The desktop's mail composer, the clipboard and the save dialog.
  static WorkspaceSupportServices standard();
};

// A bordered push button of a page's card: plain, or filled with the tint when prominent or
// (for a checkable one) checked.
class WorkspaceSupportButton final : public QAbstractButton {
  Q_OBJECT
 public:
  // The prominent button's tint: sRGB (106, 116, 181).
  static QColor prominentTint() { return canvas::toQColor(canvas::ColorRole::selection); }

  WorkspaceSupportButton(const QString& title, bool prominent, QWidget* parent = nullptr);

  bool prominent() const { return prominent_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool prominent_;
};

class WorkspaceSupportView final : public QWidget {
  Q_OBJECT
 public:
  // The card's content width: the card is at most 720 wide, padded 20.
  static constexpr int kContentWidth = 680;
  static constexpr int kPickerMaximumWidth = 360;
  static constexpr int kEditorHeight = 90;

  WorkspaceSupportView(stores::SupportDiagnostics diagnostics, WorkspaceSupportServices services,
                       QWidget* parent = nullptr);

  // Fills the frame's card (padded 24) with a new page in its initial state.
  static WorkspaceSupportView* install(WorkspacePageFrame& frame, stores::SupportDiagnostics diagnostics,
                                       WorkspaceSupportServices services = WorkspaceSupportServices::standard());

  const WorkspaceSupportPage& page() const { return page_; }

  QLabel& addressLabel() const { return *address_; }
  QLabel& versionLabel() const { return *version_; }
  WorkspaceSupportButton& copyAddressButton() const { return *copyAddress_; }
  chrome::WorkspaceDialogPicker& kindPicker() const { return *kindPicker_; }
  QPlainTextEdit& messageEditor() const { return *editor_; }
  chrome::WorkspaceDialogCheckBox& diagnosticsSwitch() const { return *includeDiagnostics_; }
  // The note and the two diagnostics buttons, shown only while the summary is included.
  QWidget& diagnosticsDetail() const { return *diagnosticsDetail_; }
  QLabel& diagnosticsNote() const { return *diagnosticsNote_; }
  WorkspaceSupportButton& copyDiagnosticsButton() const { return *copyDiagnostics_; }
  WorkspaceSupportButton& exportDiagnosticsButton() const { return *exportDiagnostics_; }
  // The draft under review, in its rounded frame.
  QWidget& previewFrame() const { return *previewFrame_; }
  QPlainTextEdit& preview() const { return *preview_; }
  WorkspaceSupportButton& openDraftButton() const { return *openDraft_; }
  WorkspaceSupportButton& copyMessageButton() const { return *copyMessage_; }
  QLabel& statusLabel() const { return *status_; }

  QSize sizeHint() const override;

 private:
  // Shows the page's state: the detail, the preview and its height, the status line.
  void refresh();
  void kindPicked(int index);

  WorkspaceSupportPage page_;
  WorkspaceSupportServices services_;

  QLabel* address_;
  QLabel* version_;
  WorkspaceSupportButton* copyAddress_;
  chrome::WorkspaceDialogPicker* kindPicker_;
  QPlainTextEdit* editor_;
  chrome::WorkspaceDialogCheckBox* includeDiagnostics_;
  QWidget* diagnosticsDetail_;
  QLabel* diagnosticsNote_;
  WorkspaceSupportButton* copyDiagnostics_;
  WorkspaceSupportButton* exportDiagnostics_;
  QWidget* previewFrame_;
  QPlainTextEdit* preview_;
  WorkspaceSupportButton* openDraft_;
  WorkspaceSupportButton* copyMessage_;
  QLabel* status_;
};

}  // namespace tessaloom::ui::shell
