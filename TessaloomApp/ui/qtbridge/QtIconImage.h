// The workspace's icon images as Qt images: PNG bytes decoded to a QImage off the main
// thread, drawn by the canvas painter.
#pragma once

#include <QImage>
#include <memory>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceNeighbours.h"

namespace tessaloom::ui::qtbridge {

class QtIconImage final : public workspace::IconImage {
 public:
  explicit QtIconImage(QImage image) : image_(std::move(image)) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

class QtIconImageDecoding final : public workspace::IconImageDecoding {
 public:
  std::shared_ptr<const workspace::IconImage> decode(const std::vector<uint8_t>& png) const override;
};

// The QImage behind a workspace image made here; null for any other kind.
const QImage* qImage(const workspace::IconImage& image);

}  // namespace tessaloom::ui::qtbridge
