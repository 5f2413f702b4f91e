/*
 * Lays out the Organization section as one column and feeds it from refresh, which hands the mode
 * to the picker and the description to both the label and the picker's accessible description. The
 * label keeps the whole sentence and works out again what fits whenever its text or size changes.
 * The help button is built elsewhere and placed through setHelpButton into a slot whose space is
 * reserved from the start, so the header does not shift when it arrives.
 */
#include "TessaloomApp/ui/analysis/qt/OrganizationModeSectionView.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "TessaloomApp/ui/analysis/OrganizationModeSection.h"
#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::analysis {

namespace {

const QColor kModeHeaderColor(255, 255, 255, 204);   // white at 80 %
const QColor kDescriptionColor(255, 255, 255, 184);  // white at 72 %
constexpr int kDescriptionLines = 3;
constexpr int kDescriptionMinimumHeight = 42;
constexpr int kBlankRowHeight = 18;

// The first `lines` lines of `text` wrapped at `width`, the last of them cut with "…" when
// more would follow.
QString limitedToLines(const QString& text, const QFont& font, double width, int lines) {
  // Without a usable width there is nothing to wrap to; the whole text stays until a resize calls
  // refit again.
  if (width <= 0) return text;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  std::vector<std::pair<int, int>> spans;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the next createLine, since it decides where this line ends and
    // the next begins.
    line.setLineWidth(width);
    spans.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  if (static_cast<int>(spans.size()) <= lines) return text;
  // With five wrapped lines and a limit of 3, spans[2] is the start of the third line: the text
  // before it is kept as it is, and all the rest is joined and cut to one line's width.
  const int lastStart = spans[static_cast<size_t>(lines - 1)].first;
  const QString kept = text.left(lastStart);
  // simplified() turns line breaks and runs of spaces into single spaces, so the remainder can be
  // measured and cut as a single line.
  return kept + QFontMetricsF(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
}

// The mode's description: wrapped over at most three lines, the third cut with "…" when the
// text needs more; its accessible name is always the whole text.
class ModeDescription final : public QLabel {
 public:
  explicit ModeDescription(QWidget* parent) : QLabel(parent) {}
  void setFullText(const QString& text) {
    // The full text is kept apart from the label's own text so that a wider label can show more
    // again; cutting the already cut text would lose words for good.
    fullText_ = text;
    setAccessibleName(text);
    refit();
  }
  const QString& fullText() const { return fullText_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    refit();
  }

 private:
  void refit() {
    const QString shown = limitedToLines(fullText_, font(), contentsRect().width(), kDescriptionLines);
    // Setting a label's text asks for a new layout, which can resize it and come back here.
    // Skipping equal text lets that cycle settle.
    if (shown != text()) setText(shown);
  }
  QString fullText_;
};

}  // namespace

OrganizationModeSectionView::OrganizationModeSectionView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  QLabel* title = panelLabel(chrome::WorkspaceFont::medium14(), kModeHeaderColor, false, this);
  title->setText(QString::fromLatin1(OrganizationModeText::header));
  header->addWidget(title, 0, Qt::AlignVCenter);
  helpSlot_ = new QWidget(this);
  helpSlot_->setFixedSize(20, 20);
  header->addWidget(helpSlot_, 0, Qt::AlignVCenter);
  header->addStretch(1);
  column->addLayout(header);

  picker_ = new OrganizationModePicker(this);
  column->addWidget(picker_);

  auto* description = new ModeDescription(this);
  // Keeps QLabel from guessing that a description containing tags is rich text.
  description->setTextFormat(Qt::PlainText);
  description->setFont(chrome::WorkspaceFont::regular12());
  description->setWordWrap(true);
  description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette palette = description->palette();
  palette.setColor(QPalette::WindowText, kDescriptionColor);
  description->setPalette(palette);
  // The field has the plain QLabel type because ModeDescription is local to this file; refresh
  // casts it back, so nothing else may be assigned to description_.
  description_ = description;
  const QFontMetricsF metrics(description_->font());
  description_->setMinimumHeight(kDescriptionMinimumHeight);
  // The cap leaves room for three lines but never drops below the minimum: a line spacing of 15
  // gives 45, while 13.2 gives 39.6, rounded up to 40 and raised to 42.
  description_->setMaximumHeight(
      std::max(kDescriptionMinimumHeight, static_cast<int>(std::ceil(metrics.lineSpacing() * kDescriptionLines))));
  column->addWidget(description_);

  auto* blank = new QWidget(this);
  blank->setFixedHeight(kBlankRowHeight);
  column->addWidget(blank);
}

void OrganizationModeSectionView::refresh(editor::OrganizationMode mode, const std::string& description) {
  picker_->setMode(mode);
  const QString text = QString::fromStdString(description);
  // Goes through setFullText, not setText, so that the accessible name and the line limit follow
  // the new sentence.
  static_cast<ModeDescription*>(description_)->setFullText(text);
  picker_->setAccessibleDescription(text);
}

void OrganizationModeSectionView::setHelpButton(QWidget* button) {
  if (button == nullptr) return;
  // The slot becomes the button's owner. Reparenting hides a widget, which is why show() follows,
  // and the slot has no layout, so the geometry is set by hand to its fixed size.
  button->setParent(helpSlot_);
  button->setGeometry(QRect(QPoint(0, 0), helpSlot_->size()));
  button->show();
}

}  // namespace tessaloom::ui::analysis
