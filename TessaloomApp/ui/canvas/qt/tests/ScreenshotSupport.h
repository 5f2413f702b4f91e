// Scenes painted into images, and the images saved in the tests' screenshot folder for a
// person to look at.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

namespace tessaloom::ui::canvas::testing {

// `scene` at `scale`, over the dark window colour the canvas sits on.
inline QImage paint(const CanvasScene& scene, double scale) {
  QImage image(static_cast<int>(scene.size.width * scale), static_cast<int>(scene.size.height * scale),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(18, 22, 32));
  QPainter painter(&image);
  painter.scale(scale, scale);
  paintScene(painter, scene);
  return image;
}

inline void save(const QImage& image, const char* name) {
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/") + QString::fromUtf8(name)));
}

}  // namespace tessaloom::ui::canvas::testing
