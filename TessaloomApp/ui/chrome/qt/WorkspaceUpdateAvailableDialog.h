// The offer of a newer Tessaloom: the title "Tessaloom Updates" with the "info.circle"
// symbol, the sentence describing the new version, a "Not Now" button (Escape) and the
// primary "Open Download Page" button (Return). Nothing is downloaded here: opening the
// page hands it to the owner's web browser.
#pragma once

#include <QString>
#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::chrome {

class WorkspaceUpdateAvailableDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  static constexpr double height = 250;
  static constexpr const char* notNowTitle = "Not Now";
  static constexpr const char* openTitle = "Open Download Page";

  // `respond` hears true for "Open Download Page" and false for "Not Now".
  WorkspaceUpdateAvailableDialog(const QString& message, std::function<void(bool)> respond, QWidget* parent = nullptr);

  const QString& message() const { return message_->text(); }
  WorkspaceDialogButton& notNowButton() const { return *notNow_; }
  WorkspaceDialogButton& openButton() const { return *open_; }

 private:
  WorkspaceDialogParagraph* message_;
  WorkspaceDialogButton* notNow_;
  WorkspaceDialogButton* open_;
};

// Offers the update in a modal panel of 520 × 250 over the active window; true when the
// owner chose "Open Download Page".
bool runUpdateAvailablePanel(const QString& message, QWidget* window = nullptr);

// Hands `url` to the owner's web browser; false when the URL does not read or nothing
// could open it.
bool openUpdateDownloadPage(const QString& url);

}  // namespace tessaloom::ui::chrome
