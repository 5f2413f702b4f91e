#include <gtest/gtest.h>

#include "TessaloomApp/ui/window/tests/SampleColumnFixture.h"

namespace tessaloom::ui::window {
namespace {

TEST(LeftWorkspaceColumnLifecycle, TheSampleModelLoadsIntoTheColumn) {
  SampleColumnFixture fixture;
  ASSERT_TRUE(fixture.model->workingLayout());
  EXPECT_FALSE(fixture.layout().pages->empty());
}

}  // namespace
}  // namespace tessaloom::ui::window
