// One `due()` signal on the next turn of the event loop, however often `request()` is called
// before it. Work that reacts to the application's own notifications (the focus moved, the
// active window changed) goes through it: such a notification can come from inside a widget's
// destruction, while the widget tree is half taken apart, and walking the tree then reads
// freed children. On the next turn the destruction has finished.
#pragma once

#include <QObject>

namespace tessaloom::ui::qtbridge {

class NextTurnSignal final : public QObject {
  Q_OBJECT

 public:
  explicit NextTurnSignal(QObject* parent = nullptr) : QObject(parent) {}

  // Asks for one `due()` on the next turn; nothing more while one is already asked for.
  // Nothing comes once this object is gone.
  void request();
  // A `due()` is asked for and has not come yet.
  bool pending() const { return pending_; }

 Q_SIGNALS:
  void due();

 private:
  bool pending_ = false;
};

}  // namespace tessaloom::ui::qtbridge
