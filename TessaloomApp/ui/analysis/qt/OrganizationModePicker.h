// The organization mode picker: a two-segment control, "Total Efficiency" and "Preserve My
// Organization", that shows the model's mode and reports every click on a segment, the
// selected one included. The segments share the width in proportion to their titles; a
// title that does not fit is drawn whole in a smaller font rather than cut.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <array>

#include "TessaloomLayout/editor/LayoutIssue.h"

namespace tessaloom::ui::analysis {

class OrganizationModePicker final : public QWidget {
  Q_OBJECT
 public:
  explicit OrganizationModePicker(QWidget* parent = nullptr);

  void setMode(editor::OrganizationMode mode);
  editor::OrganizationMode mode() const { return mode_; }
  // The segment of `mode`, for its place and its title.
  QAbstractButton& segment(editor::OrganizationMode mode) const;
  // The share of the width the first segment takes (computed once per process).
  static double firstSegmentFraction();
  // The pixel size a segment's title is drawn at now.
  int titlePixelSize(editor::OrganizationMode mode) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void modeChosen(editor::OrganizationMode mode);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  editor::OrganizationMode mode_ = editor::OrganizationMode::totalEfficiency;
  std::array<QAbstractButton*, 2> segments_{};
};

}  // namespace tessaloom::ui::analysis
