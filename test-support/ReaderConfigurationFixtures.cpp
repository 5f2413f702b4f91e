/*
 * Supplies one fixed set of development reader fields in which nothing but the device identifier
 * comes from the caller.
 */
#include "test-support/ReaderConfigurationFixtures.h"

namespace tessaloom::testing {

// The result is returned by value, so a test can change one field without affecting another test.
// Fields left at nullopt are unset rather than empty.
reading::LiveCustomizationReaderConfiguration::Fields developmentReaderFields(const std::string& deviceIdentifier) {
  return {
      .readerRoot = "/home/owner/reader",
      .deviceIdentifier = deviceIdentifier,
      .toolchainRecord = "/opt/app/CustomerReadToolchain.json",
      .toolchainRecordSHA256 = std::nullopt,
      .libraries = {{"imobiledevice", "/opt/lib/libimobiledevice-1.0.so.6"},
                    {"usbmuxd", "/opt/lib/libusbmuxd-2.0.so.6"},
                    {"plist", "/opt/lib/libplist-2.0.so.3"}},
      .python = std::nullopt,
      .helperDirectory = std::nullopt,
      .expectedDeviceModel = "iPhone14,5",
      .expectedOSVersion = "17.5",
      .expectedOSBuild = std::nullopt,
      .isCustomerRuntime = false,
  };
}

}  // namespace tessaloom::testing
