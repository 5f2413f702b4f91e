// Carries the animation of a canvas content change into the hosted page rows. The canvas
// rebuilds its hosted content on every update, and most of those updates carry no animation of
// their own; the hand-off remembers the last update that did, so the rows animate the change
// that really happened instead of snapping to it.
#pragma once

#include <optional>

namespace tessaloom::ui::canvas {

// The part of a view update's transaction the hand-off cares about.
struct CanvasTransaction {
  enum class Animation {
    none,      // carries no animation
    animated,  // carries an animation of `duration` seconds
    disabled,  // turns animations off
  };
  Animation animation = Animation::none;
  double duration = 0;

  bool operator==(const CanvasTransaction&) const = default;
};

class CanvasRowTransactionHandoff {
 public:
  // Remembers the transaction of a content update: one that turns animations off forgets the
  // pending one, an animated one replaces it, any other keeps it.
  void record(const CanvasTransaction& transaction);

  // The transaction the rows apply now; clears what was pending. A current transaction that is
  // animated or turns animations off wins; else the pending one, else `fallback` without its
  // animation.
  CanvasTransaction take(const CanvasTransaction& current, const CanvasTransaction& fallback);

  const std::optional<CanvasTransaction>& pending() const { return pending_; }

 private:
  std::optional<CanvasTransaction> pending_;
};

}  // namespace tessaloom::ui::canvas
