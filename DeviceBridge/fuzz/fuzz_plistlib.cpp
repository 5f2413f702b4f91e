// Property-list reading as the interpreter's module does it, with the strict comparison:
// any input either is refused with PlistlibError or gives a value that compares equal to
// what the binary writer makes of it, read back. Identifiers never compare equal, so the
// comparison is skipped for values that hold one.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "DeviceBridge/common/plain_equal.h"
#include "DeviceBridge/common/plistlib.h"
#include "DeviceBridge/common/truthiness.h"
#include "DeviceBridge/common/typed_equal.h"

using namespace tessaloom;
using namespace tessaloom::common;

namespace {

bool holds_uid(const plist::Value& v) {
  if (v.isUid()) return true;
  if (const plist::Array* a = v.asArray()) {
    for (const plist::Value& e : *a) {
      if (holds_uid(e)) return true;
    }
  }
  if (const plist::Dictionary* d = v.asDictionary()) {
    for (const auto& entry : *d) {
      if (holds_uid(entry.second)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plist::ReadLimits limits = plist::ReadLimits::forInput(1 << 20, 100'000, 64);
  plist::Value value;
  try {
    value = plistlib::loads(std::span<const uint8_t>(data, size), limits);
  } catch (const plistlib::PlistlibError&) {
    return 0;
  }
  (void)truthy(value);
  (void)plain_equal(value, value);
  try {
    (void)plistlib::dumps(value, plistlib::Fmt::xml);
  } catch (const plistlib::PlistlibError&) {
  }
  const std::vector<uint8_t> written = plistlib::dumps(value, plistlib::Fmt::binary);
  plist::ReadLimits again = limits;
  again.maxBytes = written.size();
  again.maxStringBytes = again.maxKeyBytes = again.maxDataBytes = 2 * written.size();
  const plist::Value reread = plistlib::loads(written, again);
  if (!holds_uid(value) && !typed_equal(value, reread)) std::abort();
  return 0;
}
