// Read envelopes as one full device read returns them: the phone's identity metadata
// with the read's evidence, and the Home state, metrics and installed-app inventory as
// binary property lists, for the tests of the code that validates a read.
#pragma once

#include <string>
#include <string_view>

#include "platform/plist/PlistValue.h"

namespace tessaloom::testing {

// The identity of the phone the envelopes describe.
inline constexpr const char* READ_UDID = "00008110001a2b3c4d5e6f7089abcdef01234567";
inline constexpr const char* READ_MODEL = "Phone16,2";
inline constexpr const char* READ_OS_VERSION = "27.0.1";
inline constexpr const char* READ_OS_BUILD = "24A101";

// A Home state in list form: a Dock of two apps, a first page with apps, a folder, a
// custom widget with a selection and a false padding, and a second page with one app.
plist::Value sampleReadHomeState();
// SpringBoard metrics as the phone reports them.
plist::Value sampleReadMetrics();
// An installed-app inventory of the apps the sample Home state shows.
plist::Value sampleReadInventory();

// What a read envelope is made of; every part defaults to the samples above.
struct ReadEnvelopeParts {
  plist::Value homeState = sampleReadHomeState();
  plist::Value metrics = sampleReadMetrics();
  plist::Value inventory = sampleReadInventory();
  std::string udid = READ_UDID;
  std::string model = READ_MODEL;
  std::string osVersion = READ_OS_VERSION;
  std::string osBuild = READ_OS_BUILD;
  plist::Array unavailable;
};

// A read envelope whose keys are exactly the seven a full read returns, with schema 1,
// no icons, an icon sample limit of 0 and inventory evidence of two equal browses.
plist::Dictionary makeReadEnvelope(const ReadEnvelopeParts& parts = {});

// The envelope's metadata with `key` set to `value` (added at the end when absent).
plist::Dictionary withMetadata(const plist::Dictionary& envelope, const std::string& key, const plist::Value& value);

// A copy of `dictionary` without `key`, its other entries in their order.
plist::Dictionary withoutKey(const plist::Dictionary& dictionary, std::string_view key);

// The binary property list of `value`, as data.
plist::Value serialised(const plist::Value& value);

}  // namespace tessaloom::testing
