#include "TessaloomApp/ui/window/qt/WorkspaceDestinationPages.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <cmath>
#include <string_view>
#include <utility>

#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceSurfaces.h"

namespace tessaloom::ui::window {

namespace {

const QColor kPageText(240, 241, 245);
constexpr int kHeaderHeight = 38 + 2 * 18;

QFont returnButtonFont() {
  QFont font = chrome::WorkspaceFont::medium13Alternate();
  font.setWeight(QFont::DemiBold);
  return font;
}

// The onReturn of the destination's page.
std::function<void()> returnOf(const WorkspaceDestinations& destinations, WorkspaceDestination destination) {
  switch (destination) {
    case WorkspaceDestination::workspace: return {};
    case WorkspaceDestination::settings: return destinations.settings().onReturn;
    case WorkspaceDestination::support: return destinations.support().onReturn;
    case WorkspaceDestination::privacy: return destinations.privacy().onReturn;
    case WorkspaceDestination::guide: return destinations.guide().onReturn;
    case WorkspaceDestination::aiIntegration: return destinations.aiIntegration().onReturn;
  }
  return {};
}

}  // namespace

WorkspaceDestinationPage::WorkspaceDestinationPage(WorkspaceDestination destination, const QString& title,
                                                   std::function<void()> onReturn, QWidget* parent)
    : QWidget(parent), destination_(destination) {
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setContentsMargins(24, 18, 24, 18);
  header->setSpacing(18);
  returnButton_ = new WorkspaceToolbarButton(this);
  returnButton_->setText(QStringLiteral("Back to workspace"));
  returnButton_->setFont(returnButtonFont());
  returnButton_->setLabelColor(kPageText);
  returnButton_->setMaterial({false, chrome::GuidedButtonMaterial::Neutral::toolbar, 19});
  returnButton_->setToolTip(QStringLiteral("Return to your Home Screen workspace."));
  returnButton_->setAccessibleDescription(QStringLiteral("Return to your Home Screen workspace."));
  const double labelWidth = QFontMetricsF(returnButton_->font()).horizontalAdvance(returnButton_->text());
  returnButton_->setFixedSize(static_cast<int>(std::ceil(labelWidth)) + 2 * 14, 38);
  connect(returnButton_, &QAbstractButton::clicked, this, [onReturn = std::move(onReturn)] {
    if (onReturn) onReturn();
  });
  header->addWidget(returnButton_);

  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setText(title);
  title_->setFont(chrome::WorkspaceFont::medium22());
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText, kPageText);
  title_->setPalette(palette);
  header->addWidget(title_);
  header->addStretch(1);
  column->addLayout(header);
  column->addStretch(1);
}

void WorkspaceDestinationPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), chrome::workspaceBackgroundColor());
  // The rule under the header: white at 7 %.
  painter.fillRect(QRectF(0, kHeaderHeight, width(), 1), QColor(255, 255, 255, static_cast<int>(0.07 * 255)));
}

WorkspaceDestinationHost::WorkspaceDestinationHost(WorkspaceDestinations& destinations, QWidget* parent)
    : QWidget(parent), destinations_(destinations) {
  changes_.follow(destinations_.navigation().destination);
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, &WorkspaceDestinationHost::refresh);
  present(destinations_.current());
}

void WorkspaceDestinationHost::refresh() {
  const WorkspaceDestination destination = destinations_.current();
  const bool unchanged = page_ ? page_->destination() == destination : destination == WorkspaceDestination::workspace;
  if (!unchanged) present(destination);
}

void WorkspaceDestinationHost::present(WorkspaceDestination destination) {
  const bool wasCovered = page_ != nullptr;
  if (WorkspaceDestinationPage* leaving = page_) {
    // The page is out of the pointer's way at once, and fades away.
    page_ = nullptr;
    leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
    ++leaving_;
    // From where a fade-in that is still running has come.
    const auto* shown = qobject_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect());
    fade(*leaving, shown ? shown->opacity() : 1, 0, [this, leaving] {
      --leaving_;
      leaving->deleteLater();
      updateVisibility();
    });
  }
  if (destination != WorkspaceDestination::workspace) {
    // Built afresh on every visit, so the page starts from its initial state.
    const std::string_view title = workspaceDestinationTitle(destination);
    auto* page =
        new WorkspaceDestinationPage(destination, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                                     returnOf(destinations_, destination), this);
    page->setGeometry(rect());
    page->show();
    page->raise();
    page_ = page;
    // At full opacity the effect draws the page as it is.
    fade(*page, 0, 1, {});
  }
  updateVisibility();
  if (wasCovered != (page_ != nullptr)) Q_EMIT workspaceCoveredChanged(page_ != nullptr);
}

void WorkspaceDestinationHost::fade(QWidget& widget, double from, double to, std::function<void()> finished) {
  // A fade that is still running is replaced with its effect, and never finishes.
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(from);
  widget.setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", effect);
  animation->setDuration(kTransitionMilliseconds);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  if (finished) connect(animation, &QPropertyAnimation::finished, this, std::move(finished));
  animation->start();
}

void WorkspaceDestinationHost::updateVisibility() { setVisible(page_ != nullptr || leaving_ > 0); }

void WorkspaceDestinationHost::resizeEvent(QResizeEvent*) {
  for (QObject* child : children()) {
    if (auto* page = qobject_cast<WorkspaceDestinationPage*>(child)) page->setGeometry(rect());
  }
}

}  // namespace tessaloom::ui::window
