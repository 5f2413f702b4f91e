/*
 * Lays out the support form and connects it to page_, which holds the contact kind, the
 * description, the diagnostics choice and the status. Each control follows one path: its signal
 * changes page_ or runs one of the injected services through it, then refresh() copies the derived
 * state back into the diagnostics block, the draft preview and the status line. Exporting is the
 * one action that may finish later, so it is split into a begin and a finish step with a guard
 * between them. The standard services supply the mail composer, the clipboard and a save dialog.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceSupportView.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/ReferenceButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/shell/SystemMailComposer.h"

namespace tessaloom::ui::shell {

namespace {

namespace Texts = WorkspaceSupportTexts;

constexpr double kSupportButtonHeight = 28;
constexpr double kSupportButtonRadius = 7;
constexpr double kSupportButtonPadding = 12;
constexpr double kSupportFieldRadius = 8;

using qtbridge::qt;

QColor supportWhiteAt(double opacity) {
  return canvas::toQColor(canvas::color(canvas::ColorRole::white).withOpacity(opacity).withByteOpacity());
}

// A heading of the card.
QLabel* supportHeading(const char* text, const QFont& font, QWidget* parent) {
  QLabel* label = chrome::plainLabel(qt(text), font, WorkspacePageFrame::textColor(), parent);
  label->setAccessibleName(qt(text));
  return label;
}

QLabel* supportSecondaryText(const QString& text, QWidget* parent) {
  QLabel* label =
      chrome::plainLabel(text, chrome::WorkspaceFont::regular12(), WorkspacePageFrame::secondaryTextColor(), parent);
  // The captions can be longer than the card is wide, so they wrap instead of widening the page.
  label->setWordWrap(true);
  return label;
}

// The rounded field behind the message editor and the draft preview: filled sRGB (21, 26,
// 41), with a 1-point inner rim of white at 10 % when bordered.
class SupportField final : public QWidget {
 public:
  SupportField(bool bordered, QWidget* parent) : QWidget(parent), bordered_(bordered) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(canvas::roundedRectPath(QRectF(rect()), kSupportFieldRadius),
                     canvas::toQColor(canvas::ColorRole::supportField));
    if (!bordered_) return;
    painter.setPen(QPen(supportWhiteAt(0.1), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-point pen is centred on its path, so the path moves in by half a point to keep the whole
    // rim inside the widget. The radius shrinks by the same amount, from 8 to 7.5, which keeps the
    // rim concentric with the fill.
    painter.drawPath(canvas::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSupportFieldRadius - 0.5));
  }

 private:
  bool bordered_;
};

// A plain-text editor that shows its field's fill through itself.
QPlainTextEdit* supportFieldEditor(const QFont& font, double documentMargin, QWidget* parent) {
  auto* editor = new QPlainTextEdit(parent);
  editor->setFrameShape(QFrame::NoFrame);
  editor->setFont(font);
  editor->document()->setDocumentMargin(documentMargin);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor->verticalScrollBar()->setStyleSheet(chrome::workspaceScrollBarStyle(2));
  // Both fills are turned off and the Base colour is made clear; an opaque one would cover the
  // rounded field that the parent paints.
  editor->viewport()->setAutoFillBackground(false);
  editor->setAutoFillBackground(false);
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Base, canvas::toQColor(canvas::ColorRole::clear));
  palette.setColor(QPalette::Text, WorkspacePageFrame::textColor());
  palette.setColor(QPalette::Highlight, canvas::toQColor(canvas::ColorRole::selection));
  palette.setColor(QPalette::HighlightedText, WorkspacePageFrame::textColor());
  editor->setPalette(palette);
  return editor;
}

}  // namespace

// Success is judged by reading the clipboard back, not by the call having run. False means there
// is no clipboard or it does not return the same text; the old content has by then been cleared in
// the second case.
bool copyToClipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString value = qt(text);
  clipboard->clear();
  clipboard->setText(value);
  return clipboard->text() == value;
}

// Returns as soon as the dialog is open; the outcome comes through `finished`: nothing when the
// owner cancels, true when the document was written, false when writing threw.
void exportWithFileDialog(QWidget* parent, const SupportTextDocument& document,
                          std::function<void(std::optional<bool>)> finished) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The Documents folder may be unnamed or not exist on disk; the home folder then serves as the
  // starting point.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  auto* dialog = new QFileDialog(parent);
  // Nobody keeps a pointer to the dialog, so it deletes itself once closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("Plain text (*.%1)").arg(qt(Texts::exportFileExtension)));
  dialog->setDefaultSuffix(qt(Texts::exportFileExtension));
  dialog->setDirectory(folder);
  dialog->selectFile(QStringLiteral("%1.%2").arg(qt(Texts::exportFileName), qt(Texts::exportFileExtension)));
  QObject::connect(
      dialog, &QDialog::finished, dialog,
      [dialog, document, finished = std::move(finished)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        // An accepted dialog without a file counts as cancelled too, which also keeps
        // chosen.front() from being called on an empty list.
        if (result != QDialog::Accepted || chosen.isEmpty()) {
          if (finished) finished(std::nullopt);
          return;
        }
        bool written = false;
        // This runs inside a signal handler, and an exception must not pass through Qt's event
        // loop, so a failed write becomes false.
        try {
          writeSupportTextDocument(std::filesystem::path(chosen.front().toStdString()), document);
          written = true;
        } catch (const std::exception&) {
          written = false;
        }
        if (finished) finished(written);
      },
      Qt::SingleShotConnection);
  dialog->open();
}

WorkspaceSupportServices WorkspaceSupportServices::standard() {
  return {systemMailComposer(), copyToClipboard, exportWithFileDialog};
}

// Takes focus by Tab but not by a click, so pressing a button leaves the cursor in the message
// editor. The fixed size policy keeps it at its size hint.
WorkspaceSupportButton::WorkspaceSupportButton(const QString& title, bool prominent, QWidget* parent)
    : QAbstractButton(parent), prominent_(prominent) {
  setText(title);
  setAccessibleName(title);
  setFont(chrome::WorkspaceFont::regular13());
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WorkspaceSupportButton::sizeHint() const {
  const double label = QFontMetricsF(font()).horizontalAdvance(text());
  // Rounded up so that the label is never cut: a label 80.3 wide gives 80.3 + 24 = 104.3, hence
  // 105 by 28.
  return {static_cast<int>(std::ceil(label + 2 * kSupportButtonPadding)), static_cast<int>(kSupportButtonHeight)};
}

void WorkspaceSupportButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Set before anything is drawn, so fill, rim and label all fade together.
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF frame(rect());
  const QPainterPath shape = canvas::roundedRectPath(frame.adjusted(0.5, 0.5, -0.5, -0.5), kSupportButtonRadius - 0.5);
  // A checked button looks like a prominent one, here and in the label colour below.
  if (prominent_ || isChecked()) {
    painter.fillPath(shape, prominentTint());
    painter.strokePath(shape, QPen(supportWhiteAt(0.16), 1));
  } else {
    painter.fillPath(shape, supportWhiteAt(0.1));
    painter.strokePath(shape, QPen(supportWhiteAt(0.14), 1));
  }
  if (hasFocus()) {
    // The ring is 2 points wide, so it is inset by 1 to stay within the widget; it covers the
    // thinner rim.
    painter.strokePath(canvas::roundedRectPath(frame.adjusted(1, 1, -1, -1), kSupportButtonRadius - 1),
                       QPen(canvas::toQColor(canvas::ColorRole::accent), 2));
  }
  // Painted over the fill but before the label, so the pressed or disabled look does not cover the
  // text.
  chrome::ReferenceButtonStyle{isEnabled(), kSupportButtonRadius}.paintOverlay(painter, frame, isDown());
  painter.setFont(font());
  painter.setPen(prominent_ || isChecked() ? canvas::toQColor(canvas::ColorRole::white)
                                           : WorkspacePageFrame::textColor());
  painter.drawText(frame.adjusted(kSupportButtonPadding, 0, -kSupportButtonPadding, 0),
                   Qt::AlignCenter | Qt::TextSingleLine, text());
}

// Builds the page from top to bottom and fills it by one refresh() at the end. That call touches
// the diagnostics block, the preview and the status line, so no signal that leads to refresh() may
// fire before all of them exist.
WorkspaceSupportView::WorkspaceSupportView(stores::SupportDiagnostics diagnostics, WorkspaceSupportServices services,
                                           QWidget* parent)
    : QWidget(parent), page_(std::move(diagnostics)), services_(std::move(services)) {
  setAccessibleName(QStringLiteral("Help & Support"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, WorkspacePageFrame::textColor());
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  // 1. The address, with the button that copies it level with the heading's first line.
  {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    QLabel* question = supportHeading(Texts::addressHeading, chrome::WorkspaceFont::medium18(), this);
    texts->addWidget(question);
    address_ = chrome::plainLabel(qt(stores::TessaloomSupport::supportAddress), chrome::WorkspaceFont::regular13(),
                                  WorkspacePageFrame::textColor(), this);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address_->setCursor(Qt::IBeamCursor);
    texts->addWidget(address_);
    copyAddress_ = new WorkspaceSupportButton(qt(Texts::copyAddress), false, this);
    // Both baselines on one line: the heading's first and the button's label.
    const QFontMetricsF headingMetrics(chrome::WorkspaceFont::medium18());
    const QFontMetricsF buttonMetrics(copyAddress_->font());
    // The baseline of a label centred in the button, measured from its top. With ascent 12 and
    // descent 4 it is (28 + 12 - 4) / 2 = 18. A heading ascent of 20 gives offset 2 and lowers the
    // button by 2; an ascent of 17 gives -1 and lowers the texts by 1.
    const double buttonBaseline = (kSupportButtonHeight + buttonMetrics.ascent() - buttonMetrics.descent()) / 2;
    const int offset = static_cast<int>(std::lround(headingMetrics.ascent() - buttonBaseline));
    // Only one of the two columns is pushed down, as a layout margin cannot usefully be negative:
    // the other gets 0.
    texts->setContentsMargins(0, std::max(0, -offset), 0, 0);
    auto* button = new QVBoxLayout();
    button->setContentsMargins(0, std::max(0, offset), 0, 0);
    button->addWidget(copyAddress_);
    button->addStretch(1);
    row->addLayout(texts);
    row->addStretch(1);
    row->addLayout(button);
    column->addLayout(row);
    connect(copyAddress_, &QAbstractButton::clicked, this, [this] {
      page_.copyAddress(services_.pasteboard);
      refresh();
    });
  }

  // 2. The version line, and 3. a divider.
  version_ = supportSecondaryText(qt(page_.versionLine()), this);
  column->addWidget(version_);
  column->addWidget(makePageDivider(this));

  // 4. What the message is about.
  {
    auto* kindRow = new QWidget(this);
    kindRow->setMaximumWidth(kPickerMaximumWidth);
    auto* row = new QHBoxLayout(kindRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QLabel* caption = chrome::plainLabel(qt(Texts::kindPicker), chrome::WorkspaceFont::regular13(),
                                         WorkspacePageFrame::textColor(), kindRow);
    row->addWidget(caption);
    kindPicker_ = new chrome::WorkspaceDialogPicker(kindRow);
    kindPicker_->setAccessibleName(qt(Texts::kindPicker));
    kindPicker_->setFocusPolicy(Qt::TabFocus);
    // Items go in the order of allSupportContactKinds, because kindPicked() uses the picker's
    // index to look up the kind in that array.
    for (stores::SupportContactKind kind : stores::allSupportContactKinds) kindPicker_->addItem(qt(title(kind)));
    kindPicker_->setCurrentIndex(0);
    caption->setBuddy(kindPicker_);
    row->addWidget(kindPicker_, 1);
    column->addWidget(kindRow);
    // Connected only after the items are in: adding the first one changes the index from -1 to 0,
    // and kindPicked() would then use editor_, which is not created yet.
    connect(kindPicker_, &QComboBox::currentIndexChanged, this, &WorkspaceSupportView::kindPicked);
  }

  // 5. and 6. The owner's message.
  column->addWidget(supportHeading(Texts::messageHeading, chrome::WorkspaceFont::medium14(), this));
  {
    auto* field = new SupportField(true, this);
    field->setFixedHeight(kEditorHeight);
    auto* inside = new QVBoxLayout(field);
    inside->setContentsMargins(8, 8, 8, 8);
    editor_ = supportFieldEditor(chrome::WorkspaceFont::regular13(), 0, field);
    editor_->setAccessibleName(qt(Texts::messageEditor));
    // Tab moves on to the next control instead of typing a tab, so the form can be walked by
    // keyboard.
    editor_->setTabChangesFocus(true);
    inside->addWidget(editor_);
    column->addWidget(field);
    // Runs for typing and also when kindPicked() replaces the text; either way page_ holds what
    // the editor shows, and the draft is rebuilt from it.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
      page_.setDescription(editor_->toPlainText().toStdString());
      refresh();
    });
  }

  // 7. and 8. The diagnostic summary: the switch, and while it is on the note and its buttons.
  includeDiagnostics_ = new chrome::WorkspaceDialogCheckBox(qt(Texts::includeDiagnostics), this);
  includeDiagnostics_->setFocusPolicy(Qt::TabFocus);
  column->addWidget(includeDiagnostics_);
  connect(includeDiagnostics_, &QCheckBox::toggled, this, [this](bool on) {
    page_.setIncludeDiagnostics(on);
    refresh();
  });
  {
    // The note and both buttons share this parent, so refresh() shows or hides them with one call.
    diagnosticsDetail_ = new QWidget(this);
    auto* detail = new QVBoxLayout(diagnosticsDetail_);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(16);
    diagnosticsNote_ = supportSecondaryText(qt(Texts::diagnosticsNote), diagnosticsDetail_);
    detail->addWidget(diagnosticsNote_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    copyDiagnostics_ = new WorkspaceSupportButton(qt(Texts::copyDiagnostics), false, diagnosticsDetail_);
    exportDiagnostics_ = new WorkspaceSupportButton(qt(Texts::exportDiagnostics), false, diagnosticsDetail_);
    buttons->addWidget(copyDiagnostics_);
    buttons->addWidget(exportDiagnostics_);
    buttons->addStretch(1);
    detail->addLayout(buttons);
    column->addWidget(diagnosticsDetail_);
    connect(copyDiagnostics_, &QAbstractButton::clicked, this, [this] {
      page_.copyDiagnostics(services_.pasteboard);
      refresh();
    });
    connect(exportDiagnostics_, &QAbstractButton::clicked, this, [this] {
      // One export at a time: a second click while the file dialog is still open does nothing.
      if (page_.exporting()) return;
      const SupportTextDocument& document = page_.beginExport();
      // Shows the state of a begun export before the exporter runs, which may take as long as the
      // owner leaves the dialog open.
      refresh();
      if (!services_.exporter) {
        // Without an exporter the begun export is still finished, as a failure; otherwise
        // exporting() would go on blocking later clicks.
        page_.finishExport(false);
        refresh();
        return;
      }
      // The answer can come after the page has closed. The guarded pointer is null by then and the
      // answer is dropped, where a bare `this` would dangle.
      services_.exporter(this, document, [view = QPointer<WorkspaceSupportView>(this)](std::optional<bool> written) {
        if (!view) return;
        view->page_.finishExport(written);
        view->refresh();
      });
    });
  }

  // 9. to 11. The e-mail under review.
  column->addWidget(makePageDivider(this));
  column->addWidget(supportHeading(Texts::reviewHeading, chrome::WorkspaceFont::medium14(), this));
  {
    previewFrame_ = new SupportField(false, this);
    auto* inside = new QVBoxLayout(previewFrame_);
    inside->setContentsMargins(0, 0, 0, 0);
    preview_ = supportFieldEditor(chrome::WorkspaceFont::monospaced12(), 12, previewFrame_);
    preview_->setReadOnly(true);
    // Set after read-only mode, which picks its own interaction flags; these keep the draft
    // selectable with mouse and keyboard for copying by hand.
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_->setTabChangesFocus(true);
    preview_->setAccessibleName(qt(Texts::reviewHeading));
    inside->addWidget(preview_);
    column->addWidget(previewFrame_);
  }

  // 12. and 13. The actions, and the outcome of the last one.
  {
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    openDraft_ = new WorkspaceSupportButton(qt(Texts::openDraft), true, this);
    copyMessage_ = new WorkspaceSupportButton(qt(Texts::copyMessage), false, this);
    actions->addWidget(openDraft_);
    actions->addWidget(copyMessage_);
    actions->addStretch(1);
    column->addLayout(actions);
    connect(openDraft_, &QAbstractButton::clicked, this, [this] {
      page_.openEmailDraft(services_.composer);
      refresh();
    });
    connect(copyMessage_, &QAbstractButton::clicked, this, [this] {
      page_.copyMessage(services_.pasteboard);
      refresh();
    });
  }
  // Starts empty; refresh() fills it with the outcome of the last action.
  status_ = supportSecondaryText(QString(), this);
  column->addWidget(status_);

  refresh();
}

WorkspaceSupportView* WorkspaceSupportView::install(WorkspacePageFrame& frame, stores::SupportDiagnostics diagnostics,
                                                    WorkspaceSupportServices services) {
  // The card is made first, since frame.card() is then used as the view's parent. The view belongs
  // to that card, and the returned pointer is for access only.
  QVBoxLayout& card = frame.makeCard(QMargins(24, 24, 24, 24));
  auto* view = new WorkspaceSupportView(std::move(diagnostics), std::move(services), frame.card());
  card.addWidget(view);
  return view;
}

// The width is a fixed wish, while the height comes from the layout and so follows the diagnostics
// block and the preview as they change.
QSize WorkspaceSupportView::sizeHint() const {
  // As wide as the card allows; the window narrows it when it has less room.
  return {kContentWidth, QWidget::sizeHint().height()};
}

void WorkspaceSupportView::kindPicked(int index) {
  // The picker reports -1 when nothing is selected; such an index leaves the kind as it was.
  if (index < 0 || index >= static_cast<int>(stores::allSupportContactKinds.size())) return;
  page_.setKind(stores::allSupportContactKinds[static_cast<size_t>(index)]);
  const QString description = qt(page_.description());
  // The new kind may bring another description. Equal text is left alone, because setPlainText()
  // would move the cursor to the start and clear the undo history.
  if (editor_->toPlainText() != description) editor_->setPlainText(description);
  refresh();
}

// Safe to call after any change, as it only reads page_ and never touches the editor, so it cannot
// set off textChanged there and loop.
void WorkspaceSupportView::refresh() {
  diagnosticsDetail_->setVisible(page_.includeDiagnostics());
  // The height comes from page_, so the preview grows and shrinks with its draft.
  previewFrame_->setFixedHeight(page_.previewHeight());
  const QString draft = qt(page_.draft());
  // Replacing identical text would lose the owner's selection and scroll position in the preview,
  // for instance after pressing a copy button.
  if (preview_->toPlainText() != draft) preview_->setPlainText(draft);
  status_->setText(qt(page_.statusLine()));
}

}  // namespace tessaloom::ui::shell
