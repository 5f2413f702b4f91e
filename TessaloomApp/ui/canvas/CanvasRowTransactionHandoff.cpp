/*
 * Holds at most one pending transaction between record() and take(), so a later animated update
 * overwrites an earlier one.
 */
#include "TessaloomApp/ui/canvas/CanvasRowTransactionHandoff.h"

#include <utility>

namespace tessaloom::ui::canvas {

void CanvasRowTransactionHandoff::record(const CanvasTransaction& transaction) {
  switch (transaction.animation) {
    case CanvasTransaction::Animation::disabled: pending_.reset(); break;
    case CanvasTransaction::Animation::animated: pending_ = transaction; break;
    case CanvasTransaction::Animation::none: break;
  }
}

CanvasTransaction CanvasRowTransactionHandoff::take(const CanvasTransaction& current,
                                                    const CanvasTransaction& fallback) {
  // Emptied before `current` is checked, so a pending animation is dropped even when `current`
  // wins and cannot replay on a later call.
  const std::optional<CanvasTransaction> pending = std::exchange(pending_, std::nullopt);
  if (current.animation != CanvasTransaction::Animation::none) return current;
  if (pending) return *pending;
  CanvasTransaction stripped = fallback;
  // A fallback that turns animations off passes through unchanged.
  if (stripped.animation == CanvasTransaction::Animation::animated) stripped = {};
  return stripped;
}

}  // namespace tessaloom::ui::canvas
