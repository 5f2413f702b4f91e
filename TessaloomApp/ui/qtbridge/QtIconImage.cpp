/*
 * Decodes PNG bytes into a QImage wrapped as a workspace icon, giving null for empty or
 * undecodable input, and hands that QImage back for painting.
 */
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"

namespace tessaloom::ui::qtbridge {

std::shared_ptr<const workspace::IconImage> QtIconImageDecoding::decode(const std::vector<uint8_t>& png) const {
  QImage image;
  if (png.empty() || !image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG") || image.isNull()) {
    return nullptr;
  }
  // Premultiplied ARGB32 is a format QPainter blends without converting it at each draw.
  return std::make_shared<QtIconImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

const QImage* qImage(const workspace::IconImage& image) {
  const auto* made = dynamic_cast<const QtIconImage*>(&image);
  return made ? &made->image() : nullptr;
}

}  // namespace tessaloom::ui::qtbridge
