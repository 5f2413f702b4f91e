#include "TessaloomApp/ui/chrome/qt/ElidedTextLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <cmath>

namespace tessaloom::ui::chrome {
namespace {

class ElidedTextLabelAccessible final : public QAccessibleWidget {
 public:
  explicit ElidedTextLabelAccessible(ElidedTextLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QStringList actionNames() const override {
    return label()->hasAction() ? QStringList{label()->actionName()} : QStringList{};
  }
  void doAction(const QString& name) override {
    if (label()->hasAction() && name == label()->actionName()) label()->performAction();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  ElidedTextLabel* label() const { return static_cast<ElidedTextLabel*>(widget()); }
};

QAccessibleInterface* elidedTextLabelFactory(const QString&, QObject* object) {
  if (auto* label = qobject_cast<ElidedTextLabel*>(object)) return new ElidedTextLabelAccessible(label);
  return nullptr;
}

}  // namespace

ElidedTextLabel::ElidedTextLabel(QWidget* parent) : QLabel(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(&elidedTextLabelFactory);
    return true;
  }();
  (void)installed;
  // Names come from the owner's layout: never interpret them as markup.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedTextLabel::setFullText(const QString& text) {
  // Fitted again even when the text is the same: a widget that is not shown yet takes a new
  // width without a resize event.
  fullText_ = text;
  setAccessibleName(text);
  refit();
  updateGeometry();
}

QSize ElidedTextLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(fullText_))) + 1,
          static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedTextLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedTextLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedTextLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) refit();
}

void ElidedTextLabel::refit() {
  const QFontMetricsF metrics(font());
  // The whole title when it fits on one line at its natural size, else cut at the tail.
  const QString shown = metrics.horizontalAdvance(fullText_) <= width()
                            ? fullText_
                            : metrics.elidedText(fullText_, Qt::ElideRight, width());
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace tessaloom::ui::chrome
