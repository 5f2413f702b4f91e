// The desktop's Reduce Motion setting read from compiled test schemas and a key file in place
// of the desktop's store: motion stays on without the schema or its key, turns off with the
// desktop's animations, and follows a change written while the application runs.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/chrome/qt/DesktopReduceMotion.h"
#include "TessaloomApp/ui/chrome/qt/WorkspaceReduceMotion.h"

namespace tessaloom::ui::chrome {
namespace {

const std::string kDesktopSchemas = TESSALOOM_DESKTOP_SCHEMAS_DIR;

// Writes the desktop's animations key into `path` whole, as another program changing the
// setting would.
void writeAnimations(const QString& path, bool enabled) {
  QSaveFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("[org/gnome/desktop/interface]\nenable-animations=") + (enabled ? "true" : "false") + "\n");
  ASSERT_TRUE(file.commit());
}

TEST(DesktopReduceMotion, MotionStaysOnWithoutTheSchemaOrItsKey) {
  QTemporaryDir empty;
  ASSERT_TRUE(empty.isValid());
  const QString keyFile = empty.filePath(QStringLiteral("settings"));
  writeAnimations(keyFile, false);
  struct Case {
    const char* name;
    std::string schemas;
  };
  const std::vector<Case> cases{
      {"a folder without compiled schemas", empty.path().toStdString()},
      {"a missing folder", empty.filePath(QStringLiteral("missing")).toStdString()},
      {"a schema without the animations key", kDesktopSchemas + "/interface-without-animations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopReduceMotion desktop({c.schemas, keyFile.toStdString()});
    EXPECT_FALSE(desktop.followsDesktop());
    EXPECT_FALSE(desktop.reduceMotion());
    desktop.install();
    EXPECT_FALSE(workspaceReduceMotion());
  }
}

TEST(DesktopReduceMotion, TheDesktopsAnimationsDecideWhileInstalled) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char* name;
    std::optional<bool> animations;  // none: the key was never set
    bool reduced;
  };
  const std::vector<Case> cases{
      {"never set", std::nullopt, false}, {"animations on", true, false}, {"animations off", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString keyFile = folder.filePath(QString::fromUtf8(c.name));
    if (c.animations) writeAnimations(keyFile, *c.animations);
    {
      DesktopReduceMotion desktop({kDesktopSchemas + "/interface", keyFile.toStdString()});
      EXPECT_TRUE(desktop.followsDesktop());
      EXPECT_EQ(desktop.reduceMotion(), c.reduced);
      EXPECT_FALSE(workspaceReduceMotion()) << "not before it is installed";
      desktop.install();
      EXPECT_EQ(workspaceReduceMotion(), c.reduced);
    }
    EXPECT_FALSE(workspaceReduceMotion()) << "the default answer again once it is gone";
  }
}

TEST(DesktopReduceMotion, FollowsAChangeWhileTheApplicationRuns) {
  // GSettings reports changes on GLib's main context, which Qt's event loop must be running.
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_TRUE(QByteArray(dispatcher->metaObject()->className()).contains("Glib"))
      << dispatcher->metaObject()->className();

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString keyFile = folder.filePath(QStringLiteral("settings"));
  writeAnimations(keyFile, true);
  DesktopReduceMotion desktop({kDesktopSchemas + "/interface", keyFile.toStdString()});
  int changes = 0;
  desktop.setChanged([&] { ++changes; });
  desktop.install();
  ASSERT_FALSE(workspaceReduceMotion());

  writeAnimations(keyFile, false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return workspaceReduceMotion(); }));
  EXPECT_EQ(changes, 1);

  writeAnimations(keyFile, true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !workspaceReduceMotion(); }));
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tessaloom::ui::chrome
