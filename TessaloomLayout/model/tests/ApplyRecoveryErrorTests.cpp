/*
 * Checks that an ApplyRecoveryError is compared by its case together with the version text it
 * carries, and that both survive being thrown and caught as a std::exception, with what() giving
 * the name of the case.
 */
#include <gtest/gtest.h>

#include <string>

#include "TessaloomLayout/model/ApplyRecoveryError.h"

using tessaloom::model::ApplyRecoveryError;

TEST(ApplyRecoveryErrorTests, EqualityComparesCaseAndVersion) {
  EXPECT_EQ(ApplyRecoveryError::busy(), ApplyRecoveryError::busy());
  EXPECT_NE(ApplyRecoveryError::busy(), ApplyRecoveryError::invalidState());
  EXPECT_EQ(ApplyRecoveryError::iOSVersionNotSupported("16.4"), ApplyRecoveryError::iOSVersionNotSupported("16.4"));
  EXPECT_NE(ApplyRecoveryError::iOSVersionNotSupported("16.4"), ApplyRecoveryError::iOSVersionNotSupported("16.5"));
  EXPECT_NE(ApplyRecoveryError::untestedIOSNotAcknowledged("19.0"),
            ApplyRecoveryError::untestedIOSNotAcknowledged("19.1"));
  // The same text under two cases is still unequal, so equality cannot rest on the version alone.
  EXPECT_NE(ApplyRecoveryError::iOSVersionNotSupported("16.4"), ApplyRecoveryError::untestedIOSNotAcknowledged("16.4"));
}

TEST(ApplyRecoveryErrorTests, CarriesCaseAndVersionThroughAThrow) {
  try {
    throw ApplyRecoveryError::untestedIOSNotAcknowledged("19.0");
  } catch (const std::exception& thrown) {
    const auto* error = dynamic_cast<const ApplyRecoveryError*>(&thrown);
    // A failed cast ends the test here, because the checks below dereference the pointer.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCase(), ApplyRecoveryError::Case::untestedIOSNotAcknowledged);
    EXPECT_EQ(error->osVersion(), "19.0");
    EXPECT_STREQ(thrown.what(), "untestedIOSNotAcknowledged");
  }
  EXPECT_STREQ(ApplyRecoveryError::unanchoredCapturedWidgets().what(), "unanchoredCapturedWidgets");
}
