/*
 * Draws and lays out the callout: a rounded face holding the instruction, the progress text and
 * two buttons, plus an optional strip with a triangle. New content goes through setContent, which
 * fills the labels and buttons and then calls relayout. That measures the wrapped instruction,
 * places the parts on the face, and asks the free geometry function where face and strip lie
 * within the callout. The measured size is signalled last, so an owner can answer with content
 * made for the new height. The geometry function uses no widget, so it can be called without a
 * card.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/PassiveWorkspaceView.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutText.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughPointer.h"

namespace tessaloom::ui::walkthrough {
namespace {

using Card = WorkspaceWalkthroughCalloutCard;
using Edge = WorkspaceWalkthroughPointerEdge;
namespace Text = WorkspaceWalkthroughCalloutText;

// Smallest gap kept between the progress text and the Back button.
constexpr int kCalloutRowSpacing = 12;

// The card's face: the rounded callout-coloured surface. Every press on it stops here.
class CalloutCardFace final : public QWidget {
 public:
  explicit CalloutCardFace(QWidget* parent) : QWidget(parent) {
    // Qt fills no background, so the corners outside the rounded path show what lies behind the
    // card.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(canvas::roundedRectPath(QRectF(rect()), Card::kCornerRadius), walkthroughCalloutColor());
  }
  // QWidget's own mouse handlers ignore the event, which passes it on to the parent widget;
  // accepting it in all four handlers ends it at the face.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
};

// The strip along one side of the card that carries the triangle; it only draws.
class CalloutPointerStrip final : public chrome::PassiveWorkspaceView {
 public:
  explicit CalloutPointerStrip(QWidget* parent) : PassiveWorkspaceView(parent) {}

  // The triangle's frame in the strip's coordinates.
  void setPointer(Edge edge, const QRectF& frame) {
    // The frame may hold fractions, as the strip widget itself sits on whole pixels and the
    // remainder stays in this rectangle.
    pointer_.edge = edge;
    frame_ = frame;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(pointer_.path(frame_), walkthroughCalloutColor());
  }

 private:
  WorkspaceWalkthroughPointer pointer_;
  QRectF frame_;
};

// The smallest whole-pixel rectangle that contains `rect`, so no fractional edge is cut off: a
// span from 89.5 to 110.5 becomes 89 to 111.
QRect outerRect(const QRectF& rect) { return rect.toAlignedRect(); }

}  // namespace

WorkspaceWalkthroughCalloutCardGeometry walkthroughCalloutCardGeometry(
    const WorkspaceWalkthroughCalloutCardContent& content, double measuredCardHeight) {
  const double width = content.cardWidth;
  const double height = measuredCardHeight;
  WorkspaceWalkthroughCalloutCardGeometry geometry;
  // Without a pointer the callout is just the card, and strip and pointer stay empty, which
  // relayout reads as "hide the strip".
  if (!content.showsPointer) {
    geometry.card = QRectF(0, 0, width, height);
    geometry.size = geometry.card.size();
    return geometry;
  }
  const double depth = Card::kPointerDepth;
  const double along = Card::kPointerLength;
  switch (content.pointerEdge) {
    case Edge::top:
    case Edge::bottom: {
      const bool top = content.pointerEdge == Edge::top;
      // With a measured height of 146, a top strip lies at y 0 and pushes the card down to 12,
      // while a bottom strip starts at 146 under a card at 0. Either way the callout is 158 high.
      const double stripY = top ? 0 : height;
      geometry.strip = QRectF(0, stripY, width, depth);
      geometry.card = QRectF(0, top ? depth : 0, width, height);
      // Centres the triangle on pointerX: 100 gives a left side of 100 - 10.5 = 89.5. A pointerX
      // of 4 would give -6.5 and is held at 0; the far end has no such limit here.
      geometry.pointer = QRectF(std::max(content.pointerX - along / 2, 0.0), stripY, along, depth);
      geometry.size = QSizeF(width, height + depth);
      break;
    }
    case Edge::leading:
    case Edge::trailing: {
      const bool leading = content.pointerEdge == Edge::leading;
      // The strip uses the given height and the card the measured one, so the taller sets the
      // callout's height and the other is centred. Given 120 and measured 150, the stack is 150,
      // the strip starts at 15 and the card at 0. Once both heights agree, both start at 0.
      const double stackHeight = std::max(content.cardHeight, height);
      const double stripX = leading ? 0 : width;
      const double stripY = (stackHeight - content.cardHeight) / 2;
      geometry.strip = QRectF(stripX, stripY, depth, content.cardHeight);
      geometry.card = QRectF(leading ? depth : 0, (stackHeight - height) / 2, width, height);
      // pointerY counts from the top of the strip, so the strip's own offset is added after the
      // clamp: with stripY 15 and pointerY 60 the triangle starts at 15 + 49.5 = 64.5.
      geometry.pointer = QRectF(stripX, stripY + std::max(content.pointerY - along / 2, 0.0), depth, along);
      geometry.size = QSizeF(width + depth, stackHeight);
      break;
    }
  }
  return geometry;
}

WorkspaceWalkthroughCalloutCard::WorkspaceWalkthroughCalloutCard(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  body_ = new CalloutCardFace(this);
  message_ = chrome::plainLabel(QString(), chrome::WorkspaceFont::system(17, QFont::DemiBold),
                                canvas::toQColor(canvas::ColorRole::white), body_);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setObjectName(QString::fromLatin1(Text::instructionIdentifier));
  // Presses on the text fall through to the face, which accepts them; the progress label does the
  // same.
  message_->setAttribute(Qt::WA_TransparentForMouseEvents);
  progress_ = chrome::plainLabel(QString(), chrome::WorkspaceFont::system(12, QFont::Medium),
                                 canvas::toQColor(canvas::ColorRole::white), body_);
  progress_->setAttribute(Qt::WA_TransparentForMouseEvents);
  back_ = new WorkspaceWalkthroughNavigationButton(Text::backSymbol, QString::fromLatin1(Text::backLabel), body_);
  next_ = new WorkspaceWalkthroughNavigationButton(Text::nextSymbol, QString::fromLatin1(Text::nextLabel), body_);
  next_->setHint(QString::fromLatin1(Text::nextHint));
  strip_ = new CalloutPointerStrip(this);
  strip_->raise();
  // Applies the defaults, so that every part reads consistently before the first content.
  content_.cardWidth = -1;
  // The width of -1 set above differs from the default content, so the equality check in
  // setContent does not return early and the first layout runs.
  setContent(WorkspaceWalkthroughCalloutCardContent{});
}

void WorkspaceWalkthroughCalloutCard::setOnBack(std::function<void()> action) { back_->setAction(std::move(action)); }
void WorkspaceWalkthroughCalloutCard::setOnNext(std::function<void()> action) { next_->setAction(std::move(action)); }

void WorkspaceWalkthroughCalloutCard::setContent(const WorkspaceWalkthroughCalloutCardContent& content) {
  // Equal content costs no layout and sends no signal, which also ends the exchange with an owner
  // that sets content in response to cardSizeChanged.
  if (content == content_) return;
  content_ = content;
  message_->setText(content.message);
  message_->setAccessibleName(content.message);
  const QString label = QString::fromStdString(content.progress.label);
  progress_->setText(label);
  progress_->setAccessibleName(QString::fromLatin1(Text::progressLabelPrefix) + label);
  back_->setEnabled(content.canGoBack);
  // The hint depends on whether Back works and on whether the first lesson shows, so it is renewed
  // with every change.
  back_->setHint(QString::fromLatin1(Text::backHint(content.canGoBack, content.progress.isFirstLesson)));
  next_->setEnabled(content.canGoNext);
  relayout();
}

// Rounded up to whole pixels and including the strip, unlike measuredCardSize, which covers the
// card alone.
QSize WorkspaceWalkthroughCalloutCard::sizeHint() const { return outerRect(QRectF(QPointF(), geometry_.size)).size(); }

void WorkspaceWalkthroughCalloutCard::relayout() {
  // At least one pixel wide, so a zero or negative cardWidth still gives usable sizes.
  const int width = std::max(static_cast<int>(std::lround(content_.cardWidth)), 1);
  const int textWidth = std::max(width - 2 * kPadding, 1);
  // heightForWidth returns -1 when a widget has no height for a width; the floor of 0 keeps that
  // out of the sum.
  const int messageHeight = std::max(message_->heightForWidth(textWidth), 0);
  const int rowHeight = std::max(WorkspaceWalkthroughNavigationButton::kSide, progress_->sizeHint().height());
  // An instruction 60 high over a row 30 high gives 20 + 60 + 16 + 30 + 20 = 146.
  const int height = kPadding + messageHeight + kSpacing + rowHeight + kPadding;

  message_->setGeometry(kPadding, kPadding, textWidth, messageHeight);
  const int rowY = kPadding + messageHeight + kSpacing;
  const int side = WorkspaceWalkthroughNavigationButton::kSide;
  const int rowRight = width - kPadding;
  // Next ends at the right padding and Back touches it on the left; both are centred in the row's
  // height.
  next_->move(rowRight - side, rowY + (rowHeight - side) / 2);
  back_->move(rowRight - 2 * side, rowY + (rowHeight - side) / 2);
  const int progressHeight = progress_->sizeHint().height();
  // The text gets what the buttons leave. The inner maximum keeps the upper bound at 0 or more on
  // a narrow card, as std::clamp needs a lower bound no greater than the upper one.
  const int progressWidth =
      std::clamp(progress_->sizeHint().width(), 0, std::max(rowRight - 2 * side - kCalloutRowSpacing - kPadding, 0));
  progress_->setGeometry(kPadding, rowY + (rowHeight - progressHeight) / 2, progressWidth, progressHeight);

  geometry_ = walkthroughCalloutCardGeometry(content_, height);
  body_->setGeometry(outerRect(geometry_.card));
  strip_->setVisible(geometry_.strip.has_value());
  if (geometry_.strip) {
    const QRect stripFrame = outerRect(*geometry_.strip);
    // The pointer is known in callout coordinates, so the strip's whole-pixel corner is
    // subtracted: a triangle at y 146 in a strip at 146 is drawn at 0.
    strip_->setGeometry(stripFrame);
    static_cast<CalloutPointerStrip*>(strip_)->setPointer(
        content_.pointerEdge, geometry_.pointer->translated(-QPointF(stripFrame.topLeft())));
  }
  updateGeometry();
  update();

  const QSizeF measured(width, height);
  if (measured != measured_) {
    // Stored before the signal, so a slot that leads back into relayout at the same size does not
    // raise it again. Nothing follows the signal that such a nested call could upset.
    measured_ = measured;
    Q_EMIT cardSizeChanged(measured_);
  }
}

}  // namespace tessaloom::ui::walkthrough
