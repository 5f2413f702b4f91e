/*
 * Lays out the privacy page in the shared card and runs its one action, deleting the data. A press
 * goes to requestDelete, which either shows a refusal or opens a confirmation sheet; the answer
 * comes back to respondToConfirmation, which closes the sheet and, if confirmed, starts the
 * deletion task. The task's sentence ends up in the status line. The open confirmation and the
 * deleting flag together keep a second request from starting, and the warning read when the
 * question was asked is kept until it is answered.
 */
#include "TessaloomApp/ui/pages/qt/WorkspacePrivacyView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>
#include <span>
#include <utility>

#include "TessaloomApp/ui/chrome/WorkspaceDialogContent.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceDialogButtonStyle.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceModalPanel.h"
#include "TessaloomApp/ui/shell/WorkspacePrivacyContent.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::shell {

namespace {

using Content = WorkspacePrivacyContent;

// The "•" before a bullet row's text, drawn: assistive technology reads only the text.
class BulletMark final : public QWidget {
 public:
  // The fixed size is that of the glyph in the row's font, so the text beside it starts at the
  // same place in every row.
  explicit BulletMark(QWidget* parent) : QWidget(parent) {
    const QFontMetrics metrics(chrome::WorkspaceFont::regular13());
    setFixedSize(metrics.horizontalAdvance(QStringLiteral("\u2022")), metrics.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(chrome::WorkspaceFont::regular13());
    painter.setPen(WorkspacePageFrame::textColor());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("\u2022"));
  }
};

// The confirmation's sheet: closed only by its answer, so Escape and the window's close
// control answer Cancel.
class ConfirmationSheet final : public QDialog {
 public:
  ConfirmationSheet(QWidget* window, std::function<void()> cancel) : QDialog(window), cancel_(std::move(cancel)) {}
  // The base class is deliberately not called: it would hide the dialog by itself. The sheet goes
  // away when the callback reaches closeConfirmation, which also clears the page's record of the
  // question.
  void reject() override {
    if (cancel_) cancel_();
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps Qt from hiding the window, so closing takes the same route as
    // Escape.
    event->ignore();
    reject();
  }

 private:
  std::function<void()> cancel_;
};

// The sentence of a deletion that ended without its answer.
std::string failedDeletionSentence() {
  return std::string("Some Tessaloom data couldn\u2019t be deleted. Try again, or email ") +
         stores::TessaloomSupport::supportAddress + ".";
}

}  // namespace

// The lambdas below append to the card's column as they are called, so the order of the calls is
// the order on the page. They hold references to locals and must not be kept beyond the
// constructor.
WorkspacePrivacyView::WorkspacePrivacyView(window::WorkspacePrivacyPageInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setAccessibleName(pageString(Content::title));
  frame_ = new WorkspacePageFrame(pageString(Content::title), inputs_.onReturn, this);
  QVBoxLayout& card = frame_->makeCard(QMargins(24, 24, 24, 24));
  QWidget* cardWidget = frame_->card();
  const QColor primary = WorkspacePageFrame::textColor();
  const QColor secondary = WorkspacePageFrame::secondaryTextColor();

  const auto paragraph = [&](const QString& text) {
    card.addWidget(makePageText(text, chrome::WorkspaceFont::regular13(), primary, cardWidget));
  };
  const auto note = [&](const QString& text) {
    QLabel* label = makePageText(text, chrome::WorkspaceFont::regular12(), secondary, cardWidget);
    card.addWidget(label);
    return label;
  };
  const auto sectionTitle = [&](std::string_view text) {
    card.addWidget(makePageText(pageString(text), chrome::WorkspaceFont::medium14(), primary, cardWidget, true));
  };
  const auto divider = [&] { card.addWidget(makePageDivider(cardWidget)); };
  const auto bullets = [&](std::span<const std::string_view> rows) {
    auto* list = new QVBoxLayout();
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    for (const std::string_view row : rows) {
      auto* line = new QHBoxLayout();
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(8);
      // Both start at the top in the same font, so their first baselines meet.
      line->addWidget(new BulletMark(cardWidget), 0, Qt::AlignTop);
      line->addWidget(makePageText(pageString(row), chrome::WorkspaceFont::regular13(), primary, cardWidget), 1);
      list->addLayout(line);
    }
    card.addLayout(list);
  };

  paragraph(pageString(Content::intro));
  divider();
  sectionTitle(Content::keptTitle);
  paragraph(pageString(privacyDataFolderSentence(inputs_.dataFolder, userHomeFolder())));
  bullets(Content::kept);
  note(pageString(Content::keptNote));
  divider();
  sectionTitle(Content::internetTitle);
  bullets(Content::internet);
  note(pageString(Content::internetNote));
  divider();
  sectionTitle(Content::deleteTitle);
  paragraph(pageString(Content::deleteExplanation));

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  auto* button = new chrome::WorkspaceDialogButton(pageString(Content::deleteButtonTitle), {false, false}, cardWidget);
  // Reached with Tab and pressed with Space, as the page's other controls are.
  button->setFocusPolicy(Qt::StrongFocus);
  button->setObjectName(pageString(Content::deleteButtonIdentifier));
  button->setAccessibleName(pageString(Content::deleteButtonTitle));
  deleteButton_ = button;
  connect(deleteButton_, &QAbstractButton::clicked, this, &WorkspacePrivacyView::requestDelete);
  row->addWidget(deleteButton_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  card.addLayout(row);

  // Made empty and hidden in its place under the button; a hidden label takes no room in the
  // column until setStatus shows it.
  status_ = note(QString());
  status_->setObjectName(pageString(Content::statusIdentifier));
  status_->hide();
  divider();
  QLabel* questions = note(pageString(privacyQuestionsSentence()));
  // Lets the reader select the sentence with mouse or keyboard and copy it.
  questions->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

WorkspacePrivacyView::~WorkspacePrivacyView() {
  // The sheet belongs to the window; it goes with the page that asked.
  delete sheet_.data();
}

// Every label is created with the card as its parent, bullet texts included, so looking at direct
// children finds them in the order they were made and skips labels nested in other widgets.
// isHidden is true only for a label hidden itself, so the empty status line is left out while the
// others count even when the page is not on screen.
std::vector<QLabel*> WorkspacePrivacyView::texts() const {
  std::vector<QLabel*> result;
  for (QLabel* label : frame_->card()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    if (!label->isHidden()) result.push_back(label);
  }
  return result;
}

void WorkspacePrivacyView::requestDelete() {
  // A press is ignored while a deletion runs or its question is still open, so there is at most
  // one of each.
  if (deleting_ || confirmation_) return;
  // The reason is asked for on each press, so a refusal lasts only as long as its cause. Without a
  // callback nothing blocks the deletion.
  if (std::optional<std::string> refusal = inputs_.deleteBlockReason ? inputs_.deleteBlockReason() : std::nullopt) {
    setStatus(std::move(refusal));
    return;
  }
  setStatus(std::nullopt);
  // Kept in a member because the answer comes later: respondToConfirmation uses it to tell the
  // task whether a warning was part of the question.
  warning_ = inputs_.unconfirmedWarning ? inputs_.unconfirmedWarning() : std::nullopt;

  const WorkspacePrivacyConfirmation question = WorkspacePrivacyConfirmation::make(warning_);
  auto* dialog = new chrome::WorkspaceConfirmationDialog(
      pageString(Content::confirmationTitle), QString::fromStdString(question.message),
      QString::fromStdString(question.actionTitle), pageString(Content::cancelTitle), question.height,
      [this](bool confirmed) { respondToConfirmation(confirmed); });
  QWidget* window = this->window();
  auto* sheet = new ConfirmationSheet(window, [this] { respondToConfirmation(false); });
  const QSize size(static_cast<int>(chrome::kWorkspaceDialogWidth), static_cast<int>(question.height));
  chrome::setUpWorkspacePanel(*sheet, dialog, size, false);
  // It holds up its own window only, as a sheet attached to it would.
  sheet->setWindowModality(Qt::WindowModal);
  sheet->move(chrome::workspacePanelOrigin(window, size));
  sheet_ = sheet;
  confirmation_ = dialog;
  sheet->show();
  dialog->setFocus();
}

// Takes the answer from the dialog's buttons as well as from the sheet's Escape and close control.
// The sheet closes first whatever the answer; a confirmation with no task or executor to run it
// then ends there.
void WorkspacePrivacyView::respondToConfirmation(bool confirmed) {
  closeConfirmation();
  if (!confirmed) return;
  if (!inputs_.deleteData || inputs_.executor == nullptr) return;
  // Set before the task starts, so that a result arriving early cannot be overwritten and leave
  // the button disabled.
  setDeleting(true);
  const bool warningAccepted = warning_.has_value();
  // The default stop token can never request a stop, so the deletion carries on if the page is
  // closed. The guarded pointer is then null and the result is dropped.
  exec::spawn(*inputs_.executor, inputs_.deleteData(warningAccepted), std::stop_token(),
              [page = QPointer<WorkspacePrivacyView>(this)](exec::Result<std::pair<bool, std::string>> result) {
                if (!page) return;
                std::string message;
                try {
                  // Taking the value throws when the task failed, and the catch puts a general
                  // sentence in its place. Only the text of the pair is used; the flag is not
                  // looked at.
                  message = std::move(result).value().second;
                } catch (...) {
                  message = failedDeletionSentence();
                }
                page->setStatus(std::move(message));
                page->setDeleting(false);
              });
}

// Does nothing to the sheet when none is open. The pointer is cleared before hiding, so anything
// that hiding sets off already finds the question closed. Deletion is put off to the event loop
// because the answer may come from a handler of the sheet itself, which is still running.
void WorkspacePrivacyView::closeConfirmation() {
  confirmation_ = nullptr;
  if (QDialog* sheet = sheet_.data()) {
    sheet_ = nullptr;
    sheet->hide();
    sheet->deleteLater();
  }
}

// No value hides the line, while an empty string would still show it, blank. The accessible name
// is set along with the text so that the two stay the same.
void WorkspacePrivacyView::setStatus(std::optional<std::string> status) {
  statusText_ = std::move(status);
  status_->setText(statusText_ ? QString::fromStdString(*statusText_) : QString());
  status_->setAccessibleName(status_->text());
  status_->setVisible(statusText_.has_value());
}

void WorkspacePrivacyView::setDeleting(bool deleting) {
  deleting_ = deleting;
  deleteButton_->setEnabled(!deleting);
}

void WorkspacePrivacyView::resizeEvent(QResizeEvent*) { frame_->setGeometry(rect()); }

}  // namespace tessaloom::ui::shell
