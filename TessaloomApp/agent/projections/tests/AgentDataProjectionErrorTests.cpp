/*
 * Checks that each factory of the projection error puts its own fixed sentence before the caller's
 * detail in what(), and that equality needs both the same factory and the same detail.
 */
#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"

#include <gtest/gtest.h>

namespace tessaloom::agent {
namespace {

TEST(AgentDataProjectionError, DescriptionPrefixesTheDetailAndEqualityComparesCaseAndDetail) {
  const auto layout = AgentDataProjectionError::invalidLayout("pages must be an array");
  EXPECT_STREQ(layout.what(), "The proposed layout is invalid: pages must be an array");
  const auto arguments = AgentDataProjectionError::invalidArguments("get_apps offset must be non-negative");
  EXPECT_STREQ(arguments.what(), "The activity query arguments are invalid: get_apps offset must be non-negative");
  EXPECT_EQ(layout, AgentDataProjectionError::invalidLayout("pages must be an array"));
  // The details match here, so the error case alone makes the two unequal.
  EXPECT_FALSE(layout == AgentDataProjectionError::invalidArguments("pages must be an array"));
  EXPECT_FALSE(layout == AgentDataProjectionError::invalidLayout("other"));
}

}  // namespace
}  // namespace tessaloom::agent
