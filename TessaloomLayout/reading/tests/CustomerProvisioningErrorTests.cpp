/*
 * Pins the texts, names, order and equality of the provisioning error's cases. One table is walked
 * in declaration order, and each entry is checked through both the class's own description and
 * `what()`. A second test puts errors into a hash set, which needs hashing and equality to agree.
 */
#include "TessaloomLayout/reading/CustomerProvisioningError.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace {

using tessaloom::reading::CustomerProvisioningError;
using Case = CustomerProvisioningError::Case;

struct DescriptionCase {
  Case errorCase;
  const char* name;
  const char* description;
};

TEST(CustomerProvisioningErrorTest, DescriptionsInDeclarationOrder) {
  // The rows have to follow the enum's declaration order, as their index is compared with the
  // numeric value. The escapes spell the UTF-8 bytes of a curly apostrophe and an ellipsis.
  const DescriptionCase cases[] = {
      {Case::noDevice, "noDevice",
       "Connect your iPhone by USB, unlock it, and approve Trust on the iPhone if asked. Then retry Read."},
      {Case::selectionRequired, "selectionRequired", "Choose the iPhone you want to read."},
      {Case::selectedDeviceUnavailable, "selectedDeviceUnavailable",
       "The selected iPhone is unavailable. Reconnect it, or explicitly choose another iPhone."},
      {Case::identityChanged, "identityChanged",
       "Your iPhone\xE2\x80\x99s software was updated since you last chose it. Click Choose iPhone\xE2\x80\xA6 and "
       "select it again, then retry Read."},
      {Case::unsafeStorage, "unsafeStorage",
       "Tessaloom could not open its private local storage. Repair its data folder, then retry."},
      {Case::invalidResponse, "invalidResponse",
       "Tessaloom could not verify the connected iPhone. Unlock it and check Trust on the iPhone, then retry."},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DescriptionCase& c = cases[i];
    // The first case is 0 and `invalidResponse` is 5; a case inserted between them shifts the
    // later ones and fails here.
    EXPECT_EQ(static_cast<size_t>(c.errorCase), i) << c.name;
    const CustomerProvisioningError error(c.errorCase);
    EXPECT_STREQ(error.errorDescription(), c.description) << c.name;
    EXPECT_STREQ(error.what(), c.description) << c.name;
    EXPECT_STREQ(caseName(c.errorCase), c.name);
  }
}

TEST(CustomerProvisioningErrorTest, EqualAndHashedByCase) {
  // The first two entries are equal, so the set keeps one of them.
  const std::unordered_set<CustomerProvisioningError> seen = {CustomerProvisioningError(Case::unsafeStorage),
                                                              CustomerProvisioningError(Case::unsafeStorage),
                                                              CustomerProvisioningError(Case::identityChanged)};
  // Looked up with a newly made error, so it is found by its case and not by object identity.
  EXPECT_TRUE(seen.contains(CustomerProvisioningError(Case::identityChanged)));
  EXPECT_FALSE(seen.contains(CustomerProvisioningError(Case::noDevice)));
  EXPECT_EQ(CustomerProvisioningError(Case::noDevice), CustomerProvisioningError(Case::noDevice));
  EXPECT_NE(CustomerProvisioningError(Case::noDevice), CustomerProvisioningError(Case::invalidResponse));
}

}  // namespace
