// The pointer position while an item is carried.
#pragma once

#include "TessaloomLayout/model/CanvasGeometry.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {

// The pointer position while an item is carried, in an object of its own so that pointer
// motion notifies only the views that follow it.
class CarriedPointerMotion {
 public:
  const exec::Published<model::Point>& point() const { return point_; }
  // Writes only a point that differs in x or y.
  void setPoint(model::Point point) {
    if (point.x != point_.get().x || point.y != point_.get().y) point_.set(point);
  }

 private:
  exec::Published<model::Point> point_;
};

}  // namespace tessaloom::workspace
