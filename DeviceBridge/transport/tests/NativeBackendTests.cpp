// The real backend, without a phone: loading the libraries and what a missing usbmuxd
// gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <variant>

#include "DeviceBridge/transport/customization_read.h"
#include "DeviceBridge/transport/native_bridge.h"
#include "DeviceBridge/transport/transport_error.h"
#include "test-support/TempDir.h"
#include "test-support/ThrownError.h"
#include "test-support/device-emulator/usbmuxd_address.h"

namespace tessaloom::transport {
namespace {

using testing::thrownError;

// These tests build the real native bridge and check its loading, its binding of functions by name
// and its error reporting, with no phone or emulator behind it. Paths go straight into make_native
// in most of them, which bypasses the path validation. Tests that need working libraries skip when
// the files are absent. The last test runs the full read entry point against a socket that does
// not exist, so it ends at the first step that needs usbmuxd.
const std::string LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu/";

// The order of the initialisers follows the fields of NativePaths: imobiledevice, usbmuxd, plist.
// All three are strings, so a swap would compile and load the wrong file.
detail::NativePaths installedPaths() {
  return {LIBRARY_DIR + "libimobiledevice-1.0.so.6", LIBRARY_DIR + "libusbmuxd-2.0.so.6",
          LIBRARY_DIR + "libplist-2.0.so.3"};
}

bool librariesInstalled() {
  detail::NativePaths paths = installedPaths();
  return std::filesystem::exists(paths.imobiledevice) && std::filesystem::exists(paths.usbmuxd) &&
         std::filesystem::exists(paths.plist);
}

TEST(NativeBackend, AFileThatIsNoLibraryIsRefusedAtLoading) {
  testing::TempDir dir;
  testing::writeFile(dir / "libfake.so.1", "not a shared object");
  detail::NativePaths paths = installedPaths();
  // Only one path is replaced. The file exists and is named like a shared object, so what gets it
  // refused is its content.
  paths.usbmuxd = (dir / "libfake.so.1").string();
  auto error = thrownError<TransportError>([&] { detail::make_native(paths); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "device libraries");
}

TEST(NativeBackend, BindsTheInstalledLibrariesAndParsesWithTheVoidParser) {
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed";
  std::unique_ptr<NativeBridge> native = detail::make_native(installedPaths());
  detail::BoundFunction parse = native->bind(native->plist_library(), "plist_from_xml",
                                             {detail::CHAR, detail::U32, detail::OUT}, detail::NativeType::INT);
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>a</string></array></plist>";
  detail::VoidCell parsed;
  // The arguments match the bound types one by one: the text, its length as an unsigned 32-bit
  // number, and the address of the cell to fill.
  EXPECT_EQ(parse({xml, static_cast<uint32_t>(xml.size()), &parsed}), NativeResult(int64_t{0}));
  ASSERT_TRUE(parsed.held());
  native->plist_free(parsed);

  detail::VoidCell nothing;
  std::string bad = "not xml";
  EXPECT_EQ(parse({bad, static_cast<uint32_t>(bad.size()), &nothing}), NativeResult(int64_t{0}))
      << "the parser reports 0 whatever happened; the empty cell tells";
  EXPECT_FALSE(nothing.held());

  // This only looks the setter up and checks that something was bound. It is not called, as there
  // is no SpringBoard connection to give it.
  EXPECT_TRUE(native->bind(native->device_library(), "sbservices_set_icon_state",
                           {detail::NativeType::VOID, detail::NativeType::VOID}, detail::NativeType::INT));
  // An unknown name fails when it is bound, so a caller learns of it before anything is sent to a
  // phone.
  EXPECT_THROW(native->bind(native->device_library(), "no_such_function", {}, detail::NativeType::INT),
               std::invalid_argument);
  // The call gives two arguments where three were bound, the length being left out. The count is
  // checked against the bound signature and the mismatch is thrown as an exception, not returned
  // as a native result.
  EXPECT_THROW(parse({std::string("x"), &parsed}), std::invalid_argument);
}

TEST(NativeBackend, WithoutUsbmuxdTheReadFailsAtThePairingLookupWithItsCode) {
  if (!librariesInstalled()) GTEST_SKIP() << "the device libraries are not installed";
  testing::TempDir dir;
  // Nothing ever listens at this path, so the outcome does not depend on a usbmuxd running on the
  // host.
  testing::device_emulator::UsbmuxdAddressOverride address("UNIX:" + (dir / "no-usbmuxd").string());
  detail::NativePaths paths = installedPaths();
  // The public read takes the named list and not NativePaths, so the same three paths are repacked
  // under the names it expects.
  common::LibraryPaths libraries = {
      {"imobiledevice", paths.imobiledevice}, {"usbmuxd", paths.usbmuxd}, {"plist", paths.plist}};
  // No phone with this identifier is needed, because the read stops at the pairing lookup, before
  // a device is opened.
  auto error = thrownError<TransportError>([&] { read_customization("00008110-000A1B2C3D4E5F60", libraries); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->stage(), "existing pairing lookup");
  ASSERT_TRUE(std::holds_alternative<int64_t>(error->native_code()));
  EXPECT_LT(std::get<int64_t>(error->native_code()), 0);
}

}  // namespace
}  // namespace tessaloom::transport
