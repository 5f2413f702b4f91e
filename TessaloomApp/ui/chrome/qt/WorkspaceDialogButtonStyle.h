// The buttons of the workspace's dialogs: a label over a GuidedButtonMaterial, highlighted
// when primary, in a regular or a compact size; dimmed while pressed and faded while
// disabled. Only the rounded rectangle takes clicks, and the buttons take no keyboard focus
// (the dialog shell binds Escape and Return to them).
#pragma once

#include <QAbstractButton>
#include <QFont>

#include "TessaloomApp/ui/chrome/GuidedButtonMaterial.h"

namespace tessaloom::ui::chrome {

struct WorkspaceDialogButtonStyle {
  bool primary = false;
  bool compact = false;

  // 13-point semibold, or 12-point regular when compact.
  QFont font() const;
  double horizontalPadding() const { return compact ? 10 : 18; }
  double minimumWidth() const { return compact ? 0 : 84; }
  double minimumHeight() const { return compact ? 28 : 32; }
  double cornerRadius() const { return compact ? 6 : 9; }
  GuidedButtonMaterial material() const;
  // 0.45 while disabled, 0.78 while pressed, else 1.
  double opacity(bool pressed, bool enabled) const;

  bool operator==(const WorkspaceDialogButtonStyle&) const = default;
};

class WorkspaceDialogButton final : public QAbstractButton {
  Q_OBJECT
 public:
  WorkspaceDialogButton(const QString& title, WorkspaceDialogButtonStyle style, QWidget* parent = nullptr);

  const WorkspaceDialogButtonStyle& style() const { return style_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  WorkspaceDialogButtonStyle style_;
};

}  // namespace tessaloom::ui::chrome
