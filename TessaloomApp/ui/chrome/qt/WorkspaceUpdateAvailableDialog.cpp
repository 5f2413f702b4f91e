/*
 * Builds the two-button offer of a newer release, runs it as a modal panel and opens the download
 * page. A click passes a bool to the dialog's callback, runUpdateAvailablePanel turns that into
 * the panel's finish code, and the code comes back to its caller as a bool. Opening the page is a
 * separate call that the caller makes.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceUpdateAvailableDialog.h"

#include <QDesktopServices>
#include <QUrl>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"

namespace tessaloom::ui::chrome {

WorkspaceUpdateAvailableDialog::WorkspaceUpdateAvailableDialog(const QString& message,
                                                               std::function<void(bool)> respond, QWidget* parent)
    : WorkspaceDialogShell(QString::fromUtf8(WorkspaceUpdateMessageContent::title),
                           WorkspaceMessageDialogContent::symbol, kWorkspaceDialogWidth, height, false, parent) {
  message_ = new WorkspaceDialogParagraph(message, WorkspaceFont::regular14(),
                                          canvas::toQColor(canvas::ColorRole::text), 3, this);
  content().addWidget(message_);
  notNow_ = new WorkspaceDialogButton(QString::fromUtf8(notNowTitle), {false, false}, this);
  open_ = new WorkspaceDialogButton(QString::fromUtf8(openTitle), {true, false}, this);
  actions().addWidget(notNow_);
  actions().addWidget(open_);
  setCancelButton(notNow_);
  setDefaultButton(open_);
  // Both click handlers share this one std::function through the pointer, so it lives as long as
  // either connection. An empty callback makes the clicks do nothing.
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(respond));
  connect(notNow_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(false);
  });
  connect(open_, &QAbstractButton::clicked, this, [shared] {
    if (*shared) (*shared)(true);
  });
}

bool runUpdateAvailablePanel(const QString& message, QWidget* window) {
  const int code = WorkspaceModalPanel::run(
      kWorkspaceDialogWidth, WorkspaceUpdateAvailableDialog::height,
      [&](WorkspaceModalPanel& panel) {
        return new WorkspaceUpdateAvailableDialog(message, [&panel](bool open) {
          panel.finish(open ? WorkspaceModalPanel::confirmed : WorkspaceModalPanel::cancelled);
        });
      },
      window);
  // Only the confirmed code counts as consent; any other way the run ends yields false.
  return code == WorkspaceModalPanel::confirmed;
}

bool openUpdateDownloadPage(const QString& url) {
  const QUrl page(url, QUrl::StrictMode);
  if (!page.isValid() || page.scheme() != QStringLiteral("https")) return false;
  return QDesktopServices::openUrl(page);
}

}  // namespace tessaloom::ui::chrome
