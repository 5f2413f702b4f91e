/*
 * Checks that a new sample fixture is usable as it stands: its draft has a working layout and the
 * page list is not empty.
 */
#include <gtest/gtest.h>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"

namespace tessaloom::ui::window {
namespace {

TEST(LeftWorkspaceColumnLifecycle, TheSampleModelLoadsIntoTheColumn) {
  SampleColumnFixture fixture;
  ASSERT_TRUE(fixture.model->draft().workingLayout());
  EXPECT_FALSE(fixture.layout().pages->empty());
}

}  // namespace
}  // namespace tessaloom::ui::window
