/*
 * Queues at most one due() at a time; the flag clears before the emit, so a slot can request
 * another.
 */
#include "TessaloomApp/ui/qtbridge/NextTurnSignal.h"

#include <QMetaObject>

namespace tessaloom::ui::qtbridge {

void NextTurnSignal::request() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        Q_EMIT due();
      },
      Qt::QueuedConnection);
}

}  // namespace tessaloom::ui::qtbridge
