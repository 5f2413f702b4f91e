// What the walkthrough host's tests share: a private runtime folder for the practice folder
// (so no test touches the user's own), and the services a practice session is made with.
#pragma once

#include <gtest/gtest.h>

#include <QSize>
#include <QTest>
#include <filesystem>
#include <memory>

#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHost.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "platform/files/PrivateFiles.h"
#include "test-support/ScopedEnv.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceFixtures.h"

namespace tessaloom::ui::walkthrough {

// Points the per-user runtime folder at a temporary folder for the test's life.
class PrivateRuntimeFolder {
 public:
  // The practice folder the sessions use.
  std::filesystem::path practiceFolder() const {
    return runtime_.path() / "Tessaloom" / "tessaloom-walkthrough-practice";
  }
  // The property list of a suite named with the prefix and `uuid`, in the practice folder.
  std::filesystem::path suiteFile(const std::string& uuid) const {
    return practiceFolder() / (WorkspacePracticeSession::suitePrefix() + uuid + ".plist");
  }
  // Makes the practice folder and the private folder it lies in, as a session would.
  void makePracticeFolder() const {
    files::ensurePrivateDirectory(practiceFolder().parent_path().string());
    files::ensurePrivateDirectory(practiceFolder().string());
  }

 private:
  testing::TempDir runtime_;
  testing::ScopedEnv variable_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
};

inline WorkspacePracticeServices practiceServices(testing::WorkspaceHarness& harness) {
  WorkspacePracticeServices services;
  services.executor = &harness.executor;
  services.pool = &harness.pool;
  services.imageDecoder = workspace::headlessIconImageDecoding();
  return services;
}

// The host over `liveModel` on the harness's executor and pool, with `standard` as the
// standard settings, shown at `size` once its window is exposed.
inline std::unique_ptr<WorkspaceWalkthroughHost> showWalkthroughHost(
    testing::WorkspaceHarness& harness, std::shared_ptr<workspace::WorkspaceModel> liveModel,
    std::shared_ptr<WorkspaceWalkthroughHostState> state, window::WorkspacePreferencesStore& standard, QSize size) {
  WorkspaceWalkthroughHostSetup setup;
  setup.liveModel = std::move(liveModel);
  setup.state = std::move(state);
  setup.executor = &harness.executor;
  setup.pool = &harness.pool;
  setup.preferences = &standard;
  auto host = std::make_unique<WorkspaceWalkthroughHost>(std::move(setup));
  host->resize(size);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return host;
}

}  // namespace tessaloom::ui::walkthrough
