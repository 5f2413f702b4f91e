// The Guide page: in the shared page frame, the "Replay the walkthrough" button in the header
// (when the window can replay it), and in the scrolling area a column at most 760 points
// wide with the introduction and one card of rows per topic.
//
// A row with a clip highlights and shows its clip while the pointer is over it, while it is
// opened by a click or from the keyboard, and while it holds keyboard focus; shortly after
// a clip opens, the page scrolls so that its row is in view. Clip and still files come from
// the application folder's HowTo folder; one that is missing is simply not shown.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/WorkspaceToolbarButton.h"
#include "TessaloomApp/ui/pages/qt/WorkspaceGuideClip.h"
#include "TessaloomApp/ui/pages/qt/WorkspacePageFrame.h"
#include "TessaloomApp/ui/shell/WorkspaceGuide.h"

namespace tessaloom::ui::shell {

// Where the page finds its clips and stills, and what plays a clip.
struct WorkspaceGuideResources {
  // The HowTo folder; empty for none.
  std::filesystem::path folder = runningGuideResourcesFolder();
  // Makes the player of each clip as it shows; without one no clip is shown.
  GuideClipPlayerFactory makePlayer;
};

class WorkspaceGuideRow final : public QWidget {
  Q_OBJECT
 public:
  // `revealClip` is called with the row shortly after its clip starts to show.
  WorkspaceGuideRow(WorkspaceGuideItem item, const WorkspaceGuideResources& resources,
                    std::function<void(WorkspaceGuideRow&)> revealClip, QWidget* parent = nullptr);

  const WorkspaceGuideItem& item() const { return item_; }
  const WorkspaceGuideRowState& state() const { return state_; }
  bool showsClip() const { return state_.showsClip(); }
  // The clip while it shows and its file and a player are there; null otherwise.
  WorkspaceGuideClip* clip() const { return clip_; }
  // The still, when the item names one that loads; null otherwise.
  QWidget* still() const { return still_; }
  // The highlight's share of its full strength (white at 3 %), part way through a change.
  double highlight() const { return highlight_; }
  // Brings a running change of the row to its end at once.
  void finishAnimation();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void change(const std::function<void(WorkspaceGuideRowState&)>& mutate);
  void showClipChanged(bool shows);
  void refreshAccessibility();
  void releaseClipHolder();

  WorkspaceGuideItem item_;
  WorkspaceGuideRowState state_;
  std::function<void(WorkspaceGuideRow&)> revealClip_;
  std::optional<std::filesystem::path> clipFile_;
  GuideClipPlayerFactory makePlayer_;
  QWidget* playIcon_ = nullptr;
  // Holds the clip 6 points under the text; its height grows and shrinks with the change.
  QPointer<QWidget> clipHolder_;
  QPointer<WorkspaceGuideClip> clip_;
  QWidget* still_ = nullptr;
  double highlight_ = 0;
  double highlightFrom_ = 0;
  int holderFrom_ = 0;
  int holderTo_ = 0;
  QVariantAnimation animation_;
};

class WorkspaceGuideView final : public QWidget {
  Q_OBJECT
 public:
  // Fills `frame` (which must outlive the view, as its parent does): the back button's
  // hint, the replay button when `onReplayWalkthrough` is given, and this view as the
  // scrolling content.
  WorkspaceGuideView(WorkspacePageFrame& frame, std::function<void()> onReplayWalkthrough,
                     WorkspaceGuideResources resources = {});

  // The replay button; null when the page was given no replay.
  chrome::WorkspaceToolbarButton* replayButton() const { return replayButton_; }
  QLabel& introduction() const { return *introduction_; }
  const std::vector<WorkspaceGuideRow*>& rows() const { return rows_; }
  // The row of the item titled `title`; null when there is none.
  WorkspaceGuideRow* row(std::string_view title) const;
  QScrollArea& scrollArea() const { return frame_.scrollArea(); }

 private:
  // Scrolls the least that brings `row` into view.
  void reveal(WorkspaceGuideRow& row);

  WorkspacePageFrame& frame_;
  chrome::WorkspaceToolbarButton* replayButton_ = nullptr;
  QLabel* introduction_;
  std::vector<WorkspaceGuideRow*> rows_;
  QVariantAnimation scroll_;
};

}  // namespace tessaloom::ui::shell
