// The About dialog: the application's icon beside its name, the version line and what it
// does, and a primary "Close" button bound to Return.
#pragma once

#include <QLabel>
#include <functional>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::ui::chrome {

class WorkspaceAboutDialog final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  // `info` is the application folder's information dictionary.
  WorkspaceAboutDialog(const plist::Dictionary& info, std::function<void()> dismiss, QWidget* parent = nullptr);

  QLabel& nameLabel() const { return *name_; }
  QLabel& versionLabel() const { return *version_; }
  const WorkspaceDialogParagraph& summary() const { return *summary_; }
  WorkspaceDialogButton& closeButton() const { return *close_; }

 private:
  QLabel* name_;
  QLabel* version_;
  WorkspaceDialogParagraph* summary_;
  WorkspaceDialogButton* close_;
};

}  // namespace tessaloom::ui::chrome
