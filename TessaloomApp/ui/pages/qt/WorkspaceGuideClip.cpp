/*
 * Shows one looping, muted video and, when it does not start by itself, a control in its middle
 * that plays or pauses it. The constructor fixes the size, prepares the player and then either
 * starts it or builds the control; a click goes through toggle, which drives the player, flips
 * playing_ and redraws the control from that flag. The player is never asked for its state, so
 * playing_ has to change together with each play or pause call.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceGuideClip.h"

#include <QPainter>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"
#include "TessaloomApp/ui/shell/WorkspaceGuide.h"

namespace tessaloom::ui::shell {

namespace {

constexpr double kCornerRadius = 10;
constexpr int kControlSide = 34;

// The play/pause control: the symbol alone, white at 90 %, with no frame of its own.
class ClipControl final : public QAbstractButton {
 public:
  explicit ClipControl(QWidget* parent) : QAbstractButton(parent) {
    // The button is 34 + 8 = 42 points a side, so clicks up to 4 points outside the symbol's
    // square still count.
    setFixedSize(kControlSide + 8, kControlSide + 8);
    setCursor(Qt::PointingHandCursor);
  }
  void setSymbol(const char* symbol) {
    symbol_ = symbol;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(QPointF(0, 0), QSizeF(kControlSide, kControlSide));
    QColor color(255, 255, 255, qRound(0.9 * 255));
    if (isDown()) color = color.darker(130);
    qtbridge::paintSymbol(painter, symbol_, frame.translated(QRectF(rect()).center() - frame.center()), color);
  }

 private:
  const char* symbol_ = "play.circle.fill";
};

}  // namespace

GuideClipLayer::GuideClipLayer(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void GuideClipLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(canvas::roundedRectPath(QRectF(rect()), kCornerRadius), canvas::toQColor(canvas::ColorRole::black));
}

WorkspaceGuideClip::WorkspaceGuideClip(const QUrl& url, bool autoplay, std::unique_ptr<GuideClipPlayer> player,
                                       QWidget* parent)
    : QWidget(parent), player_(std::move(player)), layer_(new GuideClipLayer(this)) {
  setFixedSize(kWidth, kHeight);
  // Muted before it is loaded or started, so no sound can slip out.
  player_->mute();
  player_->loadLooping(url);
  if (autoplay) {
    player_->play();
    playing_ = true;
  } else {
    // Created after the layer, so it is stacked above the black area.
    control_ = new ClipControl(this);
    connect(control_, &QAbstractButton::clicked, this, &WorkspaceGuideClip::toggle);
    refreshControl();
  }
}

// The body runs before the members are destroyed, so player_ still exists here.
WorkspaceGuideClip::~WorkspaceGuideClip() { player_->pause(); }

void WorkspaceGuideClip::toggle() {
  if (playing_) {
    player_->pause();
  } else {
    player_->play();
  }
  playing_ = !playing_;
  refreshControl();
}

void WorkspaceGuideClip::refreshControl() {
  auto* control = static_cast<ClipControl*>(control_);
  control->setSymbol(playing_ ? "pause.circle.fill" : "play.circle.fill");
  control->setAccessibleName(
      QString::fromLatin1(playing_ ? WorkspaceGuideText::pauseLabel : WorkspaceGuideText::playLabel));
}

void WorkspaceGuideClip::resizeEvent(QResizeEvent*) {
  layer_->setGeometry(rect());
  // With autoplay there is no control to place. Otherwise its corner lands at (239 - 20, 149 - 20)
  // = (219, 129) in the 480 by 300 area.
  if (control_) control_->move(rect().center() - control_->rect().center());
}

}  // namespace tessaloom::ui::shell
