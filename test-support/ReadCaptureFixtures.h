// Reads of the phone as the live read publishes them, with real PNG icons, for the Read
// completion's tests and the artwork benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TessaloomLayout/model/CaptureImport.h"
#include "test-support/CapturedLayoutFixtures.h"

namespace tessaloom::testing {

struct ReadCaptureOptions {
  // 32 hexadecimal digits, as the read worker names a capture.
  std::string captureID = "00000000000000000000000000000001";
  // The phone's identifier; model, system and build are those of CapturedDeviceFacts.
  std::string uniqueDeviceID = CapturedDeviceFacts{}.uniqueDeviceID;
  // The "DeviceName" of the capture metadata; none leaves the key out.
  std::optional<std::string> deviceName = "Test Phone";
  int64_t columns = 4;
  // Apps added after those below, on the second page: "app.extra0", "app.extra1", ...
  int extraApps = 0;
  // Without it, page 0 has no widget. (A widget's id names its capture, so a draft carried
  // onto a later Read puts it in the App Bank.)
  bool widget = true;
  // Every app's icon is a PNG of this many pixels each way; none gives no icons.
  std::optional<uint32_t> iconSize = 3;
};

// A small Home Screen imported as a Read of the phone:
//   Dock:   app.dock.a, app.dock.b
//   page 0: app.weather ("Weather"), app.a1, a small widget of app.weather, folder
//           "Work" [app.w1, app.w2]
//   page 1: app.b1, app.b2, then the extra apps
model::ImportedCustomization readCapture(const ReadCaptureOptions& options = {});

// `apps` apps on 4 x 6 pages, each with its own PNG icon of `iconSize` pixels.
model::ImportedCustomization iconHeavyCapture(int apps, uint32_t iconSize);

}  // namespace tessaloom::testing
