/*
 * Builds the dialog for a failed Read and ties its buttons to the model. The constructor creates
 * the widgets with the changing texts empty, and refresh() fills them from one
 * WorkspaceReadFailureContent taken from the model. The constructor then starts the task that
 * works out the device choice, and the destructor asks it to stop. That task does not update the
 * dialog itself: its outcome shows when refresh() next runs.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceReadFailureDialog.h"

#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/chrome/qt/GuidedButtonMaterialPainter.h"
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/qtbridge/QtText.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::window {

namespace {

using qtbridge::qt;

// A disclosure group's title: a chevron that points right when closed and down when open.
class DisclosureToggle final : public QAbstractButton {
 public:
  explicit DisclosureToggle(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setChecked(false);
    setFocusPolicy(Qt::NoFocus);
    setFont(chrome::WorkspaceFont::regular13());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    // The first 18 points hold the 10-point chevron and a gap of 8, and 2 more follow the text, so
    // a title 100 wide asks for 120. paintEvent starts the text at the same 18, and the group
    // below uses it as its left margin to line up with the title; change them together.
    return {18 + QFontMetrics(font()).horizontalAdvance(text()) + 2, QFontMetrics(font()).height() + 6};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = canvas::toQColor(canvas::ColorRole::text);
    const QRectF chevron(0, (height() - 10) / 2.0, 10, 10);
    painter.save();
    // QPainter rotates about its origin, so the origin goes to the chevron's centre for the turn
    // and then back. With y running downwards, 90 degrees is clockwise and turns right into down.
    // The restore below keeps the title from being turned as well.
    painter.translate(chevron.center());
    if (isChecked()) painter.rotate(90);
    painter.translate(-chevron.center());
    qtbridge::paintSymbol(painter, "chevron.right", chevron, color);
    painter.restore();
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(18, 0, width() - 18, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
};

}  // namespace

WorkspaceReadFailureDialog::WorkspaceReadFailureDialog(std::shared_ptr<workspace::WorkspaceModel> model,
                                                       exec::MainExecutor& executor, std::function<void()> close,
                                                       QWidget* parent)
    : WorkspaceDialogShell(qt(WorkspaceReadFailureContent::title), WorkspaceReadFailureContent::symbol,
                           WorkspaceReadFailureContent::width, WorkspaceReadFailureContent::height, false, parent),
      model_(std::move(model)),
      closeDialog_(std::move(close)) {
  content().setSpacing(16);
  message_ = new chrome::WorkspaceDialogParagraph(QString(), chrome::WorkspaceFont::regular14(),
                                                  canvas::toQColor(canvas::ColorRole::text), 0, this);
  content().addWidget(message_);

  // Holds both the toggle and the group, so that refresh() can hide the two together when there
  // are no diagnostics.
  disclosure_ = new QWidget(this);
  auto* disclosure = new QVBoxLayout(disclosure_);
  disclosure->setContentsMargins(0, 0, 0, 0);
  disclosure->setSpacing(8);
  toggle_ = new DisclosureToggle(qt(WorkspaceReadFailureContent::diagnosticsTitle), disclosure_);
  disclosure->addWidget(toggle_);
  group_ = new QWidget(disclosure_);
  auto* group = new QVBoxLayout(group_);
  group->setContentsMargins(18, 0, 0, 0);
  group->setSpacing(8);
  diagnostics_ = chrome::plainLabel(QString(), chrome::WorkspaceFont::monospaced12(),
                                    canvas::toQColor(canvas::ColorRole::text), group_);
  diagnostics_->setWordWrap(true);
  diagnostics_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  diagnostics_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  diagnostics_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  group->addWidget(diagnostics_);
  note_ = chrome::plainLabel(qt(WorkspaceReadFailureContent::diagnosticsNote), chrome::WorkspaceFont::regular12(),
                             canvas::toQColor(canvas::ColorRole::secondaryText), group_);
  note_->setWordWrap(true);
  group->addWidget(note_);
  // Must match the toggle's unchecked start, because the connection below acts only on a change.
  // refresh() leaves both alone, so a group the user has opened stays open when the texts change.
  group_->setVisible(false);
  disclosure->addWidget(group_);
  content().addWidget(disclosure_);
  connect(toggle_, &QAbstractButton::toggled, group_, &QWidget::setVisible);

  choose_ = new chrome::WorkspaceDialogButton(qt(WorkspaceReadFailureContent::chooseTitle), {false, false}, this);
  close_ = new chrome::WorkspaceDialogButton(qt(WorkspaceReadFailureContent::closeTitle), {false, false}, this);
  retry_ = new chrome::WorkspaceDialogButton(qt(WorkspaceReadFailureContent::retryTitle), {true, false}, this);
  actions().addWidget(choose_);
  actions().addWidget(close_);
  actions().addWidget(retry_);
  setCancelButton(close_);
  setDefaultButton(retry_);

  // Each button closes the dialog first; the model is held here, since closing may end the
  // dialog's life.
  connect(choose_, &QAbstractButton::clicked, this, [this] {
    std::shared_ptr<workspace::WorkspaceModel> model = model_;
    // Once this call returns, the dialog and its members may be gone; only the local `model` may
    // be used after it.
    if (closeDialog_) closeDialog_();
    chooseIPhoneAfterReadFailure(*model);
  });
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (closeDialog_) closeDialog_();
  });
  connect(retry_, &QAbstractButton::clicked, this, [this] {
    std::shared_ptr<workspace::WorkspaceModel> model = model_;
    // As with the choose button, nothing of the dialog may be touched after this call. Closing
    // first also means the dialog is told to go before the new Read is asked for.
    if (closeDialog_) closeDialog_();
    retryReadAfterReadFailure(*model);
  });

  // Has to come after every widget is created, since refresh() writes through the member pointers,
  // which have no value until they are assigned above.
  refresh();
  // The completion ignores the result, a failure included, and captures nothing, so it does not
  // depend on the dialog still being there.
  exec::spawn(executor, model_->readSession().refreshDeviceChoiceAvailability(), deviceChoice_.get_token(),
              [](exec::Result<void>) {});
}

// Only a request: the destructor does not wait for the task to end.
WorkspaceReadFailureDialog::~WorkspaceReadFailureDialog() { deviceChoice_.request_stop(); }

void WorkspaceReadFailureDialog::refresh() {
  // The content is taken once and kept, so the texts and button states below, and what shown()
  // returns, all come from the same reading of the model.
  shown_ = WorkspaceReadFailureContent::make(*model_);
  message_->setText(qt(shown_.message));
  disclosure_->setVisible(shown_.diagnostics.has_value());
  // Without diagnostics the label is emptied as well as hidden, so no text of an earlier failure
  // stays in it.
  diagnostics_->setText(qt(shown_.diagnostics.value_or(std::string())));
  // Shown and enabled are separate answers: the button can be on view but disabled.
  choose_->setVisible(shown_.chooseShown);
  choose_->setEnabled(shown_.chooseEnabled);
  retry_->setEnabled(shown_.retryEnabled);
}

}  // namespace tessaloom::ui::window
