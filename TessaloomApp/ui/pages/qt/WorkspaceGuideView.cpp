/*
 * Builds the Guide page, an introduction and one card of rows per topic, and opens a row's video
 * in place. Pointer, focus, click and key events on a row all go through
 * WorkspaceGuideRow::change, which alters the row's state and acts further only when the answer to
 * "is the clip shown" flips. Opening then puts a fresh clip into a holder below the text, and one
 * animation drives both the holder's height and the row's highlight. After a delay the row calls
 * back into the page, whose reveal completes the growth and scrolls just far enough. The widgets
 * belong to their Qt parents; rows_ only points at them.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceGuideView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::shell {

namespace {

constexpr int kColumnMaximumWidth = 760;
constexpr double kGuideCardRadius = 12;
constexpr double kMediaRadius = 10;
constexpr int kMediaTopPadding = 6;
constexpr int kStillMaximumWidth = 304;
constexpr int kPlayIconSide = 14;

const QColor kIntroductionColor(216, 219, 228);
const QColor kIndigoTint(191, 198, 246);

// The length is passed along because a string_view need not end in a zero byte.
QString qString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor white(double opacity) { return canvas::toQColor(canvas::color(canvas::ColorRole::white).withOpacity(opacity)); }

QLabel* wrappingLabel(std::string_view text, const QFont& font, const QColor& color, QWidget* parent) {
  QLabel* label = chrome::plainLabel(qString(text), font, color, parent);
  label->setWordWrap(true);
  return label;
}

// A topic's card: white at 3.5 % in a rounded rectangle, its rim of white at 7 % inside
// the border.
class GuideCard final : public QWidget {
 public:
  explicit GuideCard(QWidget* parent) : QWidget(parent) {}

  // In the card's own coordinates. The rows use it too, as the clip for their highlight, so both
  // follow the same corners.
  QPainterPath shape() const { return canvas::roundedRectPath(QRectF(rect()), kGuideCardRadius); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape(), white(0.035));
    // A 1 point pen is centred on its path, so the path lies half a point inside the edge to keep
    // the whole rim visible; the radius shrinks by the same half point to stay parallel to the
    // corner.
    painter.strokePath(canvas::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kGuideCardRadius - 0.5),
                       QPen(white(0.07), 1));
  }
};

// The play symbol beside a clip row's title; it only draws.
class PlayIcon final : public QWidget {
 public:
  explicit PlayIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(kPlayIconSide, kPlayIconSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setSymbol(const char* symbol) {
    symbol_ = symbol;
    update();
  }
  const char* symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qtbridge::paintSymbol(painter, symbol_, QRectF(rect()), kIndigoTint);
  }

 private:
  const char* symbol_ = "play.circle";
};

// A still picture 6 points under the text: at most 304 points wide, its aspect kept, in a
// rounded rectangle.
class GuideStill final : public QWidget {
 public:
  // The image must have a width above zero, because heightForWidth divides by it; the row checks
  // this before building one.
  GuideStill(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setContentsMargins(0, kMediaTopPadding, 0, 0);
    setMaximumWidth(kStillMaximumWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Laid out with the row's width, it takes no more than its own.
    width = std::min(width, kStillMaximumWidth);
    // A 608 by 400 image in a row 700 wide is held to 304 wide and gives 6 + 304 * 400 / 608 =
    // 206.
    return kMediaTopPadding + qRound(width * static_cast<double>(image_.height()) / image_.width());
  }
  QSize sizeHint() const override { return {kStillMaximumWidth, heightForWidth(kStillMaximumWidth)}; }
  QSize minimumSizeHint() const override { return {0, kMediaTopPadding}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QRectF area = contentsRect();
    // The contents rectangle already leaves out the 6 points on top. If the layout gives an area
    // of another shape, the picture keeps its aspect and sits at the top left, with the spare room
    // to the right or below.
    QSizeF size = QSizeF(image_.size()).scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.topLeft(), size);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(canvas::roundedRectPath(target, kMediaRadius));
    painter.drawImage(target, image_);
  }

 private:
  QImage image_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// A row

WorkspaceGuideRow::WorkspaceGuideRow(WorkspaceGuideItem item, const WorkspaceGuideResources& resources,
                                     std::function<void(WorkspaceGuideRow&)> revealClip, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), revealClip_(std::move(revealClip)), makePlayer_(resources.makePlayer) {
  // Set first, because the play symbol, the focus policy and the accessible description below
  // depend on it.
  state_.hasClip = item_.clip.has_value();
  // May stay empty even though the row has a clip; the row then still opens and highlights, but
  // showClipChanged makes no player.
  if (item_.clip) clipFile_ = guideResourceURL(*item_.clip, WorkspaceGuideText::clipExtension, resources.folder);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(15, 11, 15, 11);
  column->setSpacing(5);
  // Extra height while the row grows or shrinks stays below the content.
  column->setAlignment(Qt::AlignTop);

  auto* titleLine = new QHBoxLayout();
  titleLine->setSpacing(7);
  titleLine->addWidget(chrome::plainLabel(qString(item_.title), chrome::WorkspaceFont::medium14(),
                                          WorkspacePageFrame::textColor(), this),
                       0, Qt::AlignVCenter);
  if (state_.hasClip) {
    auto* icon = new PlayIcon(this);
    icon->setSymbol(state_.playSymbol());
    playIcon_ = icon;
    titleLine->addWidget(icon, 0, Qt::AlignVCenter);
  }
  titleLine->addStretch(1);
  column->addLayout(titleLine);
  column->addWidget(
      wrappingLabel(item_.text, chrome::WorkspaceFont::regular13(), WorkspacePageFrame::secondaryTextColor(), this));

  if (item_.still) {
    if (const auto file = guideResourceURL(*item_.still, WorkspaceGuideText::stillExtension, resources.folder)) {
      QImage image(QString::fromStdString(file->string()));
      // An unreadable or empty picture is left out, which also keeps a zero width away from the
      // division in GuideStill.
      if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        still_ = new GuideStill(std::move(image), this);
        column->addWidget(still_, 0, Qt::AlignLeft);
      }
    }
  }

  // The row is reached with the Tab key only; clicking it does not move the focus there.
  if (state_.hasClip) setFocusPolicy(Qt::TabFocus);
  refreshAccessibility();

  // The animation only runs a progress from 0 to 1. The real start and end values are kept in
  // members, so a change of direction needs no new key values.
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(static_cast<int>(kGuideRowAnimationDuration.count()));
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const double progress = value.toDouble();
    const double target = showsClip() ? 1 : 0;
    // Closing from a highlight of 0.6 gives 0.6 + (0 - 0.6) * 0.5 = 0.3 halfway, so a row turned
    // round in mid-course does not jump. The holder's height is worked out the same way: from 306
    // down to 0 it is 153 halfway.
    highlight_ = highlightFrom_ + (target - highlightFrom_) * progress;
    if (clipHolder_) clipHolder_->setFixedHeight(holderFrom_ + qRound((holderTo_ - holderFrom_) * progress));
    update();
  });
  // Sent only when the animation reaches its end, not when stop() cuts it short, which is why
  // finishAnimation releases the holder itself. After an opening the holder stays, since the clip
  // lives in it.
  connect(&animation_, &QVariantAnimation::finished, this, [this] {
    if (!showsClip()) releaseClipHolder();
  });
}

// The one way the handlers alter state_. It compares showsClip before and after, so an event that
// leaves the answer as it was, such as focus arriving at a row that is already open, neither
// rebuilds the clip nor restarts the animation.
void WorkspaceGuideRow::change(const std::function<void(WorkspaceGuideRowState&)>& mutate) {
  const bool before = state_.showsClip();
  mutate(state_);
  // Done ahead of the early return, because the activation hint is read from the state and may
  // differ even when the clip's visibility does not.
  refreshAccessibility();
  const bool after = state_.showsClip();
  if (before == after) return;
  showClipChanged(after);
  if (after) {
    // Once the row has grown, the page brings it into view.
    QTimer::singleShot(kGuideRevealDelay, this, [this] {
      if (revealClip_) revealClip_(*this);
    });
  }
}

// Called by change only after showsClip has flipped. It sets up the clip and the start and end
// heights, then either animates or jumps to the end.
void WorkspaceGuideRow::showClipChanged(bool shows) {
  static_cast<PlayIcon*>(playIcon_)->setSymbol(state_.playSymbol());
  const bool reduceMotion = chrome::workspaceReduceMotion();
  // Stopped before the start values are read, so they are the ones now on screen and no further
  // step can alter them.
  animation_.stop();
  highlightFrom_ = highlight_;
  if (shows) {
    // Without a file or a factory, or when the factory returns nothing, no clip is built and the
    // row only highlights. A player therefore also implies that clipFile_ is set.
    std::unique_ptr<GuideClipPlayer> player = clipFile_ && makePlayer_ ? makePlayer_() : nullptr;
    if (player) {
      // A row reopened while still closing has its old holder, partly shrunk; it is used again and
      // grows from its present height.
      if (!clipHolder_) {
        clipHolder_ = new QWidget(this);
        clipHolder_->setFixedSize(WorkspaceGuideClip::kWidth, 0);
        // Position 2 follows the title line (0) and the text (1), so the clip comes before any
        // still picture. The cast holds because the constructor installs a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(2, clipHolder_, 0, Qt::AlignLeft);
        clipHolder_->show();
      }
      // With reduced motion the clip does not start by itself and so brings its own play control.
      clip_ = new WorkspaceGuideClip(QUrl::fromLocalFile(QString::fromStdString(clipFile_->string())), !reduceMotion,
                                     std::move(player), clipHolder_);
      // The clip has its full size from the start; as the holder grows, it uncovers more of it.
      clip_->move(0, kMediaTopPadding);
      clip_->setAccessibleName(qString(item_.clipLabel()));
      clip_->show();
      holderFrom_ = clipHolder_->height();
      // The full height is 6 + 300 = 306.
      holderTo_ = kMediaTopPadding + WorkspaceGuideClip::kHeight;
    }
  } else {
    // A hidden clip stops; the next opening builds it afresh.
    delete clip_.data();
    if (clipHolder_) {
      holderFrom_ = clipHolder_->height();
      holderTo_ = 0;
    }
  }
  // With reduced motion, or for a row that is not visible, the end state is set directly.
  if (reduceMotion || !isVisible()) {
    finishAnimation();
    return;
  }
  animation_.start();
}

// Brings the row to its end state without waiting for the animation. The page's reveal relies on
// this to measure the final height; calling it on a row already at rest changes nothing.
void WorkspaceGuideRow::finishAnimation() {
  animation_.stop();
  highlight_ = showsClip() ? 1 : 0;
  // Keeps the start value equal to the present one, so a later step would not pull the highlight
  // back.
  highlightFrom_ = highlight_;
  if (clipHolder_) {
    if (showsClip()) {
      clipHolder_->setFixedHeight(holderTo_);
    } else {
      releaseClipHolder();
    }
  }
  update();
}

void WorkspaceGuideRow::releaseClipHolder() {
  // The clip is the holder's child, so it goes first; the other way round, the holder would take
  // the clip with it.
  delete clip_.data();
  delete clipHolder_.data();
}

void WorkspaceGuideRow::refreshAccessibility() {
  setAccessibleName(qString(item_.title));
  // A clip row is a button that tells what activating it does; any other row reads as one
  // element, title and text.
  setAccessibleDescription(state_.hasClip ? QString::fromLatin1(state_.activationHint()) : qString(item_.text));
}

void WorkspaceGuideRow::enterEvent(QEnterEvent*) {
  change([](WorkspaceGuideRowState& state) { state.pointerEntered(); });
}

void WorkspaceGuideRow::leaveEvent(QEvent*) {
  change([](WorkspaceGuideRowState& state) { state.pointerLeft(); });
}

void WorkspaceGuideRow::mousePressEvent(QMouseEvent* event) {
  // A clip row takes the click; the release toggles it.
  if (state_.hasClip && event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void WorkspaceGuideRow::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row leaves it as it was, so a press can be called off by dragging away.
  if (!state_.hasClip || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  change([](WorkspaceGuideRowState& state) { state.activate(); });
}

void WorkspaceGuideRow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // A key pressed with a modifier, such as Ctrl+Space, does not toggle the row; the base class
  // passes it on to the parent.
  if (state_.hasClip && event->modifiers() == Qt::NoModifier &&
      (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select)) {
    change([](WorkspaceGuideRowState& state) { state.activate(); });
    return;
  }
  QWidget::keyPressEvent(event);
}

void WorkspaceGuideRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  change([](WorkspaceGuideRowState& state) { state.setFocused(true); });
  // The focus ring depends on hasFocus, not on the state, so the row is repainted even when change
  // found nothing to do.
  update();
}

void WorkspaceGuideRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // The window going to the background, or a menu opening, leaves the focus where it is.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  change([](WorkspaceGuideRowState& state) { state.setFocused(false); });
  update();
}

void WorkspaceGuideRow::paintEvent(QPaintEvent*) {
  const bool focusRing = hasFocus();
  // A row at rest without focus paints nothing and lets the card show through.
  if (highlight_ <= 0 && !focusRing) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The first and last rows keep to the card's rounded corners.
  if (auto* card = dynamic_cast<GuideCard*>(parentWidget())) {
    // The card's shape is moved into the row's coordinates: for a row 120 points down the card, it
    // shifts up by 120.
    painter.setClipPath(card->shape().translated(-QPointF(pos())));
  }
  if (highlight_ > 0) painter.fillRect(rect(), white(0.03 * highlight_));
  if (focusRing) {
    QColor ring = kIndigoTint;
    ring.setAlphaF(0.8F);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 point pen runs along a path 2 points inside the edge, so the ring covers the band from
    // 1 to 3 points and is not cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
  }
}

// ---------------------------------------------------------------------------------------
// The page

WorkspaceGuideView::WorkspaceGuideView(WorkspacePageFrame& frame, std::function<void()> onReplayWalkthrough,
                                       WorkspaceGuideResources resources)
    : frame_(frame) {
  frame.setReturnHint(QString::fromLatin1(WorkspaceGuideText::returnHint));
  // Without a callback the header gets no replay button.
  if (onReplayWalkthrough) {
    replayButton_ = WorkspacePageFrame::makeHeaderButton(QString::fromLatin1(WorkspaceGuideText::replayWalkthrough),
                                                         chrome::WorkspaceFont::medium13Alternate(), &frame);
    connect(replayButton_, &QAbstractButton::clicked, this,
            [onReplayWalkthrough = std::move(onReplayWalkthrough)] { onReplayWalkthrough(); });
    frame.header().addWidget(replayButton_);
  }
  frame.scrollArea().setObjectName(QString::fromLatin1(WorkspaceGuideText::scrollIdentifier));

  // The column is centred in the page: it takes up to 760 points and the sides share the rest.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 20 + 48);
  outer->setSpacing(0);
  auto* column = new QWidget(this);
  column->setMaximumWidth(kColumnMaximumWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  outer->addStretch(1);
  // The large stretch gives the column nearly all the width until it meets its maximum. In a page
  // 1000 wide, 952 remain inside the margins: 760 for the column and 96 on each side. At 700 wide,
  // the column gets about 639 of 652.
  outer->addWidget(column, 100);
  outer->addStretch(1);

  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(22);
  stack->setAlignment(Qt::AlignTop);
  introduction_ =
      wrappingLabel(WorkspaceGuideText::introduction, chrome::WorkspaceFont::regular14(), kIntroductionColor, column);
  stack->addWidget(introduction_);

  // Each row gets a copy and calls it with itself; capturing this is sound because the rows are
  // descendants of this view.
  const auto revealRow = [this](WorkspaceGuideRow& row) { reveal(row); };
  for (const WorkspaceGuideTopic& topic : workspaceGuideTopics()) {
    auto* section = new QVBoxLayout();
    section->setSpacing(8);
    QLabel* title = chrome::plainLabel(qString(topic.title), chrome::WorkspaceFont::medium16(),
                                       WorkspacePageFrame::textColor(), column);
    title->setAccessibleName(qString(topic.title));
    section->addWidget(title);
    auto* card = new GuideCard(column);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const WorkspaceGuideItem& item : topic.items) {
      auto* row = new WorkspaceGuideRow(item, resources, revealRow, card);
      rows->addWidget(row);
      rows_.push_back(row);
    }
    section->addWidget(card);
    stack->addLayout(section);
  }

  scroll_.setDuration(static_cast<int>(kGuideRevealScrollDuration.count()));
  scroll_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&scroll_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { scrollArea().verticalScrollBar()->setValue(value.toInt()); });

  frame.setScrollContent(this);
}

// Gives the first row in page order with exactly this title, or null when there is none.
WorkspaceGuideRow* WorkspaceGuideView::row(std::string_view title) const {
  const auto found = std::find_if(rows_.begin(), rows_.end(),
                                  [title](const WorkspaceGuideRow* row) { return row->item().title == title; });
  return found == rows_.end() ? nullptr : *found;
}

// Scrolls as little as it takes to show the whole row, and not at all when it is already in view.
void WorkspaceGuideView::reveal(WorkspaceGuideRow& row) {
  // Measured at the row's full height, once the page has taken it in: every pass over the
  // posted layout requests carries the change one widget further up, to this view and the
  // scrolling area that sizes it.
  row.finishAnimation();
  for (const QWidget* widget = &row; widget != nullptr && widget != &scrollArea(); widget = widget->parentWidget()) {
    // A null receiver delivers the waiting layout requests of every widget, not just those of the
    // one the loop has reached; the loop only sets the number of passes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  QScrollBar& bar = *scrollArea().verticalScrollBar();
  // A scroll still under way would keep moving the bar, so it is stopped before the starting
  // position is read.
  scroll_.stop();
  const int from = bar.value();
  const int visibleHeight = scrollArea().viewport()->height();
  // The position is taken within this view, which is the scrolled content, so it can be compared
  // directly with the bar's value.
  const QRect frame(row.mapTo(this, QPoint(0, 0)), row.size());
  int to = from;
  // With the bar at 200 and 600 points visible, a row at 150 is above the view and gives 150. A
  // row at 700 that is 450 high ends at 1150, past 800, and gives 1150 - 600 = 550. A row taller
  // than the view is aligned by its top, so its title shows.
  if (frame.top() < from || frame.height() > visibleHeight) {
    to = frame.top();
  } else if (frame.top() + frame.height() > from + visibleHeight) {
    to = frame.top() + frame.height() - visibleHeight;
  }
  // Near the end of the page the bar may not reach the wanted position; clamping first lets the
  // next test notice that there is nowhere to go.
  to = std::clamp(to, bar.minimum(), bar.maximum());
  if (to == from) return;
  if (chrome::workspaceReduceMotion()) {
    bar.setValue(to);
    return;
  }
  scroll_.setStartValue(from);
  scroll_.setEndValue(to);
  scroll_.start();
}

}  // namespace tessaloom::ui::shell
