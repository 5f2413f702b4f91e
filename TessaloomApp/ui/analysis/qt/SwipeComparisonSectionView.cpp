/*
 * Shows two swipe estimates as numbers over bars, with a line stating the change between them. A
 * followed model change or a result stored by the task leads to refresh(), which updates the task,
 * makes new content from its comparison, fills the child widgets and lays them out. No QLayout is
 * involved: frames() computes the rectangles for a given width, and layOut(), heightForWidth() and
 * paintEvent() all use it, so placement, requested height and the painted baseline agree. Both
 * columns must keep the same bar area height, since one baseline serves them. Showing the section
 * starts the task and hiding it stops it.
 */
#include "TessaloomApp/ui/analysis/qt/SwipeComparisonSectionView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/ContinuousCorners.h"
#include "TessaloomApp/ui/canvas/qt/InfoHelpButton.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/canvas/qt/WindowRect.h"
#include "TessaloomApp/ui/chrome/qt/BusySpinner.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::analysis {

namespace {

namespace Style = SwipeComparisonSectionStyle;
namespace Text = SwipeComparisonSectionText;

// Passes the length along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The panel's text colour.
QColor foreground() { return canvas::toQColor(canvas::ColorRole::text); }

QFont valueFont() { return chrome::WorkspaceFont::system(23, QFont::Medium); }

// The role a plain widget of the section plays for assistive technology, set before anything
// can ask for its accessible interface.
constexpr const char* kRoleProperty = "tessaloomAccessibleRole";

// The role property is set before the accessible name, since naming a widget can already make Qt
// create and cache its accessible interface. Plain text format keeps QLabel from reading
// characters such as "<" as markup.
QLabel* textLabel(std::string_view text, const QFont& font, const QColor& color, QWidget* parent,
                  bool heading = false) {
  auto* label = new QLabel(parent);
  if (heading) {
    label->setProperty(kRoleProperty, static_cast<int>(QAccessible::Heading));
    label->setAccessibleName(qt(text));
  }
  label->setTextFormat(Qt::PlainText);
  label->setText(qt(text));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

void setTextColor(QLabel& label, const QColor& color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

QPainterPath barShape(const QRectF& rect, double radius) {
  return canvas::toPainterPath(
      canvas::continuousRoundedRect({rect.x(), rect.y(), rect.width(), rect.height()}, radius));
}

// The section is one container for assistive technology: its title a heading, each column
// one text element of its number and label, the indicator a progress element.
QAccessibleInterface* swipeComparisonAccessibility(const QString&, QObject* object) {
  // The two own classes are tested first and need no property; other widgets are recognised by the
  // role stored on them.
  if (auto* column = qobject_cast<SwipeComparisonColumnView*>(object))
    return new QAccessibleWidget(column, QAccessible::StaticText);
  if (auto* section = qobject_cast<SwipeComparisonSectionView*>(object))
    return new QAccessibleWidget(section, QAccessible::Grouping);
  // Qt offers the factory objects from the whole application, including ones that are not widgets.
  // A null result leaves the object to Qt's other factories, so widgets outside this section keep
  // their usual interface.
  auto* widget = qobject_cast<QWidget*>(object);
  const QVariant role = widget ? widget->property(kRoleProperty) : QVariant();
  if (role.isValid()) return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
  return nullptr;
}

// The initialiser of a function-local static runs once per process, so further sections do not
// register the factory again.
void installSwipeComparisonAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&swipeComparisonAccessibility);
    return true;
  }();
  (void)installed;
}

}  // namespace

// ---- Columns ------------------------------------------------------------------------------------

SwipeComparisonColumnView::SwipeComparisonColumnView(bool current, QWidget* parent)
    : QWidget(parent), current_(current), barArea_(Style::barAreaHeight) {
  // Mouse events over a column go to the section beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The section passes both columns on every refresh, so equal content returns early and causes
// neither a repaint nor a name change for assistive technology.
void SwipeComparisonColumnView::setColumn(const SwipeComparisonColumn& column) {
  if (column == column_) return;
  column_ = column;
  setAccessibleName(QString::fromStdString(column_.accessibilityLabel));
  update();
}

// Must use the same label font and spacing as paintEvent(), or the label would be cut off or leave
// a gap. Rounding up keeps a fractional line height from losing its last pixel row.
int SwipeComparisonColumnView::columnHeight() const {
  const double label = QFontMetricsF(chrome::WorkspaceFont::medium13()).height();
  return static_cast<int>(std::ceil(barArea_ + Style::columnStackSpacing + label));
}

// Only repaints. The height from columnHeight() changes too, and the caller has to lay the column
// out again, as setHeightShortfall() does.
void SwipeComparisonColumnView::setBarAreaHeight(double height) {
  if (height == barArea_) return;
  barArea_ = height;
  update();
}

void SwipeComparisonColumnView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double width = this->width();
  // At full height the factor below is 1, so a bar gets exactly column_.barHeight. When the area
  // drops by 20, the tallest possible bar loses all 20 points and a bar half as tall loses 10,
  // because the headroom for the number is not scaled.
  const double area = barArea_;
  // The room above the tallest bar stays; the bars share what is left in proportion.
  const double barHeight =
      column_.barHeight * (area - (Style::barAreaHeight - Style::barMaximumHeight)) / Style::barMaximumHeight;

  // The number, on the bar or on the bottom of the area, shrinking to fit before it is cut.
  QFont font = valueFont();
  const QString value = QString::fromStdString(column_.value);
  const double natural = QFontMetricsF(font).horizontalAdvance(value);
  // A number 100 wide in a column of 80 gives a scale of 0.8, which turns a 23-pixel font into 18
  // (18.4 rounded down), provided the minimum scale allows it. Below that minimum the font stops
  // shrinking and the elision further down cuts the text. The font must be sized in pixels, as
  // pixelSize() is -1 otherwise.
  if (natural > width && natural > 0) {
    const double scale = std::max(Style::valueMinimumScale, width / natural);
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
  }
  // Measured anew, since the font may just have shrunk.
  const QFontMetricsF metrics(font);
  // Without a bar the number stands directly on the bottom of the area, with no spacing under it.
  const double valueBottom = area - (barHeight > 0 ? barHeight + Style::barAreaSpacing : 0);
  const QRectF valueRect(0, valueBottom - metrics.height(), width, metrics.height());
  painter.setFont(font);
  painter.setPen(foreground());
  painter.drawText(valueRect, Qt::AlignHCenter | Qt::AlignBottom, metrics.elidedText(value, Qt::ElideRight, width));

  if (barHeight > 0) {
    // The bar ends exactly at the bottom of the area, where the section paints its baseline. The
    // gradient spans the bar rather than the area, so a short bar also shows both end colours.
    const QRectF bar((width - Style::barWidth) / 2, area - barHeight, Style::barWidth, barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, canvas::toQColor(current_ ? Style::currentBarTop : Style::readBarTop));
    gradient.setColorAt(1, canvas::toQColor(current_ ? Style::currentBarBottom : Style::readBarBottom));
    painter.fillPath(barShape(bar, Style::barCornerRadius), gradient);
    // The border lies inside the shape.
    const double inset = Style::barBorderWidth / 2;
    painter.setPen(QPen(canvas::toQColor(Style::barBorder), Style::barBorderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the border width puts the outer
    // edge of the stroke on the edge of the bar. The radius shrinks by the same amount to keep the
    // two curves parallel.
    painter.drawPath(barShape(bar.adjusted(inset, inset, -inset, -inset), Style::barCornerRadius - inset));
  }

  const QFont labelFont = chrome::WorkspaceFont::medium13();
  const QFontMetricsF labelMetrics(labelFont);
  const QRectF labelRect(0, area + Style::columnStackSpacing, width, labelMetrics.height());
  painter.setFont(labelFont);
  painter.setPen(foreground());
  painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
                   labelMetrics.elidedText(QString::fromStdString(column_.label), Qt::ElideRight, width));
}

// ---- The section --------------------------------------------------------------------------------

struct SwipeComparisonSectionView::Frames {
  // The rectangles are in the section's coordinates and may be fractional; layOut() rounds them to
  // whole pixels.
  SwipeComparisonHeaderLayout header = SwipeComparisonHeaderLayout::row;
  QRectF title;
  QRectF caption;
  QRectF help;
  QRectF row;
  QRectF readColumn;
  QRectF currentColumn;
  QRectF change;
};

SwipeComparisonSectionView::SwipeComparisonSectionView(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                                       exec::MainExecutor& main, exec::ThreadPool& pool,
                                                       QWidget* parent)
    : QWidget(parent), model_(model), task_(model, main, pool) {
  // Comes before any accessible name is set, so that the first interface Qt creates for these
  // widgets already comes from the factory.
  installSwipeComparisonAccessibility();
  setAccessibleName(qt(Text::title));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height depends on the width because the change line wraps and the header can switch from
  // one row to two lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);

  title_ = textLabel(Text::title, chrome::WorkspaceFont::medium14(), foreground(), this, true);
  caption_ = textLabel(Text::caption, chrome::WorkspaceFont::regular12(), canvas::toQColor(Style::captionColor), this);

  help_ = new canvas::HelpButton(main, this);
  help_->updateView({qt(Text::helpTitle), qt(Text::help), false, {}});

  readColumn_ = new SwipeComparisonColumnView(false, this);
  currentColumn_ = new SwipeComparisonColumnView(true, this);

  progress_ = new chrome::BusySpinner(foreground(), this);
  // Set before the name, for the same reason as in textLabel().
  progress_->setProperty(kRoleProperty, static_cast<int>(QAccessible::ProgressBar));
  progress_->setAccessibleName(qt(Text::progressLabel));
  progress_->hide();

  // Starts empty and gets its text and colour from refresh().
  change_ = textLabel({}, chrome::WorkspaceFont::semibold13(), foreground(), this);
  change_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  change_->setWordWrap(true);

  // Everything the render key and the comparison input are made of.
  changes_.follow(model_->readSession().capture);
  changes_.follow(model_->readSession().readAcceptanceToken);
  changes_.follow(model_->draft().editor());
  changes_.follow(model_->draft().folderCreation());
  changes_.follow(model_->analysis().organizationMode());
  changes_.follow(model_->analysis().placementPreference());
  changes_.follow(model_->analysis().keepDockAppsUnchanged());
  changes_.follow(model_->analysis().pageOrderMinimizesSwipes());
  changes_.follow(model_->analysis().preferredReachX());
  changes_.follow(model_->analysis().preferredReachY());
  changes_.follow(model_->analysis().activityImporting);
  changes_.follow(model_->analysis().analysisActivity);
  changes_.follow(model_->analysis().phoneActivitySnapshot);
  changes_.follow(model_->analysis().selectedActivitySourceID);
  changes_.follow(model_->apply().isApplying);
  changes_.follow(model_->apply().confirmingWrite);
  changes_.follow(model_->readSession().provisioningRead);
  changes_.follow(model_->readSession().preparingArtwork);
  changes_.follow(model_->inventoryAugmentationInProgress);
  changes_.follow(model_->readSession().liveReadChanges);
  // These connections outlast hiding, so refresh() also runs for model changes while the section
  // is not shown.
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, [this] { refresh(); });
  // A finished estimate takes the same path to the screen as a model change.
  task_.setOnStored([this] { refresh(); });

  // Has to come last, because refresh() touches every child created above.
  refresh();
}

// Withdraws the section's anchors while the object is still whole. The sink is a plain pointer, so
// it must outlive the section or be replaced with null first.
SwipeComparisonSectionView::~SwipeComparisonSectionView() { setAnchorSink(nullptr); }

// A sink that is being replaced first gets an empty list, so it keeps no anchor of this section.
// Setting the same sink again just reports the current anchors once more.
void SwipeComparisonSectionView::setAnchorSink(canvas::WalkthroughAnchorSink* sink) {
  if (anchorSink_ != nullptr && anchorSink_ != sink) anchorSink_->reportAnchors(this, {});
  anchorSink_ = sink;
  reportAnchors();
}

// With the full area of 114, a shortfall of 20 gives 94, one of 80 would give 34 and is raised to
// 52, and a negative one leaves 114. The section may therefore end up less short than was asked.
void SwipeComparisonSectionView::setHeightShortfall(double shortfall) {
  const double area =
      std::clamp(Style::barAreaHeight - std::max(0.0, shortfall), minimumBarAreaHeight, Style::barAreaHeight);
  // Checking one column is enough as both are always set together. Returning here means that
  // repeating a shortfall does not request another layout pass.
  if (area == readColumn_->barAreaHeight()) return;
  readColumn_->setBarAreaHeight(area);
  currentColumn_->setBarAreaHeight(area);
  updateGeometry();
  layOut();
}

void SwipeComparisonSectionView::refresh() {
  // Comes before the content is made, so that the content is built from the task's state after
  // this update.
  task_.update();
  SwipeComparisonSectionContent content =
      SwipeComparisonSectionContent::make(task_.comparison(), model_->isPracticeSession());
  // Both old values are taken before anything is replaced: the anchor from content_, and the
  // height from the change label, whose current text heightForWidth() measures.
  const bool anchorChanged = content.anchor != content_.anchor;
  const int height = heightForWidth(width());
  content_ = std::move(content);

  readColumn_->setColumn(content_.read);
  currentColumn_->setColumn(content_.current);
  progress_->setVisible(content_.showsProgress);
  change_->setText(QString::fromStdString(content_.change.text));
  change_->setAccessibleName(QString::fromStdString(content_.change.accessibilityLabel));
  setTextColor(*change_, canvas::toQColor(content_.changeColor));
  // A change line of another number of lines changes the section's height.
  if (heightForWidth(width()) != height) updateGeometry();
  layOut();
  // Waits until content_ is stored, because reportAnchors() reads the anchor from there.
  if (anchorChanged) reportAnchors();
}

// Depends on the given width and not on the current size, so heightForWidth() can try widths the
// section does not have. It does read the labels' texts and fonts and the columns' bar area, so a
// change to any of these calls for layOut() again.
SwipeComparisonSectionView::Frames SwipeComparisonSectionView::frames(int width) const {
  const double w = width;
  const QFontMetricsF titleMetrics(title_->font());
  const QFontMetricsF captionMetrics(caption_->font());
  // Rounded up so that a fractional text width does not clip the last letter.
  const double titleWidth = std::ceil(titleMetrics.horizontalAdvance(title_->text()));
  const double titleHeight = std::ceil(titleMetrics.height());
  const double captionWidth = std::ceil(captionMetrics.horizontalAdvance(caption_->text()));
  const double captionHeight = std::ceil(captionMetrics.height());
  const double help = Style::helpButtonSize;

  Frames f;
  f.header = swipeComparisonHeaderLayout(titleWidth, captionWidth, w);
  double headerHeight = 0;
  // Each item is centred on the tallest one. With heights of 18 for the title, 15 for the caption
  // and 16 for the button, the header is 18 high and the tops are 0, 1.5 and 1. The caption is
  // placed from the right, against the button.
  if (f.header == SwipeComparisonHeaderLayout::row) {
    headerHeight = std::max({titleHeight, captionHeight, help});
    f.title = QRectF(0, (headerHeight - titleHeight) / 2, titleWidth, titleHeight);
    f.help = QRectF(w - help, (headerHeight - help) / 2, help, help);
    f.caption = QRectF(f.help.left() - Style::headerSpacing - captionWidth, (headerHeight - captionHeight) / 2,
                       captionWidth, captionHeight);
  } else {
    const double stack = titleHeight + Style::headerStackSpacing + captionHeight;
    headerHeight = std::max(stack, help);
    // The stacked texts end before the help button, so a long title is cut instead of running
    // under it. The button stays at the top right and can make the header taller than the two
    // lines.
    const double textWidth = std::max(0.0, w - help - Style::headerSpacing);
    f.title = QRectF(0, 0, std::min(titleWidth, textWidth), titleHeight);
    f.caption = QRectF(0, titleHeight + Style::headerStackSpacing, std::min(captionWidth, textWidth), captionHeight);
    f.help = QRectF(w - help, 0, help, help);
  }

  const double rowTop = headerHeight + Style::sectionSpacing;
  // With a width of 260 and a spacing of 20, for instance, each column gets 120 and the second
  // starts at 140. A section narrower than the spacing gives columns of zero width, not negative
  // ones.
  const double columnWidth = std::max(0.0, (w - Style::columnSpacing) / 2);
  f.row = QRectF(0, rowTop, w, readColumn_->columnHeight());
  f.readColumn = QRectF(0, rowTop, columnWidth, f.row.height());
  f.currentColumn = QRectF(columnWidth + Style::columnSpacing, rowTop, columnWidth, f.row.height());

  const double changeTop = f.row.bottom() + Style::sectionSpacing;
  // The label is asked about a width of at least 1, and a negative answer, Qt's sign for no
  // width-dependent height, counts as 0.
  f.change = QRectF(0, changeTop, w, std::max(0, change_->heightForWidth(std::max(1, width))));
  return f;
}

// toAlignedRect() rounds outwards, so an item from 1.5 to 16.5 gets the pixels from 1 to 17 and
// loses nothing at its edges.
void SwipeComparisonSectionView::layOut() {
  const Frames f = frames(width());
  headerLayout_ = f.header;
  title_->setGeometry(f.title.toAlignedRect());
  caption_->setGeometry(f.caption.toAlignedRect());
  help_->setGeometry(f.help.toAlignedRect());
  readColumn_->setGeometry(f.readColumn.toAlignedRect());
  currentColumn_->setGeometry(f.currentColumn.toAlignedRect());
  // The spinner keeps its own size and is centred over the whole row, labels included. Dividing by
  // 2.0 keeps the half pixel of an odd size until the final rounding.
  const QSize spinner = progress_->size();
  progress_->move(static_cast<int>(std::lround(f.row.center().x() - spinner.width() / 2.0)),
                  static_cast<int>(std::lround(f.row.center().y() - spinner.height() / 2.0)));
  change_->setGeometry(f.change.toAlignedRect());
  // The baseline is painted by the section itself, so moving the children alone would not redraw
  // it.
  update();
}

// The change line is the lowest item, so its bottom edge is the height of the section.
int SwipeComparisonSectionView::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(frames(width).change.bottom()));
}

// A section without any width yet is measured at 260.
QSize SwipeComparisonSectionView::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 260;
  return {width, heightForWidth(width)};
}

// Sets no lower limit on the width, while the height must always fit the content at the current
// width.
QSize SwipeComparisonSectionView::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

// The refresh after the start brings the task and the widgets up to date for the first paint.
void SwipeComparisonSectionView::showEvent(QShowEvent*) {
  task_.start();
  refresh();
}

void SwipeComparisonSectionView::hideEvent(QHideEvent*) { task_.stop(); }

// Anchors are reported after the new layout is in place.
void SwipeComparisonSectionView::resizeEvent(QResizeEvent*) {
  layOut();
  reportAnchors();
}

// Anchors are given in window coordinates, so a move changes them even when the size stays the
// same.
void SwipeComparisonSectionView::moveEvent(QMoveEvent*) { reportAnchors(); }

void SwipeComparisonSectionView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The line sits at the bottom of the bar area, above the column labels, and spans the full width
  // including the gap between the columns. Children paint after their parent, so the bars are
  // drawn over it.
  const Frames f = frames(width());
  // The baseline runs under both bars.
  painter.fillRect(QRectF(0, f.row.top() + readColumn_->barAreaHeight(), width(), Style::baselineHeight),
                   canvas::toQColor(Style::baseline));
}

// Without an anchor in the content, or while the section is not visible, the list sent is empty;
// the call is still made, so the sink learns that there is nothing to point at.
void SwipeComparisonSectionView::reportAnchors() {
  if (anchorSink_ == nullptr) return;
  std::vector<canvas::AnchorRect> anchors;
  if (content_.anchor && isVisible()) {
    anchors.push_back({*content_.anchor, canvas::rectInWindow(*this)});
  }
  anchorSink_->reportAnchors(this, std::move(anchors));
}

}  // namespace tessaloom::ui::analysis
