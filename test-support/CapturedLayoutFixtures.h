// A Layout as a Read of the phone leaves it: SpringBoard provenance whose capture
// metadata agrees with its device facts, and captured icon-state and metrics bytes.
#pragma once

#include <string>

#include "TessaloomLayout/model/Layout.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

struct CapturedDeviceFacts {
  std::string uniqueDeviceID = "00008110-001A2B3C4D5E801E";
  std::string productType = "iPhone14,5";
  std::string productVersion = "17.5";
  std::string buildVersion = "21F79";
};

// The capture metadata dictionary: "UniqueDeviceID", "ProductType", "ProductVersion",
// "BuildVersion" and a device name.
plist::Value makeCaptureMetadata(const CapturedDeviceFacts& facts = {});

// A layout with no items whose provenance carries `facts` in both the metadata (as a
// binary property list) and the device fields, captured at 730000000.25 seconds since
// 2001, with makeIconState() as its opaque state and a small metrics dictionary, both
// as binary property lists.
model::Layout makeCapturedLayout(const CapturedDeviceFacts& facts = {});

}  // namespace tessaloom::testing
