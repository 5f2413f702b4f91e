// A switch of the Settings page: its label at the leading edge and a sliding switch at the
// trailing edge of the row, which spans its column. It is a check box to the keyboard
// (Tab reaches it, Space turns it) and to assistive technology.
#pragma once

#include <QCheckBox>
#include <QString>

namespace tessaloom::ui::shell {

class WorkspacePageSwitch final : public QCheckBox {
  Q_OBJECT
 public:
  static constexpr int kTrackWidth = 36;
  static constexpr int kTrackHeight = 20;

  explicit WorkspacePageSwitch(const QString& label, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The whole row turns the switch.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace tessaloom::ui::shell
