// Qt's view of a Published value: one `changed()` signal per turn of the event loop after
// the value changed. Published tells its subscribers before it stores the new value, so
// nothing may read the model inside the notification; the signal comes later, when every
// change of that turn is stored.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/qtbridge/NextTurnSignal.h"
#include "platform/exec/Published.h"

namespace tessaloom::ui::qtbridge {

class PublishedSignal : public QObject {
  Q_OBJECT

 public:
  explicit PublishedSignal(QObject* parent = nullptr);

  // Follows `published` until this object is destroyed. The value it hands over at once on
  // subscribing does not signal.
  template <typename T>
  void follow(const exec::Published<T>& published) {
    subscribing_ = true;
    subscriptions_.push_back(
        std::make_shared<typename exec::Published<T>::Subscription>(published.subscribe([this](const T&) {
          if (!subscribing_) noteChange();
        })));
    subscribing_ = false;
  }

 Q_SIGNALS:
  void changed();

 private:
  void noteChange() { nextTurn_.request(); }

  NextTurnSignal nextTurn_;
  bool subscribing_ = false;
  std::vector<std::shared_ptr<void>> subscriptions_;
};

}  // namespace tessaloom::ui::qtbridge
