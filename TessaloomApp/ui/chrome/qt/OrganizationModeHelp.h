// The organization mode help: the small "info.circle" button the analysis panel places
// beside its mode choice, and the sheet it opens, which explains both modes, the rules they
// share and what the page-order setting changes. The panel owns the flag that shows the
// sheet: the button's `open` sets it, the sheet's `close` clears it.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogShell.h"

namespace tessaloom::ui::chrome {

// Its object name is its class name too, so that guidance can recognise clicks on it.
class OrganizationModeHelpButton final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit OrganizationModeHelpButton(QWidget* parent = nullptr);

  // The panel's current action; replaced on every update of the panel.
  void setOpen(std::function<void()> open) { open_ = std::move(open); }
  bool hasOpen() const { return static_cast<bool>(open_); }

  // A click: calls `open` when set.
  void activateHelp();
  // A press through accessibility: false unless the button is enabled and has its action;
  // then clicks and answers true.
  bool accessibilityPerformPress();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> open_;
};

class OrganizationModeHelpSheet final : public WorkspaceDialogShell {
  Q_OBJECT
 public:
  explicit OrganizationModeHelpSheet(std::function<void()> close, QWidget* parent = nullptr);

  // In order: the introduction, then each section's heading and body.
  const std::vector<QWidget*>& entries() const { return entries_; }
  WorkspaceDialogButton& closeButton() const { return *close_; }

 private:
  std::vector<QWidget*> entries_;
  WorkspaceDialogButton* close_;
};

}  // namespace tessaloom::ui::chrome
