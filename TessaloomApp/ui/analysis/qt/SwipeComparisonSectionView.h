// The estimated page swipes section of the analysis panel: the header with its help button,
// the two columns of numbers and bars over a shared baseline, the progress indicator while
// the estimates are computed, and the change line. It follows the model itself and keeps
// its comparison up to date through a SwipeComparisonTask while it is shown.
#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/analysis/SwipeComparisonSection.h"
#include "TessaloomApp/ui/analysis/SwipeComparisonTask.h"
#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"

namespace tessaloom::ui::canvas {
class HelpButton;
}

namespace tessaloom::ui::analysis {

// One column: the number over the bar, both on the bottom of the 114-point area, and the
// label below it. It reads as one accessible element.
class SwipeComparisonColumnView final : public QWidget {
  Q_OBJECT
 public:
  // `current`: the draft's column, with the draft's bar colours.
  SwipeComparisonColumnView(bool current, QWidget* parent = nullptr);

  void setColumn(const SwipeComparisonColumn& column);
  const SwipeComparisonColumn& column() const { return column_; }

  // The column's height: the bar area, the spacing and one line of its label.
  int columnHeight() const;
  // The height of the area the number and the bar stand in; the tallest bar keeps the same
  // room above it for the number, so a lower area draws every bar shorter in proportion.
  void setBarAreaHeight(double height);
  double barAreaHeight() const { return barArea_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool current_;
  SwipeComparisonColumn column_;
  double barArea_;
};

class SwipeComparisonSectionView final : public QWidget {
  Q_OBJECT
 public:
  SwipeComparisonSectionView(const std::shared_ptr<workspace::WorkspaceModel>& model, exec::MainExecutor& main,
                             exec::ThreadPool& pool, QWidget* parent = nullptr);
  ~SwipeComparisonSectionView() override;

  // Where the section reports its bounds in a practice session; null reports nowhere.
  void setAnchorSink(canvas::WalkthroughAnchorSink* sink);
  // Lowers the bars' area (at most to `minimumBarAreaHeight`) so that the section is
  // `shortfall` points shorter than its full height; 0 gives the full height.
  void setHeightShortfall(double shortfall);
  static constexpr double minimumBarAreaHeight = 52;
  // Shows the model's state now (the section also does so on every change it follows).
  void refresh();

  const SwipeComparisonSectionContent& content() const { return content_; }
  SwipeComparisonHeaderLayout headerLayout() const { return headerLayout_; }
  SwipeComparisonTask& task() { return task_; }
  const QLabel& title() const { return *title_; }
  const QLabel& caption() const { return *caption_; }
  const canvas::HelpButton& helpButton() const { return *help_; }
  const SwipeComparisonColumnView& readColumn() const { return *readColumn_; }
  const SwipeComparisonColumnView& currentColumn() const { return *currentColumn_; }
  const QWidget& progress() const { return *progress_; }
  const QLabel& changeLine() const { return *change_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Frames;
  Frames frames(int width) const;
  void layOut();
  void reportAnchors();

  std::shared_ptr<workspace::WorkspaceModel> model_;
  SwipeComparisonTask task_;
  qtbridge::PublishedSignal changes_;
  SwipeComparisonSectionContent content_;
  SwipeComparisonHeaderLayout headerLayout_ = SwipeComparisonHeaderLayout::row;
  canvas::WalkthroughAnchorSink* anchorSink_ = nullptr;

  QLabel* title_ = nullptr;
  QLabel* caption_ = nullptr;
  canvas::HelpButton* help_ = nullptr;
  SwipeComparisonColumnView* readColumn_ = nullptr;
  SwipeComparisonColumnView* currentColumn_ = nullptr;
  QWidget* progress_ = nullptr;
  QLabel* change_ = nullptr;
};

}  // namespace tessaloom::ui::analysis
