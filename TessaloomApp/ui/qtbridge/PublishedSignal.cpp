#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"

#include <QMetaObject>

namespace tessaloom::ui::qtbridge {

void PublishedSignal::noteChange() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        Q_EMIT changed();
      },
      Qt::QueuedConnection);
}

}  // namespace tessaloom::ui::qtbridge
