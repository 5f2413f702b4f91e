/*
 * Builds the page that switches agent access on and offers setup texts to copy. The constructor
 * makes three cards once and then follows the integration's published values. Those changes, the
 * switch and the client picker all end in refresh, which rewrites the labels and passes the
 * client, location warning and helper path to showInstructions; that rebuilds the texts only when
 * one of the three differs. Copying takes a shorter path: it notes the copy in state_ and retitles
 * the buttons. refresh uses widgets from the cards, so they must exist before it first runs.
 */
#include "TessaloomApp/ui/pages/qt/WorkspaceAgentIntegrationView.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/agent/AgentSetupTexts.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::shell {

namespace {

namespace Text = agent::AgentSetupPageText;
namespace Font = chrome::WorkspaceFont;

constexpr int kAgentPageColumnWidth = 820;
constexpr double kAgentPageCardRadius = 18;
constexpr double kCopyableBlockRadius = 10;

QColor whiteAt(double opacity) {
  return canvas::toQColor(canvas::color(canvas::ColorRole::white).withOpacity(opacity).withByteOpacity());
}

QLabel* pageText(std::string_view text, const QFont& font, QWidget* parent, bool secondary = false) {
  return makePageText(pageString(text), font,
                      secondary ? WorkspacePageFrame::secondaryTextColor() : WorkspacePageFrame::textColor(), parent);
}

QLabel* cardHeading(std::string_view text, QWidget* parent) {
  return makePageText(pageString(text), Font::medium18(), WorkspacePageFrame::textColor(), parent, true);
}

// A setup text: as tall as its wrapped lines, never scrolled, selectable but not editable.
class CopyableText final : public QTextEdit {
 public:
  CopyableText(const std::string& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // Comes after setReadOnly, which resets these flags itself and would drop selection by
    // keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the copy button rather than staying in the text.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Commands and paths can be longer than a line without a space in them. With both scroll bars
    // off, the end of such a word would be out of reach if it could not break anywhere.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(Font::monospaced12());
    // heightForWidth takes the document's height as the widget's height, which holds only without
    // a margin or a frame around the text.
    document()->setDocumentMargin(0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    // A clear base lets the rounded shape that the surrounding block paints show through.
    palette.setColor(QPalette::Base, canvas::toQColor(canvas::ColorRole::clear));
    palette.setColor(QPalette::Text, WorkspacePageFrame::textColor());
    palette.setColor(QPalette::Highlight, WorkspaceSupportButton::prominentTint());
    palette.setColor(QPalette::HighlightedText, WorkspacePageFrame::textColor());
    setPalette(palette);
    setPlainText(pageString(text));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  // Measures a copy, since setting the text width on the live document would lay out the text on
  // screen again. clone() gives its caller the copy to delete, hence the unique_ptr. The height is
  // rounded up so the last line is not clipped: 45.6 becomes 46.
  int heightForWidth(int width) const override {
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    measured->setTextWidth(width);
    return static_cast<int>(std::ceil(measured->size().height()));
  }
  QSize sizeHint() const override {
    // A width of 0 gives nothing to wrap to, so 320 stands in for it.
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, heightForWidth(width)};
  }
  // The minimum height is that of all the lines at the current width, so a layout cannot squeeze
  // the text until lines vanish. Below 80 it is measured at 80, the smallest width it asks for.
  QSize minimumSizeHint() const override { return {80, heightForWidth(std::max(width(), 80))}; }

 protected:
  // updateGeometry makes the parent layout run again, which may resize this widget once more. The
  // comparison ends that round as soon as the height fits the width.
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    // A new width may wrap the text onto more or fewer lines.
    if (height() != heightForWidth(width())) updateGeometry();
  }
};

// A documentation link: its title in the link colour; pressing it opens the address.
QPushButton* makeLink(std::string_view title, std::string_view address, QWidget* parent,
                      const std::function<void(const QUrl&)>& open) {
  auto* link = new QPushButton(pageString(title), parent);
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setFont(Font::regular14());
  link->setToolTip(pageString(address));
  link->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                                     "padding: 2px 0px; } QPushButton:pressed { color: %2; }")
                          .arg(canvas::styleSheetColor(canvas::ColorRole::link),
                               canvas::styleSheetColor(canvas::ColorRole::linkPressed)));
  // Both the address and `open` are copied, because the click comes long after this function's
  // references have ended. An empty `open` makes the link do nothing.
  QObject::connect(link, &QPushButton::clicked, link, [url = QUrl(pageString(address)), open] {
    if (open) open(url);
  });
  return link;
}

// A card of the page: its items in a column 14 apart, padded 22, on the foreground.
std::pair<WorkspacePageCard*, QVBoxLayout*> makeCard(QWidget* parent) {
  auto* card = new WorkspacePageCard(parent, kAgentPageCardRadius, false);
  card->setFont(Font::regular14());
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(14);
  return {card, column};
}

}  // namespace

WorkspaceAgentIntegrationEnvironment WorkspaceAgentIntegrationEnvironment::standard() {
  // These are functions and not values because refresh calls the first two each time it runs, so a
  // helper installed later or a changed location is noticed while the page is open.
  return {[] { return agent::agentHelperPath(); }, [] { return agent::agentSetupLocationWarning(); },
          [](const QUrl& url) { QDesktopServices::openUrl(url); }};
}

WorkspaceAgentCopyableBlock::WorkspaceAgentCopyableBlock(agent::AgentSetupCopyableBlock block, QWidget* parent)
    : QWidget(parent), block_(std::move(block)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);
  // `block` has been moved from by now, so the text and the label are read from the member. The
  // text takes all the spare width and the button keeps its own.
  text_ = new CopyableText(block_.text, this);
  button_ = new WorkspaceSupportButton(pageString(block_.label), false, this);
  row->addWidget(text_, 1, Qt::AlignTop);
  row->addWidget(button_, 0, Qt::AlignTop);
}

void WorkspaceAgentCopyableBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape =
      canvas::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCopyableBlockRadius - 0.5);
  painter.fillPath(shape, canvas::toQColor(canvas::ColorRole::cardShadow));
  painter.strokePath(shape, QPen(whiteAt(0.14), 1));
}

WorkspaceAgentIntegrationView::WorkspaceAgentIntegrationView(window::WorkspaceAgentIntegrationPageInputs inputs,
                                                             WorkspaceAgentIntegrationEnvironment environment,
                                                             QWidget* parent)
    : WorkspaceLivePage(parent), inputs_(std::move(inputs)), environment_(std::move(environment)) {
  // A null input or one of another type leaves integration_ null; the page still opens, with its
  // switch disabled and the status text for off. Otherwise the page shares ownership of the model,
  // which must already be held by a shared_ptr for shared_from_this to work.
  if (auto* integration = dynamic_cast<agent::AgentIntegrationModel*>(inputs_.agentIntegration)) {
    integration_ = integration->shared_from_this();
  }
  setAccessibleName(pageString(Text::title));
  WorkspacePageFrame* frame = makeFrame(pageString(Text::title), inputs_.onReturn);

  // A column of at most 820 points, centred, padded 24, with the three cards 20 apart.
  auto* content = new QWidget();
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* column = new QWidget(content);
  // The padding counts towards the column's width, so 820 of content needs a maximum of 868. The
  // column alone has a stretch factor and takes the space up to that limit; what is left over goes
  // to the two sides.
  column->setMaximumWidth(kAgentPageColumnWidth + 2 * 24);
  auto* cards = new QVBoxLayout(column);
  cards->setContentsMargins(24, 24, 24, 24);
  cards->setSpacing(20);
  row->addStretch(0);
  row->addWidget(column, 1);
  row->addStretch(0);
  // The braces evaluate from left to right, so cards_ receives the access, setup and data cards in
  // the order they are shown. Each is made under the page and then moved into the column.
  for (QWidget* card : {makeAccessCard(), makeSetupCard(), makeDataCard()}) {
    card->setParent(column);
    cards->addWidget(card);
  }
  cards->addStretch(1);
  frame->setScrollContent(content);

  if (integration_) {
    changes_.follow(integration_->enabled());
    changes_.follow(integration_->status());
    changes_.follow(integration_->lastClientLabel());
  }
  // The status, helper and client labels and the instructions are still empty here, so one refresh
  // is run by hand after connecting instead of waiting for a first change.
  connect(&changes_, &qtbridge::PublishedSignal::changed, this, &WorkspaceAgentIntegrationView::refresh);
  refresh();
}

WorkspaceAgentIntegrationView::~WorkspaceAgentIntegrationView() = default;

QWidget* WorkspaceAgentIntegrationView::makeAccessCard() {
  auto [card, column] = makeCard(this);
  cards_.push_back(card);
  column->addWidget(cardHeading(Text::accessHeading, card));
  column->addWidget(pageText(Text::introduction, Font::regular14(), card));
  accessSwitch_ = new WorkspacePageSwitch(pageString(Text::accessSwitch), card);
  accessSwitch_->setFont(Font::medium14());
  // By the time toggled arrives, the switch has already moved. If the integration stays as it was
  // and publishes no change, the refresh here is what puts the switch back.
  connect(accessSwitch_, &QCheckBox::toggled, this, [this](bool on) {
    // The switch only asks; it shows what the integration then publishes.
    if (integration_) integration_->setEnabled(on);
    refresh();
  });
  column->addWidget(accessSwitch_);
  status_ = pageText({}, Font::regular14(), card, true);
  column->addWidget(status_);
  helper_ = pageText({}, Font::regular12(), card);
  column->addWidget(helper_);
  lastClient_ = pageText({}, Font::regular14(), card);
  column->addWidget(lastClient_);
  column->addWidget(pageText(Text::accessNote, Font::regular12(), card));
  return card;
}

QWidget* WorkspaceAgentIntegrationView::makeSetupCard() {
  auto [card, column] = makeCard(this);
  cards_.push_back(card);
  column->addWidget(cardHeading(Text::setupHeading, card));

  // The picker: its label, then one segment for each client.
  auto* picker = new QWidget(card);
  picker->setAccessibleName(pageString(Text::clientPicker));
  auto* pickerRow = new QHBoxLayout(picker);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(4);
  auto* pickerLabel = pageText(Text::clientPicker, Font::regular14(), picker);
  pickerLabel->setWordWrap(false);
  pickerRow->addWidget(pickerLabel, 0, Qt::AlignVCenter);
  pickerRow->addSpacing(8);
  clients_ = new QButtonGroup(this);
  // Exclusive, so checking one segment in refresh also unchecks the other, and pressing the
  // checked one cannot leave the picker without a choice.
  clients_->setExclusive(true);
  for (std::string_view client : {Text::claude, Text::codex}) {
    auto* segment = new WorkspaceSupportButton(pageString(client), false, picker);
    segment->setCheckable(true);
    clients_->addButton(segment);
    pickerRow->addWidget(segment);
    (client == Text::claude ? claudeSegment_ : codexSegment_) = segment;
    // Listens to clicked and not to toggled: refresh checks a segment from code, which emits
    // toggled but not clicked and so does not come back here.
    connect(segment, &QAbstractButton::clicked, this, [this, client] {
      state_.selectClient(client);
      refresh();
    });
  }
  pickerRow->addStretch(1);
  column->addWidget(picker);

  instructions_ = new QWidget(card);
  column->addWidget(instructions_);
  column->addWidget(pageText(Text::keepOpen, Font::regular14(), card));
  column->addWidget(pageText(Text::troubleshooting, Font::regular12(), card));
  auto* links = new QHBoxLayout();
  links->setContentsMargins(0, 0, 0, 0);
  links->setSpacing(18);
  links->addStretch(1);
  links->addWidget(makeLink(Text::codexDocumentation, Text::codexDocumentationAddress, card, environment_.openLink));
  links->addWidget(makeLink(Text::claudeLocalSetup, Text::claudeLocalSetupAddress, card, environment_.openLink));
  links->addStretch(1);
  column->addLayout(links);
  return card;
}

// Holds fixed text only; refresh has nothing to update in this card.
QWidget* WorkspaceAgentIntegrationView::makeDataCard() {
  auto [card, column] = makeCard(this);
  cards_.push_back(card);
  column->addWidget(cardHeading(Text::dataHeading, card));
  for (std::string_view paragraph : {Text::dataAccess, Text::dataTools, Text::dataWrites}) {
    column->addWidget(pageText(paragraph, Font::regular14(), card));
  }
  column->addWidget(pageText(Text::dataQualification, Font::regular12(), card));
  return card;
}

// Any name other than Codex's gives the Claude segment, so the result always refers to a real
// button once the setup card is made.
WorkspaceSupportButton& WorkspaceAgentIntegrationView::clientSegment(const std::string& client) const {
  return client == Text::codex ? *codexSegment_ : *claudeSegment_;
}

// Searches the current container only. The list is empty while a location warning stands in place
// of the instructions.
std::vector<WorkspaceAgentCopyableBlock*> WorkspaceAgentIntegrationView::copyableBlocks() const {
  const QList<WorkspaceAgentCopyableBlock*> blocks = instructions_->findChildren<WorkspaceAgentCopyableBlock*>();
  return {blocks.begin(), blocks.end()};
}

void WorkspaceAgentIntegrationView::refresh() {
  {
    // setChecked emits toggled, whose handler would call setEnabled on the integration and then
    // refresh again from within itself. The block ends with these braces, so the owner's own
    // presses still get through.
    const QSignalBlocker blocker(accessSwitch_);
    accessSwitch_->setChecked(integration_ && integration_->enabled().get());
  }
  accessSwitch_->setEnabled(integration_ != nullptr);
  status_->setText(pageString(integration_ ? integration_->status().get() : std::string(agent::kAgentStatusOff)));

  // Read afresh each time: the helper may have been installed or removed since.
  const std::string helperPath = environment_.helperPath ? environment_.helperPath() : agent::agentHelperPath();
  helper_->setText(pageString(agent::agentHelperLine(agent::isExecutableByCurrentUser(helperPath))));
  const std::optional<std::string> lastClient =
      agent::agentLastClientLine(integration_ ? integration_->lastClientLabel().get() : std::nullopt);
  lastClient_->setText(lastClient ? pageString(*lastClient) : QString());
  // A hidden label takes no room in the column, so having no client yet leaves no gap between its
  // neighbours.
  lastClient_->setVisible(lastClient.has_value());

  clientSegment(state_.client()).setChecked(true);
  // Comes before updateCopyTitles, because a rebuild makes new blocks whose buttons start with
  // their plain label and need the title that state_ holds for them.
  showInstructions(environment_.locationWarning ? environment_.locationWarning() : std::nullopt, helperPath);
  updateCopyTitles();
}

void WorkspaceAgentIntegrationView::showInstructions(const std::optional<std::string>& warning,
                                                     const std::string& helperPath) {
  Shown now{state_.client(), warning, helperPath};
  // refresh runs on each published change, and most of what it reads does not affect these texts.
  // Returning here keeps the blocks alive, and with them a selection or the keyboard focus inside
  // one.
  if (shown_ == now) return;
  shown_ = std::move(now);

  // The instructions are built anew in a fresh container, in place of the old one.
  QWidget* old = instructions_;
  auto* container = new QWidget(old->parentWidget());
  // Set before any block is made, since addBlock uses this member as the parent of the blocks.
  instructions_ = container;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  // Pointed into the old container, which is deleted below; it stays null unless a new warning is
  // made.
  warning_ = nullptr;
  // A warning replaces the instructions altogether, so no setup text can be copied while it
  // applies.
  if (warning) {
    warning_ = pageText(*warning, Font::regular14(), container);
    layout->addWidget(warning_);
  } else if (state_.client() == Text::claude) {
    // Builds a heading, a first line and whatever `rest` appends, 10 apart, while the stacks
    // themselves stand 14 apart. `rest` runs at once, so the references it captures are still
    // valid. The stack has no owner until addLayout hands it to the outer layout.
    const auto addStack = [&](std::string_view heading, std::string_view firstLine,
                              const std::function<void(QVBoxLayout&)>& rest) {
      auto* stack = new QVBoxLayout();
      stack->setContentsMargins(0, 0, 0, 0);
      stack->setSpacing(10);
      stack->addWidget(pageText(heading, Font::medium18(), container));
      stack->addWidget(pageText(firstLine, Font::medium14(), container));
      rest(*stack);
      layout->addLayout(stack);
    };
    addStack(Text::claudeCodeHeading, Text::claudeCodeFirstLine, [&](QVBoxLayout& stack) {
      addBlock(stack, agent::AgentSetupBlock::claudeCodePrompt, helperPath);
      stack.addWidget(pageText(Text::orRunInTerminal, Font::regular12(), container, true));
      addBlock(stack, agent::AgentSetupBlock::claudeCodeTerminalCommand, helperPath);
    });
    addStack(Text::claudeChatHeading, Text::claudeChatFirstLine, [&](QVBoxLayout& stack) {
      stack.addWidget(pageText(Text::claudeChatNote, Font::regular12(), container, true));
      addBlock(stack, agent::AgentSetupBlock::claudeChatConfiguration, helperPath);
    });
    layout->addWidget(pageText(Text::setUpSeparately, Font::regular12(), container, true));
  } else {
    layout->addWidget(pageText(Text::codexFirstLine, Font::medium14(), container));
    addBlock(*layout, agent::AgentSetupBlock::codexPrompt, helperPath);
    layout->addWidget(pageText(Text::orRunInTerminal, Font::regular12(), container, true));
    addBlock(*layout, agent::AgentSetupBlock::codexTerminalCommand, helperPath);
    layout->addWidget(pageText(Text::orAddToCodexConfiguration, Font::regular12(), container, true));
    addBlock(*layout, agent::AgentSetupBlock::codexConfiguration, helperPath);
  }

  // replaceWidget puts the new container at the old one's place in the card and returns the old
  // layout item, which now belongs to the caller. Deleting that item does not delete the widget it
  // held, hence the second delete.
  delete old->parentWidget()->layout()->replaceWidget(old, container);
  // Takes the old labels, blocks and buttons with it at once. Copying does not lead here, as copy
  // skips refresh; a copy button is therefore not destroyed while its own click is being handled.
  delete old;
  // A child created under a parent that is already visible starts hidden.
  container->show();
}

void WorkspaceAgentIntegrationView::addBlock(QLayout& layout, agent::AgentSetupBlock which,
                                             const std::string& helperPath) {
  auto* block = new WorkspaceAgentCopyableBlock(agent::agentSetupCopyableBlock(which, helperPath), instructions_);
  // The raw `block` pointer stays valid for as long as the connection exists: the button belongs
  // to the block, and the connection ends when the button is deleted.
  connect(&block->button(), &QAbstractButton::clicked, this, [this, block] { copy(block->block()); });
  layout.addWidget(block);
}

void WorkspaceAgentIntegrationView::copy(const agent::AgentSetupCopyableBlock& block) {
  // The clipboard reports nothing back; the block counts as copied either way.
  copyToClipboard(block.text);
  // Noted before the titles are updated, because buttonTitle answers from state_. Each block on
  // show is then asked for its title again, not just the one pressed.
  state_.noteCopied(block.copyKey);
  updateCopyTitles();
}

void WorkspaceAgentIntegrationView::updateCopyTitles() {
  for (WorkspaceAgentCopyableBlock* block : copyableBlocks()) {
    const QString title = pageString(state_.buttonTitle(block->block()));
    // Buttons whose title has not changed are left alone, which spares the row a new layout on
    // each refresh.
    if (block->button().text() == title) continue;
    block->button().setText(title);
    // The accessible name is kept in step with the text, so a screen reader announces the same
    // title. The new title may be wider or narrower, so the row is asked to share out its width
    // again.
    block->button().setAccessibleName(title);
    block->button().updateGeometry();
  }
}

}  // namespace tessaloom::ui::shell
