/*
 * Shows the most opened apps as a title row, a message line and one hand-painted row for each app.
 * The frame is built once; refresh() then looks up an icon for each entry and rebuilds the rows
 * only when the state or an icon differs from what is shown. The constructor runs refresh() with
 * the initial state, so the message is already filled in before any data comes. Rows share
 * ownership of their images, so painting does not need the artwork map.
 */
#include "TessaloomApp/ui/analysis/qt/MostOpenedAppsView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/analysis/qt/PanelWidgets.h"
#include "TessaloomApp/ui/canvas/AppIconTile.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::analysis {

namespace {

constexpr double kIconSide = 20;
constexpr double kRowSpacing = 7;
constexpr double kRowHeight = 20;
constexpr double kCountWidth = 36;
const QColor kHeaderColor(240, 241, 245);
const QColor kCaptionColor(255, 255, 255, 158);  // white at 62 %
const QColor kSyncingColor(255, 255, 255, 173);  // white at 68 %
const QColor kNameColor(240, 241, 245);
const QColor kCountColor(255, 255, 255, 209);  // white at 82 %

// Made on call, when the application object that fonts rely on exists. The colours above need no
// such object.
QFont countFont() { return chrome::WorkspaceFont::system(12, QFont::Medium); }

}  // namespace

// ---- MostOpenedAppRow ----

MostOpenedAppRow::MostOpenedAppRow(const MostOpenedAppEntry& entry, std::shared_ptr<const workspace::IconImage> image,
                                   QWidget* parent)
    : QWidget(parent), entry_(entry), image_(std::move(image)) {
  // A row takes the full width offered but keeps its height, so spare height does not stretch the
  // list.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The texts are painted and not held in labels, so a screen reader learns the app and its count
  // only from this name.
  setAccessibleName(QString::fromStdString(entry.displayName) + QStringLiteral(", ") +
                    QString::fromStdString(MostOpenedAppsText::countAccessibilityLabel(entry.focusEntryCount)));
}

QSize MostOpenedAppRow::sizeHint() const { return {200, static_cast<int>(kRowHeight)}; }

// With no minimum width, a long app name cannot force the panel wider; it is elided instead.
QSize MostOpenedAppRow::minimumSizeHint() const { return {0, static_cast<int>(kRowHeight)}; }

void MostOpenedAppRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double centreY = height() / 2.0;

  canvas::AppIconTile tile;
  tile.image = image_;
  tile.title = entry_.displayName;
  tile.side = kIconSide;
  tile.showsMissingArtworkTitle = true;
  tile.sampleAppID = entry_.appID;
  // Centres the icon: in a row 24 high its top would be 12 - 10 = 2, and at the normal 20 it is 0.
  canvas::paintElement(painter, tile.body({0, centreY - kIconSide / 2, kIconSide, kIconSide}));

  const QFont count = countFont();
  const QString countText = QString::fromStdString(MostOpenedAppsText::count(entry_.focusEntryCount));
  // Short counts share a column 36 wide, so the names beside them end at the same place. A count
  // that measures 44 widens its own column to 44 and is not cut.
  const double countWidth = std::max(kCountWidth, QFontMetricsF(count).horizontalAdvance(countText));
  painter.setFont(count);
  painter.setPen(kCountColor);
  painter.drawText(QRectF(width() - countWidth, 0, countWidth, height()), Qt::AlignRight | Qt::AlignVCenter, countText);

  // The name takes what the icon and the count leave, less the flexible gap of 2 points.
  const double nameX = kIconSide + kRowSpacing;
  // In a row 240 wide with a count column of 36, the name starts at 27 and gets 240 - 36 - 7 - 2 -
  // 27 = 168. The floor at zero keeps the width from turning negative in a very narrow row.
  const double nameWidth = std::max(0.0, width() - countWidth - kRowSpacing - 2 - nameX);
  const QFont name = chrome::WorkspaceFont::regular12();
  painter.setFont(name);
  painter.setPen(kNameColor);
  const QString shown =
      QFontMetricsF(name).elidedText(QString::fromStdString(entry_.displayName), Qt::ElideRight, nameWidth);
  painter.drawText(QRectF(nameX, 0, nameWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---- MostOpenedAppsView ----

MostOpenedAppsView::MostOpenedAppsView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  QLabel* title = panelLabel(chrome::WorkspaceFont::medium14(), kHeaderColor, false, this);
  title->setText(QString::fromUtf8(MostOpenedAppsText::title));
  // The title and the caption use different fonts, so they are lined up on their baselines and not
  // on their tops.
  header->addWidget(title, 0, Qt::AlignBaseline);
  header->addStretch(1);
  QLabel* caption = panelLabel(chrome::WorkspaceFont::regular12(), kCaptionColor, false, this);
  caption->setText(QString::fromUtf8(MostOpenedAppsText::caption));
  header->addWidget(caption, 0, Qt::AlignBaseline);
  column->addLayout(header);

  message_ = panelLabel(chrome::WorkspaceFont::regular12(), kCaptionColor, true, this);
  column->addWidget(message_);
  auto* rows = new QWidget(this);
  rowsColumn_ = new QVBoxLayout(rows);
  rowsColumn_->setContentsMargins(0, 0, 0, 0);
  rowsColumn_->setSpacing(1);
  column->addWidget(rows);
  refresh(state_, {});
}

void MostOpenedAppsView::refresh(const MostOpenedAppsState& state,
                                 const std::map<std::string, std::shared_ptr<const workspace::IconImage>>& artwork) {
  using Kind = MostOpenedAppsState::Kind;
  std::vector<std::shared_ptr<const workspace::IconImage>> images;
  std::vector<const workspace::IconImage*> shown;
  for (const MostOpenedAppEntry& entry : state.entries) {
    const auto found = artwork.find(entry.appID);
    // A missing icon still adds an entry, which keeps images in step with state.entries for the
    // loop that builds the rows.
    images.push_back(found == artwork.end() ? nullptr : found->second);
    shown.push_back(images.back().get());
  }
  // Icons are compared by address, so a new image for an app rebuilds the rows even when the state
  // is equal. The stored addresses are only compared, never read through. filled_ lets the
  // constructor's call pass, where state is state_ itself.
  if (filled_ && state == state_ && shown == shownArtwork_) return;
  filled_ = true;
  state_ = state;
  shownArtwork_ = shown;

  const bool syncing = state.kind == Kind::syncing;
  // The message shows for syncing and for an empty list. With apps it is hidden, though its text
  // is still set.
  message_->setVisible(state.kind != Kind::apps);
  QPalette palette = message_->palette();
  palette.setColor(QPalette::WindowText, syncing ? kSyncingColor : kCaptionColor);
  message_->setPalette(palette);
  message_->setText(QString::fromUtf8(syncing ? MostOpenedAppsText::syncing : MostOpenedAppsText::empty));
  message_->setAccessibleName(syncing ? QString::fromUtf8(MostOpenedAppsText::syncing)
                                      : QString::fromUtf8(MostOpenedAppsText::emptyAccessibilityLabel));

  // deleteLater() takes effect only once control is back in the event loop. Until then an old row
  // would stay painted among the new ones, so it is taken out of the layout and hidden first.
  for (MostOpenedAppRow* row : rows_) {
    rowsColumn_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  for (size_t index = 0; index < state.entries.size(); ++index) {
    auto* row = new MostOpenedAppRow(state.entries[index], images[index], rowsColumn_->parentWidget());
    rowsColumn_->addWidget(row);
    rows_.push_back(row);
  }
}

}  // namespace tessaloom::ui::analysis
