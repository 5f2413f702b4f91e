/*
 * Passes the next-turn signal on, so requests made within one turn arrive as one changed().
 */
#include "TessaloomApp/ui/qtbridge/PublishedSignal.h"

namespace tessaloom::ui::qtbridge {

PublishedSignal::PublishedSignal(QObject* parent) : QObject(parent) {
  connect(&nextTurn_, &NextTurnSignal::due, this, &PublishedSignal::changed);
}

}  // namespace tessaloom::ui::qtbridge
