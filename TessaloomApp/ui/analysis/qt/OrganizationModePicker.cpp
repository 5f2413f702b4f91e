/*
 * Draws a two-part mode switch and reports clicks through modeChosen. The picker widget paints the
 * track and border, and two checkable child buttons lie over it and paint the highlight and the
 * titles. The shown mode lives in mode_ and is mirrored into the buttons' checked states by
 * setMode; a click emits the wanted mode but leaves the display as it was, so the receiver has to
 * call setMode to make the change visible. Geometry is worked out again on each resize, and titles
 * are fitted to their segment at paint time.
 */
#include "TessaloomApp/ui/analysis/qt/OrganizationModePicker.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::analysis {

namespace {

constexpr int kHeight = 28;
constexpr double kInset = 2;
constexpr double kRadius = 7;
constexpr double kTitlePadding = 6;
constexpr int kSmallestTitleSize = 8;
const QColor kTrack(255, 255, 255, 20);
const QColor kSelected(255, 255, 255, 46);
const QColor kBorder(255, 255, 255, 31);
const QColor kTitle(240, 241, 245);
const QColor kUnselectedTitle(240, 241, 245, 199);

// The index is both the slot in segments_ and the left-to-right place that place() gives the
// segment. Any mode other than totalEfficiency maps to 1, so a third mode would need a new slot
// here.
int indexOf(editor::OrganizationMode mode) { return mode == editor::OrganizationMode::totalEfficiency ? 0 : 1; }

// The title's font: 13 points, a step smaller each time the title would not fit whole.
QFont fittedFont(const QString& title, double width) {
  // The loop compares pixel sizes, so the base font must be set in pixels: Qt reports -1 for a
  // font set in points, and nothing would shrink. Shrinking stops at size 8 whatever the width is.
  QFont font = chrome::WorkspaceFont::regular13();
  while (font.pixelSize() > kSmallestTitleSize && QFontMetricsF(font).horizontalAdvance(title) > width) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  return font;
}

class Segment final : public QAbstractButton {
 public:
  Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    // Qt refuses to uncheck the checked button of an exclusive set, which would get in the way of
    // setMode setting each segment in turn. The picker keeps the two states consistent itself.
    setAutoExclusive(false);
    setFocusPolicy(Qt::NoFocus);
  }
  // Uses the same width and padding as paintEvent, so the reported size is the one drawn.
  int titlePixelSize() const { return fittedFont(text(), width() - 2 * kTitlePadding).pixelSize(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (isChecked()) {
      QPainterPath shape;
      // Shrinking the radius by the inset, 7 - 2 = 5, keeps the highlight's corners parallel to
      // the track's.
      shape.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset), kRadius - kInset,
                           kRadius - kInset);
      painter.fillPath(shape, isDown() ? kSelected.lighter(120) : kSelected);
    } else if (isDown()) {
      QPainterPath shape;
      shape.addRoundedRect(QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset), kRadius - kInset,
                           kRadius - kInset);
      // This translucent fill lands on top of the parent's track, so a pressed segment looks
      // brighter than its surroundings yet fainter than a selected one.
      painter.fillPath(shape, kTrack);
    }
    painter.setFont(fittedFont(text(), width() - 2 * kTitlePadding));
    painter.setPen(isChecked() ? kTitle : kUnselectedTitle);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
  }
};

}  // namespace

OrganizationModePicker::OrganizationModePicker(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(OrganizationModeText::pickerIdentifier));
  setAccessibleName(QString::fromLatin1(OrganizationModeText::pickerLabel));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kHeight);
  const editor::OrganizationMode modes[] = {editor::OrganizationMode::totalEfficiency,
                                            editor::OrganizationMode::preserveMyOrganization};
  for (const editor::OrganizationMode mode : modes) {
    const QString title = QString::fromLatin1(mode == editor::OrganizationMode::totalEfficiency
                                                  ? OrganizationModeText::totalEfficiency
                                                  : OrganizationModeText::preserveMyOrganization);
    auto* segment = new Segment(title, this);
    // Qt flips a checkable button before it emits clicked. With the first segment shown, clicking
    // the second checks it; setMode(mode_) then unchecks it and checks the first again, and the
    // signal goes out after that.
    connect(segment, &QAbstractButton::clicked, this, [this, mode] {
      // The shown mode stays the model's until the model says otherwise.
      setMode(mode_);
      Q_EMIT modeChosen(mode);
    });
    segments_[static_cast<size_t>(indexOf(mode))] = segment;
  }
  // Has to follow the loop, because setMode dereferences both entries of segments_.
  setMode(mode_);
}

// Emits no modeChosen: setChecked raises toggled, not clicked, so a receiver can call this from
// its modeChosen handler without starting a loop.
void OrganizationModePicker::setMode(editor::OrganizationMode mode) {
  mode_ = mode;
  for (size_t index = 0; index < segments_.size(); ++index) {
    segments_[index]->setChecked(static_cast<int>(index) == indexOf(mode));
  }
  update();
}

QAbstractButton& OrganizationModePicker::segment(editor::OrganizationMode mode) const {
  return *segments_[static_cast<size_t>(indexOf(mode))];
}

int OrganizationModePicker::titlePixelSize(editor::OrganizationMode mode) const {
  // The cast holds because the constructor puts nothing but Segment objects into segments_.
  return static_cast<const Segment&>(segment(mode)).titlePixelSize();
}

double OrganizationModePicker::firstSegmentFraction() {
  // Titles are measured at the full 13 size, not the fitted one, so the split does not shift as
  // the titles shrink. The static keeps the first result, so a later font change does not move the
  // boundary.
  static const double fraction = segmentWidthFraction([](const std::string& title) {
    return QFontMetricsF(chrome::WorkspaceFont::regular13()).horizontalAdvance(QString::fromStdString(title));
  });
  return fraction;
}

QSize OrganizationModePicker::sizeHint() const { return {260, kHeight}; }

QSize OrganizationModePicker::minimumSizeHint() const { return {0, kHeight}; }

void OrganizationModePicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void OrganizationModePicker::place() {
  // The second segment takes what the rounding leaves, so there is no gap or overlap: at width 261
  // and a fraction of 0.45, 117.45 rounds to 117 and the second gets 144.
  const int first = static_cast<int>(std::lround(width() * firstSegmentFraction()));
  segments_[0]->setGeometry(0, 0, first, height());
  segments_[1]->setGeometry(first, 0, width() - first, height());
}

void OrganizationModePicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath track;
  // The half-pixel inset centres the 1-wide border on pixel centres, which keeps it sharp and
  // inside the widget.
  track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(track, kTrack);
  painter.setPen(QPen(kBorder, 1));
  painter.drawPath(track);
  // The line between the segments, unless one of them is selected beside it.
  painter.setPen(QPen(kBorder, 1));
  const double x = segments_[1]->x() + 0.5;
  if (!segments_[0]->isChecked() && !segments_[1]->isChecked())
    painter.drawLine(QPointF(x, 6), QPointF(x, height() - 6));
}

}  // namespace tessaloom::ui::analysis
