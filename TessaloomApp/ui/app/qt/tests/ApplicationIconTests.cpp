#include "TessaloomApp/ui/app/qt/ApplicationIcon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <string>

#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceAboutDialog.h"
#include "test-support/TempDir.h"

namespace tessaloom::ui::shell {
namespace {

namespace fs = std::filesystem;

// The resources of the application folder this build assembled.
fs::path builtResources() { return fs::path(TESSALOOM_APPLICATION_PATH).parent_path().parent_path() / "Resources"; }

// How many pixels of `image` inside `area` carry the warm orange of the icon's carried
// tile, a colour nothing else in the About dialog has.
int carriedTilePixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      if (colour.red() > 220 && colour.green() > 130 && colour.green() < 220 && colour.blue() < 150) ++count;
    }
  }
  return count;
}

// The window icon is the application's for the whole process: each test puts back what it
// found.
class ApplicationIconTest : public ::testing::Test {
 protected:
  ~ApplicationIconTest() override { QGuiApplication::setWindowIcon(previous_); }

 private:
  QIcon previous_ = QGuiApplication::windowIcon();
};

TEST_F(ApplicationIconTest, TheWindowAndTheAboutDialogShowTheIconOfTheApplicationFolder) {
  const plist::Dictionary info{{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "7"}};
  QGuiApplication::setWindowIcon(QIcon());
  chrome::WorkspaceAboutDialog before(info, {});
  before.resize(before.sizeHint());
  before.show();
  QCoreApplication::processEvents();
  const QImage withoutIcon = before.grab().toImage();

  installApplicationIcon(builtResources());
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull()) << (builtResources() / kApplicationIconFileName) << " is missing or does not draw";
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.tessaloom.Tessaloom"));

  // The window takes the application's icon.
  TessaloomMainWindow window;
  EXPECT_EQ(window.windowIcon().pixmap(64).toImage(), icon.pixmap(64).toImage());

  chrome::WorkspaceAboutDialog about(info, {});
  about.resize(about.sizeHint());
  about.show();
  QCoreApplication::processEvents();
  const QImage shown = about.grab().toImage();
  QDir().mkpath(TESSALOOM_SCREENSHOT_DIR);
  EXPECT_TRUE(shown.save(QStringLiteral(TESSALOOM_SCREENSHOT_DIR "/about-dialog-with-icon.png")));

  // The 72 × 72 area beside the name holds the drawing, which it did not before.
  const QRect area(about.nameLabel().mapTo(&about, QPoint(0, 0)) - QPoint(18 + 72, 0), QSize(72, 72));
  EXPECT_GT(carriedTilePixels(shown, area), 40);
  EXPECT_EQ(carriedTilePixels(withoutIcon, area), 0);
}

TEST_F(ApplicationIconTest, AMissingOrBrokenDrawingLeavesTheDefaultIcon) {
  testing::TempDir folder;
  testing::writeFile(folder / "not-a-drawing.svg", "<svg");
  struct Case {
    const char* name;
    fs::path file;
  };
  const Case cases[] = {
      {"missing", folder / "missing.svg"},
      {"not a drawing", folder / "not-a-drawing.svg"},
      {"a folder", folder.path()},
  };
  for (const Case& c : cases) EXPECT_TRUE(applicationIconFrom(c.file).isNull()) << c.name;

  const QIcon before = QGuiApplication::windowIcon();
  testing::writeFile(folder / kApplicationIconFileName, "<svg");
  installApplicationIcon(folder.path());
  EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), before.cacheKey());
}

}  // namespace
}  // namespace tessaloom::ui::shell
